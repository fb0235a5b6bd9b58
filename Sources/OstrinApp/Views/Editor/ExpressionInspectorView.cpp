/*
 * Inspector panel for the current preset's expression pedal mapping. When the preset has no
 * mapping it shows only an enable button; otherwise it shows the MIDI output segments, CC and
 * channel menus, an invert check and a calibrate button. Each user change goes to the model's
 * updateExpression with one field set, through edit(). edit() then refreshes the panel unless the
 * panel was destroyed meanwhile. refresh() rebuilds every shown value from the model when the
 * preset, the connection or the calibration changes.
 */
#include "Editor/ExpressionInspectorView.h"

#include "Controls/OstrelMIDIValueMenu.h"
#include "Controls/OstrelSegmentedControl.h"
#include "Model/OstrinViewModel.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelVisualStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int spacing = 6;
constexpr int menuSpacing = 8;

} // namespace

ExpressionInspectorView::ExpressionInspectorView(OstrinViewModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setFont(OstrelFonts::system(fontSize, QFont::Normal, *this));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);

    m_enable = new QPushButton(QStringLiteral("Enable expression pedal"), this);
    m_enable->setAutoDefault(false);
    connect(m_enable, &QPushButton::clicked, this,
            [this] { edit([this] { m_model.updateExpression({}); }); });
    stack->addWidget(m_enable, 0, Qt::AlignLeft);

    m_settings = new QWidget(this);
    auto* settings = new QVBoxLayout(m_settings);
    settings->setContentsMargins(0, 0, 0, 0);
    settings->setSpacing(spacing);
    QStringList outputs;
    // Labels follow the order of allMIDIOutputs, so segment i stands for allMIDIOutputs[i].
    for (ZI3MIDIOutput output : zi3::allMIDIOutputs) {
        const std::string_view label = zi3::label(output);
        outputs << QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
    }
    m_output = new OstrelSegmentedControl(
        {outputs,
         0,
         QStringLiteral("Expression MIDI output"),
         {},
         [this](int segment) {
             // A segment outside the output list is ignored rather than indexing past the array.
             if (segment < 0 || segment >= static_cast<int>(zi3::allMIDIOutputs.size())) {
                 return;
             }
             const ZI3MIDIOutput output = zi3::allMIDIOutputs[static_cast<std::size_t>(segment)];
             edit([this, output] { m_model.updateExpression({.output = output}); });
         }},
        m_settings);
    settings->addWidget(m_output);

    auto* menus = new QHBoxLayout();
    menus->setSpacing(menuSpacing);
    m_controller =
        new OstrelMIDIValueMenu({QStringLiteral("CC"), 11, 0, 127, true, false,
                                 [this](std::int64_t value) {
                                     edit([this, value] { m_model.updateExpression({.controller = value}); });
                                 }},
                                m_settings);
    m_controller->setToolTip(
        QStringLiteral("Standard MIDI CC names; the receiving device may use custom assignments."));
    m_channel =
        new OstrelMIDIValueMenu({QStringLiteral("Ch"), 1, 1, 16, false, false,
                                 [this](std::int64_t value) {
                                     edit([this, value] { m_model.updateExpression({.channel = value}); });
                                 }},
                                m_settings);
    m_channel->setToolTip(QStringLiteral("MIDI channel for expression pedal"));
    menus->addWidget(m_controller);
    menus->addStretch(1);
    menus->addWidget(m_channel);
    settings->addLayout(menus);

    m_invert = new QCheckBox(QStringLiteral("Invert"), m_settings);
    // Light text on the dark inspector, as the other settings have.
    QPalette invertPalette = m_invert->palette();
    invertPalette.setColor(QPalette::WindowText, ostrelGrey(1.0, 0.85));
    invertPalette.setColor(QPalette::ButtonText, ostrelGrey(1.0, 0.85));
    m_invert->setPalette(invertPalette);
    // Only a click is an edit; the shown state is set from the model without calling back.
    connect(m_invert, &QCheckBox::clicked, this, [this](bool inverted) {
        edit([this, inverted] { m_model.updateExpression({.inverted = inverted}); });
    });
    settings->addWidget(m_invert);

    m_calibrate = new QPushButton(QStringLiteral("Calibrate…"), m_settings);
    m_calibrate->setAutoDefault(false);
    connect(m_calibrate, &QPushButton::clicked, this, [this] { m_model.startCalibration(); });
    settings->addWidget(m_calibrate, 0, Qt::AlignLeft);
    stack->addWidget(m_settings);
    stack->addStretch(1);

    connect(&m_model, &OstrinViewModel::currentPresetChanged, this, &ExpressionInspectorView::refresh);
    connect(&m_model, &OstrinViewModel::connectionStateChanged, this, &ExpressionInspectorView::refresh);
    connect(&m_model, &OstrinViewModel::calibrationChanged, this, &ExpressionInspectorView::refresh);
    refresh();
}

template <typename Edit>
void ExpressionInspectorView::edit(Edit&& change) {
    // The change can cause the model to delete this view, so refresh() runs only if the view still
    // exists. The refresh shows what the model actually stored, even when it changed nothing.
    const QPointer<ExpressionInspectorView> alive(this);
    change();
    if (alive != nullptr) {
        refresh();
    }
}

void ExpressionInspectorView::refresh() {
    const std::optional<ZI3ExpressionMapping>& mapping = m_model.currentPreset().expression;
    // Exactly one of the enable button and the settings is visible at a time.
    m_enable->setVisible(!mapping.has_value());
    m_settings->setVisible(mapping.has_value());
    // Calibration needs a connected device; the button is disabled otherwise.
    m_calibrate->setEnabled(m_model.connectionState().isConnected());
    if (!mapping) {
        return;
    }
    // A mapping without an output counts as mac, and an output not in the list selects segment 0.
    const auto found = std::find(zi3::allMIDIOutputs.begin(), zi3::allMIDIOutputs.end(),
                                 mapping->output.value_or(ZI3MIDIOutput::mac));
    // The whole description is rebuilt, labels and select callback included, because
    // setDescription() replaces it entirely.
    OstrelSegmentedControl::Description output{
        {},
        found == zi3::allMIDIOutputs.end() ? 0 : static_cast<int>(found - zi3::allMIDIOutputs.begin()),
        QStringLiteral("Expression MIDI output"),
        {},
        {}};
    for (ZI3MIDIOutput each : zi3::allMIDIOutputs) {
        const std::string_view label = zi3::label(each);
        output.labels << QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
    }
    output.select = [this](int segment) {
        if (segment < 0 || segment >= static_cast<int>(zi3::allMIDIOutputs.size())) {
            return;
        }
        const ZI3MIDIOutput chosen = zi3::allMIDIOutputs[static_cast<std::size_t>(segment)];
        edit([this, chosen] { m_model.updateExpression({.output = chosen}); });
    };
    m_output->setDescription(std::move(output));
    // Copies the menu's current description so only the value changes; the range and callback stay
    // as built.
    OstrelMIDIValueMenu::Description controller = m_controller->description();
    controller.value = mapping->controller;
    m_controller->setDescription(std::move(controller));
    OstrelMIDIValueMenu::Description channel = m_channel->description();
    channel.value = mapping->channel;
    m_channel->setDescription(std::move(channel));
    m_invert->setChecked(mapping->inverted);
}
