/*
 * Registers the editor's gallery pictures: a row of small controls, the channel and colour menus,
 * the whole switch surface in four setups, single switch cells in each kind of mapping, a cell
 * being renamed, the inspector and the calibration wizard at four steps. The surface and cell
 * pictures each make a new GalleryModel over editorLibrary() and select one of its presets. They
 * then run an optional Setup on it before the view is built, so the view reads the changed state
 * as it starts. The views use a manual animation clock instead of the system one, and each is
 * given the dark palette.
 */
#include "Controls/OstrelColorPicker.h"
#include "Controls/OstrelMIDIValueMenu.h"
#include "Controls/OstrelResetControl.h"
#include "Controls/OstrelSegmentedControl.h"
#include "Controls/OstrelSwitchActionsMenu.h"
#include "Editor/CalibrationWizardView.h"
#include "Editor/ExpressionInspectorView.h"
#include "Editor/RigKontrolVisualizerView.h"
#include "Editor/RigSwitchCell.h"
#include "Gallery/GalleryModel.h"
#include "Gallery/GalleryRegistry.h"
#include "Style/OstrelDarkAppearance.h"
#include "Style/OstrelPanel.h"
#include "Style/OstrelSwitchCardBackground.h"
#include "Style/OstrelVisualStyle.h"

#include <QMenu>

namespace {

using namespace GalleryRendering;

// Every mapping with that index gets the change; an index with no mapping changes nothing.
void setMapping(ZI3MIDIPreset& preset, std::int64_t index,
                const std::function<void(ZI3SwitchMapping&)>& change) {
    for (ZI3SwitchMapping& mapping : preset.switches) {
        if (mapping.index == index) {
            change(mapping);
        }
    }
}

// A preset that shows every kind of switch: named, coloured, each message type and output, one without
// a colour (8), one without a mapping (4), RECALL on the toe switch and a pedal mapping.
ZI3MIDIPreset editorPreset() {
    // Starts from the dynamic default numbered 1, then names, colours and retypes single switches.
    ZI3MIDIPreset preset = GalleryModel::dynamicPreset("Ambient Swells", 1);
    setMapping(preset, 1, [](ZI3SwitchMapping& m) {
        m.name = "Loop";
        m.color = ZI3SwitchColor::green;
    });
    setMapping(preset, 2, [](ZI3SwitchMapping& m) {
        m.name = "Delay";
        m.color = ZI3SwitchColor::cyan;
        m.behavior = ZI3SwitchBehavior::toggle;
        m.output = ZI3MIDIOutput::both;
    });
    setMapping(preset, 3, [](ZI3SwitchMapping& m) {
        m.name = "Shimmer Reverb Long Tail";
        m.color = ZI3SwitchColor::purple;
        m.type = ZI3MIDIAction::note;
        m.number = 61;
        m.onValue = 100;
    });
    setMapping(preset, 7, [](ZI3SwitchMapping& m) {
        m.name = "Scene B";
        m.color = ZI3SwitchColor::orange;
        m.type = ZI3MIDIAction::programChange;
        m.number = 12;
        m.output = ZI3MIDIOutput::din;
    });
    // Switch 8 keeps its mapping but loses its colour; the card colour then comes from
    // resolvedSwitchColor.
    setMapping(preset, 8, [](ZI3SwitchMapping& m) { m.color.reset(); });
    // Removes switch 4's mapping entirely, so its cell shows a switch with no mapping.
    std::erase_if(preset.switches, [](const ZI3SwitchMapping& m) { return m.index == 4; });
    // 9 is RigSwitchCell::toeSwitch, and the reset role is tested before all others, so the toe
    // switch shows RECALL.
    preset.resetSwitchIndex = 9;
    preset.expression = ZI3ExpressionMapping{};
    preset.expression->channel = 2;
    preset.expression->controller = 7;
    return preset;
}

// The order matters: cells and surfaces pick by position, with 0 the plain default, 1 the editor
// preset and 2 the static preset. Repeated calls give equal presets, since identifiers come from
// the fixed numbers.
std::vector<ZI3MIDIPreset> editorLibrary() {
    return {GalleryModel::dynamicPreset("Clean Intro", 2), editorPreset(),
            GalleryModel::staticPreset("Full MIDI", 3)};
}

void connectController(GalleryModel& gallery) {
    // Feeds the model a telemetry event saying the controller is connected, as the service would.
    gallery.model().handleTelemetry(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::connected(13)});
}

using Setup = std::function<void(GalleryModel&)>;

