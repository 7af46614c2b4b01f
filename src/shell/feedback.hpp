#pragma once

#include <QString>

struct Form;

inline constexpr auto busy_text = "Downloading... Please wait.";

// "Download Progress: 37.25%": always two decimals, correctly rounded.
QString percentage_text(double value);

// Shows the value, and tells screen readers: the first value and the end of
// a download (100) at once, others at most once per form.progress_pace.pause,
// a value held back meanwhile being announced when the pause is over.
void update_percentage(Form& form, double value);

// Announces the value that update_percentage held back, once it is due.
void announce_held_percentage(Form& form);

// Disables the four input controls, shows (and announces) the busy text and
// redraws the window before returning, so the busy look is on screen before
// any long work starts. Remembers the control that had the focus.
void block_ui(Form& form);

// Enables the four input controls again, clears the busy text and gives the
// focus back to the control that had it when block_ui was called.
void unblock_ui(Form& form);
