/*
 * Shows and edits one foot switch of the current preset: a name row (the lit name, or a field to
 * rename it), a control row (colour picker, an on-screen metal switch, an actions menu), and a
 * function section (role choice, "Add MIDI" or the MIDI settings). The cell holds no switch data.
 * Each refresh reads the switch's mapping, role and colour from the model. Every change goes
 * through edit(), which calls a model method and then refreshes. The metal switch is a child of
 * the cell laid over an empty placeholder, and it is rebuilt whenever the model's switch
 * interaction revision changes. It shares an OstrelEditLampState with the name button, so the name
 * lights with the switch.
 */
#include "Editor/RigSwitchCell.h"

#include "Controls/OstrelColorPicker.h"
#include "Controls/OstrelLiveMetalSwitch.h"
#include "Controls/OstrelMIDIValueMenu.h"
#include "Controls/OstrelSegmentedControl.h"
#include "Controls/OstrelSwitchActionsMenu.h"
#include "Editor/OstrelEditSwitchName.h"
#include "Model/OstrinViewModel.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelSymbols.h"
#include "Style/OstrelVisualStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace {

using Placement = OstrelInteractiveMetalSwitch::LightPlacement;

// Fixed pixel width of the name row, the same for compact and full cells.
constexpr int nameRowWidth = 116;
constexpr int colorFrame = 28;
constexpr int actionsFrame = 32;
// Size of the placeholder the metal switch is laid over; its height matches controlRowHeight.
constexpr QSize switchFrame(52, 40);
constexpr int controlRowHeight = 40;
constexpr int controlRowSpacing = 5;
// Used both for the switch's configuration and for its geometry in placeMetalSwitch, so the drawn
// switch and its frame agree.
constexpr double switchDiameter = 29;
constexpr int horizontalInset = 7;
// Channel values handed to ostrelColor for the orange and purple lamps, which lampColor uses
// instead of displayColor.
constexpr double orangeRed = 1.0, orangeGreen = 0.48, orangeBlue = 0.12;
constexpr double purpleRed = 0.72, purpleGreen = 0.40, purpleBlue = 1.0;
// Grey level for the name label of a switch that is not PREV or NEXT.
constexpr double labelWhite = 0.9;

// The type segments are ordered CC, Note, PC, unlike the declaration of the actions.
constexpr std::array<ZI3MIDIAction, 3> typeSegments{ZI3MIDIAction::cc, ZI3MIDIAction::note,
                                                    ZI3MIDIAction::programChange};

// The sizes that differ between compact and full cells.
struct Metrics {
    int verticalInset;
    int nameRowHeight;
    double nameFontSize;
    int sectionSpacing;
    int sectionTopInset;
};

// A compact cell gets a smaller inset, a lower name row, a 14 instead of 15 point name and a
// section top inset of 4 instead of 9.
Metrics metrics(bool compact) {
    return compact ? Metrics{4, 26, 14, 4, 4} : Metrics{5, 30, 15, 5, 9};
}

// One label per output in the order of zi3::allMIDIOutputs, so segment i stands for
// allMIDIOutputs[i]; outputSegment and the output callback rely on this order.
QStringList outputLabels() {
    QStringList labels;
    for (ZI3MIDIOutput output : zi3::allMIDIOutputs) {
        const std::string_view label = zi3::label(output);
        labels << QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
    }
    return labels;
}

// A switch with no output is shown as mac; an output missing from the list falls back to segment
// 0.
int outputSegment(std::optional<ZI3MIDIOutput> output) {
    const auto found = std::find(zi3::allMIDIOutputs.begin(), zi3::allMIDIOutputs.end(),
                                 output.value_or(ZI3MIDIOutput::mac));
    return found == zi3::allMIDIOutputs.end() ? 0 : static_cast<int>(found - zi3::allMIDIOutputs.begin());
}

// A type missing from typeSegments yields 3, the count of segments.
int typeSegment(ZI3MIDIAction type) {
    return static_cast<int>(std::find(typeSegments.begin(), typeSegments.end(), type) - typeSegments.begin());
}

} // namespace

