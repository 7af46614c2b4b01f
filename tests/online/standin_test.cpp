// The online job on Windows, against a stand-in yt-dlp.exe (see
// tests/windows/ytdlp_standin.cpp) that records how it was started: the
// arguments survive Windows' command-line quoting, the program runs only a
// yt-dlp.exe, and the audio lands in Downloads under the user's profile.

#include "online_fixture.hpp"

#include "audio/extract_audio.hpp"

#include "shell/startup.hpp"
#include "shell/workers.hpp"
#include "support/event_loop.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Every failure dialog checked here must start with this text. Most tests append the expected
// reason and compare the whole message.
const QString error_prefix = QStringLiteral("An error occurred during YouTube conversion: ");

std::filesystem::path path_of(const QString& text)
{
    // Going through UTF-16 keeps non-ASCII folder names whole; a narrow string would be read in
    // the ANSI code page on Windows.
    return std::filesystem::path(text.toStdU16String());
}

// qputenv() hands Windows the bytes in the ANSI code page, which turns
// non-ASCII text into other characters: the wide call keeps it whole.
void set_environment(const char* name, const QString& value)
{
#ifdef _WIN32
    // Widening the name from Latin-1 is enough because the variable names are plain ASCII; only
    // the value can hold other characters.
    _wputenv_s(QString::fromLatin1(name).toStdWString().c_str(), value.toStdWString().c_str());
#else
    qputenv(name, value.toUtf8());
#endif
}

// Paths take the same UTF-16 route as text, so a profile folder with an umlaut in its name reaches
// the environment unchanged.
void set_environment(const char* name, const std::filesystem::path& value)
{
    set_environment(name, QString::fromStdU16String(value.u16string()));
}

// A window with the form, dialogs scripted, USERPROFILE pointing to a fresh
// folder and the stand-in as the only yt-dlp.exe on the PATH.
struct StandinFixture {
    explicit StandinFixture(const std::u8string& profile_name = u8"profile")
        : profile(home.path / profile_name),
          saved_profile(qEnvironmentVariable("USERPROFILE")),
          saved_path(qEnvironmentVariable("PATH"))
    {
        std::filesystem::create_directories(profile);
        const auto standin = path_of(QCoreApplication::applicationDirPath()) / "standin" / "yt-dlp-standin.exe";
        std::filesystem::copy_file(standin, bin.path / "yt-dlp.exe");
        // The clip has a video stream beside its one second of tone, so the job has to take the
        // audio out of it instead of merely passing a sound file on.
        media = cached_media("clip.mp4", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=44100",
                                          "-f", "lavfi", "-i", "color=c=blue:s=64x48:d=1:r=10", "-shortest",
                                          "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a", "64k"});
        set_environment("USERPROFILE", profile);
        // Qt's own folders stay where Windows keeps them; only the PATH changes.
        set_environment("PATH", QString::fromStdU16String(bin.path.u16string()) + ";" + saved_path);
        // The record lies in `home` but outside `profile`, so tests that list the files under the
        // profile do not count it.
        set_environment("CONVERTER_STANDIN_RECORD", home.path / "arguments");
        set_environment("CONVERTER_STANDIN_MEDIA", media);
        qputenv("CONVERTER_STANDIN_TITLE", "Tiny Tone");
        wire_buttons(form);
    }

    // Workers are joined first, so that none is still using the window, the environment or the
    // temporary folders when those go. The folders themselves are removed afterwards, as the
    // members are destroyed.
    ~StandinFixture()
    {
        join_workers();
        window.reset();
        // If a variable was not set before, its saved text is empty, and setting an empty value on
        // Windows removes the variable again.
        set_environment("USERPROFILE", saved_profile);
        set_environment("PATH", saved_path);
        // The list includes variables that only single tests set, such as the exit status, so a
        // test need not clean up and the next one starts with none of them.
        for (const char* name : {"CONVERTER_STANDIN_RECORD", "CONVERTER_STANDIN_MEDIA", "CONVERTER_STANDIN_TITLE",
                                 "CONVERTER_STANDIN_EXIT", "CONVERTER_STANDIN_ERROR", "CONVERTER_STANDIN_LIVE",
                                 "CONVERTER_STANDIN_CHILD", "CONVERTER_STANDIN_RATE"}) {
            qunsetenv(name);
        }
    }

    // Runs one job through the form as a user would, and returns false if it has not finished
    // within 60 seconds.
    bool convert(const QString& url, const QString& audio_format)
    {
        form.url_entry->setText(url);
        form.audio_format_dropdown->setCurrentText(audio_format);
        // The count is taken before the click, so a dialog shown during the click itself is
        // noticed too, and boxes from an earlier conversion are not mistaken for this one's.
        const auto boxes_before = dialogs.shown.size();
        form.youtube_button->click();
        // Both conditions are needed: a dialog alone could appear while the window is still busy,
        // and an idle window alone does not show that the job reported anything.
        return run_events_until([&] { return dialogs.shown.size() > boxes_before && is_idle(form); }, 60000);
    }

    // The stand-in's working folder, then its arguments.
    std::vector<std::string> recorded() const
    {
        // Binary mode keeps the bytes as written; text mode on Windows would translate line
        // endings. If the file is missing the text is empty, and so is the result, which callers
        // must check before indexing.
        std::ifstream in(home.path / "arguments", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> parts;
        // Each part ends with a NUL, which no argument can contain, so spaces and quotes need no
        // escaping. For example, "folder\0--\0url\0" gives three parts. Bytes after the last NUL
        // are dropped.
        for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
            parts.push_back(text.substr(start, end - start));
        }
        return parts;
    }

    std::filesystem::path downloads() const { return profile / "Downloads"; }

    // Declaration order matters here: `profile` is built from `home`, and `form` and `window` are
    // references into `shown`, so each must come after what it uses.
    TempDir home;
    TempDir bin;
    std::filesystem::path profile;
    std::filesystem::path media;
    QString saved_profile;
    QString saved_path;
    ScriptedDialogs dialogs;
    FormFixture shown;
    Form& form = shown.form;
    std::unique_ptr<QWidget>& window = shown.window;
};

