#pragma once

#include <filesystem>
#include <string>

// Sends the process's standard output (file descriptor 1) to a temporary file
// for the lifetime of the object, so a test sees exactly what a user running
// the program from a terminal would have seen.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Everything written so far.
    std::string text() const;

private:
    std::filesystem::path path_;
    int saved_ = -1;
    int file_ = -1;
};
