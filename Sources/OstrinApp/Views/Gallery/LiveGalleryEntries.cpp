/*
 * Registers pictures of the performance panel at full and compact size and of interactive switches
 * in each light placement. Each panel picture builds its own GalleryModel from a preset library,
 * may select one preset, sizes a PerformancePedalView and runs an optional setup that reports
 * switch and pedal states or presses switches before the view is rendered at the size it was
 * given. The stage library puts a preset of varied names, colours and behaviours between two plain
 * neighbours. Animation clocks here are never advanced, so no picture depends on timing.
 */
#include "Controls/OstrelInteractiveMetalSwitch.h"
#include "Gallery/GalleryModel.h"
#include "Gallery/GalleryRegistry.h"
#include "Live/PerformancePedalView.h"
#include "Style/OstrelVisualStyle.h"

#include <functional>

namespace {

using namespace GalleryRendering;

// A stage preset: named, coloured switches of both behaviours, one switch without a colour (8) and one
// without a mapping (4).
ZI3MIDIPreset stagePreset() {
    // Starts with PREV 5, NEXT 6 and switches 1 to 9, which the edits below then change.
    ZI3MIDIPreset preset = GalleryModel::dynamicPreset("Ambient Swells", 1);
    // Changes every mapping with that index; an index with no mapping leaves the preset unchanged.
    const auto set = [&preset](std::int64_t index, const char* name, std::optional<ZI3SwitchColor> color,
                               ZI3SwitchBehavior behavior) {
        for (ZI3SwitchMapping& mapping : preset.switches) {
            if (mapping.index == index) {
                mapping.name = name;
                mapping.color = color;
                mapping.behavior = behavior;
            }
        }
    };
    set(1, "Loop", ZI3SwitchColor::green, ZI3SwitchBehavior::momentary);
    set(2, "Delay", ZI3SwitchColor::cyan, ZI3SwitchBehavior::toggle);
    set(3, "Shimmer Reverb", ZI3SwitchColor::purple, ZI3SwitchBehavior::toggle);
    set(7, "Tap", ZI3SwitchColor::red, ZI3SwitchBehavior::momentary);
    set(8, "Freeze", std::nullopt, ZI3SwitchBehavior::momentary);
    set(9, "Wah", ZI3SwitchColor::orange, ZI3SwitchBehavior::toggle);
    // Removed after the edits, so switch 4 ends with no mapping at all.
    std::erase_if(preset.switches, [](const ZI3SwitchMapping& mapping) { return mapping.index == 4; });
    return preset;
}

std::vector<ZI3MIDIPreset> stageLibrary() {
    // The stage preset sits at index 1, the one `panel` selects by default, so the current preset
    // has a neighbour on each side.
    return {GalleryModel::dynamicPreset("Clean Intro", 2), stagePreset(),
            GalleryModel::dynamicPreset("Lead Solo with Octave Fuzz", 3)};
}

// A static preset alone in its group: the built-in static presets are stored as dynamic user copies.
std::vector<ZI3MIDIPreset> loneStaticLibrary() {
    std::vector<ZI3MIDIPreset> presets{GalleryModel::staticPreset("Only One", 1)};
    // Each built-in is copied, so the built-ins themselves keep their own switch indexes.
    for (ZI3MIDIPreset builtIn : {ZI3MIDIPreset::defaultStatic(), ZI3MIDIPreset::defaultStatic2()}) {
        // PREV 5 and NEXT 6, as dynamicPreset sets them, which puts these copies in the dynamic
        // group and leaves "Only One" the only static preset.
        builtIn.prevSwitchIndex = 5;
        builtIn.nextSwitchIndex = 6;
        presets.push_back(builtIn);
    }
    return presets;
}

// Lit and held switches as the service would report them, and the pedal part-way.
void playing(GalleryModel& gallery) {
    // Arguments are index, pressed and light: switches 2, 3 and 9 lit but not held, switch 1 held
    // and lit.
    gallery.setSwitch(2, false, true);
    gallery.setSwitch(3, false, true);
    gallery.setSwitch(1, true, true);
    gallery.setSwitch(9, false, true);
    // A MIDI value lies in 0 to 127, so 90 leaves the pedal between heel and toe.
    gallery.setPedal(90);
}

using Setup = std::function<void(GalleryModel&, PerformancePedalView&)>;

// With no `current`, or an index past the end, nothing is selected; a one-preset library therefore
// passes 0.
QImage panel(const std::vector<ZI3MIDIPreset>& presets, double width, double height, bool compact,
             const Setup& setup = {}, std::optional<std::size_t> current = 1) {
    GalleryModel gallery(presets);
    if (current && *current < presets.size()) {
        gallery.model().selectPreset(presets[*current]);
    }
    OstrelManualAnimationClock clock;
    PerformancePedalView view(gallery.model(), compact, clock);
    // Sizes are truncated to whole points, so the fractional part of width / aspectRatio is
    // dropped.
    view.resize(static_cast<int>(width), static_cast<int>(height));
    if (setup) {
        setup(gallery, view);
    }
    // The size set above is kept; the size hint would replace it.
    return widget(view, background(), false);
}

void pressSwitch(PerformancePedalView& view, std::int64_t index) {
    // Presses the metal switch inside control `index` directly; `index` must have a control, since
    // the result is used without a check.
    view.switchControl(index)->metalSwitch()->handlePress(true);
}

// One interactive switch in each placement, at rest and held.
QImage placements(bool held) {
    // Makes six switches: two full-size ones in each of the two placements, then two compact ones.
    OstrelManualAnimationClock clock;
    std::vector<QWidget*> switches;
    using Placement = OstrelInteractiveMetalSwitch::LightPlacement;
    for (const Placement& placement : {Placement::above(), Placement::trailing()}) {
        for (bool navigation : {false, true}) {
            // Diameter 44, yellow for navigation switches, the green switch colour otherwise.
            auto* view = new OstrelInteractiveMetalSwitch(
                {44,
                 navigation,
                 navigation ? OstrelVisualStyle::yellow() : displayColor(ZI3SwitchColor::green),
                 false,
                 placement,
                 {},
                 {}},
                false, !held, clock);
            if (held) {
                view->handlePress(true);
            }
            // Each switch takes its size hint before the row centres it.
            view->resize(view->sizeHint());
            switches.push_back(view);
        }
    }
    for (bool navigation : {false, true}) {
        auto* view = new OstrelInteractiveMetalSwitch(
            {23.4,
             navigation,
             navigation ? OstrelVisualStyle::yellow() : OstrelVisualStyle::red(),
             false,
             Placement::compact(navigation ? "PREV" : "Shimmer Reverb"),
             {},
             {}},
            false, !held, clock);
        if (held) {
            view->handlePress(true);
        }
        // A fixed size, so the row's layout can neither stretch nor shrink these.
        view->setFixedSize(96, 40);
        switches.push_back(view);
    }
    // The row's host takes and deletes every switch made here with `new`.
    return row(switches, background());
}

} // namespace

