#pragma once

#include "Support/OstrelAnimationClock.h"

#include <QWidget>

class OstrelStatusLight;
class QLabel;

// The wide live toolbar's connection light: a green lamp, lit while connected, with the caption "MIDI"
// beside it. Assistive technology sees one element named "MIDI" whose value is "Connected" or
// "Disconnected", not a lamp and a caption apart.
class MIDIConnectionLight final : public QWidget {
    Q_OBJECT

public:
    explicit MIDIConnectionLight(double diameter,
                                 const OstrelAnimationClock& clock = OstrelAnimationClock::system(),
                                 QWidget* parent = nullptr);

    bool connected() const { return m_connected; }
    void setConnected(bool connected);
    double diameter() const { return m_diameter; }

    // "Connected" or "Disconnected".
    QString accessibilityValue() const;

    OstrelStatusLight* lamp() const { return m_lamp; }
    QLabel* caption() const { return m_caption; }

private:
    bool m_connected = false;
    double m_diameter;
    OstrelStatusLight* m_lamp;
    QLabel* m_caption;
};
