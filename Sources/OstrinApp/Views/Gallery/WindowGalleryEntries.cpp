/*
 * Pictures of the secondary windows: the About window, the manual, the problem report and the
 * monitor panel. Each entry builds its view from fixed inputs, such as application info maps, a
 * resource folder or none, a ReportScene, or generated monitor events. It then renders the view
 * through GalleryRendering's widget helper at a set size. The problem report runs over the shared
 * GalleryModel and a fixed platform description. The About entries may swap the application
 * palette and restore it before returning, so later entries see the desktop palette unchanged.
 */
#include "Gallery/GalleryModel.h"
#include "Gallery/GalleryRegistry.h"
#include "Main/OstrelMonitorPanel.h"
#include "Model/OstrelLiveState.h"
#include "Model/UUIDSource.h"
#include "Style/OstrelVisualStyle.h"
#include "Style/OstrelWordmarkView.h"
#include "Support/OstrelResourceFolder.h"
#include "Windows/OstrelAboutView.h"
#include "Windows/OstrelHelpView.h"
#include "Windows/OstrelProblemReportView.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QStyle>

namespace {

using namespace GalleryRendering;

// The About window at its own size; `lightDesktop` draws it under a light desktop theme.
QImage about(const ApplicationInfo& info, bool lightDesktop = false) {
    // Saved before any swap and restored after, so a light-desktop picture leaves the palette as
    // it found it for later entries.
    const QPalette desktop = QApplication::palette();
    if (lightDesktop) {
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
    QImage image;
    {
        // Scoped so that the view is destroyed before the desktop palette is put back.
        OstrelAboutView view(info, OstrelAboutView::applicationIcon, OstrelWordmarkView::bundledWordmark);
        // Drawn at its minimum size.
        view.resize(view.minimumSize());
        image = widget(view, Qt::magenta, false);
    }
    QApplication::setPalette(desktop);
    return image;
}

QImage window(QWidget& view, QSize size) {
    view.resize(size);
    // Renders on the current palette's window colour, the one the light-desktop swap would change.
    return widget(view, QApplication::palette().color(QPalette::Window), false);
}

// The manual window; `link` is clicked first when given.
QImage manual(const std::optional<QString>& resourceFolder, QSize size, const QString& link = QString()) {
    OstrelHelpView view(resourceFolder, [](const QUrl&) {});
    view.resize(size);
    // Following a link needs a browser and a view that has been shown; the turn of the event loop
    // lets it lay out before the click. Where the view has no browser, the link is skipped.
    if (!link.isEmpty() && view.browser() != nullptr) {
        view.show();
        QApplication::processEvents();
        view.browser()->followLink(QUrl(link));
    }
    // window() resizes to the same size again before rendering.
    return window(view, size);
}

// A fixed system and build, so that the picture is the same on every machine and after every change of
// the sources (whose fingerprint the build line carries).
const OstrelPlatformDescription galleryPlatform{
    "Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", "x86_64",
    R"({"build":45,"channel":"release","combinedAudioDevelopment":false,"midiInput":false,)"
    R"("protocolVersion":1,"sourceFingerprint":)"
    R"("5f2c0d41a7e9b3c86d14f0a2e7b95c3d18a6f4e02b7c9d35e1f8a4c60b2d7e93","version":"1.2"})"};

// The inputs of one problem-report picture. The defaults give the empty entry: disconnected, no
// info or answers, preset unchecked, no action, at the view's minimum content size.
struct ReportScene {
    bool connected = false;
    ApplicationInfo info;
    std::vector<QString> answers;
    bool includePreset = false;
    enum class Action { none, copy, failedSave } action = Action::none;
    QSize size = OstrelProblemReportView::minimumContentSize;
};

QImage problemReport(const ReportScene& scene) {
    GalleryModel gallery;
    if (scene.connected) {
        // Only connected scenes change the model's connection state.
        gallery.connect(ZI3ConnectionState::connected(13));
    }
    OstrelProblemReportView view(
        gallery.model(), scene.info,
        [](QWidget*, const QString&) -> std::optional<QString> {
            return QStringLiteral("/nonexistent/ostrin-gallery/Tambrook-MIDI-problem-report.txt");
        },
        [](const QUrl&) {}, galleryPlatform);
    // Answers go to the line edits in the order findChildren returns them. Extra answers or extra
    // fields are ignored, so the one-answer scene fills only the first field.
    const QList<QLineEdit*> fields = view.findChildren<QLineEdit*>();
    for (std::size_t index = 0; index < scene.answers.size() && index < std::size_t(fields.size()); ++index) {
        fields[static_cast<int>(index)]->setText(scene.answers[index]);
    }
    // The first check box found takes includePreset.
    view.findChild<QCheckBox*>()->setChecked(scene.includePreset);
    // At most one action runs, and only after the fields are filled, so the copy or save sees the
    // answers.
    if (scene.action == ReportScene::Action::copy) {
        view.copySummary();
    } else if (scene.action == ReportScene::Action::failedSave) {
        view.save();
    }
    return window(view, scene.size);
}

// Builds `count` fixed events that cycle through seven colour slots, one of them none. Index 0
// gives "[14:03:59] MIDI ch1 CC20 = 127" in cyan, and index 1 has no colour and gives "MIDI ch1
// CC11 = 65".
std::vector<OstrelMonitorEvent> monitorEvents(std::size_t count) {
    const std::optional<ZI3SwitchColor> colours[] = {
        ZI3SwitchColor::cyan,   std::nullopt,           ZI3SwitchColor::red,   ZI3SwitchColor::green,
        ZI3SwitchColor::purple, ZI3SwitchColor::orange, ZI3SwitchColor::yellow};
    std::vector<OstrelMonitorEvent> events;
    for (std::size_t index = 0; index < count; ++index) {
        // Seconds count down from 59 and wrap every 60. Single digits are zero-padded, so index 52
        // shows 07.
        const int second = static_cast<int>(59 - index % 60);
        const std::string time =
            "[14:03:" + std::string(second < 10 ? "0" : "") + std::to_string(second) + "] ";
        const std::optional<ZI3SwitchColor> colour = colours[index % std::size(colours)];
        // Coloured events cycle CC20 to CC27 and alternate 127 and 0 by index. Uncoloured ones
        // show CC11 at 64 plus the index.
        const std::string text =
            colour ? "MIDI ch1 CC" + std::to_string(20 + index % 8) + " = " + (index % 2 == 0 ? "127" : "0")
                   : "MIDI ch1 CC11 = " + std::to_string(64 + index);
        // Identifiers come from SequentialUUIDSource starting at 1, so each event's identifier is
        // distinct and the same on every run.
        events.push_back({SequentialUUIDSource::identifier(index + 1), time + text, colour});
    }
    return events;
}

QImage monitorPanel(bool expanded, std::size_t eventCount) {
    OstrelLiveState state;
    state.setEvents(monitorEvents(eventCount));
    OstrelMonitorPanel panel(state, expanded);
    // 700 wide, at the height the panel asks for once it holds its events.
    panel.resize(700, panel.sizeHint().height());
    // Shown, so that the list lays out its scroll bar as on screen.
    panel.show();
    QApplication::processEvents();
    return widget(panel, background(), false);
}

} // namespace

void registerWindowGalleryEntries(GalleryRegistry& registry) {
    registry.add("about", "development-build", [] { return about(compiledApplicationInfo()); });
    // Shared by two entries, each lambda holding its own copy.
    const ApplicationInfo released{
        {"CFBundleShortVersionString", std::string("1.2")},
        {"CFBundleVersion", std::string("45")},
        {"NSHumanReadableCopyright", std::string("Copyright \u00A9 2025 Kestrova Labs.")}};
    registry.add("about", "version-1.2-build-45", [released] { return about(released); });
    registry.add("about", "light-desktop", [released] { return about(released, true); });
    // Values of other types, a number and a bool, where the other entries give strings.
    registry.add("about", "missing-and-numbers", [] {
        return about({{"CFBundleShortVersionString", std::int64_t{12}}, {"CFBundleVersion", true}});
    });
    registry.add("about", "several-line-copyright", [] {
        return about(
            {{"CFBundleShortVersionString", std::string("1.2")},
             {"CFBundleVersion", std::string("45")},
             {"NSHumanReadableCopyright",
              std::string("Copyright \u00A9 2025 Kestrova Labs.\nAll rights reserved.\nRig Kontrol is a "
                          "trademark of its owner; this application is not made or endorsed by it.")}});
    });

    registry.add("manual", "bundled",
                 [] { return manual(OstrelResourceFolder::path(), OstrelHelpView::idealContentSize); });
    registry.add("manual", "bundled-smallest",
                 [] { return manual(OstrelResourceFolder::path(), OstrelHelpView::minimumContentSize); });
    registry.add("manual", "after-clicking-the-monitor-link", [] {
        return manual(OstrelResourceFolder::path(), OstrelHelpView::idealContentSize, "#monitor");
    });
    registry.add("manual", "missing",
                 [] { return manual(std::nullopt, OstrelHelpView::minimumContentSize); });

    // An empty ReportScene takes all of the struct's defaults.
    registry.add("problem-report", "empty", [] { return problemReport({}); });
    registry.add("problem-report", "filled-copied", [] {
        ReportScene scene;
        scene.connected = true;
        scene.answers = {"Switch 3 sent its note twice", "One note per press",
                         "Press switch 3 quickly, twice", "Ableton Live 12"};
        scene.includePreset = true;
        scene.action = ReportScene::Action::copy;
        scene.size = QSize(640, 620);
        return problemReport(scene);
    });
    registry.add("problem-report", "save-failed-with-support-link", [] {
        ReportScene scene;
        scene.info = {{"OstrelSupportURL", std::string("https://support.tambrook.example/midi")}};
        scene.answers = {"The pedal stopped"};
        scene.action = ReportScene::Action::failedSave;
        return problemReport(scene);
    });

    // Event counts from none to 25; 25 runs the seven-slot colour cycle three times and four more.
    registry.add("monitor-panel", "collapsed", [] { return monitorPanel(false, 3); });
    registry.add("monitor-panel", "expanded-empty", [] { return monitorPanel(true, 0); });
    registry.add("monitor-panel", "expanded-one", [] { return monitorPanel(true, 1); });
    registry.add("monitor-panel", "expanded-coloured", [] { return monitorPanel(true, 7); });
    registry.add("monitor-panel", "expanded-full", [] { return monitorPanel(true, 25); });
}
