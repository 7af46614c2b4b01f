#include "ytdlp/ytdlp_command.hpp"

#include <QDir>
#include <QFileInfo>

namespace ytdlp {

ytdlp_command make_ytdlp_command(const options& settings, const std::string& url, const ytdlp_setup& ytdlp)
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
    // A live broadcast would never end: yt-dlp skips it itself, so nothing of
    // it is downloaded even before the job hears of it. It applies that filter
    // after its first stage for a video and before the others, so the live
    // status the job reports is printed at that first stage. Both are known to
    // 2023.03.04, the oldest yt-dlp the program is tested with.
    arguments << QStringLiteral("--match-filters") << QStringLiteral("!is_live");
    arguments << QStringLiteral("--print")
              << QStringLiteral("pre_process:%1 %(live_status)s").arg(QLatin1String(live_mark));
    // The download is kept as it arrived: yt-dlp's fix-ups (a DASH m4a or
    // an HLS stream put into a plain MP4 by ffmpeg, and the like) would
    // write a new file and rename it over the one the engine is already
    // converting, which it would then have to convert a second time; and
    // Windows refuses that rename while the engine reads the file. The
    // engine reads what the fix-ups mend (fragmented MP4, MPEG-TS with ADTS
    // audio) as it is. Known to 2023.03.04.
    arguments << QStringLiteral("--fixup") << QStringLiteral("never");
    // The video's thumbnail, written beside it, becomes the cover.
    arguments << QStringLiteral("--write-thumbnail");
    // What each file should carry (tags, chapters, the thumbnail's file, as
    // one JSON object, non-ASCII characters escaped) is printed twice: just
    // before its download starts, with the name it is downloaded under, so
    // that it can be converted while it arrives; and once it is in its final
    // place, with that place. Both stages are known to 2023.03.04, and the
    // thumbnail is written before the first. The length the site gives lets
    // a long download be encoded on every core while it arrives.
    const auto details_fields =
        QStringLiteral("title,uploader,upload_date,webpage_url,description,chapters,thumbnails,duration");
    if (settings.convert_while_downloading) {
        arguments << QStringLiteral("--print")
                  << QStringLiteral("before_dl:%1 %(.{_filename,%2})j").arg(QLatin1String(details_mark), details_fields);
    }
    arguments << QStringLiteral("--print")
              << QStringLiteral("after_move:%1 %(.{filepath,%2})j").arg(QLatin1String(file_mark), details_fields)
              << QStringLiteral("--no-simulate");
    if (ytdlp.version && *ytdlp.version >= first_with_js_runtimes) {
        // YouTube's challenges need a JavaScript runtime; yt-dlp looks only
        // for Deno unless told otherwise, so every runtime found is named,
        // with its path (one beside this program is not on PATH).
        for (const auto& runtime : ytdlp.js_runtimes) {
            arguments << QStringLiteral("--js-runtimes")
                      << runtime.name + QLatin1Char(':') + QDir::toNativeSeparators(runtime.program);
        }
        // The challenge-solver scripts come from yt-dlp's own build or its
        // Python package when these have them; only when neither does may
        // yt-dlp fetch them from its project's releases, and it runs them
        // only when they match the checksums built into it.
        arguments << QStringLiteral("--remote-components") << QStringLiteral("ejs:github");
    }
    arguments << QStringLiteral("--") << QString::fromStdString(url);
    return {QDir::toNativeSeparators(output.path()), arguments};
}

}  // namespace ytdlp
