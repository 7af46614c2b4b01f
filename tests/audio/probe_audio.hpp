#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// What libavformat and libavcodec find in an audio file: its container, the
// codec of its audio track, and the track decoded from start to end.
struct audio_probe {
    std::string container;  // demuxer name, e.g. "mp3" or "mov,mp4,m4a,3gp,3g2,mj2"
    std::string codec;      // e.g. "mp3"
    int sample_rate = 0;
    int channels = 0;
    std::int64_t samples = 0;  // decoded samples per channel
    std::int64_t stated_samples = -1;  // the length the file states of its track (-1: none)
    double rms = 0;            // loudness of the decoded audio; full scale is 1
    std::map<std::string, std::string> tags;  // global and audio stream tags, keys in lower case
};

// Throws std::runtime_error when the file cannot be opened or decoded.
audio_probe probe_audio(const std::filesystem::path& file);

// The bytes of the audio track's packets, one after another, as the
// container stores them (ADTS frame headers left out).
std::vector<std::uint8_t> audio_payload(const std::filesystem::path& file);
