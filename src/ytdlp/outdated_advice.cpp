/*
 * Chooses the words that tell the user how to bring an outdated yt-dlp up to date. A callback set
 * through set_outdated_advice answers first; without one, the text is built from how this copy was
 * installed and where its yt-dlp lies. The callback is shared between threads, so it is read and
 * replaced under one mutex.
 */
#include "ytdlp/outdated_advice.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace ytdlp {

namespace {

// A path as Windows writes it. Done by hand rather than with
// QDir::toNativeSeparators, which follows the platform the program runs on.
QString with_backslashes(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// The paths come absolute from the search (Windows ones, with a drive), so
// they are only tidied, never resolved against this machine's folders.
std::string windows_command(const QString& ytdlp_program, const QString& program_dir)
{
    const auto program = QDir::cleanPath(ytdlp_program);
    const auto folder = QDir::cleanPath(program_dir);
    // Cleaning has dropped trailing slashes and case is ignored, so C:/App/yt-dlp.exe with the
    // folder c:/app/ counts as the program's own copy.
    if (QFileInfo(program).path().compare(folder, Qt::CaseInsensitive) == 0) {
        return "yt-dlp.exe -U in the program's folder (" + with_backslashes(folder).toStdString() + ")";
    }
    return "\"" + with_backslashes(program).toStdString() + "\" -U";
}

struct advice_holder {
    std::mutex mutex;
    outdated_advice_function advice;
};

advice_holder& advice_slot()
{
    // Built on the first call, which C++ makes safe between threads, so neither setter nor reader
    // depends on start-up order.
    static advice_holder holder;
    return holder;
}

std::string installed_command(const QString& program_dir)
{
    const auto name = QString::fromLatin1(updater_command_name);
    const QFileInfo beside(QDir(program_dir).filePath(name));
    const QFileInfo on_path(QStandardPaths::findExecutable(name));
    // Canonical paths see through symbolic links. The exists() test matters because both paths are
    // empty when neither file exists, and would compare equal.
    if (on_path.exists() && on_path.canonicalFilePath() == beside.canonicalFilePath()) {
        return updater_command_name;
    }
    return QDir::cleanPath(beside.absoluteFilePath()).toStdString();
}

}  // namespace

installation installation_in(const QString& program_dir)
{
#ifdef Q_OS_WIN
    (void)program_dir;
    return installation::windows;
#else
    // A folder or a file without execute permission under that name does not count.
    const QFileInfo updater(QDir(program_dir).filePath(QString::fromLatin1(updater_command_name)));
    return updater.isFile() && updater.isExecutable() ? installation::installed : installation::source_build;
#endif
}

std::string update_command(installation kind, const QString& ytdlp_program, const QString& program_dir)
{
    switch (kind) {
    case installation::installed:
        return installed_command(program_dir);
    case installation::windows:
        return windows_command(ytdlp_program, program_dir);
    case installation::source_build:
        break;
    }
    return "scripts/update-downloader.sh from the converter's project folder";
}

std::string update_command(const QString& ytdlp_program)
{
    const auto program_dir = QCoreApplication::applicationDirPath();
    return update_command(installation_in(program_dir), ytdlp_program, program_dir);
}

void set_outdated_advice(outdated_advice_function advice)
{
    auto& slot = advice_slot();
    const std::lock_guard lock(slot.mutex);
    slot.advice = std::move(advice);
}

std::string outdated_advice(const ytdlp_setup& used)
{
    // Copied under the lock but called after its release: an update can take long, and a callback
    // that sets new advice would otherwise deadlock.
    outdated_advice_function advice;
    {
        auto& slot = advice_slot();
        const std::lock_guard lock(slot.mutex);
        advice = slot.advice;
    }
    if (advice) {
        return advice(used);
    }
    return "update it with " + update_command(used.program);
}

}  // namespace ytdlp
