/*
 * Gives the application its dark look in two layers fed by the same colour constants: a palette
 * for what the Fusion style paints by itself, and a style sheet for the controls that have rules
 * of their own. The sheet is written with names such as @fill, which are swapped for the colours
 * when it is built, so a colour changes in one place. Where Arial is absent, packaged families are
 * registered as its substitutes before the application font is set. All of it needs a live
 * QApplication, since the fonts folder is found from the program's path.
 */
#include "shell/theme.hpp"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

#include <utility>

namespace {

// The dark appearance's base colours.
constexpr auto window_color = "#242424";
constexpr auto text_color = "#DCE4EE";
constexpr auto entry_color = "#343638";
constexpr auto entry_border_color = "#565B5E";
constexpr auto disabled_text_color = "#8D9399";
// On the violet hover the usual text colour reaches only 4.1:1; white reaches 5.2:1.
constexpr auto hover_text_color = "#FFFFFF";
// The keyboard focus: a yellow ring, 3:1 or more against everything it
// touches (window 10.5:1, blue fill 4.0:1, violet hover 3.6:1, entry 8.3:1).
constexpr auto focus_color = "#FFD000";

QPalette dark_palette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(window_color));
    palette.setColor(QPalette::WindowText, QColor(text_color));
    palette.setColor(QPalette::Base, QColor(entry_color));
    palette.setColor(QPalette::AlternateBase, QColor(window_color));
    palette.setColor(QPalette::Text, QColor(text_color));
    palette.setColor(QPalette::Button, QColor(fill_color));
    palette.setColor(QPalette::ButtonText, QColor(text_color));
    palette.setColor(QPalette::Highlight, QColor(hover_color));
    palette.setColor(QPalette::HighlightedText, QColor(hover_text_color));
    palette.setColor(QPalette::ToolTipBase, QColor(entry_color));
    palette.setColor(QPalette::ToolTipText, QColor(text_color));
    // Setting a colour without a group fills the active, inactive and disabled groups alike, so
    // the disabled text colour has to come after the roles above or it would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, QColor(disabled_text_color));
    }
    return palette;
}

QString style_sheet()
{
    // A focus border takes its extra width from the padding, so the text does not shift: on each
    // side a combo box goes from 0 + 8 to 2 + 6 pixels, a button from 2 + 8 to 3 + 7.
    QString sheet = QStringLiteral(R"(
QLabel { color: @text; background: transparent; }
QLineEdit {
    background: @entry; color: @text; border: 2px solid @entry_border; border-radius: 6px;
    padding: 0 6px; selection-background-color: @fill;
}
QLineEdit:focus { border-color: @focus; }
QLineEdit:disabled { color: @disabled; }
QComboBox {
    background: @fill; color: @text; border: none; border-radius: 6px; padding: 0 8px;
}
QComboBox:focus { border: 2px solid @focus; padding: 0 6px; }
QComboBox:disabled { color: @disabled; }
QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: center right; width: 24px;
    background: @fill; border: none; border-top-right-radius: 6px; border-bottom-right-radius: 6px;
}
QComboBox::down-arrow { image: url(:/shell/arrow-down.png); width: 12px; height: 8px; }
QComboBox QAbstractItemView {
    background: @fill; color: @text; border: none; outline: none;
    selection-background-color: @hover; selection-color: @hover_text;
}
QPushButton {
    background: @fill; color: @text; border: 2px solid @border; border-radius: 6px; padding: 0 8px;
}
QPushButton:hover { background: @hover; color: @hover_text; }
/* Thicker as well as yellow: the light grey border and the yellow are close
   in lightness, so the width makes the change plain to see. */
QPushButton:focus { border: 3px solid @focus; padding: 0 7px; }
QPushButton:disabled { color: @disabled; }
QMessageBox QPushButton, QFileDialog QPushButton { min-width: 72px; min-height: 26px; }
/* The application font: Windows gives message boxes a font of their own, which
   may replace it after a change of system settings. */
QMessageBox QLabel { font-family: Arial; font-size: 13px; }
QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }
)");
    // Longer names first, so that "@entry" does not eat "@entry_border".
    const std::pair<const char*, const char*> colours[] = {
        {"@entry_border", entry_border_color}, {"@entry", entry_color},
        {"@text", text_color},                 {"@fill", fill_color},
        {"@hover_text", hover_text_color},     {"@hover", hover_color},
        {"@border", border_color},             {"@disabled", disabled_text_color},
        {"@focus", focus_color},
    };
    // Each name is replaced wherever it occurs. One without a row in the table would stay in the
    // sheet as plain text, so a new name needs its row, ahead of any name it begins with.
    for (const auto& [name, colour] : colours) {
        sheet.replace(QLatin1String(name), QLatin1String(colour));
    }
    return sheet;
}

// Windows and Linux desktops have Arial or a font with its metrics; where
// neither is installed (Wine, for one) the fonts a package ships in a "fonts"
// folder beside the program stand in for Arial and Helvetica.
void add_packaged_fonts()
{
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    if (!folder.exists() || QFontDatabase::hasFamily(QStringLiteral("Arial"))) {
        return;
    }
    QStringList families;
    // Sorted by file name, so the order of the substitutes does not depend on the file system.
    // Several files may share a family, which is listed once; a file that cannot be loaded adds
    // none.
    for (const auto& name : folder.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(folder.filePath(name));
        for (const auto& family : QFontDatabase::applicationFontFamilies(id)) {
            if (!families.contains(family)) {
                families << family;
            }
        }
    }
    if (!families.isEmpty()) {
        QFont::insertSubstitutions(QStringLiteral("Arial"), families);
        QFont::insertSubstitutions(QStringLiteral("Helvetica"), families);
    }
}

}  // namespace

void apply_dark_theme(QApplication& application)
{
    add_packaged_fonts();
    // The style goes in before the palette because a style can bring a standard palette of its
    // own. The application takes ownership of the style object.
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setPalette(dark_palette());
    QFont font(QStringLiteral("Arial"));
    // In pixels, to match the 13px the sheet gives message box labels.
    font.setPixelSize(13);
    application.setFont(font);
    application.setStyleSheet(style_sheet());
}
