// The online job end to end: the real yt-dlp fetches a page from a server on
// 127.0.0.1, the audio engine writes the chosen format into HOME/Downloads.

#include "online_fixture.hpp"

#include "ytdlp/ytdlp_failure_help.hpp"
#include "ytdlp/ytdlp_process.hpp"
#include "ytdlp/ytdlp_version.hpp"

#include "shell/workers.hpp"
#include "shell/update_schedule.hpp"
#include "support/event_loop.hpp"
#include "support/process_state.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>

#include <signal.h>

namespace {

const QString error_prefix = QStringLiteral("An error occurred during YouTube conversion: ");

// One output format and what ffprobe must say of its file. The container is matched as a part
// because ffprobe may list several names for one, as in "mov,mp4,m4a,3gp,3g2,mj2" for an m4a file.
struct FormatCase {
    const char* format;
    const char* codec;      // the codec the file must carry
    const char* container;  // a part of ffprobe's name for the container
};

// Gives GoogleTest a readable value to print for a case instead of the struct's raw bytes.
void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.format;
}

// yt-dlp's generic extractor numbers the videos it finds on a page.
const std::string downloaded_title = std::string(OnlineJobFixture::page_title) + " (1)";

class OnlineJobFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(OnlineJobFormats, WritesTheAudioIntoDownloadsNamedAfterTheTitle)
{
    // The whole path for one format: page, download, conversion, message, and then the file itself
    // as ffprobe sees it.
    const auto& expected = GetParam();
    OnlineJobFixture fixture;
    ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url("video.html")), expected.format))
        << "the job never reported back, or the window stayed busy";

    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    const auto& box = fixture.dialogs.shown.front();
    EXPECT_EQ(box.kind, "info") << box.text.toStdString();
    EXPECT_EQ(box.title, "Success");
    // The box names the format in capitals: "mp3" gives "converted to MP3."
    EXPECT_EQ(box.text, QStringLiteral("YouTube video has been converted to %1.")
                            .arg(QString::fromLatin1(expected.format).toUpper()));
    // The label must be back at its starting text once the job is over, not left at the last
    // percentage.
    EXPECT_EQ(fixture.form.percentage_label->text(), "Download Progress: 0.00%");

    const auto final_file = fixture.downloads() / (downloaded_title + "." + expected.format);
    const auto files = files_under(fixture.home.path);
    // ASSERT rather than EXPECT, because the probe below throws when the file is not there.
    ASSERT_EQ(files, std::vector<std::filesystem::path>{final_file})
        << "the user should find exactly the audio file in Downloads, no leftover download";
    const auto info = probe(final_file);
    EXPECT_EQ(info.audio_codec, expected.codec);
    EXPECT_NE(info.format_name.find(expected.container), std::string::npos) << info.format_name;
    EXPECT_EQ(info.audio_streams, 1);
    // The page's clip has a blue picture of 64x48, so a conversion that copied every stream would
    // show up here.
    EXPECT_EQ(info.other_streams, 0) << "the audio file still carries the video";
    EXPECT_EQ(info.title, downloaded_title) << "the video's title is missing from the file's tags";
}

// The codec alone does not settle a format: aac and m4a both carry AAC and differ in the
// container, while wav and aiff hold the same samples in opposite byte order (s16le and s16be).
INSTANTIATE_TEST_SUITE_P(AllFormats, OnlineJobFormats,
                         testing::Values(FormatCase{"mp3", "mp3", "mp3"}, FormatCase{"wav", "pcm_s16le", "wav"},
                                         FormatCase{"aac", "aac", "aac"}, FormatCase{"ogg", "vorbis", "ogg"},
                                         FormatCase{"flac", "flac", "flac"}, FormatCase{"m4a", "aac", "mp4"},
                                         FormatCase{"wma", "wmav2", "asf"}, FormatCase{"aiff", "pcm_s16be", "aiff"}),
                         [](const auto& case_info) { return std::string(case_info.param.format); });

TEST(OnlineJob, TitleWithCharactersNotAllowedInFileNamesStaysInsideDownloads)
{
    OnlineJobFixture fixture;
    // The slash could open a subfolder, the ".." could climb out of one, and the colon, question
    // mark and backslash are not allowed in names on Windows.
    const std::string title = "Rock/Roll: Why? ..\\Live";
    write_video_page(fixture.site.path / "odd.html", title, "clip.mp4");
    ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url("odd.html")), "mp3"));

    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    EXPECT_EQ(fixture.dialogs.shown.front().kind, "info") << fixture.dialogs.shown.front().text.toStdString();
    const auto files = files_under(fixture.home.path);
    ASSERT_EQ(files.size(), 1u) << "expected one audio file, found " << files.size();
    // A slash taken as a separator would put the file into a folder below Downloads, which the
    // recursive search finds and this comparison rejects.
    EXPECT_EQ(files.front().parent_path(), fixture.downloads()) << files.front();
    EXPECT_EQ(files.front().extension(), ".mp3");
    // Only the file name is changed to suit the file system; the tag carries slash, colon and
    // backslash unaltered.
    EXPECT_EQ(probe(files.front()).title, title + " (1)") << "the tag should keep the title as the site gives it";
}

