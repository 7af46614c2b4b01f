#include "local/local_job.hpp"

#include "shell/dialogs.hpp"
#include "shell/form.hpp"

void convert_local_video_to_audio(Form& form, const QString&)
{
    dialogs().show_error(form.app, "Error",
                         "An error occurred: local conversion is not available in this build");
}

void run_local_conversion(Form&, std::filesystem::path, std::filesystem::path, std::string) {}
