#pragma once

#include <QString>

#include <functional>

struct Form;

inline constexpr auto code_of_conduct_title = "Code of Conduct";
inline constexpr auto code_of_conduct_text =
    "Code of Conduct & Disclaimer:\n\n"
    "This application is designed for converting videos to audio formats for personal use only.\n\n"
    "Downloading or converting copyrighted content from YouTube or other sources without "
    "permission is prohibited by law. By using this app, you agree that the developer will not "
    "be held responsible for any misuse of this tool.\n\n"
    "Please ensure you have the right to download and convert any content.\n";

// Holds the user at the notice; true only when it was accepted.
bool show_code_of_conduct(Form& form);

// Connects the two buttons to their jobs, and Enter in the URL entry to the
// online job's button.
void wire_buttons(Form& form);

// The whole program on the UI thread: theme, window, header (with the logo
// from `header_logo_url`), notice, form and event loop. Requires a
// QApplication. Returns the process's exit status once the window has been
// closed or the notice declined. `after_form_shown` runs on the UI thread
// once the form is up (the program starts its yt-dlp refresh there).
int run_converter(const QString& header_logo_url, const std::function<void()>& after_form_shown = {});
