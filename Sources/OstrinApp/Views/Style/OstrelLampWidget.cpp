#include "Style/OstrelLampWidget.h"

#include "Support/OstrelAnimationClock.h"

namespace {

constexpr int frameMilliseconds = 16;

} // namespace

OstrelLampWidget::OstrelLampWidget(bool active, const OstrelAnimationClock& clock, QWidget* parent)
    : QWidget(parent), m_clock(clock), m_active(active) {
    // As if it had come on screen now, so a widget drawn without being shown (an image of it) shows
    // its lamp as it would first appear.
    m_afterglow.appear(active);
    m_frames.setInterval(frameMilliseconds);
    connect(&m_frames, &QTimer::timeout, this, &OstrelLampWidget::frame);
}

void OstrelLampWidget::setActive(bool active) {
    if (active == m_active) {
        return;
    }
    m_active = active;
    m_afterglow.activeChanged(active, m_clock.now());
    if (active) {
        m_frames.stop();
    } else if (isVisible()) {
        m_frames.start();
    }
    update();
}

double OstrelLampWidget::intensity() const {
    return m_afterglow.intensity(m_active, m_clock.now());
}

void OstrelLampWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_afterglow.appear(m_active);
    m_frames.stop();
}

void OstrelLampWidget::frame() {
    if (!m_afterglow.isFading(m_clock.now()) || !isVisible()) {
        m_frames.stop();
    }
    update();
}
