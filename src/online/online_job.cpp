/*
 * Runs a conversion from button press to message box: the UI thread reads the form and blocks it,
 * a worker downloads, and the outcome is posted back to the UI thread, where finish unblocks the
 * form. A failed thread start ends in finish too, so the window does not stay busy.
 */
#include "online/online_job.hpp"

#include "audio/audio_formats.hpp"
#include "files/path_text.hpp"
#include "online/download_audio.hpp"
#include "online/progress_hook.hpp"
#include "shell/dialogs.hpp"
#include "shell/feedback.hpp"
#include "shell/form.hpp"
#include "shell/post_to_ui.hpp"
#include "shell/workers.hpp"

#include <QLineEdit>
#include <QString>

#include <exception>
#include <utility>

namespace {

// Shows the job's one box and, once it is dismissed, returns the window to
// idle. Runs on the UI thread.
void finish(Form& form, bool succeeded, const QString& message)
{
    if (succeeded) {
        dialogs().show_info(form.app, QStringLiteral("Success"), message);
    } else {
        dialogs().show_error(form.app, QStringLiteral("Error"), message);
    }
    update_percentage(form, 0);
    unblock_ui(form);
}

void post_finish(Form& form, bool succeeded, QString message)
{
    // The form is captured by reference, so it must still exist when the posted call runs; the
    // message is moved in because the worker's own copy may be gone by then.
    post_to_ui(0, [&form, succeeded, message = std::move(message)] { finish(form, succeeded, message); });
}

}  // namespace

void start_youtube_conversion(Form& form)
{
    auto url = form.url_entry->text().toStdString();
    auto audio_format = form.audio_format_var.toStdString();
    block_ui(form);
    try {
        // The lambda is mutable so that its captured strings can be moved on; in a const one they
        // would be copied.
        start_worker([&form, url = std::move(url), audio_format = std::move(audio_format)]() mutable {
            convert_youtube_to_audio(form, std::move(url), std::move(audio_format));
        });
    } catch (const std::exception& error) {
        // No worker was started, so nothing will be posted; this is still the caller's thread.
        finish(form, false,
               QStringLiteral("An error occurred during YouTube conversion: ") + QString::fromStdString(files::error_text(error)));
    }
}

void convert_youtube_to_audio(Form& form, std::string url, std::string audio_format)
{
    try {
        const auto settings = ytdlp::make_options(
            audio_format, {[&form](const ytdlp::status_record& d) { progress_hook(form, d); }});
        online::download_audio(settings, url);
        post_finish(form, true,
                    QStringLiteral("YouTube video has been converted to %1.")
                        .arg(QString::fromStdString(audio::upper_case(audio_format))));
    } catch (const std::exception& error) {
        post_finish(form, false,
                    QStringLiteral("An error occurred during YouTube conversion: ") +
                        QString::fromStdString(files::error_text(error)));
    } catch (...) {
        post_finish(form, false, QStringLiteral("An error occurred during YouTube conversion: unknown error"));
    }
}
