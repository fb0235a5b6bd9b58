#include "Live/PerformanceTreadle.h"

#include "Live/PerformanceLayout.h"
#include "Style/OstrelDrawingName.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelLayer.h"
#include "Style/OstrelShadow.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelTreadle.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/OstrelFittedText.h"
#include "Support/OstrelFrameUpdates.h"
#include "Support/OstrelPaintAreas.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>

namespace {

constexpr double readoutGlowOpacity = 0.34;
constexpr double readoutGlowRadius = 6;
constexpr double readoutMinimumScale = 0.78;

constexpr double numberOpacity = 0.94;
constexpr double numberShadowOpacity = 0.95;
constexpr double numberShadowRadius = 4;
constexpr double numberShadowOffset = 2;
constexpr double numberGlowOpacity = 0.28;
constexpr double numberGlowRadius = 5;

OstrelShadow readoutGlow() {
    return {withOpacity(OstrelVisualStyle::cyan(), readoutGlowOpacity), readoutGlowRadius, QPointF()};
}

OstrelShadow numberGlow() {
    return {withOpacity(OstrelVisualStyle::cyan(), numberGlowOpacity), numberGlowRadius, QPointF()};
}

OstrelShadow numberShadow() {
    return {ostrelGrey(0.0, numberShadowOpacity), numberShadowRadius, QPointF(0, numberShadowOffset)};
}

double usableScale(double scale) {
    return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

QString valueText(std::int64_t midiValue) {
    return QString::number(midiValue) + QStringLiteral(" of 127");
}

// The full readout is the pedal's element, the compact one a plain text.
class ReadoutAccessible final : public QAccessibleWidget {
public:
    explicit ReadoutAccessible(PerformancePedalReadout* readout)
        : QAccessibleWidget(readout, QAccessible::StaticText) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text kind) const override {
        const auto* readout = static_cast<const PerformancePedalReadout*>(widget());
        const bool full = readout->kind() == PerformanceLayoutKind::full;
        switch (kind) {
        case QAccessible::Name:
            return full ? QStringLiteral("Expression pedal") : readout->text();
        case QAccessible::Value:
            return full ? readout->accessibilityValue() : QString();
        default:
            return QAccessibleWidget::text(kind);
        }
    }
};

// The compact treadle: adjustable by one MIDI value up or down.
class TreadleAccessible final : public QAccessibleWidget {
public:
    explicit TreadleAccessible(PerformanceTreadleArea* area) : QAccessibleWidget(area, QAccessible::Slider) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name:
            return QStringLiteral("Expression pedal");
        case QAccessible::Value:
            return area()->accessibilityValue();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QStringList actionNames() const override {
        if (area()->kind() != PerformanceLayoutKind::compact) {
            return {};
        }
        return {increaseAction(), decreaseAction()};
    }
    void doAction(const QString& name) override {
        if (area()->kind() != PerformanceLayoutKind::compact) {
            return;
        }
        if (name == increaseAction()) {
            area()->step(1);
        } else if (name == decreaseAction()) {
            area()->step(-1);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    PerformanceTreadleArea* area() const { return static_cast<PerformanceTreadleArea*>(widget()); }
};

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* readout = qobject_cast<PerformancePedalReadout*>(object)) {
        return new ReadoutAccessible(readout);
    }
    if (auto* area = qobject_cast<PerformanceTreadleArea*>(object)) {
        return new TreadleAccessible(area);
    }
    return nullptr;
}

void installAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessibleFactory); });
}

