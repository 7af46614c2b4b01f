#pragma once

#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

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
};

inline constexpr int window_width = 500;
inline constexpr int window_height = 540;
inline constexpr auto window_title = "Corvelle Converter";

// Creates the fixed-size main window and its (still empty) column of rows.
void create_main_window(Form& form);

// Appends one row, centred, with `above` and `below` pixels of spacing.
void add_row(Form& form, QWidget* row, int above, int below);

// Creates the progress and busy labels, the URL entry, the format menu and the
// two buttons, in that order, below whatever rows already exist.
void build_form(Form& form);
