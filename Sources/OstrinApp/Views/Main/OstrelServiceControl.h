#pragma once

#include "Main/ServiceControlState.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

// The row that says what the MIDI service needs and acts on it: a spinner, a button or a label (see
// ServiceControlState), then, while the service manager holds an error text, the button that shows it.
// It only shows and reports; the main window decides what an action does.
class OstrelServiceControl final : public QWidget {
    Q_OBJECT

public:
    explicit OstrelServiceControl(QWidget* parent = nullptr);

    void setState(const ServiceControlState& state, bool hasError);
    const ServiceControlState& state() const { return m_state; }

    QProgressBar* spinner() const { return m_spinner; }
    QPushButton* button() const { return m_button; }
    QLabel* label() const { return m_label; }
    QToolButton* errorButton() const { return m_errorButton; }

signals:
    void actionTriggered(ServiceControlState::Action action);
    void errorButtonClicked();

private:
    ServiceControlState m_state;
    QProgressBar* m_spinner;    // child of this widget
    QPushButton* m_button;      // child of this widget
    QLabel* m_label;            // child of this widget
    QToolButton* m_errorButton; // child of this widget
};
