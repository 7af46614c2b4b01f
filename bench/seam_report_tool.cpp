// seam_report SOURCE ONE_ENCODER PARALLEL SEGMENT_SECONDS FRAME_SIZE RATE
// Measures the seams of PARALLEL (encoded in segments of SEGMENT_SECONDS,
// rounded to frames of FRAME_SIZE samples at RATE as the engine does)
// against ONE_ENCODER (the same format from one encoder), both against
// SOURCE. Prints: seams, worst seam window (dB), where it lies (s), whole
// file (dB), the one-encoder output's signal-to-error ratio (dB), and the
// decoded samples of both outputs.

#include "seam_measure.hpp"

#include "audio/segments/segment_encoding.hpp"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: seam_report SOURCE ONE_ENCODER PARALLEL SEGMENT_SECONDS FRAME_SIZE RATE\n");
        return 2;
    }
    try {
        audio::segment_settings settings;
        settings.segment_seconds = std::stod(argv[4]);
        const int frame_size = std::stoi(argv[5]);
        const int rate = std::stoi(argv[6]);
        const std::int64_t segment_samples = audio::frames_per_segment(settings, rate, frame_size) * frame_size;
        const seam_measurement m = measure_seams(argv[1], argv[2], argv[3], segment_samples);
        std::printf("%lld %.2f %.1f %.3f %.1f %lld %lld\n", static_cast<long long>(m.seams), m.worst_seam_db,
                    static_cast<double>(m.worst_seam_at) / rate, m.whole_file_db, m.one_encoder_snr_db,
                    static_cast<long long>(m.one_encoder_samples), static_cast<long long>(m.parallel_samples));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
