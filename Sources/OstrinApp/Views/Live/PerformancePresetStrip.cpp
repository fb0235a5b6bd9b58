/*
 * Draws the preset strip's widgets: the neighbour previews, the current preset block and the
 * chevron buttons. Each widget keeps its own texts, font sizes and drawing scale. Its setters call
 * update(), and the following paintEvent scales the painter so it can lay out in drawing points,
 * then fits each text with OstrelFittedText into the frame. The current preset block installs a
 * process-wide accessibility factory, so it is read as one static-text element whose name is built
 * from its code and name and is announced again whenever setPreset changes them.
 */
#include "Live/PerformancePresetStrip.h"

#include "Style/OstrelFonts.h"
#include "Style/OstrelShadow.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelSymbols.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/OstrelFittedText.h"
#include "Support/OstrelPlainToolTip.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// The arrows sit on the neighbour's side of the text; the middle dot, padded with spaces, joins a
// code to its name in the compact line.
const QString leftArrow = QStringLiteral("\u2190");
const QString rightArrow = QStringLiteral("\u2192");
const QString middleDot = QStringLiteral(" \u00B7 ");

// Full layout previews.
constexpr double previewSpacing = 2;
constexpr double previewCodeOpacity = 0.86;
constexpr double previewNameOpacity = 0.78;
// Line limit and minimum scale for the full preview's name, passed to OstrelFittedText::fit; the
// code line is fitted at scale 1.0 instead.
constexpr int previewNameLines = 2;
constexpr double previewNameMinimumScale = 0.3;
// A plain button dims while it is held down.
constexpr double pressedOpacity = 0.6;

// Compact previews.
constexpr double compactPreviewSize = 9;
// The compact preview's single line may shrink to a quarter of its 9-point size before fitting
// gives up shrinking.
constexpr double compactPreviewMinimumScale = 0.25;

// The current preset, full layout.
constexpr double oneLineSpacing = 10;
// Gap between number and name when they are stacked; 10 points separate them on one line.
constexpr double twoLineSpacing = 3;
// Stacked texts may shrink almost without limit, so one over the other is the last resort and
// always keeps to the width.
constexpr double stackedMinimumScale = 0.01;
constexpr double numberGlowOpacity = 0.34;
// The larger glow radius sets drawingMargins: ceil(max(6, 5) × 1.5) = 9 points on each side.
constexpr double numberGlowRadius = 6;
constexpr double nameGlowOpacity = 0.2;
constexpr double nameGlowRadius = 5;

// The current preset, compact layout.
constexpr int compactNameLines = 2;
constexpr double compactNameMinimumScale = 0.3;

// The chevron button.
constexpr double chevronSymbolSize = 13;
constexpr double chevronCornerRadius = 5;
// Opacities of white for the chevron's fill, its fill while held, its edge and its symbol; a
// disabled button is drawn at 0.35 overall.
constexpr double chevronFill = 0.09;
constexpr double chevronFillDown = 0.18;
constexpr double chevronEdge = 0.2;
constexpr double chevronSymbolOpacity = 0.85;
constexpr double chevronDisabledOpacity = 0.35;

// Falls back to 1.0 for zero, negative, NaN or infinite scales, so drawingRect never divides by
// zero and painter.scale never collapses the drawing.
double usableScale(double scale) {
    return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

// The widget's size in drawing points. At scale 0.5 a 100 × 40 pixel widget gives 200 × 80 points,
// which painter.scale(0.5) maps back onto its 100 × 40 pixels.
QRectF drawingRect(const QWidget& widget, double scale) {
    return QRectF(QPointF(0, 0), QSizeF(widget.size()) / scale);
}

// The block is one element; its texts are not elements of their own.
class CurrentPresetAccessible final : public QAccessibleWidget {
public:
    explicit CurrentPresetAccessible(PerformanceCurrentPreset* block)
        : QAccessibleWidget(block, QAccessible::StaticText) {}

    // Reporting no children keeps the block's texts from being read as separate elements.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    // Only the name is replaced, built by accessibilityLabel; every other text kind comes from the
    // plain widget interface.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            return static_cast<const PerformanceCurrentPreset*>(widget())->accessibilityLabel();
        }
        return QAccessibleWidget::text(kind);
    }
};

