#include "online/streamed_conversion.hpp"

#include "files/qstring_paths.hpp"

#include <QString>

#include <exception>
#include <utility>

namespace online {

streamed_conversion::streamed_conversion(std::filesystem::path download, std::filesystem::path output,
                                         std::string audio_format, audio::media_details details,
                                         double expected_seconds)
    : download_(std::move(download)), output_(std::move(output))
{
    auto part = download_;
    part += files::to_path(QStringLiteral(".part")).native();
    engine_ = std::thread([this, part = std::move(part), audio_format = std::move(audio_format),
                           details = std::move(details), expected_seconds] {
        try {
            audio::extract_audio(audio::audio_source{part, growth_, expected_seconds}, output_, audio_format, details,
                                 audio::extract_options{});
            written_ = true;
        } catch (const std::exception&) {
            // Whatever went wrong is met again, and reported, when the
            // finished file is converted; a doubt about the reading is not
            // worth reporting at all.
        }
    });
}

streamed_conversion::~streamed_conversion()
{
    if (engine_.joinable()) {
        growth_->abandon();
        engine_.join();
    }
}

void streamed_conversion::note_progress(const ytdlp::status_record& record)
{
    if (record.status == "downloading") {
        const long long now = record.downloaded_bytes.value_or(downloaded_);
        if (download_finished_ || now < downloaded_) {
            abandon();
            return;
        }
        downloaded_ = now;
    } else if (record.status == "finished") {
        // yt-dlp has renamed the whole file to its own name: the reading
        // can be checked against it now rather than once it has ended.
        if (!download_finished_) {
            growth_->finished_writing(download_);
        }
        download_finished_ = true;
    }
    growth_->wrote();
}

void streamed_conversion::abandon()
{
    growth_->abandon();
}

bool streamed_conversion::finish(const std::filesystem::path& final_path)
{
    growth_->ended_whole(final_path);
    engine_.join();
    return written_;
}

}  // namespace online
