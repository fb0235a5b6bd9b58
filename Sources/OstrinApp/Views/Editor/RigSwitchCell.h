#pragma once

#include "Controls/OstrelInteractiveMetalSwitch.h"
// The shared module's headers hold C++20 that the meta-object compiler cannot parse, and it needs
// none of them.
#ifndef Q_MOC_RUN
#include "Preset/ZI3MIDIPreset.h"
#endif
#include "Support/OstrelAnimationClock.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>

class OstrinViewModel;
class OstrelColorPicker;
class OstrelEditLampState;
class OstrelEditSwitchName;
class OstrelLiveMetalSwitch;
class OstrelMIDIValueMenu;
class OstrelSegmentedControl;
class OstrelSwitchActionsMenu;
class QLineEdit;
class QPushButton;
class QToolButton;

// One switch of the current preset in the editor: its name (renamed in place), its colour menu, an
// on-screen switch that presses the real one on the service, the copy/paste/reset menu, the role (MIDI,
// PREV, NEXT; MIDI or RECALL on the toe switch) and, for a MIDI switch, its message settings.
//
// The cell keeps no copy of the preset: it reads the model on every change and sends every edit to the
// model's edit operations, then reads its values back at once, so a refused edit shows the old value
// again even though the model signals nothing for an unchanged preset.
class RigSwitchCell final : public QWidget {
    Q_OBJECT

public:
    // The role of the switch in the preset, tested in this order: reset, PREV, NEXT, else MIDI.
    enum class Role { midi = 0, prev = 1, next = 2, reset = 3 };

    static constexpr std::int64_t toeSwitch = 9;
    static constexpr double fontSize = 11;

    RigSwitchCell(OstrinViewModel& model, std::int64_t index, bool compact,
                  const OstrelAnimationClock& clock = OstrelAnimationClock::system(),
                  QWidget* parent = nullptr);
    ~RigSwitchCell() override;

    std::int64_t index() const noexcept { return m_index; }
    Role role() const;
    bool editingName() const noexcept { return m_editingName; }

    // Starts renaming: the field shows the switch's name and takes the focus.
    void startEditingName();
    // Stores the field's text as the name (trimmed and cut by the model) and ends renaming.
    void saveName();
    // Ends renaming without storing.
    void cancelEditingName();
    // A role segment of a footswitch: moves PREV or NEXT here, or frees the switch of both.
    void setRole(int role);

    // The pieces, for the gallery and the tests.
    OstrelEditSwitchName* nameButton() const { return m_nameButton; }
    QLineEdit* nameField() const { return m_nameField; }
    QToolButton* saveNameButton() const { return m_saveNameButton; }
    OstrelColorPicker* colorPicker() const { return m_colorPicker; }
    OstrelLiveMetalSwitch* metalSwitch() const;
    OstrelSwitchActionsMenu* actionsMenu() const { return m_actionsMenu; }
    OstrelSegmentedControl* roleControl() const { return m_roleControl; }
    QPushButton* addMIDIButton() const { return m_addMIDI; }
    QWidget* settings() const { return m_settings; }
    OstrelSegmentedControl* behaviorControl() const { return m_behavior; }
    OstrelSegmentedControl* outputControl() const { return m_output; }
    OstrelSegmentedControl* typeControl() const { return m_type; }
    OstrelMIDIValueMenu* channelMenu() const { return m_channel; }
    OstrelMIDIValueMenu* numberMenu() const { return m_number; }
    OstrelMIDIValueMenu* onMenu() const { return m_on; }
    OstrelMIDIValueMenu* offMenu() const { return m_off; }
    OstrelEditLampState& lampState() const { return *m_lampState; }

    // The colour of the switch's lamp and lit name: the resolved colour, red when it has none.
    static QColor lampColor(std::optional<ZI3SwitchColor> resolved);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<ZI3SwitchMapping> mapping() const;
    bool isNavigation() const;
    // Reads everything from the model again.
    void refresh();
    void presetChanged();
    void buildLayout();
    QWidget* buildSettings();
    OstrelInteractiveMetalSwitch::Configuration switchConfiguration() const;
    void makeMetalSwitch();
    void replaceMetalSwitch();
    void placeMetalSwitch();
    // Runs an edit, then shows what the model now holds.
    template <typename Edit>
    void edit(Edit&& change);

    OstrinViewModel& m_model;
    std::int64_t m_index;
    bool m_compact;
    const OstrelAnimationClock& m_clock;
    bool m_editingName = false;
    std::optional<ZI3UUID> m_presetID;

    // Children of this widget.
    OstrelEditLampState* m_lampState;
    QWidget* m_nameRow = nullptr;
    OstrelEditSwitchName* m_nameButton = nullptr;
    QWidget* m_nameEditor = nullptr;
    QLineEdit* m_nameField = nullptr;
    QToolButton* m_saveNameButton = nullptr;
    OstrelColorPicker* m_colorPicker = nullptr;
    QWidget* m_switchPlace = nullptr;
    QPointer<OstrelLiveMetalSwitch> m_metalSwitch;
    OstrelSwitchActionsMenu* m_actionsMenu = nullptr;
    OstrelSegmentedControl* m_roleControl = nullptr;
    QPushButton* m_addMIDI = nullptr;
    QWidget* m_settings = nullptr;
    OstrelSegmentedControl* m_behavior = nullptr;
    OstrelSegmentedControl* m_output = nullptr;
    OstrelSegmentedControl* m_type = nullptr;
    OstrelMIDIValueMenu* m_channel = nullptr;
    QWidget* m_valueRow = nullptr;
    OstrelMIDIValueMenu* m_number = nullptr;
    OstrelMIDIValueMenu* m_on = nullptr;
    OstrelMIDIValueMenu* m_off = nullptr;
};
