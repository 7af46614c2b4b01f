#pragma once

#include "shell/progress_pace.hpp"

#include <QPointer>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

// Handles to the window and its form. The window owns every widget; the
// handles stay valid until the window is destroyed. Only the UI thread may
// touch them.
struct Form {
    QWidget* app = nullptr;
    QVBoxLayout* rows = nullptr;  // the single column the rows are stacked in
    QWidget* header = nullptr;    // null when the logo could not be loaded
    QLabel* percentage_label = nullptr;
    QLabel* loading_label = nullptr;
    QLabel* url_label = nullptr;
    QLineEdit* url_entry = nullptr;
    QLabel* format_label = nullptr;
    QComboBox* audio_format_dropdown = nullptr;
    QPushButton* youtube_button = nullptr;
    QPushButton* local_button = nullptr;
    // The selected audio format identifier; written only by the format menu.
    QString audio_format_var;

    // What screen readers hear of the progress label, and when: the label's
    // accessible name follows its text at this pace (see feedback.cpp).
    ProgressPace progress_pace;
    QTimer* held_progress = nullptr;  // fires when a held-back value is due
    // The control that had the keyboard focus when a job started: the busy
    // state disables it, and the focus goes back to it when the job ends.
    QPointer<QWidget> focus_before_busy;
};

inline constexpr int window_width = 500;
inline constexpr int window_height = 540;
inline constexpr auto window_title = "Corvelle Converter";

// Creates the fixed-size main window and its (still empty) column of rows.
void create_main_window(Form& form);

// Appends one row, centred, with `above` and `below` pixels of spacing.
void add_row(Form& form, QWidget* row, int above, int below);

// Creates the progress and busy labels, the URL entry, the format menu and the
// two buttons, in that order, below whatever rows already exist. Each field
// is named by the label above it, Tab visits the four controls from top to
// bottom, and the URL entry has the focus. Enter presses the focused button.
void build_form(Form& form);
