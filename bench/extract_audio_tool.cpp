// extract_audio INPUT OUTPUT FORMAT
// Runs the program's audio engine once, for benchmarks and manual checks.
// Prints nothing on success; on failure prints the error text and exits 1.

#include "audio/extract_audio.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: extract_audio INPUT OUTPUT FORMAT\n");
        return 2;
    }
    try {
        const auto as_path = [](const char* text) {
            const std::string bytes(text);
            return std::filesystem::path(std::u8string(bytes.begin(), bytes.end()));
        };
        audio::extract_audio(as_path(argv[1]), as_path(argv[2]), argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
