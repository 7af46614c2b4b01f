// One file out of a release's zip archive, through minizip.

#include "release_checks/release_check.hpp"

#include <QFile>

#include <unzip.h>

#include <array>
#include <memory>

namespace release_checks {

namespace {

// minizip reads the archive through these, so that a path in any script
// opens on every platform.
voidpf ZCALLBACK open_archive(voidpf, const void* path, int mode)
{
    // The mask drops the other mode bits, such as the one for opening an existing file, and leaves
    // read and write. Anything but pure reading is refused.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) {
        return nullptr;
    }
    // `path` is no string but the address of the std::filesystem::path that open_zip hands to
    // minizip. On success the QFile passes to minizip as its stream, and close_archive deletes it.
    auto file = std::make_unique<QFile>(*static_cast<const std::filesystem::path*>(path));
    return file->open(QIODevice::ReadOnly) ? file.release() : nullptr;
}

QFile& file_of(voidpf stream) { return *static_cast<QFile*>(stream); }

uLong ZCALLBACK read_archive(voidpf, voidpf stream, void* buffer, uLong size)
{
    // QFile reports a failed read as -1, which would become a huge count as an unsigned number. It
    // is given as 0 bytes instead, and archive_error tells of the failure.
    const auto count = file_of(stream).read(static_cast<char*>(buffer), static_cast<qint64>(size));
    return count < 0 ? 0 : static_cast<uLong>(count);
}

// The archive is only ever opened for reading, so this reports that nothing was written.
uLong ZCALLBACK write_archive(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK tell_archive(voidpf, voidpf stream)
{
    return static_cast<ZPOS64_T>(file_of(stream).pos());
}

// Follows the fseek convention: 0 when the position was set, -1 when it was not.
long ZCALLBACK seek_archive(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto& file = file_of(stream);
    qint64 base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = file.pos(); break;
    case ZLIB_FILEFUNC_SEEK_END: base = file.size(); break;
    default: return -1;
    }
    // Compared while still unsigned, because an offset of 2^63 or more would turn negative in the
    // cast below.
    if (offset > static_cast<ZPOS64_T>(file.size())) {
        return -1;
    }
    return file.seek(base + static_cast<qint64>(offset)) ? 0 : -1;
}

int ZCALLBACK close_archive(voidpf, voidpf stream)
{
    delete static_cast<QFile*>(stream);
    return 0;
}

int ZCALLBACK archive_error(voidpf, voidpf stream)
{
    return file_of(stream).error() == QFileDevice::NoError ? 0 : 1;
}

struct archive_closer {
    void operator()(void* archive) const { unzClose(archive); }
};
using archive_handle = std::unique_ptr<void, archive_closer>;

// minizip passes the address of `archive` on to open_archive unchanged. The handle is null when
// the file cannot be opened or is not a zip.
archive_handle open_zip(const std::filesystem::path& archive)
{
    zlib_filefunc64_def functions{};
    functions.zopen64_file = open_archive;
    functions.zread_file = read_archive;
    functions.zwrite_file = write_archive;
    functions.ztell64_file = tell_archive;
    functions.zseek64_file = seek_archive;
    functions.zclose_file = close_archive;
    functions.zerror_file = archive_error;
    return archive_handle(unzOpen2_64(&archive, &functions));
}

bool plain_name(std::string_view name)
{
    // Refuses the separators of both Unix and Windows and the colon of a drive, so "a/b" and "C:x"
    // both fail. The explicit length of 4 keeps the NUL in the set; without it the literal would
    // end before it.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\:\0", 4))
                                                                == std::string_view::npos;
}

// The upper byte of a zip entry's "version made by" field names the system whose attributes it
// carries; 3 stands for Unix.
constexpr uLong made_on_unix = 3;
constexpr uLong unix_type_mask = 0170000;
constexpr uLong unix_regular_file = 0100000;
constexpr uLong dos_directory = 0x10;
// Bounds the walk through the entries in go_to_entry.
constexpr uLong max_entries = 100000;

// Why the current entry is not a plain file; nothing when it is one.
std::optional<std::string> not_a_plain_file(const unz_file_info64& info)
{
    if ((info.version >> 8) == made_on_unix) {
        // The Unix mode sits in the upper 16 bits. 0x81A40000 gives 0100644, whose type is a
        // regular file; 0xA1FF0000 gives 0120777, a symbolic link, and is refused. A type of 0
        // means that none was recorded and is let through.
        const auto type = (info.external_fa >> 16) & unix_type_mask;
        if (type != 0 && type != unix_regular_file) {
            return "is a link, folder or device, not a file";
        }
    }
    // Looked at for Unix entries as well, since the low byte may hold DOS attributes whatever the
    // system.
    if (info.external_fa & dos_directory) {
        return "is a folder, not a file";
    }
    // Bit 0 of the entry's flags marks encryption.
    if (info.flag & 1) {
        return "is encrypted";
    }
    return std::nullopt;
}

// Finds the one entry named `name` and makes it the current one.
std::optional<std::string> go_to_entry(void* zip, std::string_view name, unz_file_info64& info)
{
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK || global.number_entry > max_entries) {
        return "the archive is not a zip archive this program reads";
    }
    std::optional<unz64_file_pos> found;
    // Goes through the whole list instead of stopping at the first match, as a second entry of the
    // same name must be noticed.
    for (int status = unzGoToFirstFile(zip); status != UNZ_END_OF_LIST_OF_FILE; status = unzGoToNextFile(zip)) {
        if (status != UNZ_OK) {
            return "the archive is damaged";
        }
        unz_file_info64 entry{};
        // The first call only learns the length of the name; the second, below, fetches it into a
        // string of that size.
        if (unzGetCurrentFileInfo64(zip, &entry, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            return "the archive is damaged";
        }
        std::string entry_name(entry.size_filename, '\0');
        if (unzGetCurrentFileInfo64(zip, &entry, entry_name.data(), static_cast<uLong>(entry_name.size()), nullptr, 0,
                                    nullptr, 0)
            != UNZ_OK) {
            return "the archive is damaged";
        }
        // The full stored name is compared, case included, so "folder/name" does not match "name".
        if (entry_name != name) {
            continue;
        }
        if (found) {
            return "the archive holds " + std::string(name) + " more than once";
        }
        found.emplace();
        // The position is kept because the loop moves past the entry; the archive is set back to
        // it after the walk.
        if (unzGetFilePos64(zip, &*found) != UNZ_OK) {
            return "the archive is damaged";
        }
        info = entry;
    }
    if (!found) {
        return "the archive holds no file named " + std::string(name);
    }
    if (unzGoToFilePos64(zip, &*found) != UNZ_OK) {
        return "the archive is damaged";
    }
    return std::nullopt;
}

// Copies the current entry into `output`, at most `max_bytes` of it.
std::optional<std::string> copy_entry(void* zip, QFile& output, std::uintmax_t max_bytes)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        return "the archive's file cannot be unpacked";
    }
    std::array<char, 64 * 1024> buffer{};
    // Counts the bytes really unpacked, as the size stated in the archive need not be true. The
    // limit is tested before each write, so the output never receives more than `max_bytes`;
    // exactly that many is still accepted.
    std::uintmax_t total = 0;
    std::optional<std::string> problem;
    for (;;) {
        const int count = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (count < 0) {
            problem = "the archive's file is damaged";
            break;
        }
        if (count == 0) {
            break;
        }
        total += static_cast<std::uintmax_t>(count);
        if (total > max_bytes) {
            problem = "the archive's file is larger than any release of it";
            break;
        }
        if (output.write(buffer.data(), count) != count) {
            problem = "the unpacked file cannot be written: " + output.errorString().toStdString();
            break;
        }
    }
    // Closing after the whole file checks its CRC-32.
    if (unzCloseCurrentFile(zip) != UNZ_OK && !problem) {
        // Reached only when nothing went wrong earlier, so the first reason is not replaced.
        problem = "the archive's file is damaged (its checksum does not match)";
    }
    return problem;
}

}  // namespace

