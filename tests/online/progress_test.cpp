// Progress of a download: yt-dlp's output split into lines, its records
// parsed, and shown in the window by progress_hook.

#include "online_fixture.hpp"

#include "online/progress_hook.hpp"
#include "online/ytdlp_output.hpp"
#include "support/event_loop.hpp"
#include "ytdlp/ytdlp_command.hpp"
#include "ytdlp/output_lines.hpp"
#include "ytdlp/ytdlp_lookup.hpp"
#include "ytdlp/ytdlp_process.hpp"

#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

#include <iostream>


namespace {

using ytdlp::status_record;

// The chunks are cut at awkward places. "o\r" and "\nthree\r" split one "\r\n" between two reads,
// which must give one line end and no empty line. The "\r" after "three" ends its line alone,
// since "four" follows it, while "\r\n\n" after "four" yields one empty line.
TEST(OutputLines, SplitsOnEveryKindOfLineEndAndKeepsTheUnfinishedTail)
{
    ytdlp::line_buffer buffer;
    std::vector<std::string> lines;
    for (const std::string_view chunk : {"one\ntw", "o\r", "\nthree\r", "four\r\n\nfi", "ve"}) {
        for (auto& line : ytdlp::take_lines(buffer, chunk)) {
            lines.push_back(std::move(line));
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", ""}));
    // "fi" and "ve" came in separate chunks with no line end after them, so the buffer must hand
    // them over joined, and only when asked for the rest.
    EXPECT_EQ(ytdlp::take_rest(buffer), "five");
}

// In this mode a lone "\r" does not end a line: it and the blanks around it become a single space,
// even when they are spread over several chunks.
TEST(OutputLines, ErrorOutputEndsLinesAtNewlinesAndJoinsTheTextAroundALoneCarriageReturn)
{
    struct Case {
        std::vector<std::string_view> chunks;
        std::vector<std::string> lines;  // the unfinished rest last
    };
    // Edge cases of the joining: "one\r\rtwo \r three" gives single spaces, a "\r" at the start of
    // a line adds no space, and "one\r" followed by "  \n" ends as "one" with the blanks dropped.
    // In "trailing \r" nothing follows the "\r", so the rest keeps just the space that was already
    // there.
    const Case cases[] = {
        // yt-dlp giving up after retries: the "\r" cleared its progress line.
        {{"ERROR: \r[download] Got error: HTTP Error 500: Internal Server Error. Giving up after 10 retries\n"},
         {"ERROR: [download] Got error: HTTP Error 500: Internal Server Error. Giving up after 10 retries", ""}},
        {{"ERROR: \r", "[download] Got error\n"}, {"ERROR: [download] Got error", ""}},
        {{"ERROR:\r  \t", " [download]", " Got error"}, {"ERROR: [download] Got error"}},
        {{"one\r\rtwo \r three\n"}, {"one two three", ""}},
        {{"\r[download] first\n"}, {"[download] first", ""}},
        // "\r\n" ends a line, also across chunks.
        {{"one\r\ntwo\r", "\nthree\r\n"}, {"one", "two", "three", ""}},
        {{"one\r", "  \n", "\n"}, {"one", "", ""}},
        {{"trailing \r"}, {"trailing "}},
    };
    for (const auto& c : cases) {
        ytdlp::line_buffer buffer{ytdlp::lone_carriage_return::joins_text};
        std::vector<std::string> lines;
        for (const auto chunk : c.chunks) {
            for (auto& line : ytdlp::take_lines(buffer, chunk)) {
                lines.push_back(std::move(line));
            }
        }
        // The rest is added even when empty, so each expected list has one entry more than the
        // number of finished lines.
        lines.push_back(ytdlp::take_rest(buffer));
        EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.chunks);
    }
}

// A size that is "NA", empty or not a number leaves that field absent but keeps the record. A line
// with another prefix, or one that stops before the first size, gives no record at all. "2048.0"
// shows that a size written with a fraction is read too.
TEST(ProgressLine, ReadsNumbersAndTakesNaOrNothingAsAbsent)
{
    struct Case {
        const char* line;
        std::optional<status_record> expected;
    };
    const Case cases[] = {
        {"[progress] downloading 1024 22171", status_record{"downloading", 1024, 22171}},
        {"[progress] downloading 1024 NA", status_record{"downloading", 1024, std::nullopt}},
        {"[progress] downloading 1024 ", status_record{"downloading", 1024, std::nullopt}},
        {"[progress] finished NA NA", status_record{"finished", std::nullopt, std::nullopt}},
        {"[progress] downloading 2048.0 4096", status_record{"downloading", 2048, 4096}},
        {"[progress] downloading 10 abc", status_record{"downloading", 10, std::nullopt}},
        {"[download] Destination: x.mp4", std::nullopt},
        {"[progress]", std::nullopt},
        {"[progress] downloading", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto record = online::parse_progress_line(c.line);
        // Stops the test on a mismatch, so inside the branch below c.expected is known to hold a
        // value.
        ASSERT_EQ(record.has_value(), c.expected.has_value()) << c.line;
        if (record) {
            EXPECT_EQ(record->status, c.expected->status) << c.line;
            EXPECT_EQ(record->downloaded_bytes, c.expected->downloaded_bytes) << c.line;
            EXPECT_EQ(record->total_bytes, c.expected->total_bytes) << c.line;
        }
    }
}

TEST(FileLine, ReadsThePathAndTagsWhateverCharactersTheyHold)
{
    const auto file = online::parse_file_line(
        R"([file] {"filepath": "/home/u/Downloads/A\uff1a b \"c\".mp4", "title": "A: b \"c\"", "uploader": "Z\u00fc"})");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path, std::filesystem::path(u8"/home/u/Downloads/A\uff1a b \"c\".mp4"));
    EXPECT_EQ(file->title, "A: b \"c\"");
    // The two bytes are "ü" in UTF-8, the encoding in which the parser returns text.
    EXPECT_EQ(file->uploader, "Z\xc3\xbc");
    EXPECT_TRUE(file->chapters.empty());
    EXPECT_TRUE(file->thumbnail.empty());
    EXPECT_EQ(file->duration_seconds, 0) << "no length given: none known";

