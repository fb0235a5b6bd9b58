#pragma once

#include <QString>

class QAbstractButton;

// How assistive technology sees the colour picker and the MIDI value menus: a button named for what it
// sets, whose value is the current choice in words, and whose press opens its menu.
namespace OstrelMenuButtonAccessible {

// Lets Qt's accessibility make these buttons' elements; the buttons call it as they are made.
void install();

// Gives `button` its value in words and tells assistive technology when it changes. The Linux
// accessibility bridge passes on no text value of a button, so the description carries the same words.
void announceValue(QAbstractButton& button, const QString& value);

} // namespace OstrelMenuButtonAccessible