TEST(OnlineJob, HomeFolderNamesAreTakenLiterally)
{
    OnlineJobFixture fixture;
    // yt-dlp would expand these in a folder name it was given.
    const auto home = fixture.home.path / "user $HOME %PATH% 100%(id)s";
    std::filesystem::create_directories(home);
    // Set after the fixture has saved the real HOME, so its destructor still restores the right
    // one. The job reads this deeper folder, while the search below covers the whole temporary
    // home.
    qputenv("HOME", QByteArray::fromStdString(home.string()));
    ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url("video.html")), "wav"));

    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    EXPECT_EQ(fixture.dialogs.shown.front().kind, "info") << fixture.dialogs.shown.front().text.toStdString();
    // Had any of the three patterns been expanded, the file would be at some other path and the
    // list would differ.
    EXPECT_EQ(files_under(fixture.home.path),
              std::vector<std::filesystem::path>{home / "Downloads" / (downloaded_title + ".wav")});
}

TEST(OnlineJob, AFileAlreadyInTheChosenFormatIsConvertedInPlace)
{
    OnlineJobFixture fixture;
    // Sound only, and already AAC in an m4a file, so the source and the result have the same
    // extension.
    make_media(fixture.site.path / "tone.m4a",
               {"-f", "lavfi", "-i", "sine=frequency=660:duration=1", "-c:a", "aac", "-b:a", "64k"});
    write_video_page(fixture.site.path / "audio.html", "Audio Only", "tone.m4a");
    ASSERT_TRUE(fixture.convert(QString::fromStdString(fixture.server->url("audio.html")), "m4a"));

    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    EXPECT_EQ(fixture.dialogs.shown.front().kind, "info") << fixture.dialogs.shown.front().text.toStdString();
    const auto final_file = fixture.downloads() / "Audio Only (1).m4a";
    // One file under the plain name: the download must neither remain beside the result nor push
    // it to a numbered name.
    EXPECT_EQ(files_under(fixture.home.path), std::vector<std::filesystem::path>{final_file});
    EXPECT_EQ(probe(final_file).title, "Audio Only (1)");
}

// One way a job can fail and the text the user must then read. The optional members choose the
// yt-dlp that runs and how closely the added advice is checked; a case that leaves them out uses
// the real program and checks only the beginning and one part of the message.
struct FailureCase {
    const char* name;
    std::string url;          // "{site}" stands for the test server's address
    const char* error_start;  // how the error text after the prefix begins
    const char* error_part;   // a part the error text must contain
    // When set, the only yt-dlp on the PATH is this shell script; when empty
    // there is none; without it the real one.
    std::optional<std::string> ytdlp_script = std::nullopt;
    // The plain sentence that ends the text, when the cause is a common one.
    const char* cause = "";
    // Whether the sentence about an old yt-dlp follows (unchecked when unset).
    std::optional<bool> names_old_ytdlp = std::nullopt;
    // The version the shell script answers; a recent one when unset.
    const char* script_version = nullptr;
};

// The URL is quoted so that the case with an empty entry still prints something visible.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << '"' << c.url << '"';
}

class OnlineJobFailures : public testing::TestWithParam<FailureCase> {};

// What the user reads after yt-dlp's own words for the common causes.
constexpr auto unreachable =
    "The site could not be reached: check that this computer is connected to the internet and that the address is "
    "spelt right.";
// These sentences are compared word for word with the text in the box, so a change of wording in
// the program must be repeated here.
constexpr auto refused =
    "The site's server refused the connection: it may be down, or a firewall or proxy may be blocking it; try again "
    "later.";
constexpr auto not_found = "The site has no page at this address: check that the whole address was copied.";
constexpr auto stopped = "The site stopped sending: the connection is slow or was lost, or the site is busy; try again later.";
constexpr auto sign_in =
    "The site shows this video only to signed-in users (a private, age-restricted or members-only video, or a check "
    "that you are not a robot), and this program does not sign in.";
constexpr auto not_in_country = "The video is not available in your country.";
// A yt-dlp release long out of date.
constexpr auto old_release = "2023.03.04";

// A version released ten days ago: not old enough for advice to update.
std::string recent_version()
{
    // Subtracting on the day count and converting afterwards lets the calendar handle month ends:
    // on 5 March of a common year this gives 23 February. It is worked out from today's date, so
    // the tests do not begin to fail as time passes.
    const std::chrono::year_month_day date{ytdlp::today() - std::chrono::days(10)};
    return ytdlp::to_string({static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                              static_cast<unsigned>(date.day())});
}

