#include "ytdlp/downloader_options.hpp"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace ytdlp {

namespace {

// The user's home folder. On Windows that is the profile folder named by
// USERPROFILE, as Explorer and every command prompt see it; Qt asks the
// account's profile first, which an override of USERPROFILE cannot move.
QString home_path()
{
#ifdef Q_OS_WIN
    const QString profile = qEnvironmentVariable("USERPROFILE");
    if (!profile.isEmpty() && QFileInfo(profile).isDir()) {
        return QDir::fromNativeSeparators(profile);
    }
#endif
    return QDir::homePath();
}

}  // namespace

QString downloads_output_template()
{
    return QDir::toNativeSeparators(home_path() + QStringLiteral("/Downloads/%(title)s.%(ext)s"));
}

options make_options(std::string audio_format, std::vector<progress_callback> progress_hooks)
{
    options settings;
    settings.format_selector = "bestaudio/best";
    settings.extract_audio = true;
    settings.audio_format = std::move(audio_format);
    settings.convert_while_downloading = true;
    settings.output_template = downloads_output_template();
    settings.single_video = true;
    settings.progress_hooks = std::move(progress_hooks);
    return settings;
}

}  // namespace ytdlp
