/*
 * Gives tests scratch folders and media files made by the ffmpeg command line. cached_media()
 * returns a finished file if there is one and otherwise calls make_media(), which runs ffmpeg
 * through run_program() and turns any result but 0 into an exception carrying ffmpeg's output. A
 * TempDir goes with its object, while cached files stay for later runs.
 */
#include "support/media_fixtures.hpp"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <system_error>

TempDir::TempDir()
{
    std::random_device random;
    // create_directories() accepts a folder that already exists, so keeping tests apart rests on
    // these two random numbers.
    const auto name = "converter-test-" + std::to_string(random()) + std::to_string(random());
    path = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path);
}

TempDir::~TempDir()
{
    // The overload with an error code does not throw, which a destructor must not do; what cannot
    // be removed stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

int run_program(const std::string& program, const std::vector<std::string>& arguments,
                std::string* output, int timeout_ms)
{
    QStringList args;
    for (const auto& argument : arguments) {
        args << QString::fromStdString(argument);
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(program), args);
    // What went wrong is kept in the output, so that a test that fails for
    // it says so.
    if (!process.waitForStarted(30000)) {
        if (output != nullptr) {
            *output = program + " did not start: " + process.errorString().toStdString();
        }
        return -1;
    }
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        // Waits for the killed process to end, so that the output read next includes all it wrote.
        process.waitForFinished();
        if (output != nullptr) {
            *output = process.readAll().toStdString() + "\n" + program + " did not finish within " +
                      std::to_string(timeout_ms) + " ms";
        }
        return -1;
    }
    if (output != nullptr) {
        *output = process.readAll().toStdString();
    }
    // After a crash the exit code means nothing, so it is reported as -1.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void make_media(const std::filesystem::path& output, const std::vector<std::string>& ffmpeg_arguments)
{
    // Without -nostdin ffmpeg could read the test's input, and without -y it would not overwrite
    // an existing output file.
    std::vector<std::string> arguments{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    arguments.insert(arguments.end(), ffmpeg_arguments.begin(), ffmpeg_arguments.end());
    arguments.push_back(output.string());
    std::string log;
    if (run_program("ffmpeg", arguments, &log) != 0) {
        throw std::runtime_error("ffmpeg could not make " + output.string() + ": " + log);
    }
}

std::filesystem::path cached_media(const std::string& name, const std::vector<std::string>& ffmpeg_arguments)
{
    // The newline keeps argument boundaries in the key: {"ab", "c"} gives "ab\nc\n" and {"a",
    // "bc"} gives "a\nbc\n", where plain joining would make both "abc".
    std::string key;
    for (const auto& argument : ffmpeg_arguments) {
        key += argument;
        key += '\n';
    }
    const auto folder = std::filesystem::temp_directory_path() / "converter-test-media";
    const auto path = folder / (std::to_string(std::hash<std::string>{}(key)) + "-" + name);
    if (std::filesystem::exists(path)) {
        return path;
    }
    std::filesystem::create_directories(folder);
    // Made under a name of its own and renamed, so that tests running side
    // by side never see a half-written file.
    std::random_device random;
    // The name still ends in `name`, since ffmpeg picks the container from the extension, and the
    // same folder keeps the rename within one file system.
    const auto partial = folder / ("partial-" + std::to_string(random()) + "-" + name);
    make_media(partial, ffmpeg_arguments);
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) {
        // Another test process made the same file first, and Windows refuses
        // to rename onto a file that is open: the first copy is kept.
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        if (!std::filesystem::exists(path)) {
            throw std::runtime_error("cannot keep " + path.string() + ": " + error.message());
        }
    }
    return path;
}
