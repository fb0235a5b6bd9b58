#pragma once

#include "Style/OstrelLampWidget.h"
#include "Support/OstrelAnimationClock.h"

#include <QColor>
#include <QFont>
#include <QString>

class QPainter;

// Text that lights up like a lamp: drawn in its idle colour, with a copy in the lamp colour screened
// over it at the lamp's intensity and a glow that widens from 3 to 8 points as it lights. The widget
// sizes itself to the text plus room for the glow.
class OstrelLampText final : public OstrelLampWidget {
    Q_OBJECT

public:
    struct Look {
        QColor lampColor;
        QColor idleColor;
    };

    OstrelLampText(const QString& text, const QFont& font, const Look& look, bool active,
                   const OstrelAnimationClock& clock = OstrelAnimationClock::system(),
                   QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);

    QSize sizeHint() const override;

    // Draws `text` in `rect` with the given alignment flags at `intensity` (0 idle ... 1 lit).
    static void paint(QPainter& painter, const QRectF& rect, int alignment, const QString& text,
                      const QFont& font, const Look& look, double intensity);

    // How far the glow reaches beyond the text at full intensity.
    static double glowReach();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    Look m_look;
};
