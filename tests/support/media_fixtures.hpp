#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A folder removed with everything in it when the object goes.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path path;
};

// Runs a program with arguments (no shell); returns its exit status, or -1
// when it could not be started or timed out. Output goes to `output` if given.
int run_program(const std::string& program, const std::vector<std::string>& arguments,
                std::string* output = nullptr, int timeout_ms = 120000);

// Makes a media file with the ffmpeg command line: `ffmpeg_arguments` are the
// options between the global ones and the output path.
void make_media(const std::filesystem::path& output, const std::vector<std::string>& ffmpeg_arguments);

// Like make_media, but made only once for a given name and argument list and
// then shared by every test process: the file is kept in a folder under the
// system's temporary directory. `name` ends in the extension that picks the
// container, e.g. "tone.mkv". Returns the file's path.
std::filesystem::path cached_media(const std::string& name, const std::vector<std::string>& ffmpeg_arguments);
