/*
 * Shows the model's mode, active preset, MIDI connection and any errors as wrapped plain-text
 * labels over the canvas gradient, and rewrites every label on each of the model's listed change
 * signals. The owned window configuration is fed the edit mode and always-on-top value whenever
 * either changes, with the monitor collapsed and the edit content height fixed at zero.
 */
#include "Shell/OstrelMainViewStandIn.h"

#include "Model/OstrinViewModel.h"
#include "Shell/OstrelAlwaysOnTopSetting.h"
#include "Shell/OstrelShellText.h"
#include "Shell/RigWindowConfiguration.h"
#include "Style/OstrelVisualStyle.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int margin = 24;
constexpr int spacing = 8;

QLabel* line(QWidget* parent, const QColor& color, double scale = 1.0, bool bold = false) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

OstrelMainViewStandIn::OstrelMainViewStandIn(OstrinViewModel& model, OstrelAlwaysOnTopSetting& alwaysOnTop,
                                             std::shared_ptr<TimerScheduler> timers, QWidget* parent)
    : QWidget(parent), m_model(&model), m_alwaysOnTop(alwaysOnTop),
      m_configuration(new RigWindowConfiguration(this, OstrelShellText::mainWindowTitle, std::move(timers))) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    QLabel* title = line(this, OstrelVisualStyle::cyan(), 1.6, true);
    title->setText(OstrelShellText::applicationName);
    m_mode = line(this, Qt::white, 1.2, true);
    m_preset = line(this, Qt::white);
    m_connection = line(this, OstrelSystemColor::secondaryLabel());
    m_problem = line(this, OstrelVisualStyle::yellow());
    layout->addWidget(title);
    layout->addWidget(m_mode);
    layout->addWidget(m_preset);
    layout->addWidget(m_connection);
    layout->addWidget(m_problem);
    layout->addStretch(1);

    // Each listed signal leads to the same full refresh, so a newly shown model property needs its
    // change signal added here.
    for (auto changed : {&OstrinViewModel::isEditingChanged, &OstrinViewModel::currentPresetChanged,
                         &OstrinViewModel::connectingChanged, &OstrinViewModel::connectionStateChanged,
                         &OstrinViewModel::serviceConnectedChanged, &OstrinViewModel::serviceErrorChanged,
                         &OstrinViewModel::appErrorChanged, &OstrinViewModel::storageErrorChanged,
                         &OstrinViewModel::midiOutputErrorChanged}) {
        connect(&model, changed, this, &OstrelMainViewStandIn::refresh);
    }
    // Only editing and always-on-top shape the window; other model changes leave the configuration
    // alone.
    connect(&model, &OstrinViewModel::isEditingChanged, this, &OstrelMainViewStandIn::configureWindow);
    connect(&alwaysOnTop, &OstrelAlwaysOnTopSetting::changed, this, &OstrelMainViewStandIn::configureWindow);
    // Run once now so the labels and window are right before any signal arrives.
    refresh();
    configureWindow();
}

void OstrelMainViewStandIn::configureWindow() {
    // The model is held through a QPointer; once it is destroyed, updates stop and the last
    // configuration stays.
    if (!m_model) {
        return;
    }
    m_configuration->update({.editing = m_model->isEditing(),
                             .floating = m_alwaysOnTop.value(),
                             .monitorExpanded = false,
                             .editContentHeight = 0},
                            [](double) {});
}

void OstrelMainViewStandIn::refresh() {
    if (!m_model) {
        return;
    }
    m_mode->setText(m_model->isEditing() ? QStringLiteral("Edit mode") : QStringLiteral("Live mode"));
    // With a display string of 12 and a preset named Clean, this reads Preset 12: Clean.
    m_preset->setText(QStringLiteral("Preset %1: %2")
                          .arg(QString::fromStdString(m_model->presetDisplayString()),
                               QString::fromStdString(m_model->currentPreset().name)));
    QString connection = QString::fromStdString(m_model->midiConnectionMenuTitle());
    // The note goes on its own line below the connection title, and only while the service is not
    // connected.
    if (!m_model->serviceConnected()) {
        connection +=
            QStringLiteral("\nThe MIDI service is not running or not reachable; presets can still be "
                           "edited and saved. Tambrook MIDI keeps trying to connect.");
    }
    m_connection->setText(connection);
    QStringList problems;
    // The operation error comes before the storage error, each on its own line. When neither is
    // set, the label hides and takes no room.
    for (const std::optional<std::string>& text : {m_model->operationError(), m_model->storageError()}) {
        if (text) {
            problems.append(QString::fromStdString(*text));
        }
    }
    m_problem->setText(problems.join(QLatin1Char('\n')));
    m_problem->setVisible(!problems.isEmpty());
}

void OstrelMainViewStandIn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The whole widget is filled on every paint, and the labels draw on top of the gradient.
    painter.fillRect(rect(), OstrelVisualStyle::canvasGradient());
}