// The lamp state is made in the initializer list because buildLayout hands it to the name button
// by reference. The layout comes before makeMetalSwitch, since the switch is placed over
// m_switchPlace. The preset id is stored so that presetChanged can tell a new preset from an edit
// of the same one.
RigSwitchCell::RigSwitchCell(OstrinViewModel& model, std::int64_t index, bool compact,
                             const OstrelAnimationClock& clock, QWidget* parent)
    : QWidget(parent), m_model(model), m_index(index), m_compact(compact), m_clock(clock),
      m_lampState(new OstrelEditLampState(this)) {
    // The cell paints no background, so what lies behind it shows through.
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(OstrelFonts::system(fontSize, QFont::Normal, *this));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    buildLayout();
    m_presetID = m_model.currentPreset().id;
    makeMetalSwitch();
    // Any change of the preset refreshes the cell; a new interaction revision rebuilds the metal
    // switch.
    connect(&m_model, &OstrinViewModel::currentPresetChanged, this, &RigSwitchCell::presetChanged);
    connect(&m_model, &OstrinViewModel::switchInteractionRevisionChanged, this,
            &RigSwitchCell::replaceMetalSwitch);
    refresh();
}

// The destructor body runs before QObject deletes the children, so the switch's interactive part
// is detached while the cell is still whole.
RigSwitchCell::~RigSwitchCell() {
    if (m_metalSwitch != nullptr) {
        m_metalSwitch->interactiveSwitch().detachOwner();
    }
}

// Null while there is no switch, for instance once the old one is gone during replacement.
OstrelLiveMetalSwitch* RigSwitchCell::metalSwitch() const {
    return m_metalSwitch.data();
}

// No resolved colour gives the style's red; orange and purple use the constants above; every other
// colour uses displayColor.
QColor RigSwitchCell::lampColor(std::optional<ZI3SwitchColor> resolved) {
    if (!resolved) {
        return OstrelVisualStyle::red();
    }
    switch (*resolved) {
    case ZI3SwitchColor::orange:
        return ostrelColor(orangeRed, orangeGreen, orangeBlue);
    case ZI3SwitchColor::purple:
        return ostrelColor(purpleRed, purpleGreen, purpleBlue);
    default:
        return displayColor(*resolved);
    }
}

// A linear search of the preset's switches by index; the first match wins, and nullopt means the
// switch has no MIDI mapping yet.
std::optional<ZI3SwitchMapping> RigSwitchCell::mapping() const {
    for (const ZI3SwitchMapping& entry : m_model.currentPreset().switches) {
        if (entry.index == m_index) {
            return entry;
        }
    }
    return std::nullopt;
}

// RECALL is tested before PREV, and PREV before NEXT, so an index named twice takes the first
// role. refresh uses the role's integer value as the segment of the MIDI/PREV/NEXT control.
RigSwitchCell::Role RigSwitchCell::role() const {
    const ZI3MIDIPreset& preset = m_model.currentPreset();
    if (preset.resetSwitchIndex == m_index) {
        return Role::reset;
    }
    if (preset.prevSwitchIndex == m_index) {
        return Role::prev;
    }
    if (preset.nextSwitchIndex == m_index) {
        return Role::next;
    }
    return Role::midi;
}

bool RigSwitchCell::isNavigation() const {
    const Role current = role();
    return current == Role::prev || current == Role::next;
}

// The change may lead to this cell being destroyed; the QPointer turns null then, and refresh is
// skipped.
template <typename Edit>
void RigSwitchCell::edit(Edit&& change) {
    const QPointer<RigSwitchCell> alive(this);
    change();
    // The model signals only a change; a refused edit is shown by reading the unchanged preset.
    if (alive != nullptr) {
        refresh();
    }
}

