#pragma once

#include "updater/ytdlp_updater.hpp"

#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>

namespace updater {

// What corvelle-converter-update-downloader was asked to do.
struct downloader_command {
    std::filesystem::path folder;  // --dest, or the user's folder the program searches
    bool if_stale = false;         // --if-stale
    bool deno = true;              // not --no-deno
    bool remove = false;           // --remove
    bool windows = false;          // --windows: yt-dlp.exe and deno.exe for the Windows package
    bool show_version = false;     // --show-version: print the folder's yt-dlp's version and nothing else
    // --ytdlp-release URL, --deno-release URL: where the Windows bundling
    // takes them from, a release folder (<releases>/download/<tag>) or the
    // latest one (<releases>/latest/download); empty for the built-in
    // addresses. Accepted with --windows only, and not on Windows: the files
    // it fetches then never run on this machine, while everything that does
    // (the program's own yt-dlp) comes only from the addresses compiled in.
    // yt-dlp's signing key is the compiled-in one whatever the address.
    QString ytdlp_release;
    QString deno_release;
    bool help = false;             // -h, --help
};

// The command line after the program's name; nothing, with `error` set,
// for an unknown option or a missing folder.
std::optional<downloader_command> parse_downloader_command(const QStringList& arguments, std::string& error);

// Takes out of `folder` what the updater put there (yt-dlp, Deno, Deno's
// hashes, the day stamp, the lock, working files of a run cut short), and
// the folder itself when it is the user's own and nothing else is in it.
// Returns the line that says what was removed.
std::string remove_downloaded(const std::filesystem::path& folder, target_platform target);

// Runs the command; its exit status. Lines go to standard output, failures
// to standard error.
int run_downloader_command(const downloader_command& command, const release_sites& sites);

}  // namespace updater
