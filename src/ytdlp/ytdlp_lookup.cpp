/*
 * Finds the yt-dlp program to run and the JavaScript runtimes to hand to it. choose_ytdlp()
 * gathers candidate paths with find_executables(), lets choose_candidate() ask them for their
 * versions at once and take the newest, then adds runtimes if that version is known and recent
 * enough. Two process-wide memories, each behind its own mutex, hold earlier answers together with
 * the stamps of the files that gave them, so a changed file is asked anew. The questions are child
 * processes, and the calling thread blocks while it waits for them.
 */
#include "ytdlp/ytdlp_lookup.hpp"

#include "processes/process_tree.hpp"
#include "ytdlp/output_lines.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace ytdlp {

namespace {

constexpr auto not_found_text =
    "yt-dlp was not found. Install the yt-dlp program (https://github.com/yt-dlp/yt-dlp) so that it "
    "is on the PATH, or put it next to this program";

// A candidate file as it is on disk; a different stamp means a different
// program may be there now.
struct file_stamp {
    QString path;
    QDateTime modified;
    qint64 size = 0;

    // Compares path, time and size together. QFileInfo follows symbolic links for the last two, so
    // a link pointed at another program normally gets a different stamp too.
    bool operator==(const file_stamp&) const = default;
};

// Keeps the order of `programs`, so comparing two results also notices a candidate that was added,
// removed or moved to another place in the search order.
std::vector<file_stamp> stamps_of(const QStringList& programs)
{
    std::vector<file_stamp> stamps;
    for (const auto& program : programs) {
        const QFileInfo file(program);
        stamps.push_back({program, file.lastModified(), file.size()});
    }
    return stamps;
}

// The last choice, with the files it was made from.
struct remembered_choice {
    // Held during the whole questioning, not just while the fields are read.
    std::mutex mutex;
    std::vector<file_stamp> from;
    std::optional<ytdlp_candidate> chosen;
};

// The function-local static is built on first use, which C++ makes thread-safe, and every caller
// shares that one object.
remembered_choice& last_choice()
{
    static remembered_choice choice;
    return choice;
}

std::string seconds_text(std::chrono::milliseconds limit)
{
    // Rounds up, so a short limit is not shown as zero: 250 ms gives (250 + 999) / 1000 = 1, while
    // 30000 ms stays 30.
    return std::to_string((limit.count() + 999) / 1000) + " seconds";
}

// Why no candidate could be used: the time-out when every one of them was
// still running at the limit, else how each one ended.
std::string no_answer_text(const std::vector<silent_candidate>& silent, std::chrono::milliseconds limit)
{
    // An empty `failure` is the mark that ask_versions() leaves for a time-out. all_of() is also
    // true for an empty list, but choose_candidate() comes here only when nothing answered, and
    // then every program is in `silent`.
    const bool all_hung =
        std::all_of(silent.begin(), silent.end(), [](const silent_candidate& c) { return c.failure.empty(); });
    if (all_hung) {
        QStringList programs;
        for (const auto& candidate : silent) {
            programs << candidate.program;
        }
        return "yt-dlp did not tell its version within " + seconds_text(limit) + ": " +
               programs.join(QStringLiteral(", ")).toStdString();
    }
    std::string text = "yt-dlp did not tell its version: ";
    for (std::size_t i = 0; i < silent.size(); ++i) {
        if (i > 0) {
            text += "; ";
        }
        text += silent[i].program.toStdString() + " " +
                (silent[i].failure.empty() ? "gave no answer within " + seconds_text(limit) : silent[i].failure);
    }
    return text;
}

ytdlp_candidate choose_candidate(const QStringList& programs, std::chrono::milliseconds limit)
{
    auto& memory = last_choice();
    // A second thread arriving during the questioning waits here and then finds the remembered
    // choice, instead of starting the same programs again.
    const std::lock_guard lock(memory.mutex);
    // Taken before the programs are asked: if one is replaced meanwhile, the stored stamp is the
    // old file's, and the next call sees a difference and asks again.
    auto stamps = stamps_of(programs);
    if (memory.chosen && memory.from == stamps) {
        return *memory.chosen;
    }
    const auto answers = ask_versions(programs, limit);
    auto chosen = newest(answers.answered);
    // Throwing here leaves the memory as it was, so a failure is not remembered and the next call
    // asks again.
    if (!chosen) {
        throw std::runtime_error(no_answer_text(answers.silent, limit));
    }
    memory.from = std::move(stamps);
    memory.chosen = chosen;
    return *chosen;
}

// The last line that is not blank in a finished child's error output.
std::string last_error_line(QProcess& process)
{
    line_buffer buffer;
    const auto err = process.readAllStandardError();
    std::string last;
    auto lines = take_lines(buffer, std::string_view(err.constData(), static_cast<std::size_t>(err.size())));
    // The final line may lack a line end and would then still sit in the buffer. When nothing is
    // left, the blank test below skips the empty string.
    lines.push_back(take_rest(buffer));
    for (const auto& line : lines) {
        if (line.find_first_not_of(" \t") != std::string::npos) {
            last = line;
        }
    }
    return last;
}

// How a candidate that ended without a version ended, for the user.
std::string how_it_ended(QProcess& process)
{
    // The exit code means something only after a normal exit, so a crash is told in words. With
    // status 1 and a last line "ImportError: x" the result is "exited with status 1: ImportError:
    // x".
    std::string text = process.exitStatus() == QProcess::CrashExit
                           ? "stopped unexpectedly"
                           : "exited with status " + std::to_string(process.exitCode());
    if (const auto line = last_error_line(process); !line.empty()) {
        text += ": " + line;
    }
    return text;
}

}  // namespace

