#include "shell/theme.hpp"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>

namespace {

// The dark appearance's base colours.
constexpr auto window_color = "#242424";
constexpr auto text_color = "#DCE4EE";
constexpr auto entry_color = "#343638";
constexpr auto entry_border_color = "#565B5E";
constexpr auto disabled_text_color = "#8D9399";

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
    palette.setColor(QPalette::HighlightedText, QColor(text_color));
    palette.setColor(QPalette::ToolTipBase, QColor(entry_color));
    palette.setColor(QPalette::ToolTipText, QColor(text_color));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, QColor(disabled_text_color));
    }
    return palette;
}

QString style_sheet()
{
    return QStringLiteral(R"(
QLabel { color: %2; background: transparent; }
QLineEdit {
    background: %3; color: %2; border: 2px solid %4; border-radius: 6px;
    padding: 0 6px; selection-background-color: %5;
}
QLineEdit:disabled { color: %6; }
QComboBox {
    background: %5; color: %2; border: none; border-radius: 6px; padding: 0 8px;
}
QComboBox:disabled { color: %6; }
QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: center right; width: 24px;
    background: %5; border: none; border-top-right-radius: 6px; border-bottom-right-radius: 6px;
}
QComboBox::down-arrow { image: url(:/shell/arrow-down.png); width: 12px; height: 8px; }
QComboBox QAbstractItemView {
    background: %5; color: %2; border: none; outline: none;
    selection-background-color: %7; selection-color: %2;
}
QPushButton {
    background: %5; color: %2; border: 2px solid %8; border-radius: 6px; padding: 0 8px;
}
QPushButton:hover { background: %7; }
QPushButton:disabled { color: %6; }
QMessageBox QPushButton, QFileDialog QPushButton { min-width: 72px; min-height: 26px; }
)")
        .arg(window_color, text_color, entry_color, entry_border_color, fill_color,
             disabled_text_color, hover_color, border_color);
}

}  // namespace

void apply_dark_theme(QApplication& application)
{
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setPalette(dark_palette());
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    application.setFont(font);
    application.setStyleSheet(style_sheet());
}
