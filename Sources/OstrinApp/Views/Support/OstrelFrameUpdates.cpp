#include "Support/OstrelFrameUpdates.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

void repaint(QWidget& widget, const QRegion& area, bool whole) {
    if (whole) {
        widget.update();
    } else {
        widget.update(area);
    }
}

} // namespace

OstrelFrameUpdates::OstrelFrameUpdates(QWidget& window) : QObject(&window) {
    // The frames keep their beat while repaints keep coming: the model hands telemetry over on the same
    // beat, and both fall due in one wake of the main thread instead of drifting apart.
    m_frame.setSingleShot(false);
    m_frame.setTimerType(Qt::PreciseTimer);
    connect(&m_frame, &QTimer::timeout, this, &OstrelFrameUpdates::frameEnded);
}

OstrelFrameUpdates& OstrelFrameUpdates::of(QWidget& widget) {
    QWidget& window = *widget.window();
    // Asked at every move of the pedal: made after the window's own children (its actions, say), it is
    // looked for from the last.
    const QObjectList& children = window.children();
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        if (auto* found = qobject_cast<OstrelFrameUpdates*>(*child)) {
            return *found;
        }
    }
    return *new OstrelFrameUpdates(window);
}

void OstrelFrameUpdates::update(QWidget& widget, const QRect& area) {
    of(widget).ask(widget, area);
}

std::chrono::milliseconds OstrelFrameUpdates::frameInterval(const QWidget* widget) {
    const QScreen* screen = widget != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
    const double rate = screen != nullptr ? screen->refreshRate() : defaultRefreshRate;
    const double usable = std::isfinite(rate) && rate >= 1.0 ? rate : defaultRefreshRate;
    return std::chrono::milliseconds(static_cast<long>(std::ceil(1000.0 / usable)));
}

void OstrelFrameUpdates::ask(QWidget& widget, const QRect& area) {
    if (!m_frame.isActive()) {
        m_frame.start(frameInterval(qobject_cast<const QWidget*>(parent())));
        repaint(widget, area, area.isEmpty());
        return;
    }
    const auto same = std::find_if(m_pending.begin(), m_pending.end(),
                                   [&](const Pending& pending) { return pending.widget == &widget; });
    if (same == m_pending.end()) {
        m_pending.push_back(Pending{&widget, QRegion(area), area.isEmpty()});
    } else if (!same->whole) {
        // A whole-widget repaint covers any area; separate areas stay apart, so that what lies between
        // them is not repainted.
        same->whole = area.isEmpty();
        same->area += area;
    }
}

void OstrelFrameUpdates::frameEnded() {
    // A frame with nothing to repaint ends the stream: the next repaint is made at once.
    if (m_pending.empty()) {
        m_frame.stop();
        return;
    }
    const std::vector<Pending> pending = std::move(m_pending);
    m_pending.clear();
    for (const Pending& waiting : pending) {
        if (waiting.widget != nullptr) {
            repaint(*waiting.widget, waiting.area, waiting.whole);
        }
    }
}
