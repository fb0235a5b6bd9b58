/*
 * A window-modal sheet walks the user through pedal calibration by showing one page of a stacked
 * layout per model step, and a presenter creates and removes that sheet as the model starts and
 * stops calibrating. The view builds an empty page, two capture pages and a verification page, and
 * wires its buttons to model calls. It rebuilds every shown value in refresh() whenever the
 * model's step, measured range or inversion changes, or the live raw value or position moves.
 * Cancel, Escape, Reject and closing the window all call the model's cancel, so the sheet goes
 * away only when the presenter sees isCalibrating turn false.
 */
#include "Editor/CalibrationWizardView.h"

#include "Model/OstrinViewModel.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelPrimaryButton.h"
#include "Style/OstrelShadow.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelSymbols.h"
#include "Style/OstrelVisualStyle.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr int sheetSpacing = 24;
constexpr int sheetInset = 24;
constexpr int stepAreaMinimumHeight = 220;
constexpr int stepSpacing = 14;
// Point size handed to the symbol painter; GlowingSymbol adds 24 to it for its own size, so a
// 44-point symbol sits in a 68 by 68 widget.
constexpr double symbolSize = 44;
// The live bar's maximum: a position in 0...1 is scaled by it, so 0.5 shows as 500 of 1000.
constexpr int liveBarSteps = 1000;
constexpr double panelCornerRadius = 10;
constexpr double panelOutlineOpacity = 0.08;

// A symbol of the desktop's set, drawn at its size with a glow of its colour.
class GlowingSymbol final : public QWidget {
public:
    GlowingSymbol(OstrelSymbol symbol, QColor color, double glowOpacity, QWidget* parent)
        : QWidget(parent), m_symbol(symbol), m_color(color), m_glowOpacity(glowOpacity) {
        // The extra 12 points on each side of the symbol leave room for the glow painted around
        // it.
        setFixedSize(static_cast<int>(symbolSize) + 24, static_cast<int>(symbolSize) + 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The symbol is drawn in a layer callback so the shadow helper can paint a glow in the
        // symbol's own colour, at m_glowOpacity, behind it.
        OstrelShadows::paintWithShadow(painter, QRectF(rect()), {withOpacity(m_color, m_glowOpacity), 8, {}},
                                       [this](QPainter& layer) {
                                           layer.setRenderHint(QPainter::Antialiasing);
                                           // The symbol is centred in the widget, so the glow
                                           // margin is the same on all four sides.
                                           OstrelSymbols::paint(layer, m_symbol, QRectF(rect()).center(),
                                                                {symbolSize, QFont::Normal, m_color});
                                       });
    }

private:
    OstrelSymbol m_symbol;
    QColor m_color;
    double m_glowOpacity;
};

// The range box of the verification step: a rounded panel with a faint outline.
class RangePanel final : public QFrame {
public:
    explicit RangePanel(QWidget* parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half a point so the 1-point antialiased outline falls inside the widget and is
        // not clipped at its edges.
        const QPainterPath shape =
            OstrelShapes::roundedRectangle(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), panelCornerRadius);
        painter.fillPath(shape, OstrelVisualStyle::panel());
        painter.setPen(QPen(ostrelGrey(1.0, panelOutlineOpacity), 1));
        painter.drawPath(shape);
    }
};

// Colours the text through the WindowText palette role rather than a style sheet; the parent owns
// the returned label.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* result = new QLabel(text, parent);
    result->setFont(font);
    QPalette palette = result->palette();
    palette.setColor(QPalette::WindowText, color);
    result->setPalette(palette);
    return result;
}

QFont titleFont(const QWidget& widget) {
    return OstrelFonts::system(15, QFont::Bold, widget);
}

QFont subheadlineFont(const QWidget& widget) {
    return OstrelFonts::system(11, QFont::Normal, widget);
}

QColor labelColor() {
    return ostrelGrey(1.0, 0.9);
}

QColor greyText() {
    return ostrelGrey(0.6);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, ostrelGrey(1.0, 0.12));
    line->setPalette(palette);
    return line;
}

