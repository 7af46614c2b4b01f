/*
 * Supplies the modal boxes and file choosers as a set of replaceable callables. native_dialogs
 * fills each hook with a lambda that runs a Qt dialog, blocks until the user has answered and, for
 * questions and file choices, turns the answer into a bool or an optional path. dialogs holds the
 * one shared set that callers go through.
 */
#include "shell/dialogs.hpp"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// A box with one OK button, answered by Enter as well as by Escape.
void show_box(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

}  // namespace

Dialogs native_dialogs()
{
    Dialogs d;
    d.ask_ok_cancel = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                        parent);
        // Enter accepts, Escape (like closing the box) declines.
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok;
    };
    d.show_info = [](QWidget* parent, const QString& title, const QString& text) {
        show_box(QMessageBox::Information, parent, title, text);
    };
    d.show_error = [](QWidget* parent, const QString& title, const QString& text) {
        show_box(QMessageBox::Critical, parent, title, text);
    };
    d.open_file = [](QWidget* parent, const QString& title,
                     const QString& filter) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(parent, title, QString(), filter);
        // A cancelled dialog gives a null string, which isEmpty covers as well.
        if (path.isEmpty()) {
            return std::nullopt;
        }
        return path;
    };
    d.save_file = [](QWidget* parent, const QString& filter, const QString& default_suffix,
                     const QString& proposed_path) -> std::optional<QString> {
        // A relative proposal is resolved against the current working directory; "/music/song.mp3"
        // opens /music with song.mp3 filled in.
        const QFileInfo proposed(proposed_path);
        QFileDialog dialog(parent);
        dialog.setDirectory(proposed.absolutePath());
        dialog.selectFile(proposed.fileName());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(filter);
        // Applies only to a name typed without a suffix: with "mp3", "song" comes back as
        // "song.mp3".
        dialog.setDefaultSuffix(default_suffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return dialog.selectedFiles().constFirst();
    };
    return d;
}

Dialogs& dialogs()
{
    // Built on the first call and handed out by reference, so assigning a hook changes it for
    // later callers too.
    static Dialogs hooks = native_dialogs();
    return hooks;
}
