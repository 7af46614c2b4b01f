#pragma once

// Checks of a downloaded yt-dlp or Deno release, before anything of it is run
// or put in place. Used by the program's own updater and by the update
// command; every function here is pure file/byte work (no network).

#include "ytdlp/ytdlp_version.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace release_checks {

// Nothing when `signature` (one OpenPGP signature packet, binary or ASCII-
// armoured) is a valid signature over `data` by the key in
// `armoured_public_key` (the pinned release key's RSA primary key; never a
// subkey); otherwise one sentence saying why not.
std::optional<std::string> signature_problem(std::string_view data, std::string_view signature,
                                             std::string_view armoured_public_key);

// signature_problem as at `now`: a signature or key whose expiry is not after
// `now` is refused.
std::optional<std::string> signature_problem_at(std::string_view data, std::string_view signature,
                                                std::string_view armoured_public_key,
                                                std::chrono::sys_seconds now);

// The lower-case hex SHA-256 that a checksum list gives for `file_name`: a
// sha256sum-style list ("<hex>  <name>" or "<hex> *<name>" lines), nothing
// unless it is listed exactly once. Without a name, the one SHA-256 of a
// list made for a single file, whatever its layout (sha256sum's, or the
// table a Windows tool writes); nothing when it holds none or two.
std::optional<std::string> listed_sha256(std::string_view sums, std::optional<std::string_view> file_name);

// The lower-case hex SHA-256 of a file's bytes; nothing when it cannot be read.
std::optional<std::string> file_sha256(const std::filesystem::path& file);

// Unpacks the one regular file named `entry_name` (not a link, folder or
// device; no path in its name) from the zip `archive` into `destination`,
// which must not exist yet, refusing more than `max_bytes`. Nothing on
// success; otherwise one sentence saying why not (destination then absent).
std::optional<std::string> unzip_single_file(const std::filesystem::path& archive, std::string_view entry_name,
                                             const std::filesystem::path& destination, std::uintmax_t max_bytes);

// The version a Windows program's version resource gives (its FileVersion
// or ProductVersion string, e.g. "2025.01.01" or "2025.10.22.123456"), read
// from the file's bytes so that it works on every platform; nothing when the
// file has none or is not a PE file.
std::optional<ytdlp::ytdlp_version> pe_file_version(const std::filesystem::path& program);

}  // namespace release_checks