// The parent owns the returned button; refresh() decides which footer button is visible.
OstrelPrimaryButton* primaryButton(const QString& text, QWidget* parent) {
    auto* button = new OstrelPrimaryButton(text, parent);
    // No key presses a wizard button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

CalibrationWizardView::CalibrationWizardView(OstrinViewModel& model, QWidget* parent)
    : QDialog(parent), m_model(model) {
    setWindowTitle(QStringLiteral("Optical Calibration"));
    // Window-modal blocks input only to the parent window, not to the whole application.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(fixedWidth);
    QPalette sheetPalette = palette();
    sheetPalette.setColor(QPalette::WindowText, labelColor());
    setPalette(sheetPalette);

    auto* sheet = new QVBoxLayout(this);
    sheet->setSpacing(sheetSpacing);
    sheet->setContentsMargins(sheetInset, sheetInset, sheetInset, sheetInset);
    // The dialog takes exactly the size its layout asks for, so the user cannot resize it.
    sheet->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(3);
    titles->addWidget(
        label(QStringLiteral("EXPRESSION PEDAL"),
              OstrelFonts::withTracking(
                  OstrelFonts::system(10, QFont::Bold, *this, OstrelFonts::Design::monospaced), 1.4),
              OstrelVisualStyle::cyan(), this));
    titles->addWidget(label(QStringLiteral("Optical Calibration"), titleFont(*this), labelColor(), this));
    header->addLayout(titles);
    header->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setFlat(true);
    m_cancel->setAutoDefault(false);
    m_cancel->setDefault(false);
    QPalette cancelPalette = m_cancel->palette();
    cancelPalette.setColor(QPalette::ButtonText, greyText());
    m_cancel->setPalette(cancelPalette);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancelCalibration(); });
    header->addWidget(m_cancel);
    sheet->addLayout(header);
    sheet->addWidget(divider(this));

    auto* stepArea = new QWidget(this);
    stepArea->setMinimumHeight(stepAreaMinimumHeight);
    // The step area fills the sheet between its insets: 480 - 2 × 24 = 432 points.
    stepArea->setFixedWidth(fixedWidth - 2 * sheetInset);
    m_steps = new QStackedLayout(stepArea);
    // The empty page sits at index 0 so the capture and verify pages land at indices 1, 2 and 3,
    // matching the model's step numbers.
    m_emptyStep = new QWidget(stepArea);
    m_steps->addWidget(m_emptyStep);
    m_steps->addWidget(makeCaptureStep(
        static_cast<int>(OstrelSymbol::arrowDownToLineCircleFill), QStringLiteral("Step 1: Heel Down"),
        QStringLiteral("Press the pedal all the way back (heel down position), then click Capture."),
        &m_heelReading));
    m_steps->addWidget(makeCaptureStep(
        static_cast<int>(OstrelSymbol::arrowUpToLineCircleFill), QStringLiteral("Step 2: Toe Down"),
        QStringLiteral("Press the pedal all the way forward (toe down position), then click Capture."),
        &m_toeReading));
    m_steps->addWidget(makeVerifyStep());
    sheet->addWidget(stepArea);
    sheet->addWidget(divider(this));

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    m_captureHeel = primaryButton(QStringLiteral("Capture Heel Position"), this);
    m_captureToe = primaryButton(QStringLiteral("Capture Toe Position"), this);
    m_apply = primaryButton(QStringLiteral("Save & Apply Calibration"), this);
    connect(m_captureHeel, &QPushButton::clicked, this, [this] { m_model.captureHeel(); });
    connect(m_captureToe, &QPushButton::clicked, this, [this] { m_model.captureToe(); });
    connect(m_apply, &QPushButton::clicked, this, [this] { m_model.applyCalibration(); });
    footer->addWidget(m_captureHeel);
    footer->addWidget(m_captureToe);
    footer->addWidget(m_apply);
    sheet->addLayout(footer);

    // Any of these model changes can alter the page, the range, the inversion or the Apply state,
    // so each one triggers a full refresh.
    for (auto signal :
         {&OstrinViewModel::calibrationStepChanged, &OstrinViewModel::wizardMeasuredMinChanged,
          &OstrinViewModel::wizardMeasuredMaxChanged, &OstrinViewModel::wizardInvertedChanged}) {
        connect(&m_model, signal, this, &CalibrationWizardView::refresh);
    }
    // Live raw and position updates arrive continuously while the pedal moves; they refresh the
    // raw readings and the live bar.
    connect(&m_model.liveState(), &OstrelLiveState::rawChanged, this, &CalibrationWizardView::refresh);
    connect(&m_model.liveState(), &OstrelLiveState::positionChanged, this, &CalibrationWizardView::refresh);
    // Fills every label and picks the page before the dialog is first shown.
    refresh();
}

