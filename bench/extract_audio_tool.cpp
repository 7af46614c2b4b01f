// extract_audio [--reencode] [--cover PICTURE] [--chapters N] INPUT OUTPUT FORMAT
// Runs the program's audio engine once, for benchmarks and manual checks.
// Prints nothing on success; on failure prints the error text and exits 1.
// --reencode turns off the packet copy, to time the encoders on any source.
// --cover gives the file PICTURE as its cover; --chapters N gives it N
// chapters of one minute each, as the online job would.

#include "audio/extract_audio.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::filesystem::path path_from_utf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    audio::extract_options options;
    audio::media_details details;
    while (!arguments.empty() && arguments.front().rfind("--", 0) == 0) {
        const std::string option = arguments.front();
        arguments.erase(arguments.begin());
        if (option == "--reencode") {
            options.copy_when_possible = false;
        } else if (option == "--cover" && !arguments.empty()) {
            std::ifstream in(path_from_utf8(arguments.front()), std::ios::binary);
            details.cover.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            arguments.erase(arguments.begin());
        } else if (option == "--chapters" && !arguments.empty()) {
            const int count = std::stoi(arguments.front());
            for (int i = 0; i < count; ++i) {
                details.chapters.push_back({i * 60000LL, (i + 1) * 60000LL, "Chapter " + std::to_string(i + 1)});
            }
            arguments.erase(arguments.begin());
        } else {
            arguments.clear();
        }
    }
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: extract_audio [--reencode] [--cover PICTURE] [--chapters N] INPUT OUTPUT FORMAT\n");
        return 2;
    }
    try {
        audio::extract_audio(path_from_utf8(arguments[0]), path_from_utf8(arguments[1]), arguments[2], details,
                             options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
