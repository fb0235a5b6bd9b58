/*
 * Builds a collapsible card: a header with a chevron-and-title toggle, an event count and a Clear
 * button, above a body holding a divider and a MidiMonitorView on the same live state. The toggle
 * calls setExpanded, which flips the flag, refreshes the header and either animates the opening
 * fraction from where it stands towards 0 or 1, or jumps straight there while the panel is off
 * screen. applyOpening is the one place that fraction reaches the screen: it turns the chevron and
 * hides, clips or frees the body's height. refreshHeader runs on each eventsChanged and each
 * toggle, keeping the toggle's accessible name, the count text and the count and Clear visibility
 * in step with the flag and the event count.
 */
#include "Main/OstrelMonitorPanel.h"

#include "Main/MidiMonitorView.h"
#include "Model/OstrelLiveState.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelPanel.h"
#include "Style/OstrelSymbols.h"
#include "Style/OstrelVisualStyle.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace {

constexpr double panelCornerRadius = 10;
constexpr int headerHeight = 24;
constexpr int headerSpacing = 9;
constexpr int bodySpacing = 9;
constexpr double chevronSize = 10;
constexpr double titleSize = 13;
constexpr double chevronTitleSpacing = 8;
constexpr double countSize = 10;
constexpr double captionSize = 10;
constexpr double dividerOpacity = 0.1;
// Room beside the title for the keyboard focus ring.
constexpr double focusRingPadding = 4;

// Sets ButtonText as well as WindowText because this setter is also used on the Clear push button,
// which draws its label in ButtonText.
void setTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::ButtonText, color);
    }
    widget.setPalette(palette);
}

// The header's button: the chevron, turned a quarter towards the lines while open, and the title. The
// whole label is the hit area, the gap between chevron and title included.
class MonitorToggle final : public QAbstractButton {
public:
    explicit MonitorToggle(QWidget* parent) : QAbstractButton(parent) {
        // TabFocus: a click does not give the toggle focus; only the Tab key does.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setText(OstrelMonitorPanel::titleText);
    }

    void setChevronAngle(double degrees) {
        m_chevronAngle = degrees;
        update();
    }

    // Width is chevron plus gap plus the title's advance plus ring padding, rounded up; a
    // 120-pixel title gives ceil(10 + 8 + 120 + 4) = 142 by 24.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(titleFont());
        return QSize(static_cast<int>(std::ceil(chevronSize + chevronTitleSpacing +
                                                metrics.horizontalAdvance(OstrelMonitorPanel::titleText) +
                                                focusRingPadding)),
                     headerHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const double middle = height() / 2.0;
        painter.save();
        // Moving the origin to the chevron's centre before rotating turns it about its own middle:
        // at 0 degrees it points right, at 90 (fully open) it points down.
        painter.translate(chevronSize / 2.0, middle);
        painter.rotate(m_chevronAngle);
        OstrelSymbols::paintChevronRight(painter, QPointF(), {chevronSize, QFont::Bold, Qt::white});
        painter.restore();
        painter.setFont(titleFont());
        painter.setPen(Qt::white);
        // The title starts after the chevron and the gap; left alignment keeps it there though the
        // rectangle runs past the right edge.
        painter.drawText(QRectF(chevronSize + chevronTitleSpacing, 0, width(), height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
        // Only for focus that came from the keyboard, as the desktop's own buttons do.
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            painter.setPen(QPen(withOpacity(OstrelVisualStyle::cyan(), 0.6), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
    }

private:
    QFont titleFont() const { return OstrelFonts::system(titleSize, QFont::DemiBold, *this); }

    double m_chevronAngle = 0;
};

// The hairline between the header and the lines.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        // The widget is one pixel tall, so this fills a single line of faint white across the
        // body.
        QPainter(this).fillRect(rect(), ostrelGrey(1.0, dividerOpacity));
    }
};

} // namespace

QString OstrelMonitorPanel::countText(std::size_t count) {
    // For 12 events this gives "12 events".
    return QStringLiteral("%1 events").arg(count);
}

OstrelMonitorPanel::OstrelMonitorPanel(OstrelLiveState& state, bool expanded, QWidget* parent)
    : QWidget(parent), m_state(state), m_expanded(expanded) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel =
        new OstrelPanel(panelCornerRadius, OstrelPanelElevation::flat, this, OstrelShadowRoom::outside);
    outer->addWidget(panel);

    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(12, 10, 12, 10);
    stack->setSpacing(0);

