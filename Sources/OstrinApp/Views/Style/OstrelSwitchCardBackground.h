#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

// The sunken card behind a switch: a dark rounded rectangle with matte grain, tinted and outlined in
// the switch colour. It takes no clicks and is not an accessibility element.
class OstrelSwitchCardBackground final : public QWidget {
    Q_OBJECT

public:
    explicit OstrelSwitchCardBackground(const QColor& color, QWidget* parent = nullptr);

    const QColor& color() const { return m_color; }
    void setColor(const QColor& color);

    // Draws a card filling `rect`.
    static void paint(QPainter& painter, const QRectF& rect, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};