void RigSwitchCell::buildLayout() {
    const Metrics measures = metrics(m_compact);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(horizontalInset, measures.verticalInset, horizontalInset,
                               measures.verticalInset);

    // Name row: the lit name, or the field that renames.
    m_nameRow = new QWidget(this);
    // Fixed, so that swapping the name button for the editor never changes the row's size.
    m_nameRow->setFixedSize(nameRowWidth, measures.nameRowHeight);
    auto* nameLayout = new QHBoxLayout(m_nameRow);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(3);
    // Shares m_lampState, which the metal switch sets through visualActiveChanged, so the name
    // lights while the switch is active.
    m_nameButton = new OstrelEditSwitchName(*m_lampState, measures.nameFontSize, m_clock, m_nameRow);
    nameLayout->addWidget(m_nameButton);
    connect(m_nameButton, &OstrelEditSwitchName::clicked, this, &RigSwitchCell::startEditingName);
    m_nameEditor = new QWidget(m_nameRow);
    auto* editorLayout = new QHBoxLayout(m_nameEditor);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->setSpacing(3);
    m_nameField = new QLineEdit(m_nameEditor);
    m_nameField->setPlaceholderText(QStringLiteral("Name"));
    m_nameField->setAlignment(Qt::AlignCenter);
    // The index tells screen readers which of the cells' fields this is.
    m_nameField->setAccessibleName(QStringLiteral("Name for switch ") + QString::number(m_index));
    // The filter handles Escape and the focus leaving the field.
    m_nameField->installEventFilter(this);
    connect(m_nameField, &QLineEdit::returnPressed, this, &RigSwitchCell::saveName);
    m_saveNameButton = new QToolButton(m_nameEditor);
    m_saveNameButton->setAutoRaise(true);
    m_saveNameButton->setIcon(
        OstrelSymbols::icon(OstrelSymbol::checkmark, QColor(255, 255, 255, 220), QFont::DemiBold));
    m_saveNameButton->setToolTip(QStringLiteral("Save name"));
    m_saveNameButton->setAccessibleName(QStringLiteral("Save name"));
    // A click on the button leaves focus in the field, so the save comes from clicked and not from
    // a focus-out.
    m_saveNameButton->setFocusPolicy(Qt::NoFocus);
    connect(m_saveNameButton, &QToolButton::clicked, this, &RigSwitchCell::saveName);
    editorLayout->addWidget(m_nameField, 1);
    editorLayout->addWidget(m_saveNameButton);
    nameLayout->addWidget(m_nameEditor);
    // Hidden until startEditingName swaps it in for the name button.
    m_nameEditor->hide();
    column->addWidget(m_nameRow, 0, Qt::AlignHCenter);

    // Control row: colour, the on-screen switch, the actions.
    auto* controlRow = new QWidget(this);
    controlRow->setFixedHeight(controlRowHeight);
    auto* controls = new QHBoxLayout(controlRow);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(controlRowSpacing);
    // This stretch and the one after the actions menu centre the three controls.
    controls->addStretch(1);
    m_colorPicker = new OstrelColorPicker({}, controlRow);
    m_colorPicker->setFixedSize(colorFrame, colorFrame);
    controls->addWidget(m_colorPicker);
    // Only keeps a place in the layout; the metal switch is laid over it by placeMetalSwitch.
    m_switchPlace = new QWidget(controlRow);
    m_switchPlace->setFixedSize(switchFrame);
    m_switchPlace->installEventFilter(this);
    controls->addWidget(m_switchPlace);
    // Placeholder description; refresh replaces it with the real one.
    m_actionsMenu = new OstrelSwitchActionsMenu({&m_model, m_index, false, {}}, controlRow);
    m_actionsMenu->setFixedSize(actionsFrame, actionsFrame);
    controls->addWidget(m_actionsMenu);
    controls->addStretch(1);
    // The placeholder's own Move events come only when it moves inside the row, so the row is
    // watched too; moving the row moves the placeholder relative to the cell.
    controlRow->installEventFilter(this);
    column->addWidget(controlRow);

    // Function section: the role, then "Add MIDI" or the settings.
    auto* section = new QVBoxLayout();
    section->setSpacing(measures.sectionSpacing);
    section->setContentsMargins(0, measures.sectionTopInset, 0, 0);
    m_roleControl = new OstrelSegmentedControl({}, this);
    section->addWidget(m_roleControl);
    m_addMIDI = new QPushButton(QStringLiteral("Add MIDI"), this);
    m_addMIDI->setAutoDefault(false);
    // Calls updateSwitch with an empty change. The refresh after it shows the settings once the
    // model holds a mapping for this index.
    connect(m_addMIDI, &QPushButton::clicked, this,
            [this] { edit([this] { m_model.updateSwitch(m_index, {}); }); });
    section->addWidget(m_addMIDI, 0, Qt::AlignHCenter);
    // Built now and shown or hidden by refresh.
    m_settings = buildSettings();
    section->addWidget(m_settings);
    column->addLayout(section);
    column->addStretch(1);
}

