#include "updater/update_folder.hpp"

#include "files/pending_file.hpp"
#include "files/qstring_paths.hpp"

#include <QDateTime>
#include <QFileInfo>

#include <fstream>
#include <iterator>

namespace updater {

namespace {

constexpr auto folder_mode = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                             std::filesystem::perms::others_exec;
constexpr auto record_mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                             std::filesystem::perms::group_read | std::filesystem::perms::others_read;
constexpr auto lock_mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

bool within_a_day(const std::filesystem::path& file)
{
    const QFileInfo stamp(files::to_qstring(file));
    return stamp.exists() && stamp.lastModified().secsTo(QDateTime::currentDateTime()) < 24 * 60 * 60 &&
           stamp.lastModified() <= QDateTime::currentDateTime().addSecs(60);
}

// Writes `text` as the folder's record `name` (0644), in one rename: a link
// or anything else under that name is replaced, never written through.
void write_record(const std::filesystem::path& folder, const char* name, const std::string& text)
{
    try {
        files::pending_file record(folder / name);
        std::ofstream(record.temporary, std::ios::binary | std::ios::trunc) << text;
        std::filesystem::permissions(record.temporary, record_mode, std::filesystem::perm_options::replace);
        files::commit_file(record);
    } catch (const std::exception&) {
        // A record that cannot be written only means the next start asks again.
    }
}

}  // namespace

void make_folders(const std::filesystem::path& folder, std::error_code& error)
{
    error.clear();
    // From the root on ("C:\\" on Windows, where a drive's name alone is no
    // folder that can be asked about or made).
    std::filesystem::path made = folder.root_path();
    for (const auto& part : folder.relative_path()) {
        made /= part;
        std::error_code ignored;
        if (std::filesystem::is_directory(made, ignored)) {
            continue;
        }
        if (std::filesystem::create_directory(made, error)) {
            std::filesystem::permissions(made, folder_mode, std::filesystem::perm_options::replace, error);
        } else if (error && std::filesystem::is_directory(made, ignored)) {
            error.clear();  // made by another copy in the meantime
        }
        if (error) {
            return;
        }
    }
}

files::owner_lock lock_folder(const std::filesystem::path& folder, std::error_code& error)
{
    const auto path = folder / lock_name;
    auto lock = files::create_owned(path, files::entry_kind::file, error, lock_mode);
    if (lock || error) {
        return lock;
    }
    // Something has the name: another copy's lock, one whose owner is gone,
    // or something that is no lock file at all.
    std::error_code status_error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, status_error))) {
        error = std::make_error_code(std::errc::file_exists);
        return {};
    }
    if (files::remove_unowned(path, files::entry_kind::file)) {
        lock = files::create_owned(path, files::entry_kind::file, error, lock_mode);  // its owner was gone
    }
    return lock;
}

bool checked_within_a_day(const std::filesystem::path& folder)
{
    return within_a_day(folder / checked_stamp_name);
}

void touch_checked(const std::filesystem::path& folder)
{
    write_record(folder, checked_stamp_name, "checked\n");
}

void remember_refused(const std::filesystem::path& folder, const std::string& tag)
{
    write_record(folder, refused_stamp_name, tag + "\n");
}

bool refused_within_a_day(const std::filesystem::path& folder, const std::string& tag)
{
    const auto file = folder / refused_stamp_name;
    if (!within_a_day(file)) {
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    std::string recorded;
    std::getline(in, recorded);
    return recorded == tag;
}

}  // namespace updater
