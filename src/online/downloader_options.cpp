#include "online/downloader_options.hpp"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace online {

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
    settings.output_template = downloads_output_template();
    settings.single_video = true;
    settings.progress_hooks = std::move(progress_hooks);
    return settings;
}

ytdlp_command make_ytdlp_command(const options& settings, const std::string& url)
{
    const QFileInfo output(QDir::fromNativeSeparators(settings.output_template));
    QStringList arguments{
        QStringLiteral("--ignore-config"),
        QStringLiteral("--no-colors"),
        QStringLiteral("--format"),
        QString::fromStdString(settings.format_selector),
        QStringLiteral("--output"),
        output.fileName(),
    };
    arguments << (settings.single_video ? QStringLiteral("--no-playlist") : QStringLiteral("--yes-playlist"));
    // Printing makes yt-dlp quiet; progress is asked for explicitly, one
    // record per line, in a form that does not change with its language.
    arguments << QStringLiteral("--newline") << QStringLiteral("--progress")
              << QStringLiteral("--progress-template")
              << QStringLiteral("download:%1 %(progress.status)s %(progress.downloaded_bytes)s "
                                "%(progress.total_bytes)s")
                     .arg(QLatin1String(progress_mark));
    // Where each file ended up, with the tags it should carry, as one JSON
    // object (non-ASCII characters escaped).
    arguments << QStringLiteral("--print")
              << QStringLiteral("after_move:%1 %(.{filepath,title,uploader})j").arg(QLatin1String(file_mark))
              << QStringLiteral("--no-simulate");
    arguments << QStringLiteral("--") << QString::fromStdString(url);
    return {QDir::toNativeSeparators(output.path()), arguments};
}

}  // namespace online