// Returns nullptr for any object that is not a current preset block, leaving it to Qt's other
// factories and default interfaces.
QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* block = qobject_cast<PerformanceCurrentPreset*>(object)) {
        return new CurrentPresetAccessible(block);
    }
    return nullptr;
}

void installAccessibility() {
    // Every block's constructor calls this; call_once adds the factory a single time however many
    // blocks are built.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessibleFactory); });
}

} // namespace

// Previews.

PerformancePresetPreview::PerformancePresetPreview(PerformanceDirection direction, PerformanceLayoutKind kind,
                                                   QWidget* parent)
    : QAbstractButton(parent), m_direction(direction), m_kind(kind) {
    // Translucent background and no focus: the panel painted behind shows through, and a click
    // does not take keyboard focus.
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    OstrelPlainToolTip::install(*this);
}

// For code "A2" and name "Lead": previous gives "← A2 · Lead", next gives "A2 · Lead →".
QString PerformancePresetPreview::compactText(PerformanceDirection direction, const QString& code,
                                              const QString& name) {
    const QString text = code + middleDot + name;
    return direction == PerformanceDirection::previous ? leftArrow + QLatin1Char(' ') + text
                                                       : text + QLatin1Char(' ') + rightArrow;
}

// For code "A2": previous gives "← A2", next gives "A2 →".
QString PerformancePresetPreview::codeLine(PerformanceDirection direction, const QString& code) {
    return direction == PerformanceDirection::previous ? leftArrow + QLatin1Char(' ') + code
                                                       : code + QLatin1Char(' ') + rightArrow;
}

void PerformancePresetPreview::setPreset(const QString& code, const QString& name) {
    // Unchanged text skips the tooltip, the accessible name and the repaint.
    if (code == m_code && name == m_name) {
        return;
    }
    m_code = code;
    m_name = name;
    setToolTip(name);
    // The compact preview is named by its text, as a plain text button is.
    setAccessibleName(m_kind == PerformanceLayoutKind::full
                          ? (m_direction == PerformanceDirection::previous ? QStringLiteral("Previous")
                                                                           : QStringLiteral("Next")) +
                                QStringLiteral(" preset: ") + name
                          : compactText(m_direction, code, name));
    update();
}

void PerformancePresetPreview::setFontSizes(double codeSize, double nameSize) {
    m_codeSize = codeSize;
    m_nameSize = nameSize;
    update();
}

void PerformancePresetPreview::setDrawingScale(double scale) {
    m_scale = usableScale(scale);
    update();
}

