#include "online/downloader_options.hpp"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace online {

QString downloads_output_template()
{
    return QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/Downloads/%(title)s.%(ext)s"));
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
    // Before anything is downloaded: whether the video is a live broadcast,
    // which would never end.
    arguments << QStringLiteral("--print")
              << QStringLiteral("video:%1 %(live_status)s").arg(QLatin1String(live_mark));
    // The video's thumbnail, written beside it, becomes the cover.
    arguments << QStringLiteral("--write-thumbnail");
    // Where each file ended up, with what it should carry (tags, chapters,
    // the thumbnail's file), as one JSON object (non-ASCII characters
    // escaped).
    arguments << QStringLiteral("--print")
              << QStringLiteral("after_move:%1 %(.{filepath,title,uploader,upload_date,webpage_url,description,"
                                "chapters,thumbnails})j")
                     .arg(QLatin1String(file_mark))
              << QStringLiteral("--no-simulate");
    arguments << QStringLiteral("--") << QString::fromStdString(url);
    return {QDir::toNativeSeparators(output.path()), arguments};
}

}  // namespace online