QString executable_suffix()
{
#ifdef Q_OS_WIN
    return QStringLiteral(".exe");
#else
    return {};
#endif
}

QString user_program_folder()
{
#ifdef Q_OS_WIN
    auto local = qEnvironmentVariable("LOCALAPPDATA");
    if (!QDir::isAbsolutePath(local)) {
        local = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    }
    // Without this check the appended text would turn an empty base into a path starting at the
    // root.
    if (local.isEmpty()) {
        return {};
    }
    return QDir::cleanPath(local + QStringLiteral("/Corvelle Converter/bin"));
#else
    auto data_home = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset variable reads as an empty string, which is not an absolute path, so this one test
    // covers both the unset and the relative case.
    if (!QDir::isAbsolutePath(data_home)) {
        data_home = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(data_home + QStringLiteral("/corvelle-converter/bin"));
#endif
}

namespace {

QStringList path_folders()
{
    return qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
}

}  // namespace

QStringList search_folders(const QString& program_dir, const QString& user_dir)
{
    QStringList folders;
    // An empty name must not reach find_executables(), where QDir would take it for the current
    // folder. Duplicates may stay, as they are dropped there.
    for (const auto& folder : {program_dir, user_dir}) {
        if (!folder.isEmpty()) {
            folders << folder;
        }
    }
    return folders + path_folders();
}

QStringList find_executables(const QString& base_name, const QStringList& folders, const QString& suffix)
{
    QStringList found;
    QSet<QString> seen;
    for (const auto& folder : folders) {
        const QFileInfo file(QDir(folder).filePath(base_name + suffix));
        if (!file.isFile() || !file.isExecutable()) {
            continue;
        }
        // The canonical path resolves symbolic links, so a program and a link to it count as one
        // file. The path returned is the one found first, with its links left unresolved.
        const auto canonical = file.canonicalFilePath();
        if (seen.contains(canonical)) {
            continue;
        }
        seen.insert(canonical);
        found << file.absoluteFilePath();
    }
    return found;
}

version_answers ask_versions(const QStringList& programs, std::chrono::milliseconds limit)
{
    // Started once, before any program, so all candidates share it: three hanging programs with a
    // limit of 30 s cost about 30 s together, not 90.
    const QDeadlineTimer deadline(limit);
    // One question each; `tree` is declared last so that it goes first and
    // ends whatever of a candidate still runs before its process goes.
    struct question {
        // Held by pointer because a QProcess can be neither copied nor moved, while the vector
        // moves its elements as it grows. The process also keeps its address, to which `tree` was
        // given a reference.
        std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
        std::unique_ptr<processes::process_tree> tree;
    };
    std::vector<question> questions;
    for (const auto& program : programs) {
        auto& asked = questions.emplace_back();
        asked.process->setProgram(program);
        // Without --ignore-config, options from the user's yt-dlp configuration would be read
        // along with the question.
        asked.process->setArguments({QStringLiteral("--ignore-config"), QStringLiteral("--version")});
        asked.process->setStandardInputFile(QProcess::nullDevice());
        // Both outputs are short (a version, or a broken installation's
        // traceback), well within what the pipes hold while another
        // candidate is waited for.
        asked.tree = std::make_unique<processes::process_tree>(*asked.process, QIODevice::ReadOnly);
    }
    version_answers answers;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        auto& process = *questions[i].process;
        const auto& program = programs[static_cast<qsizetype>(i)];
        if (!questions[i].tree->started()) {
            answers.silent.push_back({program, "could not be started: " + process.errorString().toStdString()});
            continue;
        }
        // An earlier wait may have used up the time; the remaining time is then 0 and this only
        // looks whether the process has ended. The result is not needed, as the state is tested
        // next.
        if (process.state() == QProcess::Running) {
            process.waitForFinished(static_cast<int>(deadline.remainingTime()));
        }
        if (process.state() != QProcess::NotRunning) {  // no answer in time: skipped
            // Ends this candidate now; otherwise it would run on until `questions` is destroyed,
            // while the others are still waited for.
            questions[i].tree.reset();  // with whatever it started
            answers.silent.push_back({program, {}});
            continue;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            answers.silent.push_back({program, how_it_ended(process)});
            continue;
        }
        const auto output = process.readAllStandardOutput();
        // Output that is no version still counts as an answer, with an empty version, so newest()
        // can fall back on that program.
        answers.answered.push_back({program, parse_ytdlp_version(output.toStdString())});
    }
    return answers;
}