// Writes `folder`/yt-dlp, a shell script that answers `--version` with
// `version` and otherwise runs `script`.
void write_fake_ytdlp(const std::filesystem::path& folder, const std::string& script,
                      const std::string& version = recent_version())
{
    // The spaces around $* make --version match as a whole word at any position. The answer comes
    // before `script`, so that a question about the version does not set off the failure the
    // script plays.
    std::ofstream(folder / "yt-dlp") << "#!/bin/sh\n"
                                     << "case \" $* \" in *' --version '*) echo '" << version << "'; exit 0;; esac\n"
                                     << script << "\n";
    // The owner's execute permission is what allows the file to be started as a program.
    std::filesystem::permissions(folder / "yt-dlp", std::filesystem::perms::owner_all);
}

// Converts `url` to mp3 with the only yt-dlp on the PATH being a shell script
// that answers `--version` with `version` and otherwise runs `script`; with
// no yt-dlp at all when `script` is empty.
bool convert_with_fake_ytdlp(OnlineJobFixture& fixture, const std::string& url, const std::string& script,
                             const std::string& version = recent_version())
{
    // This folder becomes the entire PATH, so left empty it means that no yt-dlp can be found.
    // Scripts must therefore name outside programs in full, such as /bin/sleep; echo and printf
    // are built into the shell. The folder is removed on return.
    TempDir bin;
    if (!script.empty()) {
        write_fake_ytdlp(bin.path, script, version);
    }
    const auto saved_path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin.path.string()));
    const bool reported = fixture.convert(QString::fromStdString(url), "mp3");
    // Put back only after convert() has returned, because the job looks for its programs while the
    // event loop runs there.
    qputenv("PATH", saved_path);
    return reported;
}

// Port 0 asks the system for a free port. The listener closes when the function returns, so the
// number names a port with no server behind it, and a connection to it is refused.
int closed_port()
{
    QTcpServer probe_server;
    probe_server.listen(QHostAddress::LocalHost, 0);
    return probe_server.serverPort();  // free again once the server goes
}

