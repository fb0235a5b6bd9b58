#pragma once

#include <QWidget>

class OstrinViewModel;

// The controller's four-character display as the editor shows it: the model's display text ("----"
// until the controller is connected, else a pedal value shown for a moment, else the preset code) in red
// segments-like monospaced digits with a red glow, on a dark red-black plate.
class OstrelLiveDisplay final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize plate{104, 36};
    static constexpr double fontSize = 24;

    explicit OstrelLiveDisplay(OstrinViewModel& model, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }

    QSize sizeHint() const override { return plate; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    OstrinViewModel& m_model;
    QString m_text;
};