// The value is worked out only when an assistive technology listens: a moving pedal changes it at
// every move.
void announceValue(QWidget* widget, const std::function<QString()>& value) {
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(widget, value());
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace

// The readout.

PerformancePedalReadout::PerformancePedalReadout(PerformanceLayoutKind kind, QWidget* parent)
    : QWidget(parent), m_kind(kind) {
    installAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    if (kind == PerformanceLayoutKind::compact) {
        m_size = compactSize;
    }
}

void PerformancePedalReadout::setMidiValue(std::int64_t midiValue) {
    if (midiValue == m_midiValue) {
        return;
    }
    // Hidden (in the edit layout), it only keeps the value: it is painted whole when shown.
    const bool shown = isVisible();
    const QRect before = shown ? paintedArea() : QRect();
    m_midiValue = midiValue;
    announceValue(this, [this] { return accessibilityValue(); });
    if (!shown) {
        return;
    }
    // A moving pedal repaints once per display frame, only where the old or the new text is drawn (the
    // whole widget, should neither draw anything).
    OstrelFrameUpdates::update(*this, before.united(paintedArea()));
}

const PerformancePedalReadout::FullText& PerformancePedalReadout::fullText(std::int64_t midiValue) {
    return m_fullTexts.get(midiValue, QSize(logicalDpiX(), logicalDpiY()), [&] {
        const QRectF frame = frameRect();
        const OstrelFittedText fitted = OstrelFittedText::fit(
            QString::number(PerformanceLayout::pedalPercentage(midiValue)) + QLatin1Char('%'),
            [this](double size) {
                return OstrelFonts::system(size, QFont::Bold, *this, OstrelFonts::Design::monospaced);
            },
            m_size, frame.width(), 1, readoutMinimumScale, *this);
        // The line as draw() places it, centred in the frame: its box, and the glyphs' bounding box,
        // which covers every pixel they cover, even where they reach beyond their advance.
        const QString line = fitted.lines.value(0);
        const QFontMetricsF metrics(fitted.font, this);
        const double advance = metrics.horizontalAdvance(line);
        const QPointF origin(frame.center().x() - advance / 2, frame.center().y() - fitted.height() / 2);
        const QRectF ink =
            QRectF(origin, QSizeF(advance, fitted.lineHeight))
                .united(metrics.boundingRect(line).translated(origin + QPointF(0, fitted.ascent)));
        return FullText{fitted, ink};
    });
}

QRect PerformancePedalReadout::paintedArea() {
    const QRectF frame = frameRect();
    // Below a pixel per point Qt paints the text on its layer unscaled, not where it is placed.
    const double pixelsPerPoint = m_scale * devicePixelRatioF();
    if (m_kind != PerformanceLayoutKind::full || !OstrelShapes::isDrawable(frame) || pixelsPerPoint < 1) {
        return rect();
    }
    // The glow spreads from the glyphs' pixels as far as its blur reaches at the widget's resolution;
    // two pixels more on each side for the layer widened to whole pixels and the glyphs' hinting.
    const double reach = OstrelShadows::pixelReach(readoutGlow(), pixelsPerPoint);
    const QRectF ink = fullText(m_midiValue).ink.adjusted(-reach, -reach, reach, reach);
    return QRectF(ink.topLeft() * m_scale, ink.size() * m_scale)
        .toAlignedRect()
        .adjusted(-2, -2, 2, 2)
        .intersected(rect());
}

void PerformancePedalReadout::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_fullTexts.clear();
}

QString PerformancePedalReadout::text() const {
    return QString::number(PerformanceLayout::pedalPercentage(m_midiValue)) + QLatin1Char('%');
}

QString PerformancePedalReadout::accessibilityValue() const {
    return valueText(m_midiValue) + QStringLiteral(", ") +
           QString::number(PerformanceLayout::pedalPercentage(m_midiValue)) + QStringLiteral(" percent");
}

void PerformancePedalReadout::setFontSize(double size) {
    m_size = size;
    m_fullTexts.clear();
    update();
}

void PerformancePedalReadout::setDrawingScale(double scale) {
    m_scale = usableScale(scale);
    m_fullTexts.clear();
    update();
}

QMarginsF PerformancePedalReadout::drawingMargins(PerformanceLayoutKind kind) {
    const double reach = kind == PerformanceLayoutKind::full ? std::ceil(readoutGlowRadius * 1.5) : 0.0;
    return {reach, reach, reach, reach};
}

QRectF PerformancePedalReadout::frameRect() const {
    return QRectF(QPointF(0, 0), QSizeF(size()) / m_scale).marginsRemoved(drawingMargins(m_kind));
}

void PerformancePedalReadout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(m_scale, m_scale);
    const QRectF frame = frameRect();
    if (!OstrelShapes::isDrawable(frame)) {
        return;
    }
    if (m_kind == PerformanceLayoutKind::compact) {
        const OstrelFittedText line = OstrelFittedText::fit(
            text(),
            [this](double size) {
                return OstrelFonts::system(size, QFont::DemiBold, *this, OstrelFonts::Design::monospaced);
            },
            m_size, frame.width(), 1, 1.0, *this);
        painter.setPen(OstrelVisualStyle::cyan());
        line.draw(painter, frame, Qt::AlignCenter);
        return;
    }
    const OstrelFittedText line = fullText(m_midiValue).line;
    const QColor& color = OstrelVisualStyle::cyan();
    const auto drawLine = [&](QPainter& layer) {
        layer.setRenderHint(QPainter::TextAntialiasing);
        layer.setPen(color);
        line.draw(layer, frame, Qt::AlignCenter);
    };
    // Drawn once for each value and kept, as the treadle's number is.
    const QString name = OstrelDrawingName::make(
        u"pedal readout", line.lines.join(u'\n'), line.font,
        {frame.x(), frame.y(), frame.width(), frame.height(), line.ascent, line.lineHeight},
        {static_cast<std::uint64_t>(color.rgba64())});
    OstrelShadows::paintWithShadow(painter, frame, readoutGlow(), [&](QPainter& layer) {
        if (!OstrelLayer::layKeptDrawing(layer, name, drawLine, OstrelLayer::Placement::first,
                                         OstrelLayer::Extent::layer)) {
            drawLine(layer);
        }
    });
}