// The symbol arrives as an int and is cast back to OstrelSymbol. The reading out-parameter
// receives the monospaced label that refresh() keeps filled with the live raw value.
QWidget* CalibrationWizardView::makeCaptureStep(int symbol, const QString& title, const QString& text,
                                                QLabel** reading) {
    auto* step = new QWidget(this);
    auto* stack = new QVBoxLayout(step);
    stack->setSpacing(stepSpacing);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addStretch(1);
    stack->addWidget(
        new GlowingSymbol(static_cast<OstrelSymbol>(symbol), OstrelVisualStyle::cyan(), 0.24, step), 0,
        Qt::AlignHCenter);
    stack->addWidget(label(title, titleFont(*this), labelColor(), step), 0, Qt::AlignHCenter);
    QLabel* explanation = label(text, subheadlineFont(*this), greyText(), step);
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignHCenter);
    explanation->setContentsMargins(16, 0, 16, 0);
    stack->addWidget(explanation);
    auto* readingRow = new QHBoxLayout();
    readingRow->setContentsMargins(0, 8, 0, 0);
    readingRow->addStretch(1);
    readingRow->addWidget(
        label(QStringLiteral("Current raw sensor value:"), subheadlineFont(*this), labelColor(), step));
    *reading = label({}, OstrelFonts::system(20, QFont::Bold, *this, OstrelFonts::Design::monospaced),
                     OstrelVisualStyle::cyan(), step);
    readingRow->addWidget(*reading);
    readingRow->addStretch(1);
    stack->addLayout(readingRow);
    stack->addStretch(1);
    return step;
}

QWidget* CalibrationWizardView::makeVerifyStep() {
    auto* step = new QWidget(this);
    auto* stack = new QVBoxLayout(step);
    stack->setSpacing(stepSpacing);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addStretch(1);
    stack->addWidget(
        new GlowingSymbol(OstrelSymbol::checkmarkCircleFill, OstrelVisualStyle::green(), 0.2, step), 0,
        Qt::AlignHCenter);
    stack->addWidget(
        label(QStringLiteral("Step 3: Verification & Fine-Tuning"), titleFont(*this), labelColor(), step), 0,
        Qt::AlignHCenter);

    auto* panel = new RangePanel(step);
    auto* box = new QVBoxLayout(panel);
    box->setSpacing(6);
    box->setContentsMargins(12, 12, 12, 12);
    auto* rangeRow = new QHBoxLayout();
    rangeRow->addWidget(label(QStringLiteral("Calibrated range:"),
                              OstrelFonts::system(13, QFont::Normal, *this), labelColor(), panel));
    rangeRow->addStretch(1);
    // Created empty; refresh() writes the heel and toe range into it.
    m_range = label({}, OstrelFonts::system(14, QFont::Bold, *this, OstrelFonts::Design::monospaced),
                    labelColor(), panel);
    rangeRow->addWidget(m_range);
    box->addLayout(rangeRow);
    m_invert = new QCheckBox(QStringLiteral("Invert pedal direction"), panel);
    m_invert->setContentsMargins(0, 4, 0, 0);
    // Connected to clicked rather than toggled, so setChecked() in refresh() does not call back
    // into the model.
    connect(m_invert, &QCheckBox::clicked, this,
            [this](bool inverted) { m_model.setWizardInverted(inverted); });
    box->addWidget(m_invert);
    stack->addWidget(panel);

    auto* live = new QVBoxLayout();
    live->setSpacing(4);
    live->setContentsMargins(0, 6, 0, 0);
    live->addWidget(label(QStringLiteral("Live pedal test:"), OstrelFonts::system(10, QFont::Normal, *this),
                          greyText(), step),
                    0, Qt::AlignHCenter);
    m_liveBar = new QProgressBar(step);
    m_liveBar->setRange(0, liveBarSteps);
    m_liveBar->setTextVisible(false);
    m_liveBar->setFixedHeight(6);
    QPalette barPalette = m_liveBar->palette();
    barPalette.setColor(QPalette::Highlight, OstrelVisualStyle::cyan());
    m_liveBar->setPalette(barPalette);
    live->addWidget(m_liveBar);
    stack->addLayout(live);
    stack->addStretch(1);
    return step;
}

// A missing end shows as 0. For example, heel 120 with no toe gives "120 ... 0".
QString CalibrationWizardView::rangeText(std::optional<std::int64_t> heel, std::optional<std::int64_t> toe) {
    return QString::number(heel.value_or(0)) + QStringLiteral(" ... ") + QString::number(toe.value_or(0));
}

