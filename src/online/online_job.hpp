#pragma once

#include <string>

struct Form;

// Press handler of the "Convert YouTube to Audio" button: copies the URL
// exactly as typed and the chosen format, enters the busy state and starts
// the download on a worker thread.
void start_youtube_conversion(Form& form);

// Worker side of the online job. Reports only through post_to_ui.
void convert_youtube_to_audio(Form& form, std::string url, std::string audio_format);
