#pragma once

#include <QPushButton>

class QPainter;

// The cyan button of the calibration wizard: dark semibold label on a cyan rounded rectangle with a
// cyan shadow, both dimmed while the button is held down. The widget leaves room around the button for
// its shadow; only the button itself takes clicks.
class OstrelPrimaryButton final : public QPushButton {
    Q_OBJECT

public:
    explicit OstrelPrimaryButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The button's rounded rectangle inside the widget.
    QRectF buttonRect() const;

    // Draws a button with `label` filling `rect`.
    static void paint(QPainter& painter, const QRectF& rect, const QString& label, const QFont& font,
                      bool pressed);

    // The label font for `device`.
    static QFont labelFont(const QPaintDevice& device);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    static QMargins shadowMargins();
};
