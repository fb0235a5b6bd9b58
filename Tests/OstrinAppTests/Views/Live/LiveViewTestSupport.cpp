/*
 * Sets up the live view for tests. The fixture stores the presets, writes their ids as a JSON
 * array into the preset-order preference, starts the harness, selects one preset and connects. It
 * then clears the requests, so tests see only what they cause, and puts the performance pedal view
 * in a shown window. takeRequests settles pending work before it collects and clears the client's
 * requests, and takeSwitchRequests filters what it returns. The mouse helpers send events through
 * the window's handle in window coordinates, such as those from switchCentre.
 */
#include "LiveViewTestSupport.h"

#include "Controls/PressView.h"

#include <gtest/gtest.h>

namespace livetest {

LiveViewFixture::LiveViewFixture(const std::vector<ZI3MIDIPreset>& presets, std::size_t current, bool compact,
                                 QSize size) {
    harness.storeUserPresets(presets);
    QString order = "[";
    for (const ZI3MIDIPreset& preset : presets) {
        // A comma goes before every id but the first, since size() exceeds 1 only after an id is
        // added: ids a and b give ["a","b"].
        order += (order.size() > 1 ? ",\"" : "\"") + QString::fromStdString(preset.id.string()) + "\"";
    }
    harness.preferences->setValue("Ostrin_PresetOrder", order + "]");
    harness.start();
    // An index past the end, such as presets.size(), leaves the selection to start().
    if (current < presets.size()) {
        harness.model().selectPreset(presets[current]);
    }
    harness.connect();
    harness.client->clearRequests();

    m_window = std::make_unique<QWidget>();
    // A window too small to be shown holds a view of the size asked for.
    m_window->resize(size.expandedTo(QSize(50, 50)));
    m_view = new PerformancePedalView(harness.model(), compact, clock, m_window.get());
    m_view->setGeometry(QRect(QPoint(0, 0), size));
    m_window->show();
    m_window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
}

LiveViewFixture::~LiveViewFixture() {
    // The view goes before the model it reads.
    m_window.reset();
}

std::vector<nlohmann::json> LiveViewFixture::takeRequests() {
    // Settling first counts the requests that pending work sends.
    settle();
    std::vector<nlohmann::json> requests;
    for (const ZI3IPCRequest& request : harness.client->requests()) {
        requests.push_back(request.toJSON());
    }
    harness.client->clearRequests();
    return requests;
}

std::vector<nlohmann::json> LiveViewFixture::takeSwitchRequests() {
    std::vector<nlohmann::json> switches;
    for (nlohmann::json& request : takeRequests()) {
        if (request.contains("setSwitch")) {
            switches.push_back(std::move(request));
        }
    }
    return switches;
}

QPoint LiveViewFixture::switchCentre(std::int64_t index) const {
    const PressView* surface = m_view->switchControl(index)->metalSwitch()->pressSurface();
    return surface->mapTo(m_window.get(), surface->rect().center());
}

void LiveViewFixture::mousePress(QPoint at) {
    QTest::mousePress(m_window->windowHandle(), Qt::LeftButton, {}, at);
}

void LiveViewFixture::mouseRelease(QPoint at) {
    QTest::mouseRelease(m_window->windowHandle(), Qt::LeftButton, {}, at);
}

void LiveViewFixture::mouseMove(QPoint at) {
    QTest::mouseMove(m_window->windowHandle(), at);
}

nlohmann::json setSwitch(std::int64_t index, bool pressed) {
    return {{"setSwitch", {{"index", index}, {"pressed", pressed}}}};
}

nlohmann::json setExpression(double position) {
    return {{"setExpression", {{"position", position}}}};
}

std::vector<ZI3MIDIPreset> loneStaticLibrary() {
    std::vector<ZI3MIDIPreset> presets{staticPreset("Only One", 1)};
    // The loop variable is a copy, so the switch indices are set on the stored copies only.
    for (ZI3MIDIPreset builtIn : {ZI3MIDIPreset::defaultStatic(), ZI3MIDIPreset::defaultStatic2()}) {
        builtIn.prevSwitchIndex = 5;
        builtIn.nextSwitchIndex = 6;
        presets.push_back(builtIn);
    }
    return presets;
}

} // namespace livetest