// All checks on the name and the entry come before the destination is created, so a refusal there
// leaves the disk untouched. Once it has been created, every problem leads to its removal.
std::optional<std::string> unzip_single_file(const std::filesystem::path& archive, std::string_view entry_name,
                                             const std::filesystem::path& destination, std::uintmax_t max_bytes)
{
    if (!plain_name(entry_name)) {
        return "the name of the file to unpack is not a plain file name";
    }
    const archive_handle zip = open_zip(archive);
    if (!zip) {
        return "the archive is not a zip archive this program reads";
    }
    unz_file_info64 info{};
    if (auto problem = go_to_entry(zip.get(), entry_name, info)) {
        return problem;
    }
    if (auto problem = not_a_plain_file(info)) {
        return std::string(entry_name) + " in the archive " + *problem;
    }
    // An early refusal by the stated size; copy_entry still counts for itself.
    if (info.uncompressed_size > max_bytes) {
        return "the archive's file is larger than any release of it";
    }
    QFile output(destination);
    // NewOnly fails if the destination exists. Returning here also keeps that existing file from
    // being removed by the clean-up below.
    if (!output.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return "the unpacked file cannot be created: " + output.errorString().toStdString();
    }
    auto problem = copy_entry(zip.get(), output, max_bytes);
    // Writes are buffered, so a full disk may show only now or on closing. Both are checked before
    // success is reported.
    if (!problem && !output.flush()) {
        problem = "the unpacked file cannot be written: " + output.errorString().toStdString();
    }
    output.close();
    if (!problem && output.error() != QFileDevice::NoError) {
        problem = "the unpacked file cannot be written: " + output.errorString().toStdString();
    }
    if (problem) {
        // Done after closing, as Windows may refuse to delete an open file.
        output.remove();
    }
    return problem;
}

}  // namespace release_checks
