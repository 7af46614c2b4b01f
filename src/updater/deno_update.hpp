#pragma once

#include "files/working_folder.hpp"
#include "updater/update_run.hpp"

#include <string>

namespace updater {

// Brings Deno, for yt-dlp's YouTube support, into the request's folder: the
// one release the program takes (request.sites.deno), fetched from its
// release folder (or the folder the request names) and put in place only
// when its program has the pinned SHA-256, whatever the host says. A Deno in
// the folder that is not the pinned one is removed first. Nothing when Deno
// is the pinned one; otherwise the sentence that says why it is not, with
// `unreachable` set when only the connection to Deno's host failed (worth
// trying again at the next start).
std::string update_deno(const update_run& run, const files::working_folder& work, bool& unreachable);

}  // namespace updater
