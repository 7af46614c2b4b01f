#pragma once

class QApplication;

// Colours of the program's own controls.
inline constexpr auto fill_color = "#4158D0";
inline constexpr auto hover_color = "#993cda";
inline constexpr auto border_color = "#e7e7e7";

// Dark appearance with the dark-blue colour theme: palette, fonts and style
// sheet for the whole application. Call before any widget exists.
void apply_dark_theme(QApplication& application);