std::optional<ytdlp_candidate> newest(const std::vector<ytdlp_candidate>& candidates)
{
    std::optional<ytdlp_candidate> best;
    for (const auto& candidate : candidates) {
        // The strict comparison keeps the earlier of two equals. For unknown, 2025.11.12,
        // 2025.11.12 the first is taken, then replaced by the second because that has a version;
        // the third changes nothing.
        if (!best || (candidate.version && (!best->version || *candidate.version > *best->version))) {
            best = candidate;
        }
    }
    return best;
}

std::vector<js_runtime> find_js_runtimes(const QStringList& folders, const QString& suffix)
{
    struct known_runtime {
        const char* name;        // yt-dlp's name
        const char* executable;  // its program's base name
    };
    // The order here is the order of the result. The two names differ for QuickJS, whose program
    // is looked up as "qjs" but reported as "quickjs".
    static constexpr known_runtime known[] = {
        {"deno", "deno"}, {"node", "node"}, {"quickjs", "qjs"}, {"bun", "bun"}};
    std::vector<js_runtime> found;
    for (const auto& runtime : known) {
        const auto programs = find_executables(QString::fromLatin1(runtime.executable), folders, suffix);
        if (!programs.isEmpty()) {
            found.push_back({QString::fromLatin1(runtime.name), programs.front()});
        }
    }
    return found;
}

namespace {

// A runtime's version as it prints it ("deno 2.9.6 (stable, ...)", "v22.11.0"):
// its major number.
std::optional<int> runtime_major(const QByteArray& output)
{
    auto line = QString::fromUtf8(output).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line.startsWith(QLatin1String("deno "))) {
        line = line.mid(5);
    } else if (line.startsWith(QLatin1Char('v'))) {
        line = line.mid(1);
    }
    const auto parts = line.section(QLatin1Char(' '), 0, 0).split(QLatin1Char('.'));
    // `number` first says whether there are three parts, then toInt() overwrites it with whether
    // the first is a number. "v22.11.0" gives 22; "v24.0.0-rc.1" has four parts and gives nothing.
    bool number = parts.size() == 3;
    const int major = number ? parts[0].toInt(&number) : 0;
    return number ? std::optional<int>(major) : std::nullopt;
}