TEST_P(OnlineJobFailures, EndInOneErrorBoxAndTheIdleWindow)
{
    const auto& failure = GetParam();
    OnlineJobFixture fixture;
    auto url = failure.url;
    if (const auto at = url.find("{site}"); at != std::string::npos) {
        url.replace(at, 6, fixture.server->url(""));
    }
    if (const auto at = url.find("{closed}"); at != std::string::npos) {
        // "{closed}" has 8 characters; the slash added here lets the page's name follow directly.
        url.replace(at, 8, "http://127.0.0.1:" + std::to_string(closed_port()) + "/");
    }
    // An unset script and an empty one differ: unset runs the real yt-dlp with the usual PATH,
    // while empty goes through the fake PATH and finds none.
    const bool reported = failure.ytdlp_script
                              ? convert_with_fake_ytdlp(fixture, url, *failure.ytdlp_script,
                                                        failure.script_version != nullptr ? failure.script_version
                                                                                          : recent_version())
                              : fixture.convert(QString::fromStdString(url), "mp3");
    ASSERT_TRUE(reported) << "the job never reported back, or the window stayed busy";

    ASSERT_EQ(fixture.dialogs.shown.size(), 1u) << "the user should see exactly one box";
    const auto& box = fixture.dialogs.shown.front();
    EXPECT_EQ(box.kind, "error");
    EXPECT_EQ(box.title, "Error");
    const auto text = box.text.toStdString();
    // rfind with position 0 can match only at the beginning, so this asks whether the text starts
    // with the prefix followed by `error_start`.
    EXPECT_EQ(text.rfind(error_prefix.toStdString() + failure.error_start, 0), 0u) << text;
    EXPECT_NE(text.find(failure.error_part), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << "the error is one line: " << text;
    // The cause must follow a full stop and a space, which also shows that yt-dlp's own words were
    // closed properly, and it must not be repeated: the first and the last match are the same
    // place.
    if (*failure.cause != '\0') {
        EXPECT_NE(text.find(std::string(". ") + failure.cause), std::string::npos) << text;
        EXPECT_EQ(text.find(failure.cause), text.rfind(failure.cause)) << text;
    }
    if (failure.names_old_ytdlp) {
        // The sentence about age must be present exactly when the case says so; cases that leave
        // the member unset are not checked, since the installed yt-dlp may be of any age.
        const auto old_ytdlp = text.find(" This yt-dlp is version ");
        EXPECT_EQ(old_ytdlp != std::string::npos, *failure.names_old_ytdlp) << text;
        if (*failure.cause != '\0') {
            // Either nothing follows the cause, or the sentence about age comes later. When that
            // sentence is absent, find() gave npos, which is greater than any position, so the
            // comparison holds as well.
            EXPECT_TRUE(text.ends_with(failure.cause) || old_ytdlp > text.find(failure.cause))
                << "the cause comes right after yt-dlp's words: " << text;
        }
    }
    EXPECT_EQ(fixture.form.percentage_label->text(), "Download Progress: 0.00%");
    EXPECT_TRUE(fixture.idle());
    // Only files count here; a Downloads folder created on the way is allowed.
    EXPECT_TRUE(files_under(fixture.home.path).empty());
}

// Being old is not enough to be named. With release 2023.03.04 the unreachable network and the
// country block expect no word about age, while the stalled download, the private video and the
// unknown cause do. SignInRequired runs with a recent version and expects none either. Scripts
// print to standard error and exit with a status other than 0, except for
// DownloaderEndsWithoutAFile, where success without a file is itself the failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, OnlineJobFailures,
    testing::Values(FailureCase{"EmptyEntry", "", "ERROR:", "'' is not a valid URL"},
                    FailureCase{"OptionTypedAsUrl", "--version", "ERROR:", "'--version' is not a valid URL"},
                    // The common causes, said in plain words after yt-dlp's
                    // own; an old yt-dlp is named only where it can be the
                    // cause. The real yt-dlp where it can meet the cause on
                    // 127.0.0.1, a script printing what it prints elsewhere.
                    FailureCase{"RefusedConnection", "{closed}video.html", "ERROR:", "Connection refused", std::nullopt,
                                refused, false},
                    FailureCase{"PageNotFound", "{site}missing.html", "ERROR:", "404", std::nullopt, not_found, false},
                    FailureCase{"NameNotFound", "http://no-such-host.invalid/watch",
                                "ERROR: [youtube] dQw4w9WgXcQ: Unable to download API page: [Errno -2] Name or service "
                                "not known (caused by TransportError(", "TransportError",
                                "echo \"ERROR: [youtube] dQw4w9WgXcQ: Unable to download API page: [Errno -2] Name or "
                                "service not known (caused by TransportError('[Errno -2] Name or service not known'))\" "
                                ">&2; exit 1",
                                unreachable, false, old_release},
                    FailureCase{"NoNetwork", "{site}video.html",
                                "ERROR: [generic] Unable to download webpage: <urlopen error [Errno 101]", "unreachable",
                                "echo 'ERROR: [generic] Unable to download webpage: <urlopen error [Errno 101] Network "
                                "is unreachable> (caused by URLError(OSError(101, \"Network is unreachable\")))' >&2; "
                                "exit 1",
                                unreachable, false, old_release},
                    FailureCase{"HostStopsSending", "{site}video.html",
                                "ERROR: [download] Got error: timed out. Giving up after 10 retries", "timed out",
                                "echo 'ERROR: [download] Got error: timed out. Giving up after 10 retries' >&2; exit 1",
                                stopped, true, old_release},
                    FailureCase{"SignInRequired", "{site}video.html",
                                "ERROR: [youtube] abc: Sign in to confirm your age.", "--cookies",
                                "echo 'ERROR: [youtube] abc: Sign in to confirm your age. This video may be "
                                "inappropriate for some users. Use --cookies-from-browser or --cookies for the "
                                "authentication. See  https://example.invalid/faq  for how to manually pass cookies' "
                                ">&2; exit 1",
                                sign_in, false},
                    FailureCase{"PrivateVideoWithAnOldYtDlp", "{site}video.html",
                                "ERROR: [vimeo] 123: This video is private.", "--username",
                                "echo 'ERROR: [vimeo] 123: This video is private. Use --username and --password, or "
                                "--netrc (vimeo) to provide account credentials' >&2; exit 1",
                                sign_in, true, old_release},
                    FailureCase{"NotInTheCountry", "{site}video.html",
                                "ERROR: [youtube] abc: The uploader has not made this video available in your country.",
                                "your country",
                                "printf '%s\\n' 'ERROR: [youtube] abc: The uploader has not made this video available "
                                "in your country.' 'This video is available in Germany.' 'You might want to use a VPN "
                                "or a proxy server (with --proxy) to workaround.' >&2; exit 1",
                                not_in_country, false, old_release},
                    FailureCase{"OtherCauseWithAnOldYtDlp", "{site}video.html",
                                "ERROR: [youtube] abc: Requested format is not available", "Requested format",
                                "echo 'ERROR: [youtube] abc: Requested format is not available' >&2; exit 1", "",
                                true, old_release},
                    FailureCase{"PageWithoutMedia", "{site}nomedia.html", "ERROR:", "Unsupported URL"},
                    // yt-dlp's reason after its retries, whole.
                    FailureCase{"ServerErrorAfterRetries", "{site}server_error.html",
                                "ERROR: [download] Got error: HTTP Error 500: Internal Server Error. Giving up after ",
                                "Giving up after 10 retries"},
                    FailureCase{"MissingDownloader", "{site}video.html", "yt-dlp was not found", "Install", ""},
                    FailureCase{"DownloaderFailsWithoutErrorLine", "{site}video.html",
                                "yt-dlp exited with status 3: ", "something broke",
                                "echo 'WARNING: odd' >&2; echo 'something broke' >&2; exit 3"},
                    FailureCase{"DownloaderEndsWithoutAFile", "{site}video.html",
                                "yt-dlp finished without downloading any file", "video.html", "exit 0"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(OnlineJob, AFailingOldDownloaderIsNamedWithItsAgeAndTheUpdateCommand)
{
    OnlineJobFixture fixture;
    const std::string error = "ERROR: [youtube] abc: Sign in to confirm you are not a bot";
    // The version is given explicitly, so this fake is years old, in contrast to the default of
    // ten days.
    ASSERT_TRUE(convert_with_fake_ytdlp(fixture, fixture.server->url("video.html"),
                                        "echo '" + error + "' >&2; exit 1", "2023.03.04"));
    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    const auto& box = fixture.dialogs.shown.front();
    EXPECT_EQ(box.kind, "error");
    EXPECT_EQ(box.title, "Error");
    // The age grows daily, so the expected number is computed with the same functions instead of
    // being written down. The whole text is then compared, spacing and punctuation included.
    const auto age = ytdlp::days_old({2023, 3, 4}, ytdlp::today());
    EXPECT_EQ(box.text.toStdString(),
              error_prefix.toStdString() + error + ". This yt-dlp is version 2023.03.04, " + std::to_string(age) +
                  " days old, and video sites change often: update it with scripts/update-downloader.sh from the "
                  "converter's project folder.");
}

// As the program sets it up: the updater runs when a job fails with an old
// yt-dlp, and the box says what came of it.
TEST(OnlineJob, AFailingOldDownloaderSaysWhatTheUpdaterBrought)
{
    struct Case {
        const char* name;
        updater::update_report report;
        bool brings_newer;  // the update puts a newer yt-dlp in place of the failed one
        std::string advice;
    };
    const Case cases[] = {
        {"installed", {updater::update_outcome::installed, "yt-dlp 2026.10.26 was installed", ytdlp::ytdlp_version{2026, 10, 26}},
         true, "a newer yt-dlp, version 2026.10.26, has been installed since this download started, and trying again "
               "uses it."},
        {"no connection",
         {updater::update_outcome::unreachable, "there is no connection to the yt-dlp release host (Connection refused)", {}},
         false, "no newer yt-dlp could be fetched because there is no connection to the yt-dlp release host "
                "(Connection refused)."},
    };
    const std::string error = "ERROR: [youtube] abc: Sign in to confirm you are not a bot";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineJobFixture fixture;
        // The advice is a setting of the whole process. The callback refers to `c`, which lives
        // only for this turn of the loop, so it has to be taken out again before the turn ends.
        ytdlp::set_outdated_advice(advice_after([&c](const ytdlp::ytdlp_setup& used) {
            if (c.brings_newer) {
                const auto program = std::filesystem::path(used.program.toStdString());
                // Overwrites the fake yt-dlp at the path the failed job used. Truncating keeps the
                // file's permissions, so it can still be executed, and from now on it answers
                // everything with 2026.10.26. The folder still exists, because the job runs inside
                // convert_with_fake_ytdlp.
                std::ofstream(program, std::ios::trunc) << "#!/bin/sh\n# the newer one\necho 2026.10.26\n";
            }
            return c.report;
        }));
        ASSERT_TRUE(convert_with_fake_ytdlp(fixture, fixture.server->url("video.html"),
                                            "echo '" + error + "' >&2; exit 1", "2023.03.04"));
        // Restores the default advice, the one that names scripts/update-downloader.sh and that
        // the test before this one expects.
        ytdlp::set_outdated_advice({});
        ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
        const auto age = ytdlp::days_old({2023, 3, 4}, ytdlp::today());
        EXPECT_EQ(fixture.dialogs.shown.front().text.toStdString(),
                  error_prefix.toStdString() + error + ". This yt-dlp is version 2023.03.04, " + std::to_string(age) +
                      " days old, and video sites change often: " + c.advice);
    }
}

TEST(OnlineJob, AFailureAfterNoJavaScriptRuntimeWasFoundSaysWhatToInstall)
{
    OnlineJobFixture fixture;
    const std::string error = "ERROR: [youtube] abc: Requested format is not available";
    // The warning and the error are separate lines on standard error. The box must quote the
    // error, and use the warning only to add its advice. The fake is of a recent version, so no
    // sentence about age mixes in.
    ASSERT_TRUE(convert_with_fake_ytdlp(
        fixture, fixture.server->url("video.html"),
        "echo 'WARNING: [youtube] No supported JavaScript runtime could be found. Only deno is enabled by default' "
        ">&2; echo '" + error + "' >&2; exit 1"));
    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    EXPECT_EQ(fixture.dialogs.shown.front().text.toStdString(),
              error_prefix.toStdString() + error +
                  ". yt-dlp found no JavaScript runtime, which YouTube needs: install Deno, or Node.js 22 or newer.");
}

TEST(OnlineJob, ARefusedLiveStreamLeavesNothingOfItsDownloadRunning)
{
    OnlineJobFixture fixture;
    TempDir scratch;
    // The script writes the process id of its background child here, which lets the test follow a
    // process it did not start itself.
    const auto child_file = scratch.path / "child";
    // A yt-dlp that has started its downloader (ffmpeg, for a broadcast) by
    // the time it prints what it is asked to print before downloading, with
    // the video's live status, and then waits for the download.
    const std::string script =
        "/bin/sleep 120 &\n"
        "echo $! > '" + child_file.string() + "'\n"
        "for a; do case \"$a\" in pre_process:*|video:*)\n"
        "  printf '%s\\n' \"${a#*:}\" | /bin/sed 's/%(live_status)s/is_live/';; esac; done\n"
        "wait";
    // The script looks through its arguments for the print requests. ${a#*:} drops everything up
    // to the first colon and sed fills in the status, so an argument "video:%(live_status)s" would
    // print "is_live". It then waits for a child that sleeps 120 seconds, twice as long as
    // convert() is willing to wait, so a job that does not stop it fails here.
    ASSERT_TRUE(convert_with_fake_ytdlp(fixture, fixture.server->url("video.html"), script));

    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    EXPECT_EQ(fixture.dialogs.shown.front().text.toStdString(),
              error_prefix.toStdString() +
                  "this video is a live stream, and a live stream cannot be converted while it is being broadcast; "
                  "try again once it has ended");
    long child = 0;
    // Reading fails both when the file is missing and when it holds no number, so `child` is a
    // real id from here on.
    ASSERT_TRUE(std::ifstream(child_file) >> child) << "the fake yt-dlp started no child";
    // The kill has been sent when the box shows; its arrival is not awaited.
    const bool ended = run_events_until([&] { return !process_runs(child); }, 10000);
    // Removes the sleeper when the job did not, so that a failing run leaves no process behind on
    // the machine.
    if (!ended) {
        ::kill(static_cast<pid_t>(child), SIGKILL);
    }
    EXPECT_TRUE(ended) << "the refused download's child process went on running";
    EXPECT_TRUE(files_under(fixture.home.path).empty());
}

// Script lines that start a child which outlives the script unless it is
// killed, and write the ids of the script and of the child into `file`.
std::string start_child_recorded_in(const std::filesystem::path& file)
{
    // $$ is the script's own id and $! that of the child just started. The ids are written under
    // another name and then moved into place; a rename within one folder is a single step, so a
    // test polling for the file sees no half-written one.
    return "/bin/sleep 120 &\n"
           "echo \"$$ $!\" > '" + file.string() + ".new'\n"
           "/bin/mv '" + file.string() + ".new' '" + file.string() + "'\n";
}

TEST(OnlineJob, AFailingDownloaderLeavesNothingItStartedRunning)
{
    // Unlike the live stream, the script here ends by itself with an error while its child still
    // sleeps, so ending yt-dlp alone would not be enough.
    OnlineJobFixture fixture;
    TempDir scratch;
    const auto pids_file = scratch.path / "pids";
    // As when yt-dlp fails, or crashes, while its ffmpeg still downloads.
    ASSERT_TRUE(convert_with_fake_ytdlp(fixture, fixture.server->url("video.html"),
                                        start_child_recorded_in(pids_file) +
                                            "echo 'ERROR: the download failed' >&2\nexit 1"));

    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    // The whole text, with no advice added: the cause is not a known one and the fake yt-dlp is
    // recent.
    EXPECT_EQ(fixture.dialogs.shown.front().text.toStdString(),
              error_prefix.toStdString() + "ERROR: the download failed");
    const auto pids = read_pids(pids_file);
    // Two ids, the script's and its child's; with fewer, the check below would pass without having
    // looked at the child.
    ASSERT_EQ(pids.size(), 2u) << "the fake yt-dlp started no child";
    // The kill has been sent when the box shows; its arrival is not awaited.
    EXPECT_EQ(left_running(pids), std::vector<long>{}) << "the failed yt-dlp's child went on running";
}

TEST(OnlineJob, KillingTheConverterMidDownloadLeavesNothingOfTheDownloadRunning)
{
    // No fixture here: the converter has to be a separate process, because killing it inside the
    // test program would end the tests. Home, PATH and the record of ids are therefore set up by
    // hand.
    TempDir home;
    TempDir bin;
    TempDir scratch;
    const auto pids_file = scratch.path / "pids";
    // A yt-dlp that has started its downloader and waits for it.
    write_fake_ytdlp(bin.path, start_child_recorded_in(pids_file) + "wait");
    QProcess converter;
    // Changes a copy of the environment, for the converter alone; the test's own HOME and PATH
    // stay as they are. XDG_DATA_HOME is removed so that a downloader kept there is not used in
    // place of the fake one.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path.string()));
    environment.insert(QStringLiteral("PATH"), QString::fromStdString(bin.path.string()));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    converter.setProcessEnvironment(environment);
    converter.setProcessChannelMode(QProcess::ForwardedChannels);
    // The address only has to look valid: the fake yt-dlp ignores it and contacts nothing.
    converter.start(QStringLiteral(SECOND_COPY_PROGRAM),
                    {QStringLiteral("online"), QStringLiteral("http://127.0.0.1:9/video.html"), QStringLiteral("mp3")});
    ASSERT_TRUE(converter.waitForStarted()) << converter.errorString().toStdString();
    // Stops as soon as both ids are recorded, which means the download is under way, or when the
    // converter has ended early, so that a failure does not take the full minute.
    run_events_until([&] { return read_pids(pids_file).size() == 2 || converter.state() == QProcess::NotRunning; },
                     60000);
    // processId() is 0 once the process has ended, and kill() with 0 would signal the test's own
    // process group. This check must therefore stay in front of the kill, and SIGKILL is used
    // because a process cannot catch it, so the converter gets no chance to clean up.
    ASSERT_GT(converter.processId(), 0) << "the converter ended by itself";
    ::kill(static_cast<pid_t>(converter.processId()), SIGKILL);
    converter.waitForFinished();

    const auto pids = read_pids(pids_file);
    ASSERT_EQ(pids.size(), 2u) << "the job never started its yt-dlp";
    // Both the script and its child must be gone, although the converter that started them could
    // no longer do anything about it.
    EXPECT_EQ(left_running(pids), std::vector<long>{})
        << "yt-dlp, or what it started, went on running after the converter was killed";
}

TEST(OnlineJob, ADownloaderThatCannotBeExecutedIsReportedAsNotStarted)
{
    TempDir bin;
    TempDir work;
    const auto program = bin.path / "yt-dlp";
    // The file exists and may be executed, but the interpreter on its first line does not exist,
    // so the system refuses to start it with "No such file or directory".
    std::ofstream(program) << "#!/nonexistent/interpreter\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    try {
        // Calls the runner directly, without form or job, to see the exception itself. Returning
        // normally is the failure, which ADD_FAILURE records.
        ytdlp::run_ytdlp({QString::fromStdString(program.string()), std::nullopt, {}},
                          {QString::fromStdString(work.path.string()), {QStringLiteral("--version")}},
                          [](const std::string&) {});
        ADD_FAILURE() << "a yt-dlp that cannot be executed ran";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("yt-dlp could not be started: ", 0), 0u) << text;
        EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
    }
}

