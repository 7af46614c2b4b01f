#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Every modal box and file dialog of the program goes through these hooks, so
// tests can answer them without a window ever blocking.
struct Dialogs {
    // OK/Cancel question; true only for OK.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> ask_ok_cancel;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> show_info;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> show_error;
    // Open dialog: the chosen path, or nothing when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title,
                                         const QString& filter)>
        open_file;
    // Save dialog without a title of its own, opened in the folder of
    // `proposed_path` with its file name filled in: the chosen path, or
    // nothing.
    std::function<std::optional<QString>(QWidget* parent, const QString& filter,
                                         const QString& default_suffix, const QString& proposed_path)>
        save_file;
};

// The real Qt dialogs.
Dialogs native_dialogs();

// The hooks in use; native_dialogs() unless a test replaced them.
Dialogs& dialogs();