int CalibrationWizardView::shownStep() const {
    return m_steps->currentIndex();
}

// refresh() makes at most one footer button visible. For step 0 all three are hidden, and this
// returns null.
OstrelPrimaryButton* CalibrationWizardView::footerButton() const {
    for (OstrelPrimaryButton* button : {m_captureHeel, m_captureToe, m_apply}) {
        if (!button->isHidden()) {
            return button;
        }
    }
    return nullptr;
}

// Both reading labels always hold the same text; this picks the one on the page shown, the heel
// label for any page but step 2.
QLabel* CalibrationWizardView::rawReading() const {
    return shownStep() == 2 ? m_toeReading : m_heelReading;
}

void CalibrationWizardView::refresh() {
    const std::int64_t step = m_model.calibrationStep();
    // Any step outside 1...3, such as 0 or 4, shows the empty page, and every footer button is
    // hidden.
    const int shown = step >= 1 && step <= 3 ? static_cast<int>(step) : 0;
    m_steps->setCurrentIndex(shown);
    m_captureHeel->setVisible(shown == 1);
    m_captureToe->setVisible(shown == 2);
    m_apply->setVisible(shown == 3);
    // Apply works only once the model holds a complete wizard calibration.
    m_apply->setEnabled(m_model.wizardCalibration().has_value());
    // The same raw text goes to both capture pages, so switching pages never shows a stale value.
    const QString raw = QString::number(m_model.liveState().raw());
    m_heelReading->setText(raw);
    m_toeReading->setText(raw);
    m_range->setText(rangeText(m_model.wizardMeasuredMin(), m_model.wizardMeasuredMax()));
    m_invert->setChecked(m_model.wizardInverted());
    // std::clamp lets NaN through, so it is replaced by 0 below. A position of 0.4567 gives
    // lround(456.7) = 457.
    const double position = std::clamp(m_model.liveState().position(), 0.0, 1.0);
    m_liveBar->setValue(
        static_cast<int>(std::lround((std::isfinite(position) ? position : 0.0) * liveBarSteps)));
}

// Return, Enter and Escape are swallowed here; every other key goes to QDialog.
void CalibrationWizardView::keyPressEvent(QKeyEvent* event) {
    // QDialog would press a default button on Return and close on Escape; neither is part of the wizard.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// The close is refused so the window stays open; it disappears when the model ends calibration and
// the presenter hides it.
void CalibrationWizardView::closeEvent(QCloseEvent* event) {
    // Closing the window is "Cancel"; the model's end of calibration closes it.
    event->ignore();
    m_model.cancelCalibration();
}

// QDialog::reject() is not called, so the dialog never closes on its own.
void CalibrationWizardView::reject() {
    m_model.cancelCalibration();
}

// Paints the canvas gradient over the whole dialog, under all the child widgets.
void CalibrationWizardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), OstrelVisualStyle::canvasGradient());
}

// The window is the parent, so the presenter is destroyed with it. The first follow() opens the
// wizard at once if calibration is already under way.
CalibrationWizardPresenter::CalibrationWizardPresenter(OstrinViewModel& model, QWidget& window)
    : QObject(&window), m_model(model), m_window(window) {
    connect(&m_model, &OstrinViewModel::isCalibratingChanged, this, &CalibrationWizardPresenter::follow);
    follow();
}

// The QPointer is null if the wizard is already gone, and deleting null does nothing.
CalibrationWizardPresenter::~CalibrationWizardPresenter() {
    delete m_wizard.data();
}

// Opens at most one wizard per calibration: a repeated signal while calibrating finds m_wizard set
// and returns.
void CalibrationWizardPresenter::follow() {
    if (m_model.isCalibrating()) {
        if (m_wizard == nullptr) {
            m_wizard = new CalibrationWizardView(m_model, &m_window);
            // open() shows the dialog window-modal and returns at once, without a nested event
            // loop.
            m_wizard->open();
        }
        return;
    }
    // The pointer is cleared before hiding, so a follow() that re-enters during hide() sees no
    // wizard. deleteLater() waits for the event loop, because this can run inside the wizard's own
    // Cancel click handler through the model's signal.
    if (CalibrationWizardView* wizard = m_wizard.data()) {
        m_wizard.clear();
        wizard->hide();
        wizard->deleteLater();
    }
}
