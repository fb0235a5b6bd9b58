/*
 * Gives the colour picker and the MIDI value menus an accessible button element. A factory,
 * installed once, wraps only those two classes; their value text comes from each control's
 * accessibilityValue(), and a press action clicks them. announceValue copies the value into the
 * accessible description and sends a value-change event only when the words change and
 * accessibility is active.
 */
#include "Controls/OstrelMenuButtonAccessible.h"

#include "Controls/OstrelColorPicker.h"
#include "Controls/OstrelMIDIValueMenu.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <mutex>

namespace {

class MenuButtonAccessible final : public QAccessibleWidget {
public:
    explicit MenuButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    // Only the Value text is overridden; the name and other kinds come from the widget as usual.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            if (auto* picker = qobject_cast<const OstrelColorPicker*>(object())) {
                return picker->accessibilityValue();
            }
            if (auto* menu = qobject_cast<const OstrelMIDIValueMenu*>(object())) {
                return menu->accessibilityValue();
            }
        }
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override {
        // The press action is listed first, ahead of the widget's own actions.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        auto* button = static_cast<QAbstractButton*>(widget());
        if (name == pressAction()) {
            // Later, like a click of the pointer: the menu runs a loop of its own, which must not
            // start inside the request of assistive technology.
            if (button->isEnabled()) {
                // A disabled button ignores the press.
                button->animateClick();
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// Other objects get null, so Qt makes their elements as it would otherwise.
QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* picker = qobject_cast<OstrelColorPicker*>(object)) {
        return new MenuButtonAccessible(picker);
    }
    if (auto* menu = qobject_cast<OstrelMIDIValueMenu*>(object)) {
        return new MenuButtonAccessible(menu);
    }
    return nullptr;
}

} // namespace

namespace OstrelMenuButtonAccessible {

void install() {
    static std::once_flag installed;
    // call_once makes repeated calls from every new button install the factory a single time.
    std::call_once(installed, [] { QAccessible::installFactory(accessibleFactory); });
}

void announceValue(QAbstractButton& button, const QString& value) {
    // An unchanged value sends no duplicate event.
    if (button.accessibleDescription() == value) {
        return;
    }
    button.setAccessibleDescription(value);
    // The event is only built when assistive technology is listening.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(&button, value);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace OstrelMenuButtonAccessible
