#pragma once

#include <QWidget>
#include <functional>

class OstrelUpdatesPresenter;
class QLabel;
class QPushButton;

// The strip along the main window's bottom edge: "MIDI stopped for update" with "Resume MIDI" while
// MIDI is paused for an update, else "Update available" while the last probe found one, else nothing
// (hidden, so that it takes no room).
class OstrelUpdateStrip final : public QWidget {
    Q_OBJECT

public:
    // `openUpdatesWindow` opens the Updates window; the strip starts no check itself. The parent is
    // the view whose bottom edge it lines, so that showing the strip never makes a window of its own.
    OstrelUpdateStrip(OstrelUpdatesPresenter& presenter, std::function<void()> openUpdatesWindow,
                      QWidget* parent);

    QLabel* stoppedLabel() const { return m_stopped; }
    QPushButton* resumeButton() const { return m_resume; }
    QPushButton* updateAvailableButton() const { return m_updateAvailable; }

private:
    void refresh();

    OstrelUpdatesPresenter& m_presenter;
    QWidget* m_stoppedRow;
    QLabel* m_stopped;
    QPushButton* m_resume;
    QWidget* m_availableRow;
    QPushButton* m_updateAvailable;
};
