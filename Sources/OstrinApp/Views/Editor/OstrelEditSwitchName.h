#pragma once

#include "Style/OstrelLampWidget.h"
#include "Support/OstrelAnimationClock.h"

#include <QColor>
#include <QObject>
#include <QString>

// Whether the lamp of a switch in the editor is lit, as its on-screen switch shows it; the switch's name
// lights up with it. One per switch cell.
class OstrelEditLampState final : public QObject {
    Q_OBJECT

public:
    explicit OstrelEditLampState(QObject* parent = nullptr) : QObject(parent) {}

    bool active() const noexcept { return m_active; }
    // Stores and signals only a change.
    void setActive(bool active);

signals:
    void activeChanged();

private:
    bool m_active = false;
};

// A switch's name in the editor, drawn in its idle colour and lit in the lamp colour while the lamp is
// on (fading back when it goes off). It is also the button that starts renaming: a click, or Space or
// Return with focus, reports clicked(). At most two lines, shrunk to 85 % before being cut.
class OstrelEditSwitchName final : public OstrelLampWidget {
    Q_OBJECT

public:
    struct Look {
        QString name;
        QColor color;     // the lamp colour
        QColor idleColor; // the colour while the lamp is dark
    };

    static constexpr int maximumLines = 2;
    static constexpr double minimumScale = 0.85;

    OstrelEditSwitchName(OstrelEditLampState& state, double fontSize,
                         const OstrelAnimationClock& clock = OstrelAnimationClock::system(),
                         QWidget* parent = nullptr);

    void setLook(Look look);
    const Look& look() const noexcept { return m_look; }

    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double m_fontSize;
    Look m_look;
    bool m_pressed = false;
};
