#pragma once

#include <QWidget>

class OstrinViewModel;
class OstrelMIDIValueMenu;
class OstrelSegmentedControl;
class QCheckBox;
class QPushButton;

// The pedal's settings in the current preset: "Enable expression pedal" while it has no pedal mapping;
// then its output, controller and channel, the inversion (which belongs to the global calibration) and
// "Calibrate…", usable only while the controller is connected. Every edit goes through the model and is
// read back at once, so a refused one shows the old value again.
class ExpressionInspectorView final : public QWidget {
    Q_OBJECT

public:
    static constexpr double fontSize = 11;

    explicit ExpressionInspectorView(OstrinViewModel& model, QWidget* parent = nullptr);

    QPushButton* enableButton() const { return m_enable; }
    OstrelSegmentedControl* outputControl() const { return m_output; }
    OstrelMIDIValueMenu* controllerMenu() const { return m_controller; }
    OstrelMIDIValueMenu* channelMenu() const { return m_channel; }
    QCheckBox* invertToggle() const { return m_invert; }
    QPushButton* calibrateButton() const { return m_calibrate; }

private:
    void refresh();
    template <typename Edit>
    void edit(Edit&& change);

    OstrinViewModel& m_model;
    // Children of this widget.
    QPushButton* m_enable;
    QWidget* m_settings;
    OstrelSegmentedControl* m_output;
    OstrelMIDIValueMenu* m_controller;
    OstrelMIDIValueMenu* m_channel;
    QCheckBox* m_invert;
    QPushButton* m_calibrate;
};
