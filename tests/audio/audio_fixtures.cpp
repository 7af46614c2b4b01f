/*
 * Makes the small media files that the audio tests read, each described by a file name and a list
 * of ffmpeg arguments handed to cached_media(), whose path is returned. Most go through
 * video_with_tone(), which joins a test picture with a tone from tone(); the two noisy files build
 * their own filter graphs and hold sound only. All sources are synthetic, so no sample files are
 * needed.
 */
#include "audio_fixtures.hpp"

#include "support/media_fixtures.hpp"

#include <filesystem>

#include <string>
#include <vector>

namespace fixtures {

namespace {

using arguments = std::vector<std::string>;

// Tones of 440 Hz and up at amplitude 1/8, one per channel.
std::string tone(int rate, int channels)
{
    // Channels are separated by "|" and lie 110 Hz apart, so each can be told by its pitch.
    // tone(44100, 2) gives "aevalsrc=0.125*sin(2*PI*440*t)|0.125*sin(2*PI*550*t):s=44100:d=3".
    std::string expression;
    for (int channel = 0; channel < channels; ++channel) {
        expression += (channel > 0 ? "|" : "") + std::string("0.125*sin(2*PI*") +
                      std::to_string(440 + 110 * channel) + "*t)";
    }
    return "aevalsrc=" + expression + ":s=" + std::to_string(rate) + ":d=3";
}

// A small test picture in `video_codec`, followed by the tone in the
// container's usual order (video first), encoded with `audio_arguments`.
std::filesystem::path video_with_tone(const std::string& name, const std::string& video_codec,
                                      const std::string& tone_source, const arguments& audio_arguments)
{
    arguments args{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=3"};
    // An empty source leaves out the second input, so the file has no audio stream at all. The
    // tone lasts 3 seconds, like the picture.
    if (!tone_source.empty()) {
        args.insert(args.end(), {"-f", "lavfi", "-i", tone_source});
    }
    // ffmpeg applies options to the next file named, so the codec options must come after both
    // inputs to count for the output.
    args.insert(args.end(), {"-c:v", video_codec});
    // The preset is an option of libx264 and is left out for other encoders such as mpeg4.
    if (video_codec == "libx264") {
        args.insert(args.end(), {"-preset", "ultrafast"});
    }
    args.insert(args.end(), audio_arguments.begin(), audio_arguments.end());
    return cached_media(name, args);
}

const arguments source_tags{"-metadata", "title=Source Title", "-metadata", "album=Source Album",
                            "-metadata", "artist=Source Artist"};

arguments with_tags(arguments audio_arguments)
{
    // `audio_arguments` is the function's own copy, so appending does not touch the caller's list.
    audio_arguments.insert(audio_arguments.end(), source_tags.begin(), source_tags.end());
    return audio_arguments;
}

}  // namespace

std::filesystem::path aac_mp4()
{
    return video_with_tone("aac.mp4", "libx264", tone(48000, 2), with_tags({"-c:a", "aac"}));
}

std::filesystem::path pcm_be_mov()
{
    return video_with_tone("pcm_be.mov", "libx264", tone(44100, 1), {"-c:a", "pcm_s16be"});
}

std::filesystem::path vorbis_mkv()
{
    return video_with_tone("vorbis.mkv", "libx264", tone(48000, 2), {"-c:a", "libvorbis"});
}

std::filesystem::path mp3_avi()
{
    return video_with_tone("mp3.avi", "mpeg4", tone(44100, 2), {"-c:a", "libmp3lame"});
}

std::filesystem::path mp3_mkv()
{
    return video_with_tone("mp3.mkv", "libx264", tone(44100, 2), with_tags({"-c:a", "libmp3lame"}));
}

std::filesystem::path pcm_le_avi()
{
    return video_with_tone("pcm_le.avi", "mpeg4", tone(44100, 2), {"-c:a", "pcm_s16le"});
}

std::filesystem::path flac_96k_mkv()
{
    return video_with_tone("flac_96k.mkv", "libx264", tone(96000, 1), {"-c:a", "flac"});
}

std::filesystem::path surround_mkv()
{
    // Six tones from 440 to 990 Hz, one per channel, make a swapped or lost channel audible in the
    // pitch. The layout is named because a count of six alone does not say which speakers are
    // meant.
    return video_with_tone("surround.mkv", "libx264", tone(48000, 6), {"-c:a", "flac", "-channel_layout", "5.1"});
}

std::filesystem::path silent_mp4()
{
    // Has a video stream only; it is not a file with a silent audio track.
    return video_with_tone("silent.mp4", "libx264", "", {});
}

std::filesystem::path noisy_flac_mka()
{
    // Left is pink noise with a 440 Hz sine, right is quieter white noise with 1234 Hz, so the
    // channels differ in both noise and pitch. The fixed seeds make the noise repeatable, and
    // normalize=0 stops amix from scaling its inputs down.
    return cached_media("noisy_flac.mka",
                        {"-f", "lavfi", "-i", "anoisesrc=color=pink:sample_rate=48000:amplitude=0.3:seed=1:d=8",
                         "-f", "lavfi", "-i", "anoisesrc=color=white:sample_rate=48000:amplitude=0.1:seed=2:d=8",
                         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:d=8",
                         "-f", "lavfi", "-i", "sine=frequency=1234:sample_rate=48000:d=8",
                         "-filter_complex",
                         "[0][2]amix=inputs=2:normalize=0[l];[1][3]amix=inputs=2:normalize=0[r];"
                         "[l][r]join=inputs=2:channel_layout=stereo[a]",
                         "-map", "[a]", "-c:a", "flac", "-sample_fmt", "s16", "-metadata", "title=Source Title",
                         "-metadata", "album=Source Album"});
}

std::filesystem::path bursts_22k_flac_mka()
{
    // Ends in "seed=" so that each use appends its own number, which gives the two channels
    // different noise. Frames of 256 samples last about 11.6 ms at 22050 Hz, short enough for the
    // gate below.
    const std::string noise = "anoisesrc=color=white:sample_rate=22050:amplitude=0.7:nb_samples=256:d=8:seed=";
    // Lets noise through for the first 30 ms of every half second, 16 bursts in 8 seconds. With
    // eval=frame the volume is worked out once per frame, so a burst is a whole number of frames:
    // those starting at 0, 11.6 and 23.2 ms pass in the first one. The inner quotes keep the
    // commas from being read as filter separators.
    const std::string bursts = "volume='if(lt(mod(t,0.5),0.03),1,0)':eval=frame";
    return cached_media("bursts_22k.mka",
                        {"-f", "lavfi", "-i", noise + "3", "-f", "lavfi", "-i", noise + "4",
                         "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=22050:d=8",
                         "-f", "lavfi", "-i", "sine=frequency=495:sample_rate=22050:d=8",
                         "-filter_complex",
                         "[0]" + bursts + "[n0];[1]" + bursts + "[n1];"
                         "[n0][2]amix=inputs=2:normalize=0[l];[n1][3]amix=inputs=2:normalize=0[r];"
                         "[l][r]join=inputs=2:channel_layout=stereo[a]",
                         "-map", "[a]", "-c:a", "flac", "-sample_fmt", "s16"});
}

}  // namespace fixtures
