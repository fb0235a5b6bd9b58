// When the main window asks the service manager to look at the MIDI service again: each refresh asks
// the probes' query once, so the query count tells how many refreshes ran.
#include "Main/MainWindowTestSupport.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

struct StateCase {
    Qt::ApplicationState state;
    int refreshes;
};

TEST(MainWindowServiceRefresh, RefreshesEachTimeTheApplicationBecomesActiveOnly) {
    MainWindowFixture window;
    auto view = window.makeView();
    const StateCase cases[] = {
        {Qt::ApplicationInactive, 0}, {Qt::ApplicationActive, 1},    {Qt::ApplicationHidden, 0},
        {Qt::ApplicationActive, 1},   {Qt::ApplicationSuspended, 0},
    };
    for (const StateCase& row : cases) {
        SCOPED_TRACE(row.state);
        const int before = window.refreshes();
        emit qGuiApp->applicationStateChanged(row.state);
        EXPECT_EQ(window.refreshes() - before, row.refreshes);
    }
}

TEST(MainWindowServiceRefresh, RefreshesOnceForEveryChangeOfTheServiceLink) {
    MainWindowFixture window;
    auto view = window.makeView();
    OstrinViewModel& model = window.harness.model();
    int expected = window.refreshes();

    window.harness.connect();
    EXPECT_EQ(window.refreshes(), ++expected);

    window.harness.client->dropConnection();
    window.harness.settle();
    ASSERT_FALSE(model.serviceConnected());
    EXPECT_EQ(window.refreshes(), ++expected);

    window.harness.connect();
    EXPECT_EQ(window.refreshes(), ++expected);

    // Traffic on a link that stays up asks nothing.
    model.setLastError(std::string("unrelated"));
    window.harness.client->emitTelemetry(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::connected(13)});
    window.harness.settle();
    EXPECT_EQ(window.refreshes(), expected);
}

} // namespace