// Scaling first makes every later coordinate a drawing point; a held button dims the whole
// drawing, and a frame that cannot be drawn, such as an empty one, paints nothing.
void PerformancePresetPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(m_scale, m_scale);
    if (isDown()) {
        painter.setOpacity(pressedOpacity);
    }
    const QRectF frame = drawingRect(*this, m_scale);
    if (!OstrelShapes::isDrawable(frame)) {
        return;
    }
    // Text hugs the side its neighbour lies on: left for previous, right for next.
    const Qt::Alignment side = m_direction == PerformanceDirection::previous ? Qt::AlignLeft : Qt::AlignRight;

    // The compact preview is one line of code and name, fitted to the width from its 9-point size.
    if (m_kind == PerformanceLayoutKind::compact) {
        const OstrelFittedText line = OstrelFittedText::fit(
            compactText(m_direction, m_code, m_name),
            [this](double size) { return OstrelFonts::system(size, QFont::Normal, *this); },
            compactPreviewSize, frame.width(), 1, compactPreviewMinimumScale, *this);
        painter.setPen(OstrelSystemColor::secondaryLabel());
        line.draw(painter, frame, side | Qt::AlignVCenter);
        return;
    }

    // The code line keeps its full size (minimum scale 1.0), while the name may wrap to two lines
    // and shrink. The pair is centred vertically: with a 60-point frame, a 14-point code and a
    // 30-point name, height is 46 and top is 30 − 23 = 7.
    const OstrelFittedText code = OstrelFittedText::fit(
        codeLine(m_direction, m_code),
        [this](double size) {
            return OstrelFonts::system(size, QFont::Bold, *this, OstrelFonts::Design::monospaced);
        },
        m_codeSize, frame.width(), 1, 1.0, *this);
    const OstrelFittedText name = OstrelFittedText::fit(
        m_name, [this](double size) { return OstrelFonts::system(size, QFont::DemiBold, *this); }, m_nameSize,
        frame.width(), previewNameLines, previewNameMinimumScale, *this);
    const double height = code.height() + previewSpacing + name.height();
    const double top = frame.center().y() - height / 2;
    painter.setPen(withOpacity(OstrelVisualStyle::yellow(), previewCodeOpacity));
    code.draw(painter, QRectF(frame.left(), top, frame.width(), code.height()), side | Qt::AlignTop);
    painter.setPen(ostrelGrey(1.0, previewNameOpacity));
    name.draw(painter,
              QRectF(frame.left(), top + code.height() + previewSpacing, frame.width(), name.height()),
              side | Qt::AlignTop);
}

// The current preset.

PerformanceCurrentPreset::PerformanceCurrentPreset(PerformanceLayoutKind kind, QWidget* parent)
    : QWidget(parent), m_kind(kind) {
    // Installed before any accessibility query can reach this block, so it is answered by
    // CurrentPresetAccessible.
    installAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    OstrelPlainToolTip::install(*this);
}

void PerformanceCurrentPreset::setPreset(const QString& code, const QString& name) {
    if (code == m_code && name == m_name) {
        return;
    }
    m_code = code;
    m_name = name;
    setToolTip(name);
    // The name-change event goes out only while an accessibility client is active.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

void PerformanceCurrentPreset::setFontSizes(double numberSize, double nameSize) {
    m_numberSize = numberSize;
    m_nameSize = nameSize;
    update();
}

void PerformanceCurrentPreset::setDrawingScale(double scale) {
    m_scale = usableScale(scale);
    update();
}

// For code "A2" and name "Lead" this reads "Current preset: A2, Lead".
QString PerformanceCurrentPreset::accessibilityLabel() const {
    return QStringLiteral("Current preset: ") + m_code + QStringLiteral(", ") + m_name;
}

// Room for the glow so it is not clipped at the widget's edge: 9 points on every side, taken off
// the frame by frameRect in the full layout.
QMarginsF PerformanceCurrentPreset::drawingMargins() {
    const double reach = std::ceil(std::max(numberGlowRadius, nameGlowRadius) * 1.5);
    return {reach, reach, reach, reach};
}

// Only the full layout glows, so the compact layout draws in the whole widget.
QRectF PerformanceCurrentPreset::frameRect() const {
    const QRectF drawing = drawingRect(*this, m_scale);
    return m_kind == PerformanceLayoutKind::full ? drawing.marginsRemoved(drawingMargins()) : drawing;
}

// Measured at the full font sizes with no shrinking. A 60-point code, the 10-point gap and a
// 120-point name make 190, which fits a 200-point frame, so paintFull uses one line.
bool PerformanceCurrentPreset::showsOneLine() const {
    const QFont number =
        OstrelFonts::system(m_numberSize, QFont::Bold, *this, OstrelFonts::Design::monospaced);
    const QFont name = OstrelFonts::system(m_nameSize, QFont::Bold, *this);
    const double width = QFontMetricsF(number, this).horizontalAdvance(m_code) + oneLineSpacing +
                         QFontMetricsF(name, this).horizontalAdvance(m_name);
    return width <= frameRect().width();
}

// Mirrors paintCompact's stack (code line, 1-point gap, name fitted to two lines), so the owner
// can size the block for a name before painting it. Fonts are measured on the given device.
double PerformanceCurrentPreset::compactHeight(const QString& name, double width,
                                               const QPaintDevice& device) {
    const QFont code =
        OstrelFonts::system(compactCodeSize, QFont::Bold, device, OstrelFonts::Design::monospaced);
    const OstrelFittedText fitted = OstrelFittedText::fit(
        name, [&device](double size) { return OstrelFonts::system(size, QFont::DemiBold, device); },
        compactNameSize, width, compactNameLines, compactNameMinimumScale, device);
    // QFontMetricsF takes a non-const device pointer, hence the cast.
    return QFontMetricsF(code, const_cast<QPaintDevice*>(&device)).height() + compactSpacing +
           fitted.height();
}

void PerformanceCurrentPreset::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(m_scale, m_scale);
    // The check uses frameRect, so in the full layout the margins must leave room for the texts.
    if (!OstrelShapes::isDrawable(frameRect())) {
        return;
    }
    if (m_kind == PerformanceLayoutKind::full) {
        paintFull(painter);
    } else {
        paintCompact(painter);
    }
}

