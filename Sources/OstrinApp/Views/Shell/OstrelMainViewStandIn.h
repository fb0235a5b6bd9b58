#pragma once

#include "Model/ModelTimers.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class OstrinViewModel;
class OstrelAlwaysOnTopSetting;
class QLabel;
class RigWindowConfiguration;

// The main window's content until the real main view exists: the mode, the active preset and the link
// to the MIDI service in plain words, read from the central model on its change signals. Like the main
// view, it places the window configuration behind itself and feeds it the mode and the always-on-top
// setting; its edit content is never measured and it has no MIDI monitor.
class OstrelMainViewStandIn final : public QWidget {
    Q_OBJECT

public:
    OstrelMainViewStandIn(OstrinViewModel& model, OstrelAlwaysOnTopSetting& alwaysOnTop,
                          std::shared_ptr<TimerScheduler> timers, QWidget* parent = nullptr);

    RigWindowConfiguration& windowConfiguration() const { return *m_configuration; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void configureWindow();

    QPointer<OstrinViewModel> m_model;
    OstrelAlwaysOnTopSetting& m_alwaysOnTop;
    RigWindowConfiguration* m_configuration;
    QLabel* m_mode;
    QLabel* m_preset;
    QLabel* m_connection;
    QLabel* m_problem;
};
