/*
 * Swaps the functions in the shared dialogs() for recording ones, and puts the saved set back on
 * destruction. Each replacement appends to `shown` before it answers, so the record keeps the
 * order in which dialogs were asked for. The functions capture `this`, so none may be called after
 * the object is gone.
 */
#include "support/scripted_dialogs.hpp"

ScriptedDialogs::ScriptedDialogs() : saved_(dialogs())
{
    auto& d = dialogs();
    d.ask_ok_cancel = [this](QWidget*, const QString& title, const QString& text) {
        shown.push_back({QStringLiteral("question"), title, text, {}, {}});
        if (question_answers.empty()) {
            return true;
        }
        const bool answer = question_answers.front();
        question_answers.pop_front();
        return answer;
    };
    auto box = [this](const QString& kind) {
        // `kind` is captured by value because the returned function outlives this call.
        return [this, kind](QWidget*, const QString& title, const QString& text) {
            shown.push_back({kind, title, text, {}, {}});
            if (while_box_open) {
                while_box_open(shown.back());
            }
        };
    };
    d.show_info = box(QStringLiteral("info"));
    d.show_error = box(QStringLiteral("error"));
    d.open_file = [this](QWidget*, const QString& title,
                         const QString& filter) -> std::optional<QString> {
        shown.push_back({QStringLiteral("open"), title, filter, {}, {}});
        if (open_answers.empty()) {
            return std::nullopt;
        }
        // A queued std::nullopt acts as a cancel at that point in the sequence, with later answers
        // still to come.
        auto answer = open_answers.front();
        open_answers.pop_front();
        return answer;
    };
    d.save_file = [this](QWidget*, const QString& filter, const QString& default_suffix,
                         const QString& proposed_path) -> std::optional<QString> {
        shown.push_back({QStringLiteral("save"), QString(), filter, default_suffix, proposed_path});
        if (save_answers.empty()) {
            return std::nullopt;
        }
        auto answer = save_answers.front();
        save_answers.pop_front();
        return answer;
    };
}

ScriptedDialogs::~ScriptedDialogs()
{
    dialogs() = saved_;
}
