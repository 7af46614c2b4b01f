/*
 * Feeds the accessibility tree by giving widgets accessible names and by registering with Qt a
 * factory that supplies the top-level window's interface.
 */
#include "shell/accessibility.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

namespace {

QAccessibleInterface* main_window_interface(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    // Only an exact QWidget matches; a subclass, even one named "app", gets null here and so stays
    // with Qt's other factories.
    if (widget != nullptr && widget->isWindow() && widget->objectName() == QLatin1String("app") &&
        widget->metaObject() == &QWidget::staticMetaObject) {
        return new QAccessibleWidget(widget, QAccessible::Window);
    }
    return nullptr;
}

}  // namespace

void announce_name(QWidget* widget, const QString& name)
{
    if (widget->accessibleName() == name) {
        return;
    }
    // setAccessibleName sends the name-change event itself.
    widget->setAccessibleName(name);
}

void show_and_announce(QLabel* label, const QString& text)
{
    // From "Busy" to empty, the text changes silently under the old name, and clearing the name
    // then sends the event.
    if (text.isEmpty()) {
        label->setText(text);
        announce_name(label, text);
    } else {
        announce_name(label, text);
        label->setText(text);
    }
}

void present_main_window_as_window()
{
    static const bool installed = [] {
        QAccessible::installFactory(main_window_interface);
        return true;
    }();
    (void)installed;
}