// The major versions of runtime programs, asked once per file as it is.
struct remembered_runtimes {
    std::mutex mutex;
    // Holds one entry per path. An empty number is stored as well, so a program that gave no
    // usable answer is not asked again until its stamp changes.
    std::vector<std::pair<file_stamp, std::optional<int>>> known;
};

std::optional<int> major_version_of(const QString& program, std::chrono::milliseconds limit)
{
    static remembered_runtimes memory;
    const std::lock_guard lock(memory.mutex);
    const auto stamp = stamps_of({program}).front();
    for (const auto& [known, major] : memory.known) {
        if (known == stamp) {
            return major;
        }
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("--version")});
    process.setStandardInputFile(QProcess::nullDevice());
    std::optional<int> major;
    {
        // The inner block ends the tree, and with it a runtime still running at the limit, before
        // the answer is stored and before `process` is destroyed.
        processes::process_tree tree(process, QIODevice::ReadOnly);
        if (tree.started() && process.waitForFinished(static_cast<int>(limit.count())) &&
            process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
            major = runtime_major(process.readAllStandardOutput());
        }
    }
    // Matches on the path alone: a file that was replaced has a new stamp, and its old entry is
    // overwritten rather than kept beside the new one.
    const auto same_file = std::find_if(memory.known.begin(), memory.known.end(),
                                        [&](const auto& known) { return known.first.path == program; });
    if (same_file != memory.known.end()) {
        *same_file = {stamp, major};
    } else {
        memory.known.emplace_back(stamp, major);
    }
    return major;
}

}  // namespace

std::vector<js_runtime> choose_js_runtimes(const QStringList& folders, const QStringList& users_folders,
                                           const ytdlp_version& version, std::chrono::milliseconds limit)
{
    // yt-dlp's own lower bounds: Deno 2, Node.js 20 (22 from first_needing_node_22).
    struct installed_runtime {
        const char* name;
        int oldest_major;
    };
    const installed_runtime installed[] = {{"deno", 2}, {"node", version >= first_needing_node_22 ? 22 : 20}};
    const auto suffix = executable_suffix();
    std::vector<js_runtime> chosen;
    for (const auto& runtime : installed) {
        const auto name = QString::fromLatin1(runtime.name);
        // Passes over copies that are too old or tell no version: with Node.js 18 in an earlier
        // folder and 22 in a later one, the second is taken. The `break` leaves only this loop, so
        // each name is chosen once at most.
        for (const auto& program : find_executables(name, users_folders, suffix)) {
            const auto major = major_version_of(program, limit);
            if (major && *major >= runtime.oldest_major) {
                chosen.push_back({name, program});
                break;
            }
        }
    }
    // These are added without asking their version. If only a user's Node.js was chosen above and
    // `folders` holds deno, node and qjs, the result is node, deno, quickjs.
    for (auto& runtime : find_js_runtimes(folders, suffix)) {
        const bool taken = std::any_of(chosen.begin(), chosen.end(),
                                       [&](const js_runtime& other) { return other.name == runtime.name; });
        if (!taken) {
            chosen.push_back(std::move(runtime));
        }
    }
    return chosen;
}

ytdlp_setup choose_ytdlp(const QStringList& folders, std::chrono::milliseconds limit, const QStringList& users_folders)
{
    const auto programs = find_executables(QStringLiteral("yt-dlp"), folders, executable_suffix());
    if (programs.isEmpty()) {
        throw std::runtime_error(not_found_text);
    }
    auto chosen = choose_candidate(programs, limit);
    ytdlp_setup setup{std::move(chosen.program), chosen.version, {}};
    // An unknown version gets no runtimes, just like one before first_with_js_runtimes, since it
    // may not know the option for them.
    if (setup.version && *setup.version >= first_with_js_runtimes) {
        setup.js_runtimes = choose_js_runtimes(folders, users_folders, *setup.version, limit);
    }
    return setup;
}

ytdlp_setup choose_ytdlp()
{
    // Needs the QCoreApplication to exist, as applicationDirPath() depends on it. Only the PATH
    // folders are passed as the user's own, so runtimes beside the program or in its per-user
    // folder are used without a version check.
    return choose_ytdlp(search_folders(QCoreApplication::applicationDirPath(), user_program_folder()),
                        version_time_limit, path_folders());
}

}  // namespace ytdlp