    auto* header = new QWidget(panel);
    header->setFixedHeight(headerHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(headerSpacing);
    auto* toggle = new MonitorToggle(header);
    m_toggle = toggle;
    headerRow->addWidget(m_toggle);
    headerRow->addStretch(1);
    m_count = new QLabel(header);
    m_count->setTextFormat(Qt::PlainText);
    m_count->setFont(
        OstrelFonts::system(countSize, QFont::Normal, *m_count, OstrelFonts::Design::monospaced));
    setTextColor(*m_count, OstrelSystemColor::secondaryLabel());
    headerRow->addWidget(m_count);
    m_clear = new QPushButton(clearText, header);
    m_clear->setFlat(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setAccessibleName(clearAccessibleText);
    m_clear->setFont(OstrelFonts::system(captionSize, QFont::Normal, *m_clear));
    // A plain text button: no bezel, the secondary text colour.
    m_clear->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0px; background: transparent; }"));
    setTextColor(*m_clear, OstrelSystemColor::secondaryLabel());
    headerRow->addWidget(m_clear);
    stack->addWidget(header);

    m_body = new QWidget(panel);
    auto* bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, bodySpacing, 0, 0);
    bodyLayout->setSpacing(bodySpacing);
    bodyLayout->addWidget(new Divider(m_body));
    // The monitor listens to the live state on its own; the panel uses the state only for the
    // count and for clearing.
    m_monitor = new MidiMonitorView(m_state, m_body);
    bodyLayout->addWidget(m_monitor);
    stack->addWidget(m_body);

    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(animationMilliseconds);
    // Ease-out: quick at first, settling gently.
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_animation->setEasingCurve(easeOut);
    // Each animation step hands its interpolated fraction straight to applyOpening.
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyOpening(value.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this,
            [this] { applyOpening(m_expanded ? 1.0 : 0.0); });

    connect(m_toggle, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
    // Clear empties the state's events; both this header and the monitor then update through
    // eventsChanged.
    connect(m_clear, &QPushButton::clicked, this, [this] { m_state.setEvents({}); });
    connect(&m_state, &OstrelLiveState::eventsChanged, this, &OstrelMonitorPanel::refreshHeader);

    // The starting state is drawn at once, without animation.
    applyOpening(m_expanded ? 1.0 : 0.0);
    refreshHeader();
}

void OstrelMonitorPanel::setExpanded(bool expanded) {
    // Setting the same value does nothing, so expandedChanged is emitted only for real changes.
    if (expanded == m_expanded) {
        return;
    }
    m_expanded = expanded;
    refreshHeader();
    // Stopping first keeps a running animation's steps from overwriting the jump or the new run.
    m_animation->stop();
    if (isVisible()) {
        // From wherever a running animation had got to.
        m_animation->setStartValue(m_opening);
        m_animation->setEndValue(expanded ? 1.0 : 0.0);
        m_animation->start();
    } else {
        applyOpening(expanded ? 1.0 : 0.0);
    }
    // Emitted as soon as the new value is set, while the animation may still be running.
    emit expandedChanged(m_expanded);
}

void OstrelMonitorPanel::applyOpening(double opening) {
    m_opening = opening;
    // m_toggle is always the MonitorToggle built in the constructor, which is what this cast
    // relies on.
    static_cast<MonitorToggle*>(m_toggle)->setChevronAngle(90.0 * opening);
    // Closed: hidden, with the height limit lifted so the next opening measures the body at its
    // full size; open: the limit lifted so the body can grow with its contents; between: a share
    // of the natural height, so a 200-pixel body at 0.25 is limited to lround(50) = 50 pixels.
    if (opening <= 0.0) {
        m_body->setHidden(true);
        m_body->setMaximumHeight(QWIDGETSIZE_MAX);
    } else if (opening >= 1.0) {
        m_body->setMaximumHeight(QWIDGETSIZE_MAX);
        m_body->setHidden(false);
    } else {
        m_body->setHidden(false);
        m_body->setMaximumHeight(static_cast<int>(std::lround(m_body->sizeHint().height() * opening)));
    }
}

void OstrelMonitorPanel::refreshHeader() {
    // Refreshed at every message; a name set again is announced again.
    const QString toggleName = m_expanded ? collapseAccessibleText : expandAccessibleText;
    // The name is only set when it differs, since each message runs this method.
    if (m_toggle->accessibleName() != toggleName) {
        m_toggle->setAccessibleName(toggleName);
    }
    const std::size_t count = m_state.events().size();
    // The count and Clear show only while open with lines: closed with 12 events, both are hidden;
    // open with none, both are hidden too.
    const bool showsCount = m_expanded && count > 0;
    // A full monitor keeps its count while the messages go on.
    if (m_countShown != count) {
        m_count->setText(countText(count));
        m_countShown = count;
    }
    m_count->setHidden(!showsCount);
    m_clear->setHidden(!showsCount);
}
