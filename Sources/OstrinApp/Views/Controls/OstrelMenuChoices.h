#pragma once

#include <QMenu>
#include <QProxyStyle>
#include <QString>
#include <QVariant>

// What the menu-backed controls share: their menus are built anew at every opening, and only the items
// they made as choices are acted on. A choice carries its value (a colour's raw value, a MIDI value or an
// index into an action table) in QAction::data; headers, separators, notes and submenu items do not
// count as choices, so a stray item is never mistaken for one.
namespace OstrelMenuChoices {

// Appends an enabled item that counts as a choice, carrying `value`.
QAction* addChoice(QMenu& menu, const QString& title, const QVariant& value);

// Appends a disabled item that is no choice: a header or a note.
QAction* addNote(QMenu& menu, const QString& title);

// True for an enabled item made by addChoice().
bool isChoice(const QAction* action);

} // namespace OstrelMenuChoices

// Menus that scroll when they are taller than the screen. Fusion otherwise splits a long menu into
// columns, which loses the place of a value in a 128-item list.
class OstrelScrollableMenuStyle final : public QProxyStyle {
    Q_OBJECT

public:
    OstrelScrollableMenuStyle();

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};
