/*
 * Appends a line to a file each time a top-level window or message box is shown, by filtering
 * every event of the application for Show events. When the file cannot be opened, the filter is
 * never installed and nothing is logged.
 */
#include "Shell/OstrelWindowLog.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QWidget>

OstrelWindowLog::OstrelWindowLog(const QString& path, QObject* parent) : QObject(parent), m_file(path) {
    if (m_file.open(QIODevice::Append | QIODevice::Text)) {
        qApp->installEventFilter(this);
    }
}

bool OstrelWindowLog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        // Popups and tooltips, menus among them, are left out. A window that is hidden and shown
        // again is logged again.
        if (widget->isWindow() && widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip) {
            if (const auto* alert = qobject_cast<const QMessageBox*>(widget)) {
                write(QStringLiteral("alert ") + alert->text());
            } else {
                write(QStringLiteral("window ") + QString::fromLatin1(widget->metaObject()->className()) +
                      QLatin1Char(' ') + widget->windowTitle());
            }
        }
    }
    // The filter only watches: it hands every event on to the base filter and consumes none.
    return QObject::eventFilter(watched, event);
}

void OstrelWindowLog::write(const QString& line) {
    m_file.write(line.toUtf8() + '\n');
    // Each line is flushed as it is written, so a test reading the file sees every window while
    // the program still runs.
    m_file.flush();
}
