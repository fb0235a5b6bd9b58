/*
 * A hand-drawn cyan push button with a dark label. The widget keeps a margin around the button for
 * its drop shadow, sizes itself from the label's width and height plus padding, and takes presses
 * only inside the button. The static paint draws the shadow and the rounded fill through
 * paintWithShadow, then the label. paintEvent passes the down state and dims everything when
 * disabled.
 */
#include "Style/OstrelPrimaryButton.h"

#include "Style/OstrelFonts.h"
#include "Style/OstrelShadow.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelVisualStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {

constexpr double labelSize = 12.0;
constexpr double labelOpacity = 0.86;
constexpr double horizontalPadding = 14.0;
constexpr double verticalPadding = 7.0;
constexpr double cornerRadius = 7.0;
constexpr double fillOpacity = 0.95;
constexpr double pressedFillOpacity = 0.72;
constexpr double shadowOpacity = 0.24;
constexpr double pressedShadowOpacity = 0.10;
constexpr double shadowRadius = 5.0;
constexpr double shadowOffset = 2.0;

} // namespace

OstrelPrimaryButton::OstrelPrimaryButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
}

QFont OstrelPrimaryButton::labelFont(const QPaintDevice& device) {
    return OstrelFonts::system(labelSize, QFont::DemiBold, device);
}

// The blur is ceil(7.5) = 8 and the offset 2, giving margins of 8 left, 6 top, 8 right and 10
// bottom. The shadow falls downward, so it needs less room above.
QMargins OstrelPrimaryButton::shadowMargins() {
    const int blur = static_cast<int>(std::ceil(shadowRadius * 1.5));
    const int offset = static_cast<int>(std::ceil(shadowOffset));
    return {blur, std::max(blur - offset, 0), blur, blur + offset};
}

// For a label 60 points wide and 15 high: 60 + 28 = 88, plus 16, gives 104 wide; 15 + 14 = 29,
// plus 16, gives 45 high.
QSize OstrelPrimaryButton::sizeHint() const {
    const QFontMetricsF metrics(labelFont(*this), this);
    const QMargins margins = shadowMargins();
    const double width = metrics.horizontalAdvance(text()) + 2 * horizontalPadding;
    const double height = metrics.height() + 2 * verticalPadding;
    return {static_cast<int>(std::ceil(width)) + margins.left() + margins.right(),
            static_cast<int>(std::ceil(height)) + margins.top() + margins.bottom()};
}

QRectF OstrelPrimaryButton::buttonRect() const {
    return QRectF(rect().marginsRemoved(shadowMargins()));
}

// Presses on the shadow margin are ignored.
bool OstrelPrimaryButton::hitButton(const QPoint& position) const {
    return buttonRect().contains(position);
}

void OstrelPrimaryButton::paint(QPainter& painter, const QRectF& rect, const QString& label,
                                const QFont& font, bool pressed) {
    // An undrawable rect draws nothing, not even the label.
    if (!OstrelShapes::isDrawable(rect)) {
        return;
    }
    const QColor& cyan = OstrelVisualStyle::cyan();
    const OstrelShadow shadow{withOpacity(cyan, pressed ? pressedShadowOpacity : shadowOpacity), shadowRadius,
                              QPointF(0, shadowOffset)};
    OstrelShadows::paintWithShadow(painter, rect, shadow, [&](QPainter& layer) {
        layer.setRenderHint(QPainter::Antialiasing);
        layer.fillPath(OstrelShapes::roundedRectangle(rect, cornerRadius),
                       withOpacity(cyan, pressed ? pressedFillOpacity : fillOpacity));
    });
    // The label is drawn on the painter itself, outside the shadow layer, so it casts no shadow.
    painter.setFont(font);
    painter.setPen(ostrelGrey(0.0, labelOpacity));
    painter.drawText(rect, Qt::AlignCenter, label);
}

namespace {

constexpr double disabledOpacity = 0.4;

} // namespace

void OstrelPrimaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A button that cannot be pressed shows it, as the desktop's own buttons do.
    if (!isEnabled()) {
        // The opacity covers all that follows: the shadow, the fill and the label.
        painter.setOpacity(disabledOpacity);
    }
    paint(painter, buttonRect(), text(), labelFont(*this), isDown());
}
