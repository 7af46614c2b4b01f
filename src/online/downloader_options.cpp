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

}  // namespace online
