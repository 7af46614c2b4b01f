#pragma once

#include <QString>

class QLabel;
class QWidget;

// Screen readers (Orca over AT-SPI, Narrator over UI Automation) read the
// window's accessibility tree; these helpers tell them what a sighted user
// sees.

// Sets a label's text and announces it with exactly one name-change event.
// QLabel announces a new text by itself only while it has no accessible name
// of its own, so the name is given and the text set in whichever order keeps
// it to one event.
void show_and_announce(QLabel* label, const QString& text);

// Gives `widget` the accessible name `name`; screen readers hear the change.
void announce_name(QWidget* widget, const QString& name);

// The main window is a plain QWidget, which Qt presents as a nameless
// "filler"; this presents it as a window, named by its title, as screen
// readers expect of a top-level window. Idempotent.
void present_main_window_as_window();
