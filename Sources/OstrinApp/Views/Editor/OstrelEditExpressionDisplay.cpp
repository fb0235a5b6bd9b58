/*
 * Draws the pedal readout in the editor and turns left-button presses and drags on the treadle
 * child into positions for the setExpression callback. The treadle starts at the live state's
 * position and follows positionChanged, so what it shows comes from the state and never straight
 * from the drag. Painting has two layers: a kept background (recess, outline, "EXPRESSION" label)
 * named by the widget's size and the text baseline, and the value in cyan with a glow, drawn at
 * every paint. The value font's measures and the width of each value shown are cached in
 * m_valueMeasures until the font key or the dots per inch change.
 */
#include "Editor/OstrelEditExpressionDisplay.h"

#include "Model/OstrelLiveState.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelKeptSurface.h"
#include "Style/OstrelShadow.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelTreadle.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/OstrelFrameUpdates.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {

// Letter spacing of the label, the opacities of the painted layers, and the value's glow radius,
// which also sizes the margin of valueArea.
constexpr double labelTracking = 1;
constexpr double labelOpacity = 0.65;
constexpr double backgroundOpacity = 0.72;
constexpr double outlineOpacity = 0.08;
constexpr double valueGlowOpacity = 0.24;
constexpr double valueGlowRadius = 5;

} // namespace

OstrelEditExpressionDisplay::OstrelEditExpressionDisplay(OstrelLiveState& state,
                                                         std::function<void(double)> setExpression,
                                                         QWidget* parent)
    : QWidget(parent), m_state(state), m_setExpression(std::move(setExpression)),
      m_treadle(new OstrelTreadle(state.position(), this)) {
    // The recess is filled at 72 % opacity inside rounded corners, so what lies beneath must show
    // through.
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The treadle's presses and moves come to eventFilter here, so the treadle itself handles no
    // drag.
    m_treadle->installEventFilter(this);
    m_treadle->setCursor(Qt::SizeVerCursor);
    connect(&m_state, &OstrelLiveState::positionChanged, this,
            [this] { m_treadle->setPosition(m_state.position()); });
    // Only the value's fixed rectangle is repainted; the background around it is kept.
    connect(&m_state, &OstrelLiveState::midiValueChanged, this, [this] {
        // Hidden, it is painted whole when shown.
        if (isVisible()) {
            OstrelFrameUpdates::update(*this, valueArea());
        }
    });
}

QString OstrelEditExpressionDisplay::valueText() const {
    return QString::number(m_state.midiValue());
}

// Measured from the area's top: y 0 gives 1, y = height gives 0, y = height / 2 gives 0.5, and
// points above or below give more than 1 or less than 0. The max keeps a collapsed area (height 0)
// from dividing by zero.
double OstrelEditExpressionDisplay::positionForDrag(double y, double height) {
    return 1.0 - y / std::max(height, 1.0);
}

// The header is one line of the value font, the row that holds the label and the value above the
// treadle.
double OstrelEditExpressionDisplay::headerHeight() const {
    return QFontMetricsF(
               OstrelFonts::system(valueSize, QFont::DemiBold, *this, OstrelFonts::Design::monospaced))
        .height();
}

QRectF OstrelEditExpressionDisplay::treadleArea() const {
    // The treadle starts below the inset, the header and the spacing: with a 30 px header, top = 8
    // + 30 + 6 = 44.
    const double top = verticalInset + headerHeight() + spacing;
    return QRectF(horizontalInset, top, width() - 2 * horizontalInset, height() - top - verticalInset);
}

OstrelEditExpressionDisplay::ValueMeasures&
OstrelEditExpressionDisplay::valueMeasures(const QFont& font) const {
    // The same font measures differently at another dots per inch, so both are part of the cache's
    // key; a miss replaces the whole entry, widths included.
    const QString key = font.key();
    const QSizeF dotsPerInch(logicalDpiX(), logicalDpiY());
    if (!m_valueMeasures || m_valueMeasures->fontKey != key || m_valueMeasures->dotsPerInch != dotsPerInch) {
        const QFontMetricsF metrics(font);
        double widestDigit = 0;
        // The widest of the ten digits, so valueArea covers any value of up to three digits
        // whichever digits it has.
        for (char digit = '0'; digit <= '9'; ++digit) {
            widestDigit = std::max(widestDigit, metrics.horizontalAdvance(QLatin1Char(digit)));
        }
        m_valueMeasures = ValueMeasures{key, dotsPerInch, widestDigit, metrics.height(), {}};
    }
    return *m_valueMeasures;
}

double OstrelEditExpressionDisplay::valueWidth(const QFont& font, const QString& value) const {
    ValueMeasures& measures = valueMeasures(font);
    if (const auto found = measures.widths.constFind(value); found != measures.widths.cend()) {
        return *found;
    }
    // On a miss the value is measured with the font and stored under its text.
    const double width = QFontMetricsF(font).horizontalAdvance(value);
    // Values come from a small range; any others are measured again.
    constexpr qsizetype kept = 256;
    // At 256 entries the table is emptied at once rather than one entry evicted.
    if (measures.widths.size() >= kept) {
        measures.widths.clear();
    }
    measures.widths.insert(value, width);
    return width;
}

