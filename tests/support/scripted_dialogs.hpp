#pragma once

#include "shell/dialogs.hpp"

#include <QString>

#include <deque>
#include <optional>
#include <vector>

// Replaces every dialog of the program for the lifetime of the object: boxes
// are recorded instead of shown, and questions and file dialogs take their
// answers from the queues below (OK / cancel when a queue is empty).
struct ScriptedDialogs {
    struct Shown {
        QString kind;   // "question", "info", "error", "open", "save"
        QString title;  // the title; for "save", empty
        QString text;   // the message, or the filter of a file dialog
        QString default_suffix;
        QString proposed_path;  // for "save", the folder and name it opens with
    };

    ScriptedDialogs();
    ~ScriptedDialogs();
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    std::deque<bool> question_answers;
    std::deque<std::optional<QString>> open_answers;
    std::deque<std::optional<QString>> save_answers;
    std::vector<Shown> shown;

    // Run while a message box is "open", i.e. before the box returns.
    std::function<void(const Shown&)> while_box_open;

private:
    Dialogs saved_;
};
