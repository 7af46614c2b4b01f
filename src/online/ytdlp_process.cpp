#include "online/ytdlp_process.hpp"

#include "online/output_lines.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <stdexcept>
#include <string_view>
#include <vector>

namespace online {

namespace {

constexpr auto not_found_text =
    "yt-dlp was not found. Install the yt-dlp program (https://github.com/yt-dlp/yt-dlp) so that it "
    "is on the PATH, or put it next to this program";

// What the child wrote to its error output, kept for the error text.
struct error_output {
    line_buffer buffer;
    std::string last_error_line;  // the last line starting "ERROR:"
    std::string last_line;        // the last line that is not blank
};

void note_error_line(error_output& errors, const std::string& line)
{
    if (line.find_first_not_of(" \t") == std::string::npos) {
        return;
    }
    errors.last_line = line;
    if (std::string_view(line).substr(0, 6) == "ERROR:") {
        errors.last_error_line = line;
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

}  // namespace

std::optional<QString> find_ytdlp(const QString& program_dir)
{
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("yt-dlp.exe");
#else
    const QString name = QStringLiteral("yt-dlp");
#endif
    if (!program_dir.isEmpty()) {
        const QFileInfo beside(QDir(program_dir).filePath(name));
        if (beside.isFile() && beside.isExecutable()) {
            return beside.absoluteFilePath();
        }
    }
    // By its full name: on Windows a bare "yt-dlp" would also match scripts
    // (.bat, .cmd) through PATHEXT.
    const auto on_path = QStandardPaths::findExecutable(name);
    if (on_path.isEmpty()) {
        return std::nullopt;
    }
    return on_path;
}

QString locate_ytdlp()
{
    if (auto program = find_ytdlp(QCoreApplication::applicationDirPath())) {
        return *program;
    }
    throw std::runtime_error(not_found_text);
}

void run_ytdlp(const QString& program, const ytdlp_command& command,
               const std::function<void(const std::string&)>& on_line)
{
    QProcess process;  // kills and reaps the child if this function is left early
    process.setProgram(program);
    process.setArguments(command.arguments);
    process.setWorkingDirectory(command.working_directory);
    process.setStandardInputFile(QProcess::nullDevice());  // never waits for input
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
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
        throw std::runtime_error(failure_text(process, errors));
    }
}

}  // namespace online
