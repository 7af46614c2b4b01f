#pragma once

#include <filesystem>

// Small videos for the engine's tests, made once with the ffmpeg command
// line and shared by the test processes. Three seconds each, with a tone of
// about -18 dBFS RMS in every audio track.
namespace fixtures {

std::filesystem::path aac_mp4();        // H.264 + AAC, 48 kHz stereo, tagged
std::filesystem::path pcm_be_mov();     // H.264 + big-endian 16-bit PCM, 44.1 kHz mono
std::filesystem::path vorbis_mkv();     // H.264 + Vorbis, 48 kHz stereo
std::filesystem::path mp3_avi();        // MPEG-4 + MP3, 44.1 kHz stereo
std::filesystem::path mp3_mkv();        // H.264 + MP3, 44.1 kHz stereo, tagged
std::filesystem::path pcm_le_avi();     // MPEG-4 + little-endian 16-bit PCM, 44.1 kHz stereo
std::filesystem::path flac_96k_mkv();   // H.264 + FLAC, 96 kHz mono
std::filesystem::path surround_mkv();   // H.264 + FLAC, 48 kHz 5.1
std::filesystem::path silent_mp4();     // H.264 only, no audio track

// Eight seconds of pink and white noise under steady tones, different in
// each channel (hard to encode, so encoders differ where they differ), as
// 16-bit FLAC at 48 kHz stereo with tags, without video.
std::filesystem::path noisy_flac_mka();

// Eight seconds of a steady tone under short bursts of white noise every
// half second, a different tone and noise in each channel, as 16-bit FLAC at
// 22.05 kHz stereo without video: a rate that MP3 writes as MPEG-2, and
// transients that make its encoder lean on the bit reservoir.
std::filesystem::path bursts_22k_flac_mka();

}  // namespace fixtures
