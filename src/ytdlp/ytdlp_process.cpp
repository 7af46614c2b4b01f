#include "ytdlp/ytdlp_process.hpp"

#include "files/disk_full.hpp"
#include "processes/process_tree.hpp"
#include "ytdlp/output_lines.hpp"
#include "ytdlp/outdated_advice.hpp"
#include "ytdlp/ytdlp_failure_help.hpp"

#include <QProcess>

#include <stdexcept>
#include <string_view>
#include <vector>

namespace ytdlp {

namespace {

// What the child wrote to its error output, kept for the error text.
struct error_output {
    // Lines end at "\n" only: yt-dlp's error line after retries holds the
    // "\r" that cleared its progress line.
    line_buffer buffer{lone_carriage_return::joins_text};
    std::string last_error_line;  // the last line starting "ERROR:"
    std::string last_line;        // the last line that is not blank
    std::vector<std::string> after_error;  // the lines after the last "ERROR:" line, a few
    ytdlp_warnings warnings;
};

void note_error_line(error_output& errors, const std::string& line)
{
    if (line.find_first_not_of(" \t") == std::string::npos) {
        return;
    }
    errors.last_line = line;
    if (std::string_view(line).substr(0, 6) == "ERROR:") {
        errors.last_error_line = line;
        errors.after_error.clear();
        return;
    }
    if (!errors.last_error_line.empty() && errors.after_error.size() < 8) {
        errors.after_error.push_back(line);
    }
    if (std::string_view(line).substr(0, 8) == "WARNING:" &&
        line.find("No supported JavaScript runtime") != std::string::npos) {
        errors.warnings.no_js_runtime = true;
    }
}

void read_available(QProcess& process, line_buffer& output, error_output& errors,
                    const std::function<void(const std::string&)>& on_line)
{
    const auto out = process.readAllStandardOutput();
    for (const auto& line : take_lines(output, std::string_view(out.constData(), static_cast<std::size_t>(out.size())))) {
        on_line(line);
    }
    const auto err = process.readAllStandardError();
    for (const auto& line :
         take_lines(errors.buffer, std::string_view(err.constData(), static_cast<std::size_t>(err.size())))) {
        note_error_line(errors, line);
    }
}

std::string failure_text(const QProcess& process, const error_output& errors)
{
    if (!errors.last_error_line.empty()) {
        return errors.last_error_line;
    }
    std::string text = process.exitStatus() == QProcess::CrashExit
                           ? "yt-dlp stopped unexpectedly"
                           : "yt-dlp exited with status " + std::to_string(process.exitCode());
    if (!errors.last_line.empty()) {
        text += ": " + errors.last_line;
    }
    return text;
}

// yt-dlp (Python) tells a failed write by the system's error number:
// "ERROR: unable to write data: [Errno 28] No space left on device".
bool tells_full_disk(const std::string& error_line)
{
    const auto tells = [&error_line](int number) {
        return number != 0 && error_line.find("[Errno " + std::to_string(number) + "]") != std::string::npos;
    };
    return tells(files::full_disk_errno()) || tells(files::full_quota_errno());
}

}  // namespace

void run_ytdlp(const ytdlp_setup& ytdlp, const ytdlp_command& command,
               const std::function<void(const std::string&)>& on_line)
{
    QProcess process;
    process.setProgram(ytdlp.program);
    process.setArguments(command.arguments);
    process.setWorkingDirectory(command.working_directory);
    process.setStandardInputFile(QProcess::nullDevice());  // never waits for input
    // Kills yt-dlp and whatever it started when this function is left early
    // (a live stream refused, a failing progress hook), so no download goes on.
    const processes::process_tree tree(process, QIODevice::ReadOnly);
    if (!tree.started()) {
        throw std::runtime_error("yt-dlp could not be started: " + process.errorString().toStdString());
    }

    // No event loop runs on this thread: wait for output in short steps and
    // take whatever both channels have gathered each time.
    line_buffer output;
    error_output errors;
    while (process.state() != QProcess::NotRunning) {
        if (!process.waitForReadyRead(250) && process.state() != QProcess::NotRunning) {
            // Quiet standard output (or one already closed): wait on the
            // process itself, which also gathers its error output.
            process.waitForFinished(250);
        }
        read_available(process, output, errors, on_line);
    }
    read_available(process, output, errors, on_line);
    if (auto rest = take_rest(output); !rest.empty()) {
        on_line(rest);
    }
    note_error_line(errors, take_rest(errors.buffer));

    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (tells_full_disk(errors.last_error_line)) {
            throw files::disk_full(errors.last_error_line);
        }
        // The cause in plain words first; then what is known of the yt-dlp,
        // unless the cause lies elsewhere (the network, the page, the
        // country), where updating it would only mislead and delay.
        const auto cause = cause_of(errors.last_error_line, errors.after_error);
        auto help = cause_sentence(cause);
        if (ytdlp_can_cause(cause)) {
            const auto day = today();
            const auto advice = is_outdated(ytdlp.version, day) ? outdated_advice(ytdlp) : std::string();
            help += failure_help(advice, ytdlp.version, errors.warnings, day);
        }
        throw std::runtime_error(with_sentences(failure_text(process, errors), help));
    }
}

}  // namespace ytdlp
