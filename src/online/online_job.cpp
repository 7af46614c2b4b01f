#include "online/online_job.hpp"

#include "shell/dialogs.hpp"
#include "shell/feedback.hpp"
#include "shell/form.hpp"

void start_youtube_conversion(Form& form)
{
    dialogs().show_error(form.app, "Error",
                         "An error occurred during YouTube conversion: online conversion is not "
                         "available in this build");
}

void convert_youtube_to_audio(Form&, std::string, std::string) {}
