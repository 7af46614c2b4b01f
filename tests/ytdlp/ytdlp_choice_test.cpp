// Which yt-dlp a job runs and what it is told: versions read and compared,
// candidates asked and chosen (beside the program, in the user's folder, on
// PATH), the arguments for the version at hand, and the help that follows a
// failure, with the update command for each kind of installation.

#include "support/media_fixtures.hpp"
#include "support/process_state.hpp"
#include "ytdlp/ytdlp_command.hpp"
#include "ytdlp/outdated_advice.hpp"
#include "ytdlp/ytdlp_failure_help.hpp"
#include "ytdlp/ytdlp_lookup.hpp"
#include "ytdlp/ytdlp_version.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using ytdlp::ytdlp_version;
using namespace std::chrono_literals;

QString qt(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// An executable shell script at `path`.
void write_script(const std::filesystem::path& path, const std::string& body)
{
    // The temporary stream is closed at the end of this statement, before anything runs the
    // script; a file still open for writing can be refused as busy.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A fake yt-dlp that answers --version with `version` and counts how often
// it was asked in `asked` (one line per run).
void write_fake_ytdlp(const std::filesystem::path& path, const std::string& version,
                      const std::filesystem::path& asked = "/dev/null")
{
    // The line is appended, so several fakes can share one `asked` file and their runs add up.
    // Path and version stand inside single quotes in the script and so must not contain one.
    write_script(path, "echo asked >> '" + asked.string() + "'\necho '" + version + "'");
}

TEST(YtdlpVersion, ReadsReleasesAndNightliesAndRejectsAnythingElse)
{
    struct Case {
        const char* text;
        std::optional<ytdlp_version> expected;
    };
    // Blank space around the version and further lines after it are ignored. The year needs four
    // digits, the date must exist (30 February does not), and one more number may follow, but not
    // two. A number too large to hold makes the text no version instead of wrapping round to a
    // wrong one.
    const Case cases[] = {
        {"2023.03.04\n", ytdlp_version{2023, 3, 4}},
        {"2025.11.12", ytdlp_version{2025, 11, 12}},
        {"  2026.10.26\r\n", ytdlp_version{2026, 10, 26}},
        {"2026.10.26.123456\n", ytdlp_version{2026, 10, 26, 123456}},
        {"2026.10.26\nsecond line", ytdlp_version{2026, 10, 26}},
        {"", std::nullopt},
        {"yt-dlp", std::nullopt},
        {"v2026.10.26", std::nullopt},
        {"2026.10", std::nullopt},
        {"2026.10.26.", std::nullopt},
        {"2026.10.26.1.2", std::nullopt},
        {"2026.13.01", std::nullopt},
        {"2026.02.30", std::nullopt},
        {"26.10.26", std::nullopt},
        {"2026.-1.26", std::nullopt},
        {"2026.10.26.99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ytdlp::parse_ytdlp_version(c.text), c.expected) << '"' << c.text << '"';
    }
    // Month and day are padded to two digits again, and the fourth number is written only when
    // there is one, so the text has yt-dlp's own form.
    EXPECT_EQ(ytdlp::to_string({2023, 3, 4}), "2023.03.04");
    EXPECT_EQ(ytdlp::to_string({2026, 10, 26, 123456}), "2026.10.26.123456");

    // A nightly build of a day comes after that day's release and before the next day's. Comparing
    // neighbours is enough, as each entry must be less than the one that follows it.
    const ytdlp_version in_order[] = {
        {2023, 3, 4}, {2025, 10, 22}, {2025, 11, 12}, {2026, 10, 26}, {2026, 10, 26, 123456}, {2026, 10, 27}};
    for (std::size_t i = 0; i + 1 < std::size(in_order); ++i) {
        EXPECT_LT(in_order[i], in_order[i + 1]) << ytdlp::to_string(in_order[i]);
    }
    // 2025.10.22 lies below the first version that is given the runtime options;
    // DownloaderArguments below relies on the same border.
    EXPECT_LT((ytdlp_version{2025, 10, 22}), ytdlp::first_with_js_runtimes);
}

TEST(YtdlpVersion, AgeIsCountedInDaysFromTheReleaseDate)
{
    using namespace std::chrono;
    // Three years from 4 March 2023 are 1096 days, with 29 February 2024 among them, and 286 more
    // lead to 15 December: 1382. The nightly's fourth number adds nothing to its age, and 28
    // February to 1 March is two days in a leap year.
    EXPECT_EQ(ytdlp::days_old({2023, 3, 4}, sys_days{2026y / December / 15}), 1382);
    EXPECT_EQ(ytdlp::days_old({2026, 10, 26, 123456}, sys_days{2026y / October / 26}), 0);
    EXPECT_EQ(ytdlp::days_old({2024, 2, 28}, sys_days{2024y / March / 1}), 2);
}

TEST(YtdlpLookup, RunsOnlyTheExactExecutableNameOnEveryPlatform)
{
    // The Windows rule, tried here with the Windows suffix: a .cmd or .bat
    // that PATHEXT would admit is never taken, wherever it stands.
    TempDir first;
    TempDir second;
    TempDir third;
    write_script(first.path / "yt-dlp.cmd", "");
    write_script(first.path / "yt-dlp.bat", "");
    write_script(first.path / "yt-dlp", "");
    write_script(second.path / "yt-dlp.exe", "");
    std::ofstream(third.path / "yt-dlp.exe") << "not executable";
    const QStringList folders{qt(third.path), qt(first.path), qt(second.path)};
    // The folders are searched in the order third, first, second. The third has the right name
    // without the right to run, the first only other names, so the one result comes from the last
    // folder.
    EXPECT_EQ(ytdlp::find_executables("yt-dlp", folders, ".exe"), QStringList{qt(second.path / "yt-dlp.exe")});
    EXPECT_TRUE(ytdlp::find_executables("yt-dlp", {qt(first.path)}, ".exe").isEmpty());

    // Without a suffix: the plain name, each file once however it is reached.
    std::filesystem::create_directory_symlink(first.path, third.path / "link");
    // The link leads back to the first folder, so the same file is met twice and listed once,
    // under the path it was first found by. The second folder holds only yt-dlp.exe, which is not
    // the plain name.
    EXPECT_EQ(ytdlp::find_executables("yt-dlp", {qt(first.path), qt(third.path / "link"), qt(second.path)}, ""),
              QStringList{qt(first.path / "yt-dlp")});
}

// Sets an environment variable (or unsets it, for nullopt) for its lifetime.
class scoped_env {
public:
    // An unset variable is saved as nullopt and an empty one as an empty value, so the destructor
    // can restore either state exactly. The old value is read before set() replaces it.
    scoped_env(const char* name, const std::optional<QByteArray>& value)
        : name_(name), saved_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~scoped_env() { set(saved_); }
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

private:
    void set(const std::optional<QByteArray>& value)
    {
        if (value) {
            qputenv(name_, *value);
        } else {
            qunsetenv(name_);
        }
    }

    // Only the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* name_;
    std::optional<QByteArray> saved_;
};

TEST(YtdlpLookup, LooksBesideTheProgramThenInTheUsersFolderThenOnPath)
{
    const auto separator = QString(QDir::listSeparator()).toLatin1();
    // With ':' as the separator this is "/one::/two:". A shell reads the empty entries as the
    // current folder; here they must be dropped, leaving /one and /two.
    const scoped_env path("PATH", "/one" + separator + separator + "/two" + separator);
    // The list is put in parentheses because the macro would otherwise split its arguments at the
    // commas inside the braces.
    EXPECT_EQ(ytdlp::search_folders("/program", "/home/me/.local/share/corvelle-converter/bin"),
              (QStringList{"/program", "/home/me/.local/share/corvelle-converter/bin", "/one", "/two"}));
    EXPECT_EQ(ytdlp::search_folders("/program", ""), (QStringList{"/program", "/one", "/two"}))
        << "no user folder (Windows): nothing in its place";
}

TEST(YtdlpLookup, TheUsersFolderFollowsXdgDataHomeAsTheUpdaterDoes)
{
    // The same cases as the updater's test: both must name one folder.
    struct Case {
        std::optional<QByteArray> data_home;
        const char* expected;
    };
    // An unset and an empty XDG_DATA_HOME both fall back to .local/share under HOME, and a
    // trailing slash must not end up doubled in the result.
    const Case cases[] = {
        {"/data/home", "/data/home/corvelle-converter/bin"},
        {"/data/home/", "/data/home/corvelle-converter/bin"},
        {std::nullopt, "/home/me/.local/share/corvelle-converter/bin"},
        {"", "/home/me/.local/share/corvelle-converter/bin"},
        {"relative/data", "/home/me/.local/share/corvelle-converter/bin"},  // the XDG rules ignore it
    };
    const scoped_env home("HOME", "/home/me");
    for (const auto& c : cases) {
        // Set anew for each case and put back at the end of each turn, while HOME stays fixed for
        // the whole test.
        const scoped_env data_home("XDG_DATA_HOME", c.data_home);
        EXPECT_EQ(ytdlp::user_program_folder(), c.expected) << (c.data_home ? c.data_home->data() : "(unset)");
    }
}

TEST(YtdlpChoice, TheNewestCandidateWinsWhereverItStands)
{
    TempDir beside;
    TempDir on_path;
    // The older copy stands in the first folder, so the newer one can win only by its version.
    write_fake_ytdlp(beside.path / "yt-dlp", "2023.03.04");
    write_fake_ytdlp(on_path.path / "yt-dlp", "2026.10.26");
    const auto chosen = ytdlp::choose_ytdlp({qt(beside.path), qt(on_path.path)});
    EXPECT_EQ(chosen.program, qt(on_path.path / "yt-dlp"));
    EXPECT_EQ(chosen.version, (ytdlp_version{2026, 10, 26}));

    // Equal versions: the copy beside the program. An unknown version only
    // when nothing else answers.
    write_fake_ytdlp(on_path.path / "yt-dlp", "2023.03.04");
    // Both now answer 2023.03.04, so the order of the folders decides.
    EXPECT_EQ(ytdlp::choose_ytdlp({qt(beside.path), qt(on_path.path)}).program, qt(beside.path / "yt-dlp"));
    // "custom build" does not parse as a version. The copy still runs, but ranks behind one whose
    // version is known, although its folder comes first.
    write_fake_ytdlp(beside.path / "yt-dlp", "custom build");
    EXPECT_EQ(ytdlp::choose_ytdlp({qt(beside.path), qt(on_path.path)}).program, qt(on_path.path / "yt-dlp"));
    const auto unknown = ytdlp::choose_ytdlp({qt(beside.path)});
    EXPECT_EQ(unknown.program, qt(beside.path / "yt-dlp"));
    EXPECT_FALSE(unknown.version);
}

TEST(YtdlpChoice, TheUpdatersCopyInTheUsersFolderIsUsedWhenItIsNewest)
{
    // As after corvelle-converter-update-downloader: a current yt-dlp and
    // Deno in the user's folder, an older yt-dlp beside the installed program
    // (/usr/bin holds the distribution's) and on PATH.
    TempDir home;
    TempDir beside;
    TempDir on_path;
    // Together the three variables turn the whole search to temporary folders: the user's folder
    // is worked out from HOME because XDG_DATA_HOME is unset, and PATH names one folder only. A
    // yt-dlp or Deno installed on the machine stays out of the result.
    const scoped_env home_env("HOME", QByteArray::fromStdString(home.path.string()));
    const scoped_env data_home("XDG_DATA_HOME", std::nullopt);
    const scoped_env path("PATH", QByteArray::fromStdString(on_path.path.string()));
    const auto user = home.path / ".local/share/corvelle-converter/bin";
    std::filesystem::create_directories(user);
    write_fake_ytdlp(beside.path / "yt-dlp", "2023.03.04");
    write_fake_ytdlp(user / "yt-dlp", "2026.10.26");
    // This Deno prints nothing when run, and must still be passed on, as no other runtime stands
    // in these folders.
    write_script(user / "deno", "");
    write_fake_ytdlp(on_path.path / "yt-dlp", "2025.11.12");
    const auto folders = ytdlp::search_folders(qt(beside.path), ytdlp::user_program_folder());
    const auto chosen = ytdlp::choose_ytdlp(folders);
    EXPECT_EQ(chosen.program, qt(user / "yt-dlp"));
    // Must be an assertion that stops the test, as front() on an empty list is undefined.
    ASSERT_EQ(chosen.js_runtimes.size(), 1u) << "the updater's Deno was not given to yt-dlp";
    EXPECT_EQ(chosen.js_runtimes.front().program, qt(user / "deno"));

    // Newer elsewhere: that one, whatever the order. Equal versions: the
    // earlier folder (beside the program, then the user's, then PATH).
    struct Case {
        const char* beside;
        const char* user;
        const char* on_path;
        std::filesystem::path expected;
    };
    // The rows tell age from order: a newer copy on PATH wins from the last place, the nightly
    // number 5 puts the first folder ahead of the same day's release, three equal versions go to
    // the first folder, and two equal ones to the user's folder before PATH.
    const Case cases[] = {
        {"2023.03.04", "2026.10.26", "2026.10.27", on_path.path},
        {"2026.10.26.5", "2026.10.26", "2025.11.12", beside.path},
        {"2026.10.26", "2026.10.26", "2026.10.26", beside.path},
        {"2023.03.04", "2026.10.26", "2026.10.26", user},
    };
    for (const auto& c : cases) {
        std::this_thread::sleep_for(20ms);  // a new time stamp, so the versions are asked again
        write_fake_ytdlp(beside.path / "yt-dlp", c.beside);
        write_fake_ytdlp(user / "yt-dlp", c.user);
        write_fake_ytdlp(on_path.path / "yt-dlp", c.on_path);
        EXPECT_EQ(ytdlp::choose_ytdlp(folders).program, qt(c.expected / "yt-dlp"))
            << "beside " << c.beside << ", user's " << c.user << ", on PATH " << c.on_path;
    }

    // The search a job makes (beside this test program there is none).
    std::this_thread::sleep_for(20ms);
    write_fake_ytdlp(user / "yt-dlp", "2026.10.28");
    // Without arguments the folders come from the environment set at the top of the test. The last
    // row of the table left 2026.10.26 in the user's folder and on PATH, so 2026.10.28 is the
    // newest of all.
    EXPECT_EQ(ytdlp::choose_ytdlp().program, qt(user / "yt-dlp")) << "a job does not look in the user's folder";
}

// A Deno or Node.js the user installed, on PATH, comes before the program's
// own Deno when yt-dlp takes its version; yt-dlp is then told of it first.
TEST(YtdlpChoice, AUsersRuntimeOnPathComesBeforeTheProgramsOwnDeno)
{
    TempDir own;
    write_fake_ytdlp(own.path / "yt-dlp", "2026.10.26");
    write_script(own.path / "deno", "echo 'deno 2.9.6 (stable, release, x86_64-unknown-linux-gnu)'");
    struct Case {
        const char* deno_says;  // the user's deno, or nothing
        const char* node_says;  // the user's node, or nothing
        std::vector<std::string> expected;  // name:folder ("own" or "path"), in order
    };
    // A Deno on PATH takes the place of the program's own, so there is one Deno in the result at
    // most. When it is too old (1.46.3) or its answer is no version, it drops out and the own one
    // stays. Node.js is added beside Deno: ahead of the program's own one if its version is taken,
    // but behind the user's Deno.
    const Case cases[] = {
        {nullptr, nullptr, {"deno:own"}},
        {"deno 2.1.4 (stable, release, x86_64-unknown-linux-gnu)", nullptr, {"deno:path"}},
        {"deno 1.46.3 (stable, release, x86_64-unknown-linux-gnu)", nullptr, {"deno:own"}},
        {nullptr, "v22.11.0", {"node:path", "deno:own"}},
        // yt-dlp 2026.10.26 takes Node.js from 22 on: it stays behind Deno.
        {nullptr, "v20.18.1", {"deno:own", "node:path"}},
        {"not a version", "v24.0.0", {"node:path", "deno:own"}},
        {"deno 2.0.0", "v22.0.0", {"deno:path", "node:path"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.deno_says ? c.deno_says : "no deno") + ", " + (c.node_says ? c.node_says : "no node"));
        // A new folder for each row, so a runtime written for one row cannot be found in the next.
        TempDir path;
        if (c.deno_says) {
            write_script(path.path / "deno", std::string("echo '") + c.deno_says + "'");
        }
        if (c.node_says) {
            write_script(path.path / "node", std::string("echo '") + c.node_says + "'");
        }
        // The last argument names the folders whose runtimes count as the user's. The program's
        // own folder still comes first in the general search, so putting the user's runtime ahead
        // is not an effect of folder order.
        const auto chosen = ytdlp::choose_ytdlp({qt(own.path), qt(path.path)}, 10s, {qt(path.path)});
        std::vector<std::string> runtimes;
        for (const auto& runtime : chosen.js_runtimes) {
            // There are only two folders in play, so whatever is not in the program's own folder
            // counts as "path".
            const auto folder = QFileInfo(runtime.program).absolutePath() == qt(own.path) ? "own" : "path";
            runtimes.push_back(runtime.name.toStdString() + ":" + folder);
        }
        EXPECT_EQ(runtimes, c.expected);
    }
}

TEST(YtdlpChoice, ACandidateThatDoesNotAnswerIsSkippedWithinTheLimit)
{
    TempDir hanging;
    TempDir failing;
    TempDir answering;
    // exec puts sleep in the place of the shell, so the candidate is a single process and ending
    // it leaves no child behind.
    write_script(hanging.path / "yt-dlp", "exec /bin/sleep 30");
    // Prints what would be the newest version and then fails. If the exit status were not looked
    // at, this candidate would win over the one that works.
    write_script(failing.path / "yt-dlp", "echo 2030.01.01; exit 2");
    write_fake_ytdlp(answering.path / "yt-dlp", "2023.03.04");
    QElapsedTimer timer;
    timer.start();
    const auto chosen =
        ytdlp::choose_ytdlp({qt(hanging.path), qt(failing.path), qt(answering.path)}, 1000ms);
    EXPECT_EQ(chosen.program, qt(answering.path / "yt-dlp"));
    // The bound leaves ample room above the limit of one second, yet stays far below the 30
    // seconds the candidate sleeps, so waiting for it to end by itself would show.
    EXPECT_LT(timer.elapsed(), 5000) << "the hanging candidate held the job up";

    EXPECT_THROW(ytdlp::choose_ytdlp({qt(hanging.path)}, 300ms), std::runtime_error);
    try {
        // The temporary folder lives until the end of this statement, so the search meets a folder
        // that exists and is empty. The line after it is reached only when nothing was thrown.
        ytdlp::choose_ytdlp({qt(TempDir().path)});
        ADD_FAILURE() << "an empty folder list gave a yt-dlp";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("yt-dlp was not found"), std::string::npos) << error.what();
    }
}

TEST(YtdlpChoice, ACandidateThatFailsIsReportedAsItEndedNotAsATimeOut)
{
    // As a broken installation fails: Python's traceback on the error
    // output, then exit status 1, soon after the start.
    const std::string traceback =
        "sleep 0.3\n"
        "echo 'Traceback (most recent call last):' >&2\n"
        "echo '  File \"/usr/bin/yt-dlp\", line 5, in <module>' >&2\n"
        "echo \"ModuleNotFoundError: No module named 'yt_dlp'\" >&2\n"
        "echo >&2\n"
        "exit 1";
    struct Case {
        const char* what;
        std::string script;     // the body of a shell script; empty: a file that cannot be run
        std::string expected;   // the error, after the program's path
    };
    // The reason is the last line on the error output that is not blank: the traceback ends with
    // an empty line, which must be skipped to reach the ModuleNotFoundError line. For the missing
    // interpreter only the start of the message is fixed, as the words after it come from the
    // system.
    const Case cases[] = {
        {"a Python error", traceback, " exited with status 1: ModuleNotFoundError: No module named 'yt_dlp'"},
        {"killed by a signal", "echo 'about to crash' >&2\nkill -SEGV $$", " stopped unexpectedly: about to crash"},
        {"a missing interpreter", "", " could not be started: "},
    };
    for (const auto& c : cases) {
        TempDir folder;
        const auto program = folder.path / "yt-dlp";
        if (c.script.empty()) {
            // The file may be executed, so the search takes it as a candidate, but starting it
            // fails because the interpreter in its first line does not exist.
            std::ofstream(program) << "#!/nonexistent/python3\n";
            std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        } else {
            write_script(program, c.script);
        }
        try {
            // The limit is far above the 0.3 seconds the slowest script takes, so a message about
            // a time-out here could only be a wrong report.
            ytdlp::choose_ytdlp({qt(folder.path)}, 20s);
            ADD_FAILURE() << c.what << ": a yt-dlp was chosen";
        } catch (const std::runtime_error& error) {
            const std::string text = error.what();
            // rfind with position 0 looks at the start of the text only, so a result of 0 means
            // that the message begins with the expected words.
            EXPECT_EQ(text.rfind("yt-dlp did not tell its version: " + program.string() + c.expected, 0), 0u)
                << c.what << ": " << text;
        }
    }

    // Still running at the limit: the time-out, as before; beside a failing
    // candidate, each is told.
    TempDir hanging;
    TempDir failing;
    write_script(hanging.path / "yt-dlp", "exec /bin/sleep 30");
    write_script(failing.path / "yt-dlp", traceback);
    // Gives the error's text, or a fixed sentence when a candidate was chosen after all, so both
    // outcomes can be compared as strings.
    const auto message_for = [](const QStringList& folders) {
        try {
            ytdlp::choose_ytdlp(folders, 1000ms);
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("a yt-dlp was chosen");
    };
    // A single candidate that ran out of time has a wording of its own, with the limit of 1000ms
    // told as seconds.
    EXPECT_EQ(message_for({qt(hanging.path)}),
              "yt-dlp did not tell its version within 1 seconds: " + (hanging.path / "yt-dlp").string());
    // With two candidates the general wording is used: one part for each, joined by "; " in the
    // order of the folders, so neither reason hides the other.
    EXPECT_EQ(message_for({qt(hanging.path), qt(failing.path)}),
              "yt-dlp did not tell its version: " + (hanging.path / "yt-dlp").string() +
                  " gave no answer within 1 seconds; " + (failing.path / "yt-dlp").string() +
                  " exited with status 1: ModuleNotFoundError: No module named 'yt_dlp'");
}

TEST(YtdlpChoice, ACandidateThatDoesNotAnswerInTimeIsEndedWithWhatItStarted)
{
    TempDir hanging;
    const auto pids_file = hanging.path / "pids";
    // A candidate that starts a child, writes its own id and the child's,
    // and waits for the child.
    write_script(hanging.path / "yt-dlp", "/bin/sleep 120 &\n"
                                          "echo \"$$ $!\" > '" + pids_file.string() + ".new'\n"
                                          "mv '" + pids_file.string() + ".new' '" + pids_file.string() + "'\n"
                                          "wait");
    // The limit has to be long enough for the script to start its child and write both ids before
    // it is ended; the assertion on two ids catches the case where it was not.
    EXPECT_THROW(ytdlp::choose_ytdlp({qt(hanging.path)}, 2000ms), std::runtime_error);
    const auto pids = read_pids(pids_file);
    ASSERT_EQ(pids.size(), 2u) << "the candidate was ended before it had started its child";
    // Ending only the shell would leave the sleep running for up to two minutes, and its id would
    // be in this list.
    EXPECT_EQ(left_running(pids), std::vector<long>{}) << "what the silent candidate started went on running";
}

TEST(YtdlpChoice, VersionsAreAskedOnceUntilACandidateChanges)
{
    TempDir beside;
    TempDir on_path;
    const auto asked = beside.path / "asked";
    // Both candidates write to the same file, so the count below is the sum of their runs.
    write_fake_ytdlp(beside.path / "yt-dlp", "2023.03.04", asked);
    write_fake_ytdlp(on_path.path / "yt-dlp", "2025.11.12", asked);
    const QStringList folders{qt(beside.path), qt(on_path.path)};
    // Each run adds one line, so counting line breaks counts runs.
    auto count_asked = [&] {
        std::ifstream lines(asked);
        return std::count(std::istreambuf_iterator<char>(lines), {}, '\n');
    };
    // Three choices, but two runs in all, one for each candidate: the second and third choice must
    // work from the remembered answers.
    for (int job = 0; job < 3; ++job) {
        EXPECT_EQ(ytdlp::choose_ytdlp(folders).version, (ytdlp_version{2025, 11, 12}));
    }
    EXPECT_EQ(count_asked(), 2) << "later jobs asked the candidates again";

    // An update replaces the file beside the program: asked again.
    std::this_thread::sleep_for(20ms);
    // The new program is written under another name and then renamed over the old one, so the
    // candidate's path never holds a half-written file.
    const auto replacement = beside.path / "yt-dlp.new";
    write_fake_ytdlp(replacement, "2026.10.26", asked);
    std::filesystem::rename(replacement, beside.path / "yt-dlp");
    EXPECT_EQ(ytdlp::choose_ytdlp(folders).program, qt(beside.path / "yt-dlp"));
    // Two more runs and not one: when one candidate changes, both are asked again, 2 + 2 = 4.
    EXPECT_EQ(count_asked(), 4);
}

// The arguments every yt-dlp is given, whatever its version.
QStringList todays_arguments(const QString& url)
{
    // The order is part of what is compared. "--" has to stand right before the address, so that
    // an address beginning with a dash is not read as an option, and these two must stay last
    // because the test below puts further options in front of them. --print on its own can make
    // yt-dlp only simulate, which --no-simulate undoes.
    return {"--ignore-config",
            "--no-colors",
            "--format",
            "bestaudio/best",
            "--output",
            "%(title)s.%(ext)s",
            "--no-playlist",
            "--newline",
            "--progress",
            "--progress-template",
            "download:[progress] %(progress.status)s %(progress.downloaded_bytes)s %(progress.total_bytes)s",
            "--match-filters",
            "!is_live",
            "--print",
            "pre_process:[live] %(live_status)s",
            "--fixup",
            "never",
            "--write-thumbnail",
            "--print",
            "before_dl:[details] %(.{_filename,title,uploader,upload_date,webpage_url,description,chapters,thumbnails,duration})j",
            "--print",
            "after_move:[file] %(.{filepath,title,uploader,upload_date,webpage_url,description,chapters,thumbnails,duration})j",
            "--no-simulate",
            "--",
            url};
}

TEST(DownloaderArguments, FlagsOnlyForVersionsThatKnowThem)
{
    TempDir first;
    TempDir second;
    write_script(first.path / "node", "");
    write_script(second.path / "deno", "");
    write_script(second.path / "node", "");
    write_script(second.path / "bun", "");
    std::ofstream(second.path / "qjs") << "not executable";
    const QStringList folders{qt(first.path), qt(second.path)};
    const auto runtimes = ytdlp::find_js_runtimes(folders, "");
    // Three: Deno and Bun from the second folder and Node.js from the first. The second Node.js is
    // passed over because one was found already, and qjs because it cannot be executed.
    ASSERT_EQ(runtimes.size(), 3u);

    const auto settings = ytdlp::make_options("mp3", {});
    const std::string url = "https://example.invalid/watch?v=1&list=2";
    const auto arguments_for = [&](std::optional<ytdlp_version> version) {
        return ytdlp::make_ytdlp_command(settings, url, {"yt-dlp", version, runtimes}).arguments;
    };
    const auto today = todays_arguments(QString::fromStdString(url));
    // Versions before the border, and one that is not known, must get no runtime option at all,
    // since a yt-dlp that does not know an option ends with an error.
    EXPECT_EQ(arguments_for(ytdlp_version{2023, 3, 4}), today);
    EXPECT_EQ(arguments_for(ytdlp_version{2025, 10, 22}), today);
    EXPECT_EQ(arguments_for(std::nullopt), today);

    // Cuts off the last two arguments, "--" and the address, adds the new options and puts the two
    // back. An option placed after "--" would be taken for another address. The runtimes stand in
    // the order Deno, Node.js, Bun, although the folder with Node.js is searched first.
    auto current = today.mid(0, today.size() - 2);
    current << "--js-runtimes" << "deno:" + qt(second.path / "deno") << "--js-runtimes"
            << "node:" + qt(first.path / "node") << "--js-runtimes" << "bun:" + qt(second.path / "bun")
            << "--remote-components" << "ejs:github" << today.mid(today.size() - 2);
    EXPECT_EQ(arguments_for(ytdlp_version{2025, 11, 12}), current);
    EXPECT_EQ(arguments_for(ytdlp_version{2026, 10, 26, 123456}), current);

    // Only Node installed: the user is served by it.
    const auto node_only = ytdlp::find_js_runtimes({qt(first.path)}, "");
    const auto arguments = ytdlp::make_ytdlp_command(settings, url, {"yt-dlp", ytdlp_version{2026, 10, 26}, node_only})
                               .arguments;
    // One runtime found means one option: the program must not name runtimes that are not there.
    EXPECT_EQ(arguments.count("--js-runtimes"), 1);
    EXPECT_TRUE(arguments.contains("node:" + qt(first.path / "node")));
}

TEST(UpdateCommand, TheCopysInstallationIsToldByTheUpdaterBesideIt)
{
    TempDir build;
    TempDir installed;
    TempDir not_executable;
    write_script(installed.path / "corvelle-converter-update-downloader", "");
    std::ofstream(not_executable.path / "corvelle-converter-update-downloader") << "not executable";
    // A folder normally carries the execute permission too, so looking at that permission alone
    // would take this for the updater.
    std::filesystem::create_directory(build.path / "corvelle-converter-update-downloader");
    EXPECT_EQ(ytdlp::installation_in(qt(build.path)), ytdlp::installation::source_build)
        << "a folder of that name is no command";
    EXPECT_EQ(ytdlp::installation_in(qt(installed.path)), ytdlp::installation::installed);
    // A plain file of the right name without the right to run counts as no updater, so the copy is
    // taken for a source build.
    EXPECT_EQ(ytdlp::installation_in(qt(not_executable.path)), ytdlp::installation::source_build);
}

TEST(UpdateCommand, NamesWhatUpdatesThisCopyForEachKindOfInstallation)
{
    using ytdlp::installation;
    TempDir prefix;
    TempDir elsewhere;
    const auto bin = prefix.path / "bin";
    std::filesystem::create_directory(bin);
    write_script(bin / "corvelle-converter-update-downloader", "");
    const auto separator = QString(QDir::listSeparator()).toLatin1();
    // The other folder comes first but is still empty while the table runs, so the bare name leads
    // to the updater in `bin`. The end of the test fills that folder and uses the same PATH again.
    const auto on_path = QByteArray::fromStdString(elsewhere.path.string()) + separator +
                         QByteArray::fromStdString(bin.string());
    const auto updater = (bin / "corvelle-converter-update-downloader").string();

    struct Case {
        installation kind;
        QString ytdlp;
        QString program_dir;
        QByteArray path;
        std::string expected;
    };
    // The bare command is offered only when PATH leads to this copy's own updater; otherwise its
    // full path is given. "bin/../bin" is the same folder written differently and must still count
    // as that. The kind of installation is passed in, so the Windows rows run on every platform;
    // their paths are shown with backslashes, and a full path to run is put in quotes.
    const Case cases[] = {
        {installation::source_build, "/work/converter/build/src/yt-dlp", "/work/converter/build/src", "/usr/bin",
         "scripts/update-downloader.sh from the converter's project folder"},
        // The Debian package: /usr/bin is on PATH, the bare name runs it.
        {installation::installed, "/usr/bin/yt-dlp", qt(bin), on_path, "corvelle-converter-update-downloader"},
        // A prefix off PATH, or another command of that name found first.
        {installation::installed, "/usr/bin/yt-dlp", qt(bin), "/usr/bin", updater},
        {installation::installed, "/usr/bin/yt-dlp", qt(bin),
         QByteArray::fromStdString((prefix.path / "bin/../bin").string()), "corvelle-converter-update-downloader"},
        // Windows: the yt-dlp.exe the program carries, or one elsewhere.
        {installation::windows, "C:/Users/Ana/AppData/Local/Programs/Corvelle Converter/yt-dlp.exe",
         "C:/Users/Ana/AppData/Local/Programs/Corvelle Converter", "",
         "yt-dlp.exe -U in the program's folder (C:\\Users\\Ana\\AppData\\Local\\Programs\\Corvelle Converter)"},
        {installation::windows, "C:/Tools/yt-dlp.exe", "C:/Users/Ana/AppData/Local/Programs/Corvelle Converter", "",
         "\"C:\\Tools\\yt-dlp.exe\" -U"},
    };
    for (const auto& c : cases) {
        const scoped_env path("PATH", c.path);
        EXPECT_EQ(ytdlp::update_command(c.kind, c.ytdlp, c.program_dir), c.expected)
            << c.program_dir.toStdString() << " with PATH " << c.path.toStdString();
    }

    // Another program of that name earlier on PATH is not this copy's updater.
    write_script(elsewhere.path / "corvelle-converter-update-downloader", "");
    // The same PATH as in the Debian row, but now the other folder's program is found first, so
    // the bare name would run the wrong one and the full path is needed.
    const scoped_env path("PATH", on_path);
    EXPECT_EQ(ytdlp::update_command(installation::installed, "/usr/bin/yt-dlp", qt(bin)), updater);
}

TEST(FailureHelp, NamesVersionAgeAndUpdateForAnOldYtdlpAndWhatToInstallWithoutRuntime)
{
    using namespace std::chrono;
    // A fixed day, so the ages in the expected texts do not change with the date of the test run.
    const sys_days today{2026y / December / 15};
    const ytdlp::ytdlp_warnings none;
    const ytdlp::ytdlp_warnings no_runtime{true};
    const std::string command = "update it with corvelle-converter-update-downloader";
    const std::string update =
        " This yt-dlp is version 2023.03.04, 1382 days old, and video sites change often: update it with "
        "corvelle-converter-update-downloader.";
    // Each sentence begins with a space, so the help can be put straight after the failure's own
    // text. The next lines fix the border: from 16 September to 15 December are 14 + 31 + 30 + 15
    // = 90 days, which gives no advice, and one day more does.
    EXPECT_EQ(ytdlp::failure_help(command, ytdlp_version{2023, 3, 4}, none, today), update);
    EXPECT_EQ(ytdlp::failure_help(command, ytdlp_version{2026, 9, 16}, none, today), "") << "90 days is not old";
    EXPECT_NE(ytdlp::failure_help(command, ytdlp_version{2026, 9, 15}, none, today), "") << "91 days is";
    // Without a version there is no age to tell, so the help stays empty instead of guessing.
    EXPECT_EQ(ytdlp::failure_help(command, std::nullopt, none, today), "");
    // At 50 days this version is not old, so only the runtime sentence appears. The Node.js
    // version it asks for follows the yt-dlp at hand: 22 here, but 20 for 2025.11.12 in the next
    // check, which is 398 days old and gets both sentences.
    EXPECT_EQ(ytdlp::failure_help(command, ytdlp_version{2026, 10, 26}, no_runtime, today),
              " yt-dlp found no JavaScript runtime, which YouTube needs: install Deno, or Node.js 22 or newer.");
    EXPECT_EQ(ytdlp::failure_help("update it with scripts/update-downloader.sh from the converter's project folder",
                                   ytdlp_version{2025, 11, 12}, no_runtime, today),
              " This yt-dlp is version 2025.11.12, 398 days old, and video sites change often: update it with "
              "scripts/update-downloader.sh from the converter's project folder. yt-dlp found no JavaScript "
              "runtime, which YouTube needs: install Deno, or Node.js 20 or newer.");
}

TEST(FailureHelp, FollowsYtdlpsTextAfterAFullStop)
{
    const std::string help = " This yt-dlp is version 2023.03.04.";
    struct Case {
        const char* text;
        const char* before_help;  // what stands before the help
    };
    // Blank space at the end goes before the full stop is added. To see whether a sentence has
    // ended, closing quotes and brackets are looked past: `available"` gets a full stop after the
    // quote, `country."` does not. The last two rows end in marks that take several bytes in
    // UTF-8, so a test of the last byte alone would miss them.
    const Case cases[] = {
        // Without a mark of their own: a full stop.
        {"ERROR: [youtube] abc: Sign in to confirm you're not a bot",
         "ERROR: [youtube] abc: Sign in to confirm you're not a bot."},
        {"ERROR: see https://example.invalid/faq for cookies", "ERROR: see https://example.invalid/faq for cookies."},
        {"yt-dlp exited with status 3: something broke  ", "yt-dlp exited with status 3: something broke."},
        {"ERROR: the site said \"Not available\"", "ERROR: the site said \"Not available\"."},
        {"ERROR: version 3.14", "ERROR: version 3.14."},
        // Ended already, also inside closing quotes or brackets: nothing added.
        {"ERROR: Requested format is not available.", "ERROR: Requested format is not available."},
        {"ERROR: Sign in if you've been granted access!", "ERROR: Sign in if you've been granted access!"},
        {"ERROR: Is this a video page?", "ERROR: Is this a video page?"},
        {"ERROR: Unable to extract data (see the log.)", "ERROR: Unable to extract data (see the log.)"},
        {"ERROR: the site said \"Not in your country.\"", "ERROR: the site said \"Not in your country.\""},
        {"ERROR: Waiting for the stream\u2026", "ERROR: Waiting for the stream\u2026"},
        {"ERROR: \u52d5\u753b\u306f\u3042\u308a\u307e\u305b\u3093\u3002",
         "ERROR: \u52d5\u753b\u306f\u3042\u308a\u307e\u305b\u3093\u3002"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ytdlp::with_sentences(c.text, help), std::string(c.before_help) + help) << c.text;
        // With no help the text comes back exactly as it was, even with the two spaces at the end
        // of the "something broke" case.
        EXPECT_EQ(ytdlp::with_sentences(c.text, ""), c.text) << "no help, nothing added: " << c.text;
    }

    // Both sentences at once: the second follows the first's own full stop.
    using namespace std::chrono;
    const auto both = ytdlp::failure_help("update it with scripts/update-downloader.sh from the converter's project folder",
                                           ytdlp_version{2025, 11, 12}, ytdlp::ytdlp_warnings{true},
                                           sys_days{2026y / December / 15});
    const auto joined = ytdlp::with_sentences("ERROR: Requested format is not available", both);
    // Position 0 makes this a test of how the text begins: the full stop must stand between the
    // error and the advice.
    EXPECT_EQ(joined.rfind("ERROR: Requested format is not available. This yt-dlp is version 2025.11.12", 0), 0u)
        << joined;
    // The advice ends with its own full stop, and exactly one space must separate it from the
    // runtime sentence.
    EXPECT_NE(joined.find("project folder. yt-dlp found no JavaScript runtime"), std::string::npos) << joined;
}

}  // namespace