// Creates the MIDI settings with neutral values. refresh gives each control its real value, range
// and callback.
QWidget* RigSwitchCell::buildSettings() {
    const Metrics measures = metrics(m_compact);
    auto* settings = new QWidget(this);
    auto* stack = new QVBoxLayout(settings);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(measures.sectionSpacing);
    const QString forSwitch = QStringLiteral(" for switch ") + QString::number(m_index);

    m_behavior = new OstrelSegmentedControl({}, settings);
    stack->addWidget(m_behavior);
    m_output = new OstrelSegmentedControl({}, settings);
    stack->addWidget(m_output);

    auto* typeRow = new QHBoxLayout();
    typeRow->setSpacing(4);
    m_type = new OstrelSegmentedControl({}, settings);
    typeRow->addWidget(m_type, 1);
    // Channels run from 1 to 16 and start at 1.
    m_channel = new OstrelMIDIValueMenu({QStringLiteral("Ch"), 1, 1, 16, false, false, {}}, settings);
    m_channel->setToolTip(QStringLiteral("Ch") + forSwitch);
    typeRow->addWidget(m_channel);
    stack->addLayout(typeRow);

    m_valueRow = new QWidget(settings);
    auto* values = new QHBoxLayout(m_valueRow);
    values->setContentsMargins(0, 0, 0, 0);
    m_number = new OstrelMIDIValueMenu({QStringLiteral("No"), 0, 0, 127, true, false, {}}, m_valueRow);
    // On starts at 127 and Off at 0, both within 0 to 127.
    m_on = new OstrelMIDIValueMenu({QStringLiteral("On"), 127, 0, 127, false, false, {}}, m_valueRow);
    m_on->setToolTip(QStringLiteral("On") + forSwitch);
    m_off = new OstrelMIDIValueMenu({QStringLiteral("Off"), 0, 0, 127, false, false, {}}, m_valueRow);
    m_off->setToolTip(QStringLiteral("Off") + forSwitch);
    values->addWidget(m_number);
    values->addWidget(m_on);
    values->addWidget(m_off);
    // The stretch keeps the value menus at the left.
    values->addStretch(1);
    stack->addWidget(m_valueRow);
    return settings;
}

// A change of id means a different preset; the same id means an edit of this one, which leaves a
// rename in progress alone.
void RigSwitchCell::presetChanged() {
    // Another preset ends a rename without storing it.
    if (m_presetID != m_model.currentPreset().id) {
        m_presetID = m_model.currentPreset().id;
        cancelEditingName();
    }
    refresh();
}

