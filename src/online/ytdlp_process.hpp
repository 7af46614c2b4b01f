#pragma once

#include "online/downloader_options.hpp"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

namespace online {

// The yt-dlp program to run: the one next to the program's own executable
// in `program_dir` (so a build can ship a current copy beside it), else the
// one on PATH; nothing when there is neither.
std::optional<QString> find_ytdlp(const QString& program_dir);

// Same, looking next to the running program; throws std::runtime_error
// naming what to install when there is none.
QString locate_ytdlp();

// Runs `program` with the arguments of `command` (no shell) in its working
// directory, which must exist, until it exits, handing each
// line of its standard output to `on_line` as it arrives. Throws
// std::runtime_error with yt-dlp's own error line when it fails: the last
// "ERROR:" line of its error output, or else its exit status and last line.
void run_ytdlp(const QString& program, const ytdlp_command& command,
               const std::function<void(const std::string&)>& on_line);

}  // namespace online
