#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <optional>

class OstrinViewModel;
class OstrelPrimaryButton;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

// The three steps that teach the application the pedal's raw range: heel down, toe down, then the
// range with the inversion choice and a live bar of the pedal before saving. The steps and readings all
// live in the model; the wizard shows them and calls cancel, capture heel, capture toe and apply.
//
// No key acts on it: there is no default button (Return does nothing) and Escape does nothing; closing
// the window from the window manager is "Cancel".
class CalibrationWizardView final : public QDialog {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 480;

    explicit CalibrationWizardView(OstrinViewModel& model, QWidget* parent = nullptr);

    QPushButton* cancelButton() const { return m_cancel; }
    // The step's button at the bottom right, none for a step outside 1...3.
    OstrelPrimaryButton* footerButton() const;
    QLabel* rawReading() const;
    QLabel* rangeText() const { return m_range; }
    QCheckBox* invertToggle() const { return m_invert; }
    QProgressBar* liveBar() const { return m_liveBar; }
    // The step shown: 1, 2, 3, or 0 for none.
    int shownStep() const;

    // The range as the verification step shows it: heel then toe, as captured, 0 for a missing one.
    static QString rangeText(std::optional<std::int64_t> heel, std::optional<std::int64_t> toe);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

public slots:
    // Escape and the window manager come here: the wizard stays open unless the model ends it.
    void reject() override;

private:
    QWidget* makeCaptureStep(int symbol, const QString& title, const QString& text, QLabel** reading);
    QWidget* makeVerifyStep();
    void refresh();

    OstrinViewModel& m_model;
    QPushButton* m_cancel;
    QStackedLayout* m_steps;
    QWidget* m_emptyStep;
    QLabel* m_heelReading = nullptr;
    QLabel* m_toeReading = nullptr;
    QLabel* m_range = nullptr;
    QCheckBox* m_invert = nullptr;
    QProgressBar* m_liveBar = nullptr;
    OstrelPrimaryButton* m_captureHeel;
    OstrelPrimaryButton* m_captureToe;
    OstrelPrimaryButton* m_apply;
};

// Opens the wizard over a window while the model calibrates and closes it when the model stops.
class CalibrationWizardPresenter final : public QObject {
    Q_OBJECT

public:
    CalibrationWizardPresenter(OstrinViewModel& model, QWidget& window);
    ~CalibrationWizardPresenter() override;

    CalibrationWizardView* wizard() const { return m_wizard; }

private:
    void follow();

    OstrinViewModel& m_model;
    QWidget& m_window;
    QPointer<CalibrationWizardView> m_wizard;
};