// Rebuilds every control's description, callbacks included, from the model. It is called after
// each edit and each preset change.
void RigSwitchCell::refresh() {
    const ZI3MIDIPreset& preset = m_model.currentPreset();
    const std::optional<ZI3SwitchMapping> current = mapping();
    const Role currentRole = role();
    const bool navigation = isNavigation();
    const std::optional<ZI3SwitchColor> resolved = m_model.resolvedSwitchColor(m_index);
    const QColor lamp = lampColor(resolved);
    const QString name = QString::fromStdString(m_model.switchName(m_index));
    const QString forSwitch = QStringLiteral(" for switch ") + QString::number(m_index);

    // PREV and NEXT switches show the name in the lamp colour, others in light grey; an unmapped
    // switch cannot be renamed.
    m_nameButton->setLook({name, lamp, navigation ? lamp : ostrelGrey(labelWhite)});
    m_nameButton->setEnabled(current.has_value());

    // While the preset has navigation, yellow is withheld from the choices.
    std::vector<ZI3SwitchColor> allowed;
    for (ZI3SwitchColor color : zi3::allSwitchColors) {
        if (!preset.hasPresetNavigation() || color != ZI3SwitchColor::yellow) {
            allowed.push_back(color);
        }
    }
    m_colorPicker->setDescription({resolved, navigation ? ZI3SwitchColor::yellow : ZI3SwitchColor::red, name,
                                   std::move(allowed), [this](std::optional<ZI3SwitchColor> color) {
                                       edit([this, color] { m_model.updateSwitchColor(m_index, color); });
                                   }});
    m_colorPicker->setEnabled(!navigation);
    // The picker's own help names its colour; a PREV or NEXT switch says why it is locked.
    if (navigation) {
        m_colorPicker->setToolTip(QStringLiteral("Yellow is reserved for PREV/NEXT"));
    }

    // May be null in the middle of replaceMetalSwitch.
    if (m_metalSwitch != nullptr) {
        m_metalSwitch->setConfiguration(switchConfiguration());
        m_metalSwitch->interactiveSwitch().setAccessibleName(name);
    }

    // The third field is true only for a mapped switch with the MIDI role. Resetting first ends
    // any rename, and it runs only for indices 1 to toeSwitch.
    m_actionsMenu->setDescription(
        {&m_model, m_index, current.has_value() && currentRole == Role::midi, [this] {
             cancelEditingName();
             if (m_index >= 1 && m_index <= toeSwitch) {
                 edit([this] { m_model.resetSwitch(m_index); });
             }
         }});

    // The toe switch chooses between MIDI and RECALL; segment 1 turns the reset on.
    if (m_index == toeSwitch) {
        m_roleControl->setDescription(
            {{QStringLiteral("MIDI"), QStringLiteral("RECALL")},
             currentRole == Role::reset ? 1 : 0,
             QStringLiteral("Toe switch function"),
             {},
             [this](int segment) { edit([this, segment] { m_model.setResetOnToeSwitch(segment == 1); }); }});
        m_roleControl->setToolTip(QStringLiteral("RECALL restores saved toggle defaults across presets."));
        m_roleControl->show();
    } else if (preset.hasPresetNavigation()) {
        m_roleControl->setDescription(
            {{QStringLiteral("MIDI"), QStringLiteral("PREV"), QStringLiteral("NEXT")},
             static_cast<int>(currentRole),
             QStringLiteral("Function for switch ") + QString::number(m_index),
             {},
             [this](int segment) { setRole(segment); }});
        m_roleControl->show();
    } else {
        m_roleControl->hide();
    }

    m_addMIDI->setVisible(!current.has_value());
    // A PREV, NEXT or RECALL switch keeps its settings' place, unseen and untouchable, so that every
    // cell of a row is as tall as the others.
    QSizePolicy policy = m_settings->sizePolicy();
    // An unmapped switch gives up the space, so "Add MIDI" takes its place.
    policy.setRetainSizeWhenHidden(current.has_value());
    m_settings->setSizePolicy(policy);
    m_settings->setVisible(current.has_value() && currentRole == Role::midi);
    // With no mapping the settings are hidden and are not updated.
    if (!current) {
        return;
    }
    const bool programChange = current->type == ZI3MIDIAction::programChange;
    const bool note = current->type == ZI3MIDIAction::note;
    m_behavior->setDescription(
        {{QStringLiteral("Momentary"), QStringLiteral("Toggle")},
         current->behavior == ZI3SwitchBehavior::toggle ? 1 : 0,
         QStringLiteral("Behavior"),
         {},
         [this](int segment) {
             const ZI3SwitchBehavior behavior =
                 segment == 1 ? ZI3SwitchBehavior::toggle : ZI3SwitchBehavior::momentary;
             edit([this, behavior] { m_model.updateSwitch(m_index, {.behavior = behavior}); });
         }});
    // Behaviour, On and Off do not apply to Program Change, so they are disabled for it.
    m_behavior->setEnabled(!programChange);
    m_output->setDescription(
        {outputLabels(),
         outputSegment(current->output),
         QStringLiteral("MIDI output") + forSwitch,
         {},
         [this](int segment) {
             // Guards the index into allMIDIOutputs.
             if (segment < 0 || segment >= static_cast<int>(zi3::allMIDIOutputs.size())) {
                 return;
             }
             const ZI3MIDIOutput output = zi3::allMIDIOutputs[static_cast<std::size_t>(segment)];
             // The output goes as a separate argument; the change itself is empty.
             edit([this, output] { m_model.updateSwitch(m_index, {}, output); });
         }});
    m_output->setAccessibleName(QStringLiteral("MIDI output for switch ") + QString::number(m_index));
    m_type->setDescription({{QStringLiteral("CC"), QStringLiteral("Note"), QStringLiteral("PC")},
                            typeSegment(current->type),
                            QStringLiteral("MIDI message type"),
                            {},
                            [this](int segment) {
                                // Guards the index into typeSegments.
                                if (segment < 0 || segment >= static_cast<int>(typeSegments.size())) {
                                    return;
                                }
                                const ZI3MIDIAction type = typeSegments[static_cast<std::size_t>(segment)];
                                edit([this, type] { m_model.updateSwitch(m_index, {.type = type}); });
                            }});
    m_channel->setDescription(
        {QStringLiteral("Ch"), current->channel, 1, 16, false, false, [this](std::int64_t value) {
             edit([this, value] { m_model.updateSwitch(m_index, {.channel = value}); });
         }});
    // For notes the label reads "Note" and the last flag is set; the fifth flag is set only for
    // CC.
    m_number->setDescription({note ? QStringLiteral("Note") : QStringLiteral("No"), current->number, 0, 127,
                              current->type == ZI3MIDIAction::cc, note, [this](std::int64_t value) {
                                  edit([this, value] { m_model.updateSwitch(m_index, {.number = value}); });
                              }});
    m_number->setToolTip(
        note ? QStringLiteral("Note name and octave for switch %1; C4 = MIDI note 60").arg(m_index)
             : QStringLiteral("MIDI number for switch %1").arg(m_index));
    // A note's On value starts at 1, so it cannot be 0; other types allow 0 to 127.
    m_on->setDescription(
        {QStringLiteral("On"), current->onValue, note ? 1 : 0, 127, false, false, [this](std::int64_t value) {
             edit([this, value] { m_model.updateSwitch(m_index, {.onValue = value}); });
         }});
    m_on->setToolTip(QStringLiteral("On") + forSwitch);
    m_on->setEnabled(!programChange);
    m_off->setDescription(
        {QStringLiteral("Off"), current->offValue, 0, 127, false, false, [this](std::int64_t value) {
             edit([this, value] { m_model.updateSwitch(m_index, {.offValue = value}); });
         }});
    m_off->setEnabled(!programChange);
    // Tighter spacing for notes, 1 pixel instead of 8.
    static_cast<QHBoxLayout*>(m_valueRow->layout())->setSpacing(note ? 1 : 8);
}