// The treadle.

PerformanceTreadleArea::PerformanceTreadleArea(PerformanceLayoutKind kind, QWidget* parent)
    : QWidget(parent), m_kind(kind) {
    installAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::OpenHandCursor);
}

void PerformanceTreadleArea::setPedal(double position, std::int64_t midiValue) {
    if (position == m_position && midiValue == m_midiValue) {
        return;
    }
    const bool valueChanged = midiValue != m_midiValue;
    // Where the bar moved and, for a new value, where the number is drawn: apart, so that neither
    // repaints the treadle between them. Hidden (the other layout's treadle), it only keeps the state:
    // it is painted whole when shown.
    const bool shown = isVisible();
    const QRectF frame = frameRect();
    const QRectF moved =
        shown && position != m_position ? OstrelTreadle::changedArea(frame, m_position, position) : QRectF();
    const QRectF renumbered =
        shown && valueChanged && m_kind == PerformanceLayoutKind::full ? numberArea() : QRectF();
    const QRect paintedBefore = shown ? paintedArea() : QRect();
    m_position = position;
    m_midiValue = midiValue;
    if (valueChanged) {
        announceValue(this, [this] { return accessibilityValue(); });
    }
    if (!shown) {
        return;
    }
    // A moving pedal repaints once per display frame, and only what changed: within the bands, only
    // where the old or the new picture is drawn, so that the widgets beneath the margins beside the
    // treadle are not repainted with it.
    const QRect painted = paintedBefore.united(paintedArea()).intersected(rect());
    for (const QRectF& changed : {moved, renumbered}) {
        const QRect area = QRectF(changed.topLeft() * m_scale, changed.size() * m_scale)
                               .toAlignedRect()
                               .intersected(painted);
        if (!area.isEmpty()) {
            OstrelFrameUpdates::update(*this, area);
        }
    }
}

OstrelFittedText PerformanceTreadleArea::fitNumber(const QString& text) const {
    return OstrelFittedText::fit(
        text,
        [this](double size) {
            return OstrelFonts::system(size, QFont::Bold, *this, OstrelFonts::Design::monospaced);
        },
        m_numberSize, frameRect().width(), 1, 1.0, *this);
}

const OstrelFittedText& PerformanceTreadleArea::fittedNumber(std::int64_t value) {
    return m_fittedNumbers.get(value, QSize(logicalDpiX(), logicalDpiY()),
                               [&] { return fitNumber(QString::number(value)); });
}

QRectF PerformanceTreadleArea::numberRect(const OstrelFittedText& number) const {
    const QRectF frame = frameRect();
    return {frame.center().x() - number.width / 2, frame.center().y() - number.height() / 2, number.width,
            number.height()};
}

QRectF PerformanceTreadleArea::numberArea() {
    if (!m_numberArea) {
        // As tall as a number of any value, and across the whole treadle: a repaint cut short at the
        // sides would draw the bar's edge under a clip that Qt draws a little differently there.
        const QRectF frame = frameRect();
        const QRectF number = numberRect(fitNumber(QStringLiteral("888")));
        const double reach =
            std::max(numberGlowRadius * 1.5, numberShadowRadius * 1.5 + numberShadowOffset) + 1;
        m_numberArea = QRectF(frame.left() - reach, number.top() - reach, frame.width() + 2 * reach,
                              number.height() + 2 * reach);
    }
    return *m_numberArea;
}

QRectF PerformanceTreadleArea::numberPaintedArea(std::int64_t value) {
    return m_numberPaintedAreas.get(value, QSize(logicalDpiX(), logicalDpiY()), [&] {
        // The number is drawn on a layer as far around it as its glow blurs, with the glow beneath; its
        // shadow is drawn on that layer.
        const QRectF textRect = numberRect(fittedNumber(value));
        return OstrelShadows::paintedArea(textRect, numberGlow())
            .united(OstrelShadows::paintedArea(textRect, numberShadow()));
    });
}

QRect PerformanceTreadleArea::paintedArea() {
    const QRectF frame = frameRect();
    if (!OstrelShapes::isDrawable(frame)) {
        return {};
    }
    QRectF painted = OstrelTreadle::paintedArea(frame);
    if (m_kind == PerformanceLayoutKind::full) {
        painted = painted.united(numberPaintedArea(m_midiValue));
    }
    // A pixel more on each side for the layers widened to whole pixels.
    return QRectF(painted.topLeft() * m_scale, painted.size() * m_scale)
        .toAlignedRect()
        .adjusted(-1, -1, 1, 1);
}

