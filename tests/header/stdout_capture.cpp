#include "stdout_capture.hpp"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>

#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define open _open
#define lseek _lseek
#define read _read
#else
#include <unistd.h>
#define O_BINARY 0
#endif

StdoutCapture::StdoutCapture()
{
    std::fflush(stdout);
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("converter-stdout-" + std::to_string(random()) + std::to_string(random()));
    file_ = open(path_.string().c_str(), O_RDWR | O_CREAT | O_EXCL | O_BINARY, 0600);
    if (file_ < 0) {
        throw std::runtime_error("cannot create a file for standard output");
    }
    saved_ = dup(1);
    dup2(file_, 1);
}

StdoutCapture::~StdoutCapture()
{
    // GoogleTest writes a failure's text to standard output as it happens,
    // so while capturing it went to the file: when the test has failed, what
    // was captured is passed on to the real standard output.
    const bool failed = testing::Test::HasFailure();
    const std::string captured = failed ? text() : std::string();
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    close(file_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    if (failed) {
        std::fputs("-- standard output while it was captured --\n", stdout);
        std::fwrite(captured.data(), 1, captured.size(), stdout);
        std::fputs("-- end of the captured output --\n", stdout);
        std::fflush(stdout);
    }
}

std::string StdoutCapture::text() const
{
    std::fflush(stdout);
    std::string text;
    char buffer[4096];
    lseek(file_, 0, SEEK_SET);
    for (;;) {
        const auto got = read(file_, buffer, sizeof buffer);
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}