// Fills the field with the current name, swaps it in, focuses it and selects all, so typing
// replaces the old name.
void RigSwitchCell::startEditingName() {
    if (!mapping()) {
        return;
    }
    m_nameField->setText(QString::fromStdString(m_model.switchName(m_index)));
    m_editingName = true;
    m_nameButton->hide();
    m_nameEditor->show();
    m_nameField->setFocus(Qt::OtherFocusReason);
    m_nameField->selectAll();
}

void RigSwitchCell::saveName() {
    if (!m_editingName) {
        return;
    }
    // Renaming ends first, so that the focus leaving the field does not save a second time.
    m_editingName = false;
    // Read before the editor hides, which moves the focus out of the field.
    const std::string draft = m_nameField->text().toStdString();
    m_nameEditor->hide();
    m_nameButton->show();
    // edit runs the change at once, so the reference to draft is still valid.
    edit([this, &draft] { m_model.renameSwitch(m_index, draft); });
}

// Drops the typed text; the model is not touched.
void RigSwitchCell::cancelEditingName() {
    if (!m_editingName) {
        return;
    }
    m_editingName = false;
    m_nameEditor->hide();
    m_nameButton->show();
}

// Segment 0 is MIDI, 1 PREV, 2 NEXT. Taking a role clears it from this switch's other slot only.
// Example: PREV is 3 and NEXT is 4, and cell 3 picks NEXT; then newPrev is nullopt and newNext is
// 3, so switch 4 loses NEXT.
void RigSwitchCell::setRole(int segment) {
    const ZI3MIDIPreset& preset = m_model.currentPreset();
    const std::optional<std::int64_t> prev = preset.prevSwitchIndex;
    const std::optional<std::int64_t> next = preset.nextSwitchIndex;
    const std::optional<std::int64_t> newPrev =
        segment == 1 ? std::optional(m_index) : (prev == m_index ? std::nullopt : prev);
    const std::optional<std::int64_t> newNext =
        segment == 2 ? std::optional(m_index) : (next == m_index ? std::nullopt : next);
    edit([this, newPrev, newNext] { m_model.setNavigationSwitches(newPrev, newNext); });
}