void registerLiveGalleryEntries(GalleryRegistry& registry) {
    registry.add("interactive-switch", "placements-rest", [] { return placements(false); });
    registry.add("interactive-switch", "placements-held", [] { return placements(true); });

    // Heights follow the panel's aspect ratio, so each width shows the same proportions.
    for (int width : {496, 620, 900, 1240}) {
        registry.add("performance-full", QString("width-%1").arg(width), [width] {
            return panel(stageLibrary(), width, width / PerformanceLayout::aspectRatio, false);
        });
    }
    registry.add("performance-full", "width-620-playing", [] {
        return panel(stageLibrary(), 620, 620 / PerformanceLayout::aspectRatio, false,
                     [](GalleryModel& gallery, PerformancePedalView&) { playing(gallery); });
    });
    registry.add("performance-full", "width-900-pressed", [] {
        // 5 is PREV in the stage preset, so one ordinary switch and one navigation switch are
        // held.
        return panel(stageLibrary(), 900, 900 / PerformanceLayout::aspectRatio, false,
                     [](GalleryModel& gallery, PerformancePedalView& view) {
                         playing(gallery);
                         pressSwitch(view, 7);
                         pressSwitch(view, 5);
                     });
    });
    registry.add("performance-full", "tall-area-centred",
                 [] { return panel(stageLibrary(), 700, 600, false); });
    registry.add("performance-full", "single-preset", [] {
        // Index 0 selects "Only One", the lone static preset.
        return panel(loneStaticLibrary(), 720, 720 / PerformanceLayout::aspectRatio, false, {}, 0);
    });
    registry.add("performance-full", "long-names", [] {
        ZI3MIDIPreset longName = stagePreset();
        // 300 letters W with the eleventh replaced by a space, then " the very end": one name of
        // 313 characters.
        longName.name = std::string(300, 'W').replace(10, 1, " ") + " the very end";
        for (ZI3SwitchMapping& mapping : longName.switches) {
            mapping.name = "A switch name that goes on and on";
        }
        return panel({GalleryModel::dynamicPreset("Previous preset with an extremely long name indeed", 2),
                      longName, GalleryModel::dynamicPreset("N", 3)},
                     620, 620 / PerformanceLayout::aspectRatio, false);
    });

    // Three sizes, each registered under its "width x height" state, for example "360x230".
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{360, 230}, {520, 300}, {300, 180}}) {
        registry.add("performance-compact", QString("%1x%2").arg(width).arg(height),
                     [width = width, height = height] {
                         return panel(stageLibrary(), width, height, true,
                                      [](GalleryModel& gallery, PerformancePedalView&) { playing(gallery); });
                     });
    }
    registry.add("performance-compact", "pressed-keys", [] {
        return panel(stageLibrary(), 420, 250, true, [](GalleryModel& gallery, PerformancePedalView& view) {
            playing(gallery);
            pressSwitch(view, 7);
            // 6 is NEXT, so the compact panel shows an ordinary and a navigation switch held.
            pressSwitch(view, 6);
        });
    });
    registry.add("performance-compact", "single-preset",
                 [] { return panel(loneStaticLibrary(), 360, 230, true, {}, 0); });
}
