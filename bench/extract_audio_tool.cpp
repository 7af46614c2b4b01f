// extract_audio [--reencode] [--encoders N] [--segment-seconds S] [--min-seconds S] INPUT OUTPUT FORMAT
// Runs the program's audio engine once, for benchmarks and manual checks.
// Prints nothing on success; on failure prints the error text and exits 1.
// --reencode turns off the packet copy, to time the encoders on any source.
// --encoders 1 encodes long sources on one encoder; the other two options
// change where long sources start being cut into segments, and their length.

#include "audio/extract_audio.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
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
    try {
        while (!arguments.empty() && arguments.front().starts_with("--")) {
            const std::string option = arguments.front();
            arguments.erase(arguments.begin());
            if (option == "--reencode") {
                options.copy_when_possible = false;
                continue;
            }
            if (arguments.empty()) {
                throw std::invalid_argument(option);
            }
            const std::string value = arguments.front();
            arguments.erase(arguments.begin());
            if (option == "--encoders") {
                options.segments.encoders = std::stoi(value);
            } else if (option == "--segment-seconds") {
                options.segments.segment_seconds = std::stod(value);
            } else if (option == "--min-seconds") {
                options.segments.min_source_seconds = std::stod(value);
            } else {
                throw std::invalid_argument(option);
            }
        }
    } catch (const std::exception&) {
        arguments.clear();
    }
    if (arguments.size() != 3) {
        std::fprintf(stderr,
                     "usage: extract_audio [--reencode] [--encoders N] [--segment-seconds S] [--min-seconds S] "
                     "INPUT OUTPUT FORMAT\n");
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