struct QuotingCase {
    const char* name;
    // char8_t fixes the bytes as UTF-8, whatever character set the compiler uses for ordinary
    // literals.
    const char8_t* url;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const QuotingCase& c, std::ostream* out)
{
    *out << c.name;
}

class StandinQuoting : public testing::TestWithParam<QuotingCase> {};

TEST_P(StandinQuoting, TheUrlReachesTheDownloaderAsOneUnchangedArgument)
{
    StandinFixture fixture;
    // A failing exit ends the job once the arguments are recorded, so no conversion is needed to
    // check the quoting.
    qputenv("CONVERTER_STANDIN_EXIT", "1");
    qputenv("CONVERTER_STANDIN_ERROR", "ERROR: Unsupported URL: stand-in");
    const std::u8string url = GetParam().url;
    ASSERT_TRUE(fixture.convert(QString::fromUtf8(reinterpret_cast<const char*>(url.c_str())), "mp3"));

    const auto recorded = fixture.recorded();
    // The least that can be checked is the working folder, "--" and the URL; the indexing below
    // relies on these three.
    ASSERT_GE(recorded.size(), 3u) << "the stand-in did not run";
    EXPECT_EQ(recorded.back(), std::string(url.begin(), url.end()));
    EXPECT_EQ(recorded[recorded.size() - 2], "--") << "the URL must come after the end of the options";
    const std::filesystem::path working_folder(std::u8string(recorded.front().begin(), recorded.front().end()));
    EXPECT_EQ(working_folder.parent_path(), fixture.downloads())
        << "yt-dlp should run in a folder of its own in Downloads";
    EXPECT_FALSE(std::filesystem::exists(working_folder)) << "the job's working folder was left behind";

    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    EXPECT_EQ(fixture.dialogs.shown.front().kind, "error");
    EXPECT_EQ(fixture.dialogs.shown.front().text, error_prefix + "ERROR: Unsupported URL: stand-in");
    EXPECT_TRUE(files_under(fixture.downloads()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Urls, StandinQuoting,
    testing::Values(QuotingCase{"Ampersand", u8"http://127.0.0.1:9/watch?v=a&list=b&t=1"},
                    QuotingCase{"Spaces", u8"http://127.0.0.1:9/a video page"},
                    QuotingCase{"Quotes", u8"http://127.0.0.1:9/\"quoted\" 'single'"},
                    QuotingCase{"BackslashesBeforeQuotes", u8"http://127.0.0.1:9/a\\\\\"b\\ c\\"},
                    QuotingCase{"Percent", u8"http://127.0.0.1:9/%PATH%/%20%(title)s"},
                    QuotingCase{"ShellCharacters", u8"http://127.0.0.1:9/^a|b<c>d!e"},
                    QuotingCase{"NonAscii", u8"http://127.0.0.1:9/caf\u00e9/\u96ea/\U0001F3B5"},
                    QuotingCase{"LooksLikeAnOption", u8"--exec calc.exe"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(Standin, WritesEachFormatIntoDownloadsUnderTheProfile)
{
    for (const char* format : {"mp3", "ogg", "m4a", "wav"}) {
        SCOPED_TRACE(format);
        // A new fixture for each format gives it an empty profile and an empty dialog list, so the
        // exact counts below hold. The folder name mixes non-ASCII letters, spaces, a
        // percent-enclosed variable name and an ampersand.
        StandinFixture fixture(u8"J\u00f6rg M\u00fcller %USERPROFILE% & Co");
        set_environment("CONVERTER_STANDIN_TITLE", QString::fromUtf8("Caf\u00e9 \u96ea: Tiny/Tone"));
        ASSERT_TRUE(fixture.convert(QStringLiteral("http://127.0.0.1:9/video"), QString::fromLatin1(format)));

        ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
        EXPECT_EQ(fixture.dialogs.shown.front().kind, "info") << fixture.dialogs.shown.front().text.toStdString();
        // Colon and slash cannot stand in a Windows file name, so each becomes an underscore here,
        // while the title tag checked below keeps them.
        const std::u8string name = u8"Caf\u00e9 \u96ea_ Tiny_Tone.";
        const auto final_file = fixture.downloads() / (name + std::u8string(format, format + std::strlen(format)));
        // The whole profile is searched, not only Downloads, so a file left anywhere under it
        // fails the test.
        EXPECT_EQ(files_under(fixture.profile), std::vector<std::filesystem::path>{final_file})
            << "exactly the audio file belongs in Downloads, no leftover download";
        EXPECT_EQ(probe(final_file).title, "Caf\u00e9 \u96ea: Tiny/Tone");
    }
}

// The download is converted while it arrives, as everywhere: the stand-in
// writes its ".part" file slowly and renames it once whole, as yt-dlp does,
// while the engine has it open; and the user gets the audio the finished
// file gives.
TEST(Standin, ConvertsWhileTheDownloadArrives)
{
    StandinFixture fixture;
    // Twenty seconds at 510 kbit/s come to roughly 1.3 MB, enough for a slowed download to last
    // while the watch looks for both files.
    const auto media = cached_media("streamed.webm", {"-f", "lavfi", "-i", "anoisesrc=d=20:c=pink:r=48000:a=0.3:seed=3",
                                                      "-ac", "2", "-c:a", "libopus", "-b:a", "510k"});
    set_environment("CONVERTER_STANDIN_MEDIA", media);
    qputenv("CONVERTER_STANDIN_RATE", "1048576");
    // The watch must exist before the job starts, because its timer can only fire while convert()
    // runs the event loop.
    SideBySideWatch watch(fixture.downloads());
    ASSERT_TRUE(fixture.convert(QStringLiteral("http://127.0.0.1:9/video"), QStringLiteral("flac")));
    watch.timer.stop();

    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    EXPECT_EQ(fixture.dialogs.shown.front().kind, "info") << fixture.dialogs.shown.front().text.toStdString();
    EXPECT_TRUE(watch.seen) << "the conversion waited for the whole download";
    const auto result = fixture.downloads() / "Tiny Tone.flac";
    ASSERT_EQ(files_under(fixture.profile), std::vector<std::filesystem::path>{result});
    TempDir by_hand;
    // The reference is made from the complete file by the same engine, and decoded audio is
    // compared, so differences in the container do not matter.
    audio::extract_audio(media, by_hand.path / "finished.flac", "flac");
    EXPECT_EQ(decoded_audio(result), decoded_audio(by_hand.path / "finished.flac"))
        << "the audio differs from what the finished download gives";
}

TEST(Standin, AFailureWithoutErrorLineReportsTheExitStatus)
{
    StandinFixture fixture;
    qputenv("CONVERTER_STANDIN_EXIT", "3");
    // This text lacks the "ERROR:" start used in the quoting test, so the expected message names
    // the exit status and then quotes the text.
    qputenv("CONVERTER_STANDIN_ERROR", "something broke");
    ASSERT_TRUE(fixture.convert(QStringLiteral("http://127.0.0.1:9/video"), "mp3"));
    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    EXPECT_EQ(fixture.dialogs.shown.front().text, error_prefix + "yt-dlp exited with status 3: something broke");
    EXPECT_TRUE(files_under(fixture.profile).empty());
}

// Whether the process with id `pid` ends within ten seconds; one still
// running afterwards is ended here, so no test leaves it behind.
bool ends_soon(unsigned long pid)
{
#ifdef _WIN32
    // SYNCHRONIZE is what the wait needs and PROCESS_TERMINATE what the forced end needs.
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    if (process == nullptr) {
        return true;  // gone already
    }
    // The result is fixed before any forced end, so a process that had to be terminated still
    // counts as not having ended.
    const bool ended = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(process, 1);
    }
    CloseHandle(process);
    return ended;
#else
    (void)pid;
    return false;
#endif
}

TEST(Standin, ARefusedLiveStreamLeavesNothingOfItsDownloadRunning)
{
    // The stand-in starts a child, as a standalone yt-dlp.exe runs its
    // unpacked inner process, and waits for it after saying the video is live.
    StandinFixture fixture;
    qputenv("CONVERTER_STANDIN_LIVE", "is_live");
    set_environment("CONVERTER_STANDIN_CHILD", fixture.home.path / "child");
    ASSERT_TRUE(fixture.convert(QStringLiteral("http://127.0.0.1:9/live"), "mp3"));

    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    EXPECT_EQ(fixture.dialogs.shown.front().text,
              error_prefix + "this video is a live stream, and a live stream cannot be converted while it is being "
                             "broadcast; try again once it has ended");
    // The child's process id is read as a decimal number; a missing or empty file makes the read
    // fail, which means no child was started.
    unsigned long child = 0;
    ASSERT_TRUE(std::ifstream(fixture.home.path / "child") >> child) << "the stand-in started no child";
    EXPECT_TRUE(ends_soon(child)) << "the refused download's child process went on running";
    EXPECT_TRUE(files_under(fixture.profile).empty());
}

TEST(Standin, OnlyAYtDlpExeIsRun)
{
    StandinFixture fixture;
    // With the program gone, the scripts below are the only candidates in this folder. The rest of
    // the PATH is still searched, so the test relies on no yt-dlp.exe being there.
    std::filesystem::remove(fixture.bin.path / "yt-dlp.exe");
    const auto marker = fixture.home.path / "script-ran";
    for (const char* name : {"yt-dlp.bat", "yt-dlp.cmd", "yt-dlp.com", "yt-dlp"}) {
        // Each file would create the marker if it were run as a script, so the marker's absence
        // shows that none was.
        std::ofstream(fixture.bin.path / name) << "echo ran > \"" << marker.string() << "\"\r\n";
    }
    ASSERT_TRUE(fixture.convert(QStringLiteral("http://127.0.0.1:9/video"), "mp3"));
    ASSERT_EQ(fixture.dialogs.shown.size(), 1u);
    // Only the start of the message is compared, so whatever follows "was not found" may change
    // without breaking the test.
    EXPECT_EQ(fixture.dialogs.shown.front().text.indexOf(error_prefix + "yt-dlp was not found"), 0)
        << fixture.dialogs.shown.front().text.toStdString();
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a script named yt-dlp ran";
}

}  // namespace
