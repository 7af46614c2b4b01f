#pragma once

#include "ytdlp/ytdlp_command.hpp"
#include "ytdlp/ytdlp_lookup.hpp"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace ytdlp {

// Runs `ytdlp.program` with the arguments of `command` (no shell) in its
// working directory, which must exist, until it exits, handing each line of
// its standard output to `on_line` as it arrives. Throws std::runtime_error
// with yt-dlp's own error line when it fails (the last "ERROR:" line of its
// error output, or else its exit status and last line), followed by the
// sentence for its cause (cause_sentence()) and, where the yt-dlp can be
// the cause, the help of failure_help() for its version and warnings;
// files::disk_full,
// with the error line alone, when that line says the disk is full.
void run_ytdlp(const ytdlp_setup& ytdlp, const ytdlp_command& command,
               const std::function<void(const std::string&)>& on_line);

}  // namespace ytdlp