TEST(OnlineJob, OptionsTypedIntoTheEntryAreNeverRun)
{
    OnlineJobFixture fixture;
    // The command in the entry would create this file, so its absence is the evidence that the
    // text was not taken as options. It lies in the temporary home and goes with it.
    const auto marker = fixture.home.path / "ran";
    // The whole entry, including the valid address at its end, is one text that begins with a
    // dash.
    ASSERT_TRUE(fixture.convert(QString::fromStdString("--exec touch " + marker.string() + " " +
                                                       fixture.server->url("video.html")),
                                "mp3"));
    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    EXPECT_EQ(fixture.dialogs.shown.front().kind, "error");
    EXPECT_FALSE(std::filesystem::exists(marker)) << "text from the URL entry ran a command";
}

TEST(OnlineJob, PressingTheButtonMakesTheWindowBusyAtOnce)
{
    OnlineJobFixture fixture;
    fixture.form.url_entry->setText(QString::fromStdString(fixture.server->url("nomedia.html")));
    fixture.form.youtube_button->click();
    // Checked right after the click, with no turn of the event loop between: the form must be
    // locked within the click itself, or a quick second press could start another job.
    EXPECT_FALSE(fixture.form.youtube_button->isEnabled());
    EXPECT_FALSE(fixture.form.url_entry->isEnabled());
    EXPECT_EQ(fixture.form.loading_label->text(), "Downloading... Please wait.");
    // Lets the job end while the fixture is still whole. The page has no media, so it ends without
    // a download.
    EXPECT_TRUE(run_events_until([&] { return fixture.idle(); }, 60000));
}

