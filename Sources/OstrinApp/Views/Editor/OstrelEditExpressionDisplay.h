#pragma once

#include <QHash>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class OstrelLiveState;
class OstrelTreadle;

// The pedal in the editor: "EXPRESSION" and the pedal's MIDI value above the drawn treadle. Dragging on
// the treadle moves the virtual pedal: the callback gets 1 at the top and 0 at the bottom, unclamped
// beyond them (the model clamps). What it shows comes back from the live state, not from the drag.
class OstrelEditExpressionDisplay final : public QWidget {
    Q_OBJECT

public:
    static constexpr int horizontalInset = 10;
    static constexpr int verticalInset = 8;
    static constexpr int spacing = 6;
    static constexpr double labelSize = 10;
    static constexpr double valueSize = 24;
    static constexpr double cornerRadius = 10;

    OstrelEditExpressionDisplay(OstrelLiveState& state, std::function<void(double)> setExpression,
                                QWidget* parent = nullptr);

    OstrelTreadle* treadle() const { return m_treadle; }
    // The text of the value: the MIDI value as a plain number.
    QString valueText() const;

    // The position a drag at height `y` of an area `height` tall asks for.
    static double positionForDrag(double y, double height);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRectF treadleArea() const;
    double headerHeight() const;
    // Where the value and its glow are drawn, whatever the value.
    QRect valueArea() const;

    // What the value's font measures, kept while the font and the widget's dots per inch stay: a moving
    // pedal shows a new value at every frame.
    struct ValueMeasures {
        QString fontKey;
        QSizeF dotsPerInch;
        double widestDigit = 0;
        double height = 0;
        QHash<QString, double> widths; // by value
    };
    ValueMeasures& valueMeasures(const QFont& font) const;
    double valueWidth(const QFont& font, const QString& value) const;

    OstrelLiveState& m_state;
    std::function<void(double)> m_setExpression;
    OstrelTreadle* m_treadle; // child of this widget
    mutable std::optional<ValueMeasures> m_valueMeasures;
};