// When no height is given, the view's heightForWidth decides it. Example: width 1100 gives a view
// 1100 wide at (40, 40) and a host 1180 wide, with 40 of room on every side.
QImage surface(double width, std::optional<double> height, bool compact, const Setup& setup = {}) {
    GalleryModel gallery(editorLibrary());
    gallery.model().selectPreset(editorLibrary()[1]);
    if (setup) {
        setup(gallery);
    }
    OstrelManualAnimationClock clock;
    // On a host of the edit column's kind, with room around the surface for the shadow it casts.
    constexpr int shadowRoom = 40;
    OstrelPanelHost host;
    // The main window's dark controls.
    host.setPalette(OstrelDarkAppearance::palette(host.palette()));
    // The view is a child of the host and is freed with it.
    auto* view = new RigKontrolVisualizerView(gallery.model(), compact, height, clock, &host);
    const QSize size(static_cast<int>(width),
                     height ? static_cast<int>(*height) : view->heightForWidth(static_cast<int>(width)));
    view->setGeometry(QRect(QPoint(shadowRoom, shadowRoom), size));
    host.resize(size.grownBy(QMargins(shadowRoom, shadowRoom, shadowRoom, shadowRoom)));
    return widget(host, background(), false);
}

// One cell on its card, as the surface shows it.
QImage cell(std::int64_t index, std::size_t preset, bool compact, const Setup& setup = {}) {
    GalleryModel gallery(editorLibrary());
    gallery.model().selectPreset(editorLibrary()[preset]);
    if (setup) {
        setup(gallery);
    }
    OstrelManualAnimationClock clock;
    QWidget holder;
    holder.setAttribute(Qt::WA_TranslucentBackground);
    // The main window's dark controls.
    holder.setPalette(OstrelDarkAppearance::palette(holder.palette()));
    // The toe switch (9) gets a 200-wide card and the others 220; compact cells are 204 high, the
    // rest 236.
    const QSize size(index == 9 ? 200 : 220, compact ? 204 : 236);
    holder.resize(size);
    // The card is added before the cell, so the cell is drawn over it at the same geometry.
    auto* card = new OstrelSwitchCardBackground(
        RigKontrolVisualizerView::cardColor(gallery.model().resolvedSwitchColor(index)), &holder);
    card->setGeometry(QRect(QPoint(0, 0), size));
    auto* view = new RigSwitchCell(gallery.model(), index, compact, clock, &holder);
    view->setGeometry(QRect(QPoint(0, 0), size));
    return widget(holder, OstrelVisualStyle::canvas(), false);
}

QImage wizard(const std::function<void(OstrinViewModel&)>& setup) {
    GalleryModel gallery(editorLibrary());
    OstrinViewModel& model = gallery.model();
    // The controller is connected before the setup runs its calibration steps, and the view is
    // built only after them, so it opens at the step they reach.
    connectController(gallery);
    setup(model);
    CalibrationWizardView view(model);
    view.adjustSize();
    return widget(view, background(), false);
}

QImage controls() {
    GalleryModel gallery(editorLibrary());
    std::vector<QWidget*> widgets;
    // None of these widgets has a parent, so row() receives them as they are, and each is given
    // the dark palette in the loop below.
    widgets.push_back(new OstrelSegmentedControl({{"Live", "Edit"}, 1, "Mode", {}, {}}));
    widgets.back()->setFixedWidth(140);
    widgets.push_back(new OstrelSegmentedControl({{"MIDI", "PREV", "NEXT"}, 0, "Function", {2}, {}}));
    widgets.back()->setFixedWidth(180);
    widgets.push_back(new OstrelMIDIValueMenu({"Note", 61, 0, 127, false, true, {}}));
    widgets.push_back(new OstrelMIDIValueMenu({"CC", 7, 0, 127, true, false, {}}));
    widgets.push_back(new OstrelColorPicker({ZI3SwitchColor::cyan,
                                             ZI3SwitchColor::red,
                                             "Loop",
                                             {ZI3SwitchColor::red, ZI3SwitchColor::cyan},
                                             {}}));
    // The second colour picker has no colour, to show how that case is drawn.
    widgets.push_back(new OstrelColorPicker({std::nullopt, ZI3SwitchColor::red, "Loop", {}, {}}));
    widgets.push_back(new OstrelSwitchActionsMenu({&gallery.model(), 1, true, {}}));
    widgets.push_back(new OstrelResetControl(gallery.model()));
    // The main window's dark controls.
    for (QWidget* control : widgets) {
        control->setPalette(OstrelDarkAppearance::palette(control->palette()));
    }
    return row(widgets, background());
}

// Takes the menu by value, so it is destroyed once its picture is taken.
QImage menuPicture(std::unique_ptr<QMenu> menu) {
    menu->adjustSize();
    return widget(*menu, background(), false);
}

} // namespace

