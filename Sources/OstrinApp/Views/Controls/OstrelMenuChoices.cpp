/*
 * Marks menu items as choices with a dynamic property and tells choices apart from everything
 * else. It also defines a proxy style that makes menus scroll.
 */
#include "Controls/OstrelMenuChoices.h"

#include <QApplication>

namespace OstrelMenuChoices {

namespace {

constexpr const char* choiceProperty = "ostrelChoice";

} // namespace

QAction* addChoice(QMenu& menu, const QString& title, const QVariant& value) {
    QAction* action = menu.addAction(title);
    action->setData(value);
    action->setProperty(choiceProperty, true);
    return action;
}

QAction* addNote(QMenu& menu, const QString& title) {
    QAction* action = menu.addAction(title);
    // No choice property is set, so isChoice rejects this item even apart from its being disabled.
    action->setData(-1);
    action->setEnabled(false);
    return action;
}

bool isChoice(const QAction* action) {
    // All five tests must hold, so a submenu's own action or a separator never counts, even when
    // enabled.
    return action != nullptr && action->isEnabled() && !action->isSeparator() && action->menu() == nullptr &&
           action->property(choiceProperty).toBool();
}

} // namespace OstrelMenuChoices

// The proxy wraps a new style of the same name as the application's current one.
OstrelScrollableMenuStyle::OstrelScrollableMenuStyle() : QProxyStyle(QApplication::style()->name()) {}

int OstrelScrollableMenuStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                         QStyleHintReturn* returnData) const {
    if (hint == QStyle::SH_Menu_Scrollable) {
        // A nonzero hint makes long menus scroll; every other hint is passed on.
        return 1;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
