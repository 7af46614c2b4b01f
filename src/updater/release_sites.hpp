#pragma once

#include "updater/ytdlp_updater.hpp"

namespace updater {

// The release addresses, key and Deno this build was made with
// (CONVERTER_YTDLP_RELEASES_URL, CONVERTER_DENO_RELEASES_URL,
// CONVERTER_YTDLP_RELEASE_KEY, CONVERTER_DENO_VERSION and
// CONVERTER_DENO_SHA256_*).
release_sites built_in_sites();

}  // namespace updater