void registerEditorGalleryEntries(GalleryRegistry& registry) {
    registry.add("editor-controls", "row", [] { return controls(); });
    registry.add("editor-menu", "channels", [] {
        return menuPicture(OstrelMIDIValueMenu::makeMenu({"Ch", 10, 1, 16, false, false, {}}));
    });
    registry.add("editor-menu", "colors", [] {
        return menuPicture(OstrelColorPicker::makeMenu(
            {ZI3SwitchColor::green,
             ZI3SwitchColor::red,
             "Loop",
             std::vector<ZI3SwitchColor>(zi3::allSwitchColors.begin(), zi3::allSwitchColors.end()),
             {}}));
    });
    registry.add("editor-surface", "regular-connected",
                 [] { return surface(1100, std::nullopt, false, connectController); });
    registry.add("editor-surface", "regular-disconnected", [] { return surface(1100, std::nullopt, false); });
    registry.add("editor-surface", "compact-560", [] {
        // A compact surface at a fixed 560 high: switch 2 is lit but not pressed, switch 1 is
        // pressed and lit, and pedal value 90 becomes position 90/127 ≈ 0.71.
        return surface(1120, 560, true, [](GalleryModel& gallery) {
            connectController(gallery);
            gallery.setSwitch(2, false, true);
            gallery.setSwitch(1, true, true);
            gallery.setPedal(90);
        });
    });
    registry.add("editor-surface", "static-preset", [] {
        return surface(1100, std::nullopt, false, [](GalleryModel& gallery) {
            // Replaces the editor preset selected by surface() with the static one at position 2.
            gallery.model().selectPreset(editorLibrary()[2]);
            connectController(gallery);
        });
    });

    // Each row gives a state name, a switch index and a position in editorLibrary().
    const struct {
        const char* state;
        std::int64_t index;
        std::size_t preset;
    } cells[] = {
        {"cc-momentary", 1, 1}, {"cc-toggle-both", 2, 1}, {"note", 3, 1},           {"no-mapping", 4, 1},
        {"prev", 5, 1},         {"next", 6, 1},           {"program-change", 7, 1}, {"no-colour", 8, 1},
        {"toe-recall", 9, 1},   {"toe-midi", 9, 0},       {"static-preset", 1, 2},
    };
    // The index and preset are copied into locals that are captured by value, so each lambda keeps
    // its own pair after the loop and the array have gone.
    for (const auto& entry : cells) {
        const std::int64_t index = entry.index;
        const std::size_t preset = entry.preset;
        registry.add("editor-cell", entry.state, [index, preset] { return cell(index, preset, false); });
    }
    registry.add("editor-cell", "compact-lit", [] {
        // Switch 2 with its light on and not pressed, in the compact layout.
        return cell(2, 1, true, [](GalleryModel& gallery) { gallery.setSwitch(2, false, true); });
    });
    // The cell stands alone without its card, with renaming started so the name field is shown in
    // place of the name.
    registry.add("editor-cell", "renaming", [] {
        GalleryModel gallery(editorLibrary());
        gallery.model().selectPreset(editorLibrary()[1]);
        OstrelManualAnimationClock clock;
        RigSwitchCell view(gallery.model(), 1, false, clock);
        view.setPalette(OstrelDarkAppearance::palette(view.palette()));
        view.resize(220, 236);
        view.startEditingName();
        return widget(view, OstrelVisualStyle::recess(), false);
    });

    registry.add("editor-inspector", "no-pedal", [] {
        GalleryModel gallery(editorLibrary());
        ExpressionInspectorView view(gallery.model());
        view.setPalette(OstrelDarkAppearance::palette(view.palette()));
        view.resize(200, 40);
        return widget(view, OstrelVisualStyle::recess(), false);
    });

    registry.add("calibration-wizard", "step-1-heel", [] {
        return wizard([](OstrinViewModel& model) {
            model.setPedalRaw(38);
            model.startCalibration();
        });
    });
    registry.add("calibration-wizard", "step-2-toe", [] {
        return wizard([](OstrinViewModel& model) {
            // The heel is captured at raw 41, and raw 607 is then the live reading for the toe
            // step.
            model.setPedalRaw(41);
            model.startCalibration();
            model.captureHeel();
            model.setPedalRaw(607);
        });
    });
    registry.add("calibration-wizard", "step-3-reversed", [] {
        return wizard([](OstrinViewModel& model) {
            // The heel is captured at 613 and the toe at 40, so the heel reads higher than the
            // toe.
            model.setPedalRaw(613);
            model.startCalibration();
            model.captureHeel();
            model.setPedalRaw(40);
            model.captureToe();
            model.setPedalPosition(0.35);
        });
    });
    registry.add("calibration-wizard", "step-3-equal", [] {
        return wizard([](OstrinViewModel& model) {
            // Heel and toe are both captured at 300, and the wizard is then set to inverted.
            model.setPedalRaw(300);
            model.startCalibration();
            model.captureHeel();
            model.captureToe();
            model.setWizardInverted(true);
        });
    });
}
