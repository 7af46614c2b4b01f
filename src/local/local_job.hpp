#pragma once

#include <QString>

#include <filesystem>
#include <string>

struct Form;

// Press handler of the "Convert Local Video to Audio" button: asks for the
// video and the destination, then converts on a worker thread.
void convert_local_video_to_audio(Form& form, const QString& audio_format);

// Worker side of the local job. Reports only through post_to_ui. First
// removes what a killed copy of the program left in the destination's folder
// (files::remove_leftovers); a full disk is told by the destination's name.
void run_local_conversion(Form& form, std::filesystem::path file_path,
                          std::filesystem::path save_path, std::string audio_format);
