#pragma once

#include <QApplication>
#include <QHelpEvent>
#include <QString>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>
#include <array>

// Names that rich text would take for markup: a local picture with bold text, and a link to a folder.
// Shown as they should be, they read exactly as written.
namespace PlainTextProbe {

inline const std::array<QString, 2> hostileNames{
    QStringLiteral("<img src=\"/etc/hostname\"><b>x</b>"),
    QStringLiteral("<a href=\"file:///etc\">x</a>"),
};

// Asks `widget` for its tooltip as the pointer resting over it would, and gives the text the tooltip
// shows (empty when none opens).
inline QString shownToolTip(QWidget& widget) {
    QToolTip::hideText();
    const QPoint inside(widget.width() / 2, widget.height() / 2);
    QHelpEvent event(QEvent::ToolTip, inside, widget.mapToGlobal(inside));
    QApplication::sendEvent(&widget, &event);
    const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return shown;
}

// True when the tooltip text `shown` reads exactly `words` and holds no markup of them: no picture,
// no link, no bold.
inline bool readsWordForWord(const QString& shown, const QString& words) {
    QTextDocument document;
    if (Qt::mightBeRichText(shown)) {
        document.setHtml(shown);
    } else {
        document.setPlainText(shown);
    }
    return document.toPlainText() == words && !shown.contains(QStringLiteral("<img")) &&
           !shown.contains(QStringLiteral("<a ")) && !shown.contains(QStringLiteral("<b>"));
}

} // namespace PlainTextProbe
