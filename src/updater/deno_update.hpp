#pragma once

#include "files/working_folder.hpp"
#include "updater/update_run.hpp"

#include <string>

namespace updater {

// Brings Deno, for yt-dlp's YouTube support, in the request's folder up to
// its latest release (or the release the request names), checked against
// the release's checksum file (Deno's releases carry no signature). The
// stamp beside it records the archive's hash and the unpacked program's,
// which each run checks again. Nothing when Deno is current; otherwise the
// sentence that says why it was not updated.
std::string update_deno(const update_run& run, const files::working_folder& work);

}  // namespace updater
