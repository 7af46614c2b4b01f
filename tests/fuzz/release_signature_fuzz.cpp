// libFuzzer harness of the release signature check: each input is tried as
// the signature over a fixed file with the pinned yt-dlp key, and as the key
// file. Nobody holds a key that could sign for it here, so nothing may ever
// pass; a crash or a sanitizer report is a fault too.

#include "release_checks/release_check.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string pinned_key()
{
    std::ifstream input(PINNED_KEY_FILE, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string key = pinned_key();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!release_checks::signature_problem("a release's checksums\n", input, key)
        || !release_checks::signature_problem("a release's checksums\n", input, input)) {
        std::abort();
    }
    return 0;
}
