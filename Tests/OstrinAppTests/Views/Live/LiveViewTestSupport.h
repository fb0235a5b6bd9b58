#pragma once

#include "Live/PerformancePedalView.h"
#include "ModelTestSupport.h"

#include <QTest>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace livetest {

// The live view on a connected central model over the scripted service, in a shown window. Requests
// the model sends are run by settle(); the view's switches are pressed through the window, as the
// window system delivers the mouse.
class LiveViewFixture {
public:
    // The library holds the presets, in this order; `current` is selected. The view is `size` large.
    LiveViewFixture(const std::vector<ZI3MIDIPreset>& presets, std::size_t current, bool compact,
                    QSize size = QSize(620, 341));
    ~LiveViewFixture();
    LiveViewFixture(const LiveViewFixture&) = delete;
    LiveViewFixture& operator=(const LiveViewFixture&) = delete;

    OstrinViewModel& model() { return harness.model(); }
    PerformancePedalView& view() { return *m_view; }
    QWidget& window() { return *m_window; }

    void settle() { harness.settle(); }
    // The requests the service received since the last call, as JSON, and forgotten.
    std::vector<nlohmann::json> takeRequests();
    // Only the setSwitch requests among them.
    std::vector<nlohmann::json> takeSwitchRequests();

    // The centre of switch `index`'s hit area, in the window.
    QPoint switchCentre(std::int64_t index) const;
    void mousePress(QPoint at);
    void mouseRelease(QPoint at);
    void mouseMove(QPoint at);

    modeltest::ModelHarness harness;
    OstrelManualAnimationClock clock;

private:
    std::unique_ptr<QWidget> m_window;
    PerformancePedalView* m_view = nullptr;
};

nlohmann::json setSwitch(std::int64_t index, bool pressed);
nlohmann::json setExpression(double position);

// Presets for the views: a dynamic one with PREV 5 and NEXT 6 and a static one, each with its own id.
using modeltest::dynamicPreset;
using modeltest::staticPreset;
// A library in which the static preset is alone in its group: the built-in static presets are stored
// as dynamic user copies.
std::vector<ZI3MIDIPreset> loneStaticLibrary();

} // namespace livetest
