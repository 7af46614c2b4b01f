#pragma once

#include <QString>

struct Form;

inline constexpr auto busy_text = "Downloading... Please wait.";

// "Download Progress: 37.25%": always two decimals, correctly rounded.
QString percentage_text(double value);

void update_percentage(Form& form, double value);

// Disables the four input controls, shows the busy text and redraws the window
// before returning, so the busy look is on screen before any long work starts.
void block_ui(Form& form);

// Enables the four input controls again and clears the busy text.
void unblock_ui(Form& form);
