// Containers whose 32-bit sizes would wrap on long audio: WAV is written so
// that it can become RF64, AIFF stops with a clear error at its limit.

#include "audio/audio_output.hpp"
#include "audio/extract_audio.hpp"
#include "audio/ffmpeg_handles.hpp"
#include "audio/format_table.hpp"
#include "audio_fixtures.hpp"
#include "support/media_fixtures.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

TEST(ContainerLimits, WavKeepsRoomForTheSizesOfRf64)
{
    TempDir folder;
    const auto output = folder.path / "tone.wav";
    audio::extract_audio(fixtures::aac_mp4(), output, "wav");
    std::ifstream in(output, std::ios::binary);
    const std::string head(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(head.size(), 16u);
    EXPECT_EQ(head.substr(0, 4), "RIFF");
    // The muxer reserves the ds64 chunk as JUNK, turned into ds64 and "RF64"
    // when the data passes 4 GiB.
    EXPECT_EQ(head.substr(12, 4), "JUNK");
}

TEST(ContainerLimits, AiffStopsWithAClearErrorBeforeItsSizesWrap)
{
    TempDir folder;
    const auto file = folder.path / "long.aiff";
    const auto& container = audio::container_for_path(file);
    ASSERT_GT(container.largest_file, 0u);
    audio::audio_output sink = audio::create_output(container, file);
    AVCodecParameters& parameters = *sink.stream->codecpar;
    parameters.codec_type = AVMEDIA_TYPE_AUDIO;
    parameters.codec_id = AV_CODEC_ID_PCM_S16BE;
    parameters.sample_rate = 44100;
    av_channel_layout_default(&parameters.ch_layout, 2);
    sink.stream->time_base = AVRational{1, 44100};
    sink.largest_file = 200000;  // stands in for 4 GiB
    audio::open_output_file(sink, file, container, nullptr, {});

    const audio::packet_ptr packet = audio::make_packet();
    std::int64_t written = 0;
    try {
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(av_new_packet(packet.get(), 4096), 0);
            packet->pts = packet->dts = written;
            packet->duration = 1024;
            written += 1024;
            audio::write_packet(sink, *packet);
            av_packet_unref(packet.get());
        }
        FAIL() << "400 KB went into an AIFF file limited to 200 KB";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("too long"), std::string::npos) << error.what();
    }
    EXPECT_LE(avio_tell(sink.format->pb), 200000);
}

}  // namespace
