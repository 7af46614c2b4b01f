/*
 * Turns a video the user picks into an audio file without holding up the window. The press handler
 * asks for both paths, blocks the form and starts a worker, which runs the conversion and posts
 * one closing step back to the UI. That step shows the outcome and then calls finish(), so the
 * form stays blocked until then. The form is held by reference throughout and must outlive the
 * worker and the posted step.
 */
#include "local/local_job.hpp"

#include "audio/extract_audio.hpp"
#include "files/disk_full.hpp"
#include "files/leftovers.hpp"
#include "files/path_text.hpp"
#include "shell/dialogs.hpp"
#include "shell/feedback.hpp"
#include "shell/form.hpp"
#include "shell/post_to_ui.hpp"
#include "files/qstring_paths.hpp"
#include "shell/workers.hpp"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <utility>

namespace {

void finish(Form& form)
{
    unblock_ui(form);
    update_percentage(form, 0);
}

}  // namespace

void convert_local_video_to_audio(Form& form, const QString& audio_format)
{
    const auto file_path = dialogs().open_file(form.app, QStringLiteral("Select Video File"),
                                               QStringLiteral("Video Files (*.mp4 *.mov *.avi *.mkv)"));
    if (!file_path) {
        return;
    }
    const QString filter = QStringLiteral("%1 Files (*.%2)").arg(audio_format.toUpper(), audio_format);
    // The audio beside the video, under the video's name.
    const QFileInfo video(*file_path);
    // Only the last suffix is replaced: "talk.v2.mp4" with the format "mp3" proposes
    // "talk.v2.mp3".
    const QString proposed = video.dir().filePath(video.completeBaseName() + QLatin1Char('.') + audio_format);
    const auto save_path = dialogs().save_file(form.app, filter, audio_format, proposed);
    if (!save_path) {
        return;
    }

    block_ui(form);
    update_percentage(form, 0);
    try {
        // The worker gets its own paths and format, since this function's locals are gone once it
        // returns; mutable lets the lambda move them on.
        start_worker([&form, input = files::to_path(*file_path), output = files::to_path(*save_path),
                      format = audio_format.toStdString()]() mutable {
            run_local_conversion(form, std::move(input), std::move(output), std::move(format));
        });
    } catch (const std::exception& error) {
        dialogs().show_error(form.app, QStringLiteral("Error"),
                             QStringLiteral("An error occurred: ") + QString::fromStdString(files::error_text(error)));
        // With no worker started, no finish() will follow, so the form is unblocked here; the
        // percentage is still 0.
        unblock_ui(form);
    }
}

void run_local_conversion(Form& form, std::filesystem::path file_path,
                          std::filesystem::path save_path, std::string audio_format)
{
    QString failure;
    try {
        // What a copy of the program that was killed left beside the destination.
        files::remove_leftovers(save_path.parent_path());
        audio::extract_audio(file_path, save_path, audio_format);
    } catch (const files::disk_full&) {
        // The destination itself, not the temporary file that did not fit.
        failure = QString::fromStdString("the disk is full, so \"" + files::utf8_text(save_path) +
                                         "\" cannot be written; make room on the disk and try again");
    } catch (const std::exception& error) {
        failure = QString::fromStdString(files::error_text(error));
    } catch (...) {
        // Even an exception of unknown type becomes a message, so the form is still unblocked
        // through finish().
        failure = QStringLiteral("unexpected failure");
    }
    // Null means success. An exception with an empty text gives an empty but non-null string and
    // is still reported as a failure.
    if (!failure.isNull()) {
        post_to_ui(0, [&form, failure] {
            dialogs().show_error(form.app, QStringLiteral("Error"),
                                 QStringLiteral("An error occurred during local video conversion: ") + failure);
            finish(form);
        });
        return;
    }
    post_to_ui(0, [&form] {
        dialogs().show_info(form.app, QStringLiteral("Success"),
                            QStringLiteral("Video file has been converted to audio."));
        finish(form);
    });
}