// Anchored at the right inset like the value in paintEvent, this rectangle holds any three-digit
// value and its glow: reach is 5 × 1.5 + 1 = 8.5 px on each side.
QRect OstrelEditExpressionDisplay::valueArea() const {
    const ValueMeasures& measures = valueMeasures(
        OstrelFonts::system(valueSize, QFont::DemiBold, *this, OstrelFonts::Design::monospaced));
    // The widest value has three of the widest digit; the glow reaches 1.5 radii around the text.
    const double reach = valueGlowRadius * 1.5 + 1;
    const double widest = 3 * measures.widestDigit;
    const QRectF area(width() - horizontalInset - widest - reach, verticalInset - reach, widest + 2 * reach,
                      measures.height + 2 * reach);
    // toAlignedRect rounds outward to whole pixels; the intersection keeps the update inside the
    // widget.
    return area.toAlignedRect().intersected(rect());
}

QSize OstrelEditExpressionDisplay::sizeHint() const {
    return {150, 160};
}

QSize OstrelEditExpressionDisplay::minimumSizeHint() const {
    // At least the header, both insets, the spacing and 30 px for the treadle in height.
    return {80, static_cast<int>(headerHeight()) + 2 * verticalInset + spacing + 30};
}

void OstrelEditExpressionDisplay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The treadle fills its area; its widget adds room for its shadow around it.
    m_treadle->setGeometry(treadleArea().marginsAdded(QMarginsF(OstrelTreadle::shadowMargins())).toRect());
}

void OstrelEditExpressionDisplay::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QFont valueFont =
        OstrelFonts::system(valueSize, QFont::DemiBold, *this, OstrelFonts::Design::monospaced);
    const QFont labelFont = OstrelFonts::withTracking(
        OstrelFonts::system(labelSize, QFont::DemiBold, *this, OstrelFonts::Design::monospaced),
        labelTracking);
    const QFontMetricsF valueMetrics(valueFont);
    // The label and the value share this baseline, so they sit on one line.
    const double baseline = verticalInset + valueMetrics.ascent();

    // The recess and its label do not change with the value. The recess is translucent: they are kept
    // only where what lies beneath is kept too (the pedal's card over the editor's surface).
    const QByteArray name =
        OstrelKeptSurface::nameOf({static_cast<double>(width()), static_cast<double>(height()), baseline});
    OstrelKeptSurface::paint(*this, painter, *event, name, {}, [&](QPainter& background) {
        background.setRenderHint(QPainter::Antialiasing);
        background.setRenderHint(QPainter::TextAntialiasing);
        // Inset by half a pixel so the 1 px outline falls on pixel centres.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = OstrelShapes::roundedRectangle(bounds, cornerRadius);
        background.fillPath(shape, withOpacity(OstrelVisualStyle::recess(), backgroundOpacity));
        background.setPen(QPen(ostrelGrey(1.0, outlineOpacity), 1));
        background.drawPath(shape);
        background.setFont(labelFont);
        background.setPen(ostrelGrey(1.0, labelOpacity));
        background.drawText(QPointF(horizontalInset, baseline), QStringLiteral("EXPRESSION"));
    });

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QString value = valueText();
    const double advance = valueWidth(valueFont, value);
    // Right-aligned: in a widget 150 px wide, a value 40 px wide starts at x = 150 − 10 − 40 =
    // 100.
    const QPointF origin(width() - horizontalInset - advance, baseline);
    const QRectF valueBounds(origin.x(), verticalInset, advance, valueMetrics.height());
    OstrelShadows::paintWithShadow(
        painter, valueBounds, {withOpacity(OstrelVisualStyle::cyan(), valueGlowOpacity), valueGlowRadius, {}},
        [&](QPainter& layer) {
            layer.setFont(valueFont);
            layer.setPen(OstrelVisualStyle::cyan());
            layer.drawText(origin, value);
        });
}

bool OstrelEditExpressionDisplay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_treadle &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Moves without the left button (hover, tracking) pass through untouched.
        if (event->type() == QEvent::MouseMove && !(mouse->buttons() & Qt::LeftButton)) {
            return false;
        }
        // The whole treadle area takes the drag, measured from its top.
        const QRectF area = treadleArea();
        // The position is mapped out of the treadle, whose origin lies outside the drawn treadle
        // by its shadow margin, into this widget, then taken from the area's top.
        const double y = m_treadle->mapTo(this, mouse->position()).y() - area.top();
        if (m_setExpression) {
            m_setExpression(positionForDrag(y, area.height()));
        }
        // The event is consumed even without a callback, so the treadle never handles these
        // presses and drags itself.
        return true;
    }
    // Every other event, and every event of other objects, goes to the base class.
    return QWidget::eventFilter(watched, event);
}
