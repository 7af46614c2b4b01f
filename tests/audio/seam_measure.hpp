#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// How far an output encoded in segments is from the same output encoded by
// one encoder, measured against their source: both are decoded, aligned
// with the source (each by the shift that fits it best), and the energy of
// their difference from the source is compared in windows centred on every
// seam and over the whole file. Files are read as they are decoded, so
// hours of audio take little memory. Source and outputs must share a rate.
struct seam_measurement {
    std::int64_t seams = 0;
    double worst_seam_db = 0;        // largest of parallel minus one-encoder error, per seam window
    std::int64_t worst_seam_at = 0;  // sample of the source where that seam lies
    double whole_file_db = 0;        // parallel minus one-encoder error over the whole file
    double one_encoder_snr_db = 0;   // signal to error of the one-encoder output, for scale
    std::int64_t one_encoder_shift = 0;  // samples the output lies after the source
    std::int64_t parallel_shift = 0;
    std::int64_t one_encoder_samples = 0;  // decoded samples per channel
    std::int64_t parallel_samples = 0;
};

// Seams lie every `segment_samples` samples of the source; windows are
// `window_seconds` long.
seam_measurement measure_seams(const std::filesystem::path& source, const std::filesystem::path& one_encoder,
                               const std::filesystem::path& parallel, std::int64_t segment_samples,
                               double window_seconds = 0.05);

// Every sample of `file`, decoded, as interleaved floats; for short files.
std::vector<float> decode_whole(const std::filesystem::path& file, int* channels = nullptr, int* rate = nullptr);
