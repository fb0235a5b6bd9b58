#pragma once

#include <QString>

class QWidget;

// Tooltips whose words come from files or from other programs (preset names, the service's error text)
// are shown word for word. Qt takes a tooltip that looks like markup for rich text, so a name such as
// <img src="/etc/hostname"> would change the tooltip's layout or load a local picture.
namespace OstrelPlainToolTip {

// From now on `widget` shows its toolTip() as plain text; the property itself keeps the words as
// they are, for assistive technology and for anyone who reads it.
void install(QWidget& widget);

// The rich text that a tooltip shows to display `text` word for word, on the lines it has.
QString shown(const QString& text);

} // namespace OstrelPlainToolTip