    const auto full = online::parse_file_line(
        R"([file] {"filepath": "/w/00001.webm", "upload_date": "20230415", "webpage_url": "https://v.example/a",)"
        R"( "description": "Déjà", "chapters": [{"start_time": 0.0, "end_time": 61.5, "title": "Intro"},)"
        R"( {"start_time": 61.5, "end_time": 61.5, "title": "empty"}, {"start_time": 61.5, "end_time": 120}],)"
        R"( "thumbnails": [{"url": "https://i.example/a.jpg"}, {"url": "https://i.example/b.webp", "filepath": "00001.webp"}],)"
        R"( "duration": 754.5})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->upload_date, "20230415");
    EXPECT_EQ(full->webpage_url, "https://v.example/a");
    EXPECT_EQ(full->description, "D\xc3\xa9j\xc3\xa0");
    ASSERT_EQ(full->chapters.size(), 2u) << "a chapter that ends where it starts is no chapter";
    EXPECT_EQ(full->chapters[0].end_ms, 61500);
    EXPECT_EQ(full->chapters[0].title, "Intro");
    // This is the third chapter of the input, moved up because the empty one from 61.5 to 61.5 was
    // dropped. Times turn from seconds into milliseconds: 61.5 becomes 61500.
    EXPECT_EQ(full->chapters[1].start_ms, 61500);
    // The first thumbnail has only a url. The one with a "filepath" is taken, and its relative
    // path is kept as given.
    EXPECT_EQ(full->thumbnail, std::filesystem::path("00001.webp"));
    EXPECT_EQ(full->duration_seconds, 754.5);
    EXPECT_EQ(online::parse_file_line(R"([file] {"filepath": "/w/1.ts", "duration": null})")->duration_seconds, 0);

    // A path is required, and text that is not JSON gives an empty result instead of an exception.
    EXPECT_FALSE(online::parse_file_line(R"([file] {"title": "no path"})"));
    EXPECT_FALSE(online::parse_file_line("[file] not json"));
}

// Runs the real yt-dlp with the job's arguments and returns the status
// records it printed.
std::vector<status_record> records_from_ytdlp(const std::string& url)
{
    std::vector<status_record> records;
    // The variable hides the namespace of the same name, but a name before "::" is looked up only
    // among namespaces and types, so the ytdlp:: calls below still compile. The same choice goes
    // to both the command and the run.
    const auto ytdlp = ytdlp::choose_ytdlp();
    const auto command = ytdlp::make_ytdlp_command(ytdlp::make_options("mp3", {}), url, ytdlp);
    QDir().mkpath(command.working_directory);
    ytdlp::run_ytdlp(ytdlp, command,
                      [&records](const std::string& line) {
                          // Other output lines give no record and are skipped; the records stay in
                          // the order they were printed.
                          if (auto record = online::parse_progress_line(line)) {
                              records.push_back(*record);
                          }
                      });
    return records;
}

const char* label_text(const OnlineJobFixture& fixture)
{
    // Static, so the returned pointer outlives the call. The next call overwrites the text, so two
    // results must not be used together.
    static std::string text;
    text = fixture.form.percentage_label->text().toStdString();
    return text.c_str();
}

TEST(ProgressHook, FollowsADownloadWithAKnownSize)
{
    OnlineJobFixture fixture;
    const auto size = static_cast<long long>(std::filesystem::file_size(fixture.site.path / "clip.mp4"));
    const auto records = records_from_ytdlp(fixture.server->url("video.html"));
    // At least one "downloading" record and the final "finished" one. The calls to back() and the
    // loops over all but the last record rely on this.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.back().status, "finished");
    EXPECT_EQ(records.back().downloaded_bytes, size);
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
        EXPECT_EQ(records[i].status, "downloading");
        EXPECT_EQ(records[i].total_bytes, size);
    }

