#include "updater/update_folder.hpp"

#include "files/qstring_paths.hpp"

#include <QDateTime>
#include <QFileInfo>

#include <fstream>

namespace updater {

files::owner_lock lock_folder(const std::filesystem::path& folder)
{
    const auto path = folder / lock_name;
    std::error_code error;
    auto lock = files::create_owned(path, files::entry_kind::file, error);
    if (!lock && !error && files::remove_unowned(path, files::entry_kind::file)) {
        lock = files::create_owned(path, files::entry_kind::file, error);  // its owner was gone
    }
    return lock;
}

bool checked_within_a_day(const std::filesystem::path& folder)
{
    const QFileInfo stamp(files::to_qstring(folder / checked_stamp_name));
    return stamp.exists() && stamp.lastModified().secsTo(QDateTime::currentDateTime()) < 24 * 60 * 60 &&
           stamp.lastModified() <= QDateTime::currentDateTime().addSecs(60);
}

void touch_checked(const std::filesystem::path& folder)
{
    std::ofstream(folder / checked_stamp_name, std::ios::trunc) << "checked\n";
}

}  // namespace updater