// Enter presses the focused button, and Enter in the address field starts
// the online job, as on Windows; the keypad's Enter does the same.
struct KeyCase {
    // Also becomes part of the test's name, which may hold only letters, digits and underscores.
    const char* name;
    // A function rather than a widget, because the table is built before any form exists; the test
    // calls it with its own form.
    QWidget* (*control)(Form&);
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* starts;  // "job" (the online job), "open" (the local job's dialog) or ""
};

void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << c.name;
}

class Keys : public testing::TestWithParam<KeyCase> {};

TEST_P(Keys, EnterStartsWhatTheFocusedControlStarts)
{
    const auto& key = GetParam();
    OnlineJobFixture fixture;
    Form& f = fixture.form;
    // Only a widget in the active window can hold the keyboard focus, so without this wait the
    // focus check below might not come true.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.app));
    f.url_entry->setText(QString::fromStdString(fixture.server->url("nomedia.html")));
    QWidget* control = key.control(f);
    control->setFocus(Qt::TabFocusReason);
    // Focus may arrive through events, so wait for it; a key sent earlier would go to another
    // control or to none.
    ASSERT_TRUE(run_events_until([&] { return QApplication::focusWidget() == control; }, 2000));

    // The key goes to whatever has the focus, as it would from a real keyboard, not to a control
    // picked by the test.
    QTest::keyClick(QApplication::focusWidget(), key.key, key.modifiers);
    const std::string starts = key.starts;
    if (starts == "job") {
        EXPECT_EQ(f.loading_label->text(), "Downloading... Please wait.") << "the key started no job";
        ASSERT_TRUE(run_events_until([&] { return !fixture.dialogs.shown.empty() && fixture.idle(); }, 60000));
        ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
        EXPECT_EQ(fixture.dialogs.shown.front().kind, "error");
        // The message names the page, which shows that the job ran with the address in the entry.
        EXPECT_NE(fixture.dialogs.shown.front().text.indexOf(QStringLiteral("nomedia.html")), -1)
            << fixture.dialogs.shown.front().text.toStdString();
    } else {
        // The other keys must not start a job, and nothing signals that nothing happened, so
        // events run for a moment to let an unwanted effect show itself.
        run_events_for(200);
        EXPECT_TRUE(fixture.idle());
        // "open" means one dialog, the local job's; an empty text means none, as for the format
        // menu, where Enter must do nothing.
        ASSERT_EQ(fixture.dialogs.shown.size(), starts.empty() ? 0u : 1u);
        if (!starts.empty()) {
            EXPECT_EQ(fixture.dialogs.shown.front().kind, "open");  // answered with Cancel
        }
    }
}

