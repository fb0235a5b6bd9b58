#pragma once

#include <QWidget>

class OstrinViewModel;
class QPushButton;

// The pair of buttons of the live toolbar: "Recall Saved" puts back the current preset's saved toggle
// states, "Reset Toggles" turns its toggles off. While either runs, its title says so and both buttons
// are disabled; titles and states follow the model's two flags.
class OstrelResetControl final : public QWidget {
    Q_OBJECT

public:
    explicit OstrelResetControl(OstrinViewModel& model, QWidget* parent = nullptr);

    QPushButton* recallButton() const { return m_recall; }
    QPushButton* resetButton() const { return m_reset; }

private:
    void refresh();

    OstrinViewModel& m_model;
    QPushButton* m_recall; // child of this widget
    QPushButton* m_reset;  // child of this widget
};
