// extract_audio [--reencode] INPUT OUTPUT FORMAT
// Runs the program's audio engine once, for benchmarks and manual checks.
// Prints nothing on success; on failure prints the error text and exits 1.
// --reencode turns off the packet copy, to time the encoders on any source.

#include "audio/extract_audio.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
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
    if (!arguments.empty() && arguments.front() == "--reencode") {
        options.copy_when_possible = false;
        arguments.erase(arguments.begin());
    }
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: extract_audio [--reencode] INPUT OUTPUT FORMAT\n");
        return 2;
    }
    try {
        audio::extract_audio(path_from_utf8(arguments[0]), path_from_utf8(arguments[1]), arguments[2], {},
                             options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