// Rebuilt on each refresh, so the lamp colour, navigation look and toggle mode follow the preset.
OstrelInteractiveMetalSwitch::Configuration RigSwitchCell::switchConfiguration() const {
    const std::optional<ZI3SwitchMapping> current = mapping();
    OstrelInteractiveMetalSwitch::Configuration configuration;
    configuration.diameter = switchDiameter;
    configuration.navigation = isNavigation();
    configuration.lampColor = lampColor(m_model.resolvedSwitchColor(m_index));
    // Toggle mode only for a mapped switch with the MIDI role and toggle behaviour.
    configuration.toggleMode =
        role() == Role::midi && current.has_value() && current->behavior == ZI3SwitchBehavior::toggle;
    configuration.lightPlacement = Placement::trailing();
    // Feeds the lamp state shared with the name button.
    configuration.visualActiveChanged = [this](bool visual) { m_lampState->setActive(visual); };
    // Presses and releases are sent to the model as a virtual switch.
    configuration.action = [this](bool pressed) { m_model.setVirtualSwitch(m_index, pressed); };
    return configuration;
}

void RigSwitchCell::makeMetalSwitch() {
    m_metalSwitch =
        new OstrelLiveMetalSwitch(m_model.switchStateStore(), m_index, switchConfiguration(), m_clock, this);
    m_metalSwitch->interactiveSwitch().setAccessibleName(QString::fromStdString(m_model.switchName(m_index)));
    // Sets the lamp state from the new switch right away, so the name is lit correctly from the
    // start.
    m_lampState->setActive(m_metalSwitch->interactiveSwitch().visualActive());
    placeMetalSwitch();
    m_metalSwitch->show();
}

// Teardown may report a held press's release, which can lead to this cell or the old switch being
// destroyed; both QPointers are checked after it.
void RigSwitchCell::replaceMetalSwitch() {
    const QPointer<RigSwitchCell> alive(this);
    if (const QPointer<OstrelLiveMetalSwitch> outgoing = m_metalSwitch.data()) {
        // A held press reports its release once; then the switch goes without another word.
        outgoing->teardown();
        if (alive == nullptr) {
            return;
        }
        if (outgoing != nullptr) {
            outgoing->interactiveSwitch().detachOwner();
            outgoing->hide();
            // Hidden at once and deleted later by the event loop.
            outgoing->deleteLater();
        }
    }
    // The new switch takes the current configuration and name.
    makeMetalSwitch();
}

void RigSwitchCell::placeMetalSwitch() {
    if (m_metalSwitch == nullptr) {
        return;
    }
    // The switch's glow reaches beyond its 52 x 40 frame, so it is a child of the cell laid over the
    // frame's place rather than a child of the place, which would clip it.
    const QRect place(m_switchPlace->mapTo(this, QPoint(0, 0)), m_switchPlace->size());
    m_metalSwitch->setGeometry(
        OstrelInteractiveMetalSwitch::geometryForFrame(QRectF(place), switchDiameter, Placement::trailing()));
    // Keeps the switch above its sibling controls.
    m_metalSwitch->raise();
}

// Escape in the name field is consumed and cancels the rename. Losing focus saves, except to a
// popup. Move and Resize of the placeholder or the control row re-place the switch. Every other
// event goes on to QWidget.
bool RigSwitchCell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_nameField) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancelEditingName();
            return true;
        }
        // The field's own context menu takes the focus for a moment; that is no leaving.
        if (event->type() == QEvent::FocusOut && m_editingName &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            saveName();
        }
    } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        placeMetalSwitch();
    }
    return QWidget::eventFilter(watched, event);
}