void PerformanceCurrentPreset::paintFull(QPainter& painter) {
    const QRectF frame = frameRect();
    const auto numberFont = [this](double size) {
        return OstrelFonts::system(size, QFont::Bold, *this, OstrelFonts::Design::monospaced);
    };
    const auto nameFont = [this](double size) { return OstrelFonts::system(size, QFont::Bold, *this); };
    const OstrelShadow numberGlow{withOpacity(OstrelVisualStyle::cyan(), numberGlowOpacity), numberGlowRadius,
                                  QPointF()};
    const OstrelShadow nameGlow{withOpacity(OstrelVisualStyle::cyan(), nameGlowOpacity), nameGlowRadius,
                                QPointF()};
    // Draws the text into a layer that paintWithShadow surrounds with the glow colour; the zero
    // offset centres the glow on the text.
    const auto drawGlowing = [&](const OstrelFittedText& text, const QRectF& rect, const OstrelShadow& glow,
                                 const QColor& color) {
        OstrelShadows::paintWithShadow(painter, rect, glow, [&](QPainter& layer) {
            layer.setRenderHint(QPainter::TextAntialiasing);
            layer.setPen(color);
            text.draw(layer, rect, Qt::AlignHCenter | Qt::AlignTop);
        });
    };

    // One line, the two texts on a common baseline, when both fit at their full sizes.
    if (showsOneLine()) {
        const OstrelFittedText number =
            OstrelFittedText::fit(m_code, numberFont, m_numberSize, frame.width(), 1, 1.0, *this);
        const OstrelFittedText name =
            OstrelFittedText::fit(m_name, nameFont, m_nameSize, frame.width(), 1, 1.0, *this);
        // Both texts share one baseline, and the line is centred as a whole. With number ascent 20
        // and descent 5 and name ascent 16 and descent 4, the totals are 20 and 5, so baseline =
        // centre − 12.5 + 20 = centre + 7.5, and each rectangle's top is the baseline minus its
        // own ascent.
        const double ascent = std::max(number.ascent, name.ascent);
        const double descent = std::max(number.lineHeight - number.ascent, name.lineHeight - name.ascent);
        const double baseline = frame.center().y() - (ascent + descent) / 2 + ascent;
        // Centres the combined width of number, gap and name horizontally.
        const double left = frame.center().x() - (number.width + oneLineSpacing + name.width) / 2;
        drawGlowing(number, QRectF(left, baseline - number.ascent, number.width, number.lineHeight),
                    numberGlow, OstrelVisualStyle::cyan());
        drawGlowing(
            name,
            QRectF(left + number.width + oneLineSpacing, baseline - name.ascent, name.width, name.lineHeight),
            nameGlow, Qt::white);
        return;
    }

    // Otherwise one over the other, each shrunk to the width.
    const OstrelFittedText number =
        OstrelFittedText::fit(m_code, numberFont, m_numberSize, frame.width(), 1, stackedMinimumScale, *this);
    const OstrelFittedText name =
        OstrelFittedText::fit(m_name, nameFont, m_nameSize, frame.width(), 1, stackedMinimumScale, *this);
    const double top = frame.center().y() - (number.height() + twoLineSpacing + name.height()) / 2;
    drawGlowing(number, QRectF(frame.left(), top, frame.width(), number.height()), numberGlow,
                OstrelVisualStyle::cyan());
    drawGlowing(name,
                QRectF(frame.left(), top + number.height() + twoLineSpacing, frame.width(), name.height()),
                nameGlow, Qt::white);
}