// Plain functions for the table below; each returns its control as a QWidget*, so that they share
// the one pointer type in KeyCase.
QWidget* entry(Form& f) { return f.url_entry; }
QWidget* youtube_button(Form& f) { return f.youtube_button; }
QWidget* local_button(Form& f) { return f.local_button; }
QWidget* format_menu(Form& f) { return f.audio_format_dropdown; }

// Space is tried on a button alone, since in the entry it is an ordinary character. The keypad
// cases carry KeypadModifier, because Qt reports that key as Key_Enter with this modifier and the
// main one as Key_Return.
INSTANTIATE_TEST_SUITE_P(
    EnterAndSpace, Keys,
    testing::Values(
        KeyCase{"entry_enter", entry, Qt::Key_Return, Qt::NoModifier, "job"},
        KeyCase{"entry_keypad_enter", entry, Qt::Key_Enter, Qt::KeypadModifier, "job"},
        KeyCase{"youtube_button_enter", youtube_button, Qt::Key_Return, Qt::NoModifier, "job"},
        KeyCase{"youtube_button_keypad_enter", youtube_button, Qt::Key_Enter, Qt::KeypadModifier, "job"},
        KeyCase{"youtube_button_space", youtube_button, Qt::Key_Space, Qt::NoModifier, "job"},
        KeyCase{"local_button_enter", local_button, Qt::Key_Return, Qt::NoModifier, "open"},
        KeyCase{"local_button_keypad_enter", local_button, Qt::Key_Enter, Qt::KeypadModifier, "open"},
        KeyCase{"format_menu_enter", format_menu, Qt::Key_Return, Qt::NoModifier, ""}),
    [](const testing::TestParamInfo<KeyCase>& param_info) { return std::string(param_info.param.name); });

TEST(OnlineJob, ClosingTheWindowLetsTheDownloadFinishWithoutABox)
{
    OnlineJobFixture fixture;
    fixture.form.url_entry->setText(QString::fromStdString(fixture.server->url("video.html")));
    fixture.form.youtube_button->click();
    // The window goes while the job is under way, and the job must go on without it.
    // join_workers() then waits for the worker to finish, so the file can be checked without
    // polling.
    fixture.window.reset();
    join_workers();
    // A message the worker posted to the main thread would be delivered only now, so this gives a
    // late box the chance to appear before the check.
    run_events_for(100);

    EXPECT_TRUE(fixture.dialogs.shown.empty()) << "a box appeared after the window was closed";
    EXPECT_EQ(files_under(fixture.home.path),
              std::vector<std::filesystem::path>{fixture.downloads() / (downloaded_title + ".mp3")});
    // files_under() passes over folders, so the entries of Downloads are counted separately: an
    // empty working folder would make two.
    std::vector<std::filesystem::path> in_downloads;
    for (const auto& entry : std::filesystem::directory_iterator(fixture.downloads())) {
        in_downloads.push_back(entry.path());
    }
    EXPECT_EQ(in_downloads.size(), 1u) << "the job's working folder was left behind";
}

}  // namespace
