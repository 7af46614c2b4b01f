#pragma once

#include "updater/ytdlp_updater.hpp"

namespace updater {

// The release addresses and key this build was made with
// (CONVERTER_YTDLP_RELEASES_URL, CONVERTER_DENO_RELEASES_URL,
// CONVERTER_YTDLP_RELEASE_KEY).
release_sites built_in_sites();

}  // namespace updater