// The compact block draws no glow. The code stays at 13 points; the name wraps to two lines and
// may shrink to 0.3 of its 12 points.
void PerformanceCurrentPreset::paintCompact(QPainter& painter) {
    const QRectF frame = frameRect();
    const OstrelFittedText code = OstrelFittedText::fit(
        m_code,
        [this](double size) {
            return OstrelFonts::system(size, QFont::Bold, *this, OstrelFonts::Design::monospaced);
        },
        compactCodeSize, frame.width(), 1, 1.0, *this);
    const OstrelFittedText name = OstrelFittedText::fit(
        m_name, [this](double size) { return OstrelFonts::system(size, QFont::DemiBold, *this); },
        compactNameSize, frame.width(), compactNameLines, compactNameMinimumScale, *this);
    const double top = frame.center().y() - (code.height() + compactSpacing + name.height()) / 2;
    painter.setPen(OstrelVisualStyle::cyan());
    code.draw(painter, QRectF(frame.left(), top, frame.width(), code.height()),
              Qt::AlignHCenter | Qt::AlignTop);
    painter.setPen(Qt::white);
    name.draw(painter,
              QRectF(frame.left(), top + code.height() + compactSpacing, frame.width(), name.height()),
              Qt::AlignHCenter | Qt::AlignTop);
}

// The chevron button.

PerformanceChevronButton::PerformanceChevronButton(PerformanceDirection direction, QWidget* parent)
    : QAbstractButton(parent), m_direction(direction) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    const QString label = direction == PerformanceDirection::previous ? QStringLiteral("Previous preset")
                                                                      : QStringLiteral("Next preset");
    setAccessibleName(label);
}

// A fixed size in pixels; the chevron does not use a drawing scale.
QSize PerformanceChevronButton::sizeHint() const {
    return {28, 24};
}

// Drawn in the widget's own pixels, unlike the preview and the current preset.
void PerformanceChevronButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(chevronDisabledOpacity);
    }
    // The half-pixel inset keeps the 1-pixel stroke inside the widget and on whole pixels.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = OstrelShapes::roundedRectangle(frame, chevronCornerRadius);
    // The fill doubles its opacity while the button is held down.
    painter.fillPath(shape, ostrelGrey(1.0, isDown() ? chevronFillDown : chevronFill));
    painter.strokePath(shape, QPen(ostrelGrey(1.0, chevronEdge), 1));
    const OstrelSymbolStyle style{chevronSymbolSize, QFont::DemiBold, ostrelGrey(1.0, chevronSymbolOpacity)};
    if (m_direction == PerformanceDirection::previous) {
        OstrelSymbols::paintChevronLeft(painter, frame.center(), style);
    } else {
        OstrelSymbols::paintChevronRight(painter, frame.center(), style);
    }
}
