// extract_audio [--reencode] [--encoders N] [--segment-seconds S] [--min-seconds S]
//               [--cover PICTURE] [--chapters N] INPUT OUTPUT FORMAT
// Runs the program's audio engine once, for benchmarks and manual checks.
// Prints nothing on success; on failure prints the error text and exits 1.
// --reencode turns off the packet copy, to time the encoders on any source.
// --encoders 1 encodes long sources on one encoder; the next two options
// change where long sources start being cut into segments, and their length.
// --cover gives the file PICTURE as its cover; --chapters N gives it N
// chapters of one minute each, as the online job would.

#include "audio/extract_audio.hpp"
#include "files/path_text.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    audio::extract_options options;
    audio::media_details details;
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
            } else if (option == "--cover") {
                std::ifstream in(files::path_from_utf8(value), std::ios::binary);
                details.cover.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            } else if (option == "--chapters") {
                const int count = std::stoi(value);
                for (int i = 0; i < count; ++i) {
                    details.chapters.push_back({i * 60000LL, (i + 1) * 60000LL, "Chapter " + std::to_string(i + 1)});
                }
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
                     "[--cover PICTURE] [--chapters N] INPUT OUTPUT FORMAT\n");
        return 2;
    }
    try {
        audio::extract_audio(files::path_from_utf8(arguments[0]), files::path_from_utf8(arguments[1]), arguments[2],
                             details,
                             options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
