#pragma once

#include "Live/PerformancePresetStrip.h"
#include "Live/PerformanceValueMemo.h"
#include "Support/OstrelFittedText.h"

#include <QMarginsF>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

// The pedal's parts of the live view: the percentage readout and the treadle that the mouse drags.
// Both draw at a scale (points of the drawing per pixel) and show what the owner sets from the central
// model's live state.

// The pedal's MIDI value as a percentage. In the full layout it is large, glowing, and the pedal's
// accessibility element ("Expression pedal", valued "<value> of 127, <percentage> percent"); in the
// compact layout a small line of text.
class PerformancePedalReadout final : public QWidget {
    Q_OBJECT

public:
    explicit PerformancePedalReadout(PerformanceLayoutKind kind, QWidget* parent = nullptr);

    void setMidiValue(std::int64_t midiValue);
    std::int64_t midiValue() const noexcept { return m_midiValue; }
    // "<percentage>%"
    QString text() const;
    QString accessibilityValue() const;
    PerformanceLayoutKind kind() const noexcept { return m_kind; }

    void setFontSize(double size);
    void setDrawingScale(double scale);
    static QMarginsF drawingMargins(PerformanceLayoutKind kind);
    QRectF frameRect() const;
    // Where the value shown now can change pixels, in pixels of the widget: in the full layout its
    // text with the glow around it; a new value repaints only there, for the old and the new text.
    QRect paintedArea();

    static constexpr double compactSize = 12;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The full layout's text of a value, fitted, and where its glyphs can lie in points of the drawing.
    struct FullText {
        OstrelFittedText line;
        QRectF ink;
    };
    const FullText& fullText(std::int64_t midiValue);

    PerformanceLayoutKind m_kind;
    std::int64_t m_midiValue = 0;
    double m_size = 27;
    double m_scale = 1.0;
    // The full layout's texts by value, fitted once for the size, scale and resolution of fonts.
    PerformanceValueMemo<FullText> m_fullTexts;
};

// The treadle, at the pedal's position, with the MIDI value over it in the full layout. Pressing
// anywhere on it sets the pedal to that height at once, and dragging follows the pointer, also beyond
// the treadle's edges (the model limits the value). In the compact layout it is the pedal's adjustable
// accessibility element, stepped by one MIDI value.
class PerformanceTreadleArea final : public QWidget {
    Q_OBJECT

public:
    // Called with each position the pointer gives: 1 - y / max(h, 1), y from the treadle's top edge.
    using PositionChanged = std::function<void(double position)>;
    // Called by the accessibility actions with +1 or -1 MIDI step.
    using Stepped = std::function<void(int steps)>;

    explicit PerformanceTreadleArea(PerformanceLayoutKind kind, QWidget* parent = nullptr);

    PerformanceLayoutKind kind() const noexcept { return m_kind; }
    void setPedal(double position, std::int64_t midiValue);
    double position() const noexcept { return m_position; }
    std::int64_t midiValue() const noexcept { return m_midiValue; }
    void setPositionChanged(PositionChanged changed) { m_positionChanged = std::move(changed); }
    void setStepped(Stepped stepped) { m_stepped = std::move(stepped); }
    void step(int steps);

    void setNumberSize(double size);
    void setDrawingScale(double scale);
    // Room for the treadle's shadow around the area.
    static QMarginsF drawingMargins();
    // The treadle itself inside the widget, in points of the drawing.
    QRectF frameRect() const;
    // The position for a point `y` points below the treadle's top edge.
    static double positionAt(double y, double height);
    // Where the treadle, with its bar at any height, and the number it shows now can change pixels, in
    // pixels of the widget. A moving pedal repaints nothing beside it.
    QRect paintedArea();

    QString accessibilityValue() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    void resizeEvent(QResizeEvent* event) override;

private:
    void report(const QPointF& pixel);
    // The treadle and, in the full layout, its number.
    void paintArea(QPainter& painter);
    OstrelFittedText fitNumber(const QString& text) const;
    // The number of a value fitted to the treadle, fitted once per value.
    const OstrelFittedText& fittedNumber(std::int64_t value);
    QRectF numberRect(const OstrelFittedText& number) const;
    // Where a number of any value is drawn, with its glow and shadow.
    QRectF numberArea();
    // Where the number of `value` can change pixels, in points of the drawing.
    QRectF numberPaintedArea(std::int64_t value);
    void forgetNumberAreas();

    PerformanceLayoutKind m_kind;
    double m_position = 0;
    std::int64_t m_midiValue = 0;
    double m_numberSize = 30;
    double m_scale = 1.0;
    std::optional<QRectF> m_numberArea; // measured again once reset
    PerformanceValueMemo<QRectF> m_numberPaintedAreas;
    PerformanceValueMemo<OstrelFittedText> m_fittedNumbers;
    bool m_dragging = false;
    PositionChanged m_positionChanged;
    Stepped m_stepped;
};
