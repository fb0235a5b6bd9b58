#pragma once

#include <QWidget>

class OstrelUpdatesPresenter;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The content of the Updates window: the installed version, the update controller's status, the last
// successful check, the daily-check switch, and the buttons that check, install and resume MIDI. It
// keeps no state: every change of the presenter rebuilds what shows.
class OstrelUpdatesView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 500;

    explicit OstrelUpdatesView(OstrelUpdatesPresenter& presenter, QWidget* parent = nullptr);

    QLabel* installedLabel() const { return m_installed; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* lastSuccessLabel() const { return m_lastSuccess; }
    QCheckBox* automaticChecksSwitch() const { return m_automaticChecks; }
    QPushButton* checkButton() const { return m_check; }
    QPushButton* installButton() const { return m_install; }
    QPushButton* resumeButton() const { return m_resume; }
    QProgressBar* progressIndicator() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    OstrelUpdatesPresenter& m_presenter;
    QLabel* m_installed;
    QLabel* m_status;
    QLabel* m_lastSuccess;
    QCheckBox* m_automaticChecks;
    QPushButton* m_check;
    QPushButton* m_install;
    QPushButton* m_resume;
    QProgressBar* m_progress;
};
