/*
 * Keeps whether a switch's lamp is lit and draws the switch's name lit to match, the name also
 * working as the rename button. OstrelEditLampState stores and signals only changes; the name
 * widget follows activeChanged into OstrelLampWidget::setActive, whose intensity() blends the text
 * between the idle and lamp colours as it fades. A left click counts only when it is pressed and
 * then released inside the widget; Space, Return or Enter with focus emit clicked() at once.
 */
#include "Editor/OstrelEditSwitchName.h"

#include "Style/OstrelFonts.h"
#include "Style/OstrelLampText.h"
#include "Support/OstrelFittedText.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

void OstrelEditLampState::setActive(bool active) {
    if (active == m_active) {
        return;
    }
    m_active = active;
    emit activeChanged();
}

OstrelEditSwitchName::OstrelEditSwitchName(OstrelEditLampState& state, double fontSize,
                                           const OstrelAnimationClock& clock, QWidget* parent)
    : OstrelLampWidget(state.active(), clock, parent), m_fontSize(fontSize) {
    setFocusPolicy(Qt::TabFocus);
    setToolTip(QStringLiteral("Click to rename"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The state is captured by reference, so it must outlive this widget.
    connect(&state, &OstrelEditLampState::activeChanged, this, [this, &state] { setActive(state.active()); });
}

void OstrelEditSwitchName::setLook(Look look) {
    // An unchanged look neither renames the widget for accessibility nor repaints it.
    if (look.name == m_look.name && look.color == m_look.color && look.idleColor == m_look.idleColor) {
        return;
    }
    m_look = std::move(look);
    setAccessibleName(QStringLiteral("Rename ") + m_look.name);
    update();
}

QSize OstrelEditSwitchName::sizeHint() const {
    return {100, static_cast<int>(m_fontSize * 2)};
}

void OstrelEditSwitchName::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area = QRectF(rect());
    // The name is fitted to the width at the given size, on up to two lines, shrinking to 85 %
    // before cutting it.
    const OstrelFittedText fitted = OstrelFittedText::fit(
        m_look.name, [this](double size) { return OstrelFonts::system(size, QFont::DemiBold, *this); },
        m_fontSize, area.width(), maximumLines, minimumScale, *this);
    QColor idle = m_look.idleColor;
    // Disabled, only the idle colour fades to half its alpha; the lamp colour stays.
    if (!isEnabled()) {
        idle.setAlphaF(idle.alphaF() * 0.5);
    }
    OstrelLampText::paint(painter, area, Qt::AlignCenter, fitted.lines.join(QLatin1Char('\n')), fitted.font,
                          {m_look.color, idle}, intensity());
    // The widget takes focus only from Tab, and this ring is the only sign it has it.
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

void OstrelEditSwitchName::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    OstrelLampWidget::mousePressEvent(event);
}

void OstrelEditSwitchName::mouseReleaseEvent(QMouseEvent* event) {
    // m_pressed ignores releases whose press began elsewhere; a release outside the widget clears
    // it without reporting a click.
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        if (rect().contains(event->position().toPoint())) {
            emit clicked();
        }
        event->accept();
        return;
    }
    OstrelLampWidget::mouseReleaseEvent(event);
}

void OstrelEditSwitchName::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit clicked();
        return;
    }
    // Other keys go to the base class.
    OstrelLampWidget::keyPressEvent(event);
}
