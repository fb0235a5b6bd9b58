/*
 * Keeps a lamp's level and, once the lamp goes off, the clock time its fade began. value() derives
 * the current afterglow from those two on each call, so the state changes only in appear() and
 * activeChanged().
 */
#include "Style/OstrelAfterglow.h"

#include <QEasingCurve>
#include <QPointF>
#include <algorithm>
#include <cmath>

namespace {

const QEasingCurve& easeOutCurve() {
    // Built once on first use and shared by every lamp.
    static const QEasingCurve curve = [] {
        QEasingCurve made(QEasingCurve::BezierSpline);
        made.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return made;
    }();
    return curve;
}

} // namespace

double OstrelAfterglow::easeOut(double progress) {
    // Also maps NaN to 0.
    if (!(progress > 0.0)) {
        return 0.0;
    }
    if (progress >= 1.0) {
        return 1.0;
    }
    return easeOutCurve().valueForProgress(progress);
}

void OstrelAfterglow::appear(bool active) {
    m_level = active ? 1.0 : 0.0;
    m_fading = false;
}

void OstrelAfterglow::activeChanged(bool active, double now) {
    if (active) {
        m_level = 1.0;
        m_fading = false;
        return;
    }
    // The fade starts from the current value, so switching off again mid-fade restarts it from the
    // level already reached.
    m_level = value(now);
    m_fadeStart = now;
    m_fading = true;
}

double OstrelAfterglow::value(double now) const {
    if (!m_fading) {
        return m_level;
    }
    // 0.19 s into a fade gives progress 0.5.
    const double progress = (now - m_fadeStart) / fadeSeconds;
    return std::clamp(m_level * (1.0 - easeOut(progress)), 0.0, 1.0);
}

bool OstrelAfterglow::isFading(double now) const {
    return m_fading && now - m_fadeStart < fadeSeconds;
}
