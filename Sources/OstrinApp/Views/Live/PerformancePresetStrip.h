#pragma once

#include <QAbstractButton>
#include <QMarginsF>
#include <QString>
#include <QWidget>

// The parts of the live view that show the current preset and move to its neighbours. Each draws at a
// scale (points of the drawing per pixel), so the full panel can be shown reduced; the owner sets their
// texts from the central model and acts on their clicks.

enum class PerformanceDirection { previous, next };
enum class PerformanceLayoutKind { full, compact };

// A neighbouring preset: its code with an arrow and its name (full layout), or one line of both
// (compact). Clicking it goes to the neighbour; the owner asks the model for it at that moment.
class PerformancePresetPreview final : public QAbstractButton {
    Q_OBJECT

public:
    PerformancePresetPreview(PerformanceDirection direction, PerformanceLayoutKind kind,
                             QWidget* parent = nullptr);

    PerformanceDirection direction() const noexcept { return m_direction; }
    // The neighbour's code and name; also the help tag and the accessibility name.
    void setPreset(const QString& code, const QString& name);
    const QString& code() const noexcept { return m_code; }
    const QString& name() const noexcept { return m_name; }
    // The full layout's font sizes.
    void setFontSizes(double codeSize, double nameSize);
    void setDrawingScale(double scale);

    // The one line of the compact layout: the code and the name joined by a middle dot, with the
    // arrow on the side of the neighbour.
    static QString compactText(PerformanceDirection direction, const QString& code, const QString& name);
    // The full layout's code line.
    static QString codeLine(PerformanceDirection direction, const QString& code);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PerformanceDirection m_direction;
    PerformanceLayoutKind m_kind;
    QString m_code;
    QString m_name;
    double m_codeSize = 12;
    double m_nameSize = 14;
    double m_scale = 1.0;
};

// The current preset's code and name. The full layout draws them large and glowing on one line, or one
// over the other when one line does not fit, and is one accessibility element ("Current preset: <code>,
// <name>"); the compact layout draws the code over the wrapped name.
class PerformanceCurrentPreset final : public QWidget {
    Q_OBJECT

public:
    explicit PerformanceCurrentPreset(PerformanceLayoutKind kind, QWidget* parent = nullptr);

    void setPreset(const QString& code, const QString& name);
    const QString& code() const noexcept { return m_code; }
    const QString& name() const noexcept { return m_name; }
    void setFontSizes(double numberSize, double nameSize);
    void setDrawingScale(double scale);

    QString accessibilityLabel() const;
    // Whether the full layout shows code and name on one line at the current size.
    bool showsOneLine() const;

    // Room around the block for the glow of its texts, points.
    static QMarginsF drawingMargins();
    QRectF frameRect() const;

    // The compact layout's sizes.
    static constexpr double compactCodeSize = 13;
    static constexpr double compactNameSize = 12;
    static constexpr double compactSpacing = 1;
    // The compact block's height for a name wrapped in `width` points, measured on `device`.
    static double compactHeight(const QString& name, double width, const QPaintDevice& device);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintFull(QPainter& painter);
    void paintCompact(QPainter& painter);

    PerformanceLayoutKind m_kind;
    QString m_code;
    QString m_name;
    double m_numberSize = 23;
    double m_nameSize = 19;
    double m_scale = 1.0;
};

// The compact layout's step to the previous or next preset: a small bordered button with a chevron,
// disabled when there is no neighbour.
class PerformanceChevronButton final : public QAbstractButton {
    Q_OBJECT

public:
    PerformanceChevronButton(PerformanceDirection direction, QWidget* parent = nullptr);

    PerformanceDirection direction() const noexcept { return m_direction; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PerformanceDirection m_direction;
};