    // Everything up to the last "downloading" record: the label ends at 100%.
    testing::internal::CaptureStdout();
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
        progress_hook(fixture.form, records[i]);
    }
    // 5 of 12 is 41.666...%, shown rounded to two decimals. The value differs from what the real
    // records leave behind, so the wait cannot be met by an earlier update.
    progress_hook(fixture.form, status_record{"downloading", 5, 12});
    EXPECT_TRUE(run_events_until([&] { return fixture.form.percentage_label->text() == "Download Progress: 41.67%"; }))
        << label_text(fixture);
    progress_hook(fixture.form, records.back());
    EXPECT_TRUE(run_events_until([&] { return fixture.form.percentage_label->text() == "Download Progress: 100.00%"; }))
        << label_text(fixture);
    // The exact match also shows that "downloading" records print nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Download finished\n");
    EXPECT_TRUE(run_events_until([&] { return fixture.form.percentage_label->text() == "Download Progress: 0.00%"; }))
        << "the label should return to 0.00% after the download, it reads " << label_text(fixture);
}

TEST(ProgressHook, LeavesTheLabelAloneUntilTheEndWhenTheSizeIsUnknown)
{
    OnlineJobFixture fixture;
    // The page points at a path whose response carries no length, so yt-dlp cannot report a total.
    write_video_page(fixture.site.path / "stream.html", "Stream", "/nolength/clip.mp4");
    const auto records = records_from_ytdlp(fixture.server->url("stream.html"));
    ASSERT_GE(records.size(), 2u);
    ASSERT_EQ(records.back().status, "finished");

    testing::internal::CaptureStdout();
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
        EXPECT_EQ(records[i].status, "downloading");
        EXPECT_FALSE(records[i].total_bytes) << "the server did not say the size";
        progress_hook(fixture.form, records[i]);
    }
    // A total of zero must count as unknown, as no percentage can be worked out from it.
    progress_hook(fixture.form, status_record{"downloading", 100, 0});
    // These sizes would give 50%, but the status is neither "downloading" nor "finished", so the
    // label must not move.
    progress_hook(fixture.form, status_record{"error", 100, 200});
    // A change that should not happen cannot be waited for, so the event loop runs for a while to
    // let a wrong update show itself.
    run_events_for(100);
    // The starting text is "0%", while the hook writes "0.00%", so this also catches a reset to
    // zero.
    EXPECT_STREQ(label_text(fixture), "Download Progress: 0%");

    // Each "finished" record has its own line and its own pair of updates.
    progress_hook(fixture.form, records.back());
    progress_hook(fixture.form, records.back());
    EXPECT_TRUE(run_events_until([&] { return fixture.form.percentage_label->text() == "Download Progress: 100.00%"; }))
        << label_text(fixture);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Download finished\nDownload finished\n");
}

TEST(YtdlpUnderTest, IsTheCurrentOneWhenThatWasAskedFor)
{
    const auto ytdlp = ytdlp::choose_ytdlp();
    std::cout << "yt-dlp under test: " << ytdlp.program.toStdString() << ", version "
              << (ytdlp.version ? ytdlp::to_string(*ytdlp.version) : "unknown") << "\n";
    if (qgetenv("CONVERTER_TEST_YTDLP") == "current") {
        // The comparison below reads the optional, so a version that could not be found must end
        // the test here. Without the environment setting the test just prints what it found.
        ASSERT_TRUE(ytdlp.version);
        EXPECT_GE(*ytdlp.version, ytdlp::first_with_js_runtimes) << "the tests run an old yt-dlp";
    }
}

}  // namespace