void PerformanceTreadleArea::forgetNumberAreas() {
    m_numberArea.reset();
    m_numberPaintedAreas.clear();
    m_fittedNumbers.clear();
}

void PerformanceTreadleArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    forgetNumberAreas();
}

void PerformanceTreadleArea::step(int steps) {
    if (m_stepped) {
        m_stepped(steps);
    }
}

void PerformanceTreadleArea::setNumberSize(double size) {
    m_numberSize = size;
    forgetNumberAreas();
    update();
}

void PerformanceTreadleArea::setDrawingScale(double scale) {
    m_scale = usableScale(scale);
    forgetNumberAreas();
    update();
}

QMarginsF PerformanceTreadleArea::drawingMargins() {
    return QMarginsF(OstrelTreadle::shadowMargins());
}

QRectF PerformanceTreadleArea::frameRect() const {
    return QRectF(QPointF(0, 0), QSizeF(size()) / m_scale).marginsRemoved(drawingMargins());
}

double PerformanceTreadleArea::positionAt(double y, double height) {
    return 1.0 - y / std::max(height, 1.0);
}

QString PerformanceTreadleArea::accessibilityValue() const {
    return valueText(m_midiValue);
}

void PerformanceTreadleArea::report(const QPointF& pixel) {
    const QRectF frame = frameRect();
    const double y = pixel.y() / m_scale - frame.top();
    if (m_positionChanged) {
        m_positionChanged(positionAt(y, frame.height()));
    }
}

void PerformanceTreadleArea::mousePressEvent(QMouseEvent* event) {
    const QRectF frame = frameRect();
    const QPointF point = event->position() / m_scale;
    // The shadow's margin is not part of the treadle; a press there belongs to what lies beneath.
    if (event->button() != Qt::LeftButton || !frame.contains(point)) {
        event->ignore();
        return;
    }
    event->accept();
    m_dragging = true;
    report(event->position());
}

void PerformanceTreadleArea::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        event->ignore();
        return;
    }
    event->accept();
    report(event->position());
}

void PerformanceTreadleArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        event->accept();
        return;
    }
    event->ignore();
}

void PerformanceTreadleArea::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(m_scale, m_scale);
    // A repaint of the bands where the bar moved and the number changed draws the glows and shadows
    // over each of them only (the number is fitted once per value). The bands asked for leave
    // out the margins where nothing is drawn; they are painted across the whole width all the same, so
    // that their layers are those of whole bands (a layer cut short at the sides would draw the bar's
    // edge under a clip that Qt draws a little differently there).
    QRegion bands;
    for (const QRect& band : event->region()) {
        bands += QRect(0, band.top(), width(), band.height());
    }
    OstrelPaintAreas::paint(painter, QPaintEvent(bands), rect(),
                            [&](QPainter& part, const QRegion&) { paintArea(part); });
}

void PerformanceTreadleArea::paintArea(QPainter& painter) {
    const QRectF frame = frameRect();
    if (!OstrelShapes::isDrawable(frame)) {
        return;
    }
    OstrelTreadle::paint(painter, frame, m_position);
    if (m_kind != PerformanceLayoutKind::full) {
        return;
    }
    const OstrelFittedText& number = fittedNumber(m_midiValue);
    const OstrelShadow glow = numberGlow();
    const OstrelShadow shadow = numberShadow();
    const QRectF textRect = numberRect(number);
    const QColor color = ostrelGrey(1.0, numberOpacity);
    const auto drawNumber = [&](QPainter& outer) {
        OstrelShadows::paintWithShadow(outer, textRect, shadow, [&](QPainter& layer) {
            layer.setRenderHint(QPainter::TextAntialiasing);
            layer.setPen(color);
            number.draw(layer, textRect, Qt::AlignCenter);
        });
    };
    // The number with its shadow is the same at every paint of a value: drawn once and kept, so that a
    // pedal sweeping back and forth lays down numbers it has shown before.
    const QString name = OstrelDrawingName::make(
        u"treadle number", number.lines.join(u'\n'), number.font,
        {textRect.x(), textRect.y(), textRect.width(), textRect.height(), number.ascent, number.lineHeight},
        {static_cast<std::uint64_t>(color.rgba64()), static_cast<std::uint64_t>(shadow.color.rgba64())});
    OstrelShadows::paintWithShadow(painter, textRect, glow, [&](QPainter& outer) {
        if (!OstrelLayer::layKeptDrawing(outer, name, drawNumber, OstrelLayer::Placement::first,
                                         OstrelLayer::Extent::layer)) {
            drawNumber(outer);
        }
    });
}
