/*
 * Drives the updates window, the bottom update strip and the application menu's update command
 * through a test shell harness, checking what each control shows and enables as update states
 * arrive. Each test builds a ShellHarness, in most cases with the Info table from configuredInfo,
 * and lets launch work settle. It then feeds results into the harness's fake engine through
 * engines->current->deliver and reads its counters (probes, installs, created) to see what the
 * views asked for. Helpers open the window or start the shell before returning a reference, and
 * drainEvents follows each step that queues work, so widget state is read after Qt has processed
 * it.
 */
#include "Shell/OstrelAppRoot.h"
#include "Shell/OstrelMainWindow.h"
#include "Shell/OstrelWindowRegistry.h"
#include "Shell/ShellTestSupport.h"
#include "UpdateSignature.h"
#include "Updates/OstrelUpdateStrip.h"
#include "Updates/OstrelUpdatesView.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <sodium.h>

using namespace shelltest;

namespace {

// An Info table that configures updates for the compiled update host, with a fresh key.
ApplicationInfo configuredInfo() {
    // crypto_sign_keypair fills both arrays with a new key pair on every call. Only the public
    // half goes into the table, base64-encoded, and the secret key is dropped when the function
    // returns.
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
    crypto_sign_keypair(publicKey.data(), secretKey.data());
    // The feed URL is built from the compiled updateHost so it names the host the settings use.
    // The bundle version 51 sits just below the build 52 that the tests deliver in UpdateFound.
    return {
        {"OstrelUpdateFeedURL",
         "https://" + OstrelUpdateSettings::updateHost() + "/ostrel-updates/stable/appcast.xml"},
        {"OstrelUpdateChannel", std::string("stable")},
        {"OstrelUpdatePublicEDKey", encodeBase64(publicKey)},
        {"OstrelUpdateRequireSignedFeed", true},
        {"OstrelUpdateVerifyBeforeExtraction", true},
        {"OstrelUpdateSignedFeedFailureExpiration", std::int64_t{0}},
        {"CFBundleVersion", std::string("51")},
    };
}

// Finds the update command by position: the item directly after the About item in the application
// menu. Returns null if About is missing or is the last item, so the caller's ASSERT_NE catches a
// reordered menu.
QAction* checkForUpdatesItem(OstrelMainWindow& window) {
    const QList<QAction*> items = window.applicationMenu()->actions();
    const qsizetype about = items.indexOf(window.aboutItem());
    return about >= 0 && about + 1 < items.size() ? items[about + 1] : nullptr;
}

// Returns null while no updates window exists or if the window is not an OstrelUpdatesView, which
// lets tests assert that nothing was opened.
OstrelUpdatesView* updatesView(ShellHarness& harness) {
    return qobject_cast<OstrelUpdatesView*>(harness.shell().windows().window(OstrelWindowID::updates));
}

// Events are drained before the lookup, since opening the window may be queued. The failure is
// recorded with EXPECT_NE rather than ASSERT because this helper returns a reference.
OstrelUpdatesView& openUpdates(ShellHarness& harness) {
    harness.shell().openWindow(OstrelWindowID::updates);
    drainEvents();
    OstrelUpdatesView* view = updatesView(harness);
    EXPECT_NE(view, nullptr);
    return *view;
}

// Tests call this after delivering an update, so the shell starts with that state already in the
// controller and the strip is built showing it.
OstrelUpdateStrip& strip(ShellHarness& harness) {
    harness.shell().start({});
    drainEvents();
    auto* result = qobject_cast<OstrelUpdateStrip*>(harness.shell().mainWindow()->root()->bottomStrip());
    EXPECT_NE(result, nullptr);
    return *result;
}

// What of the strip shows, as the user reads it.
std::vector<QString> shownInStrip(const OstrelUpdateStrip& strip) {
    std::vector<QString> shown;
    // An empty result means the strip itself is hidden. Visibility is judged against the strip's
    // parent, so it does not depend on the window being on screen.
    if (!strip.isVisibleTo(strip.parentWidget())) {
        return shown;
    }
    // The order is fixed (stopped label, resume button, update-available button), so comparing
    // with a vector also checks the order.
    for (const QWidget* widget : std::initializer_list<const QWidget*>{
             strip.stoppedLabel(), strip.resumeButton(), strip.updateAvailableButton()}) {
        if (widget->isVisibleTo(strip.parentWidget())) {
            const auto* label = qobject_cast<const QLabel*>(widget);
            // Anything that is not a QLabel is read as a button through QAbstractButton.
            shown.push_back(label ? label->text() : qobject_cast<const QAbstractButton*>(widget)->text());
        }
    }
    return shown;
}

bool shown(const QWidget* widget) {
    // A control counts as shown when it would be visible once its window is shown, even if that
    // window never reached the screen.
    return widget->isVisibleTo(widget->window());
}

// With the default harness nothing is configured. The command stays enabled and opens the window,
// but no engine is created and every control that would start work is disabled.
TEST(UpdateViews, NotConfiguredDisablesTheControlsButTheCommandStillOpensTheWindow) {
    ShellHarness harness;
    harness.shell().start({});
    drainEvents();
    QAction* command = checkForUpdatesItem(*harness.shell().mainWindow());
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(), "Check for Updates\u2026");
    EXPECT_TRUE(command->isEnabled());
    EXPECT_TRUE(command->shortcut().isEmpty());

    command->trigger();
    drainEvents();
    OstrelUpdatesView* view = updatesView(harness);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->statusLabel()->text(), "Updates are not configured for this release.")
        << "an Info table without a support address";
    EXPECT_FALSE(view->automaticChecksSwitch()->isEnabled());
    EXPECT_FALSE(view->checkButton()->isEnabled());
    EXPECT_FALSE(shown(view->installButton()));
    EXPECT_FALSE(shown(view->resumeButton()));
    EXPECT_FALSE(shown(view->progressIndicator()));
    EXPECT_FALSE(shown(view->lastSuccessLabel()));
    EXPECT_EQ(view->installedLabel()->text(), "Installed: Development (0)");
    EXPECT_EQ(view->width(), OstrelUpdatesView::fixedWidth) << "however short its texts";
    // created counts engines built; zero shows the unconfigured path never builds one.
    EXPECT_EQ(harness.engines->created, 0);
    EXPECT_EQ(shownInStrip(strip(harness)), std::vector<QString>{});
}

TEST(UpdateViews, WhileCheckingBothButtonsAreDisabledAndTheProgressShows) {
    ShellHarness harness(true, configuredInfo());
    // settle runs the launch probe, so the window opens while that check is still in flight.
    harness.models.settle(); // the probe at launch
    ASSERT_EQ(harness.engines->probes, 1);
    OstrelUpdatesView& view = openUpdates(harness);
    EXPECT_EQ(view.statusLabel()->text(), "Checking for updates\u2026");
    EXPECT_FALSE(view.checkButton()->isEnabled());
    EXPECT_TRUE(shown(view.progressIndicator()));
    EXPECT_TRUE(view.automaticChecksSwitch()->isEnabled());

    // Delivering the found update ends the check: the progress hides, Install appears enabled and
    // a last-success line is shown.
    harness.engines->current->deliver(UpdateFound{"1.4.0", "52"});
    EXPECT_TRUE(view.checkButton()->isEnabled());
    EXPECT_FALSE(shown(view.progressIndicator()));
    EXPECT_TRUE(shown(view.installButton()));
    EXPECT_TRUE(view.installButton()->isEnabled());
    EXPECT_TRUE(shown(view.lastSuccessLabel()));
    EXPECT_TRUE(view.lastSuccessLabel()->text().startsWith("Last successful check: "));

    // A manual check raises probes to 2 and disables Install, which stays visible.
    QTest::mouseClick(view.checkButton(), Qt::LeftButton);
    EXPECT_EQ(harness.engines->probes, 2);
    EXPECT_FALSE(view.checkButton()->isEnabled());
    EXPECT_TRUE(shown(view.installButton()));
    EXPECT_FALSE(view.installButton()->isEnabled());
    EXPECT_TRUE(shown(view.progressIndicator()));

    // The switch writes the controller's preference.
    QTest::mouseClick(view.automaticChecksSwitch(), Qt::LeftButton);
    EXPECT_FALSE(harness.updates().automaticChecks());
    // The preference key contains the channel "stable" from configuredInfo, so another channel
    // would write another key.
    EXPECT_EQ(harness.models.preferences->value("Ostrel.Updates.stable.AutomaticChecks"), QVariant(false));
}

TEST(UpdateViews, InstallStaysDisabledWhilePreparingThenMIDIStopsAndBothWindowsOfferResume) {
    ShellHarness harness(true, configuredInfo());
    harness.models.settle();
    harness.engines->current->deliver(UpdateFound{"1.4.0", "52"});
    OstrelUpdateStrip& bottom = strip(harness);
    EXPECT_EQ(shownInStrip(bottom), std::vector<QString>{"Update available"});

    OstrelUpdatesView& view = openUpdates(harness);
    // Queues the answer the confirmation alert will return, choosing the button that stops MIDI.
    harness.dialogs->alertAnswers.push_back({"Stop MIDI and Continue", std::nullopt});
    // The pause waits for the library writer on its own thread; its answer comes back as a task.
    QTest::mouseClick(view.installButton(), Qt::LeftButton);
    // preparingInstallation is read right after the click, before the pause completes, and Install
    // stays disabled meanwhile.
    EXPECT_TRUE(harness.updates().preparingInstallation());
    EXPECT_FALSE(view.installButton()->isEnabled());
    // runModelUntil pumps the model until the session reports suspended. Only after that is the
    // install requested, so installs is 1 and Install is enabled again.
    ASSERT_TRUE(harness.runModelUntil([&harness] { return harness.model().sessionSuspended(); }));
    EXPECT_EQ(harness.engines->installs, 1);
    EXPECT_TRUE(view.installButton()->isEnabled());

    // Suspended with an update available: the strip shows only the pause, the window both.
    EXPECT_EQ(shownInStrip(bottom), (std::vector<QString>{"MIDI stopped for update", "Resume MIDI"}));
    EXPECT_TRUE(shown(view.installButton()));
    EXPECT_TRUE(shown(view.resumeButton()));

    // Resuming from the strip also hides the window's resume button, so both views follow the same
    // session state.
    QTest::mouseClick(bottom.resumeButton(), Qt::LeftButton);
    EXPECT_FALSE(harness.model().sessionSuspended());
    EXPECT_FALSE(shown(view.resumeButton()));
    EXPECT_EQ(shownInStrip(bottom), std::vector<QString>{"Update available"});
}

// Opening from the strip must not start a new probe. probes stays at the launch count of 1, and
// the status names version 1.4.0 build 52 from the delivered UpdateFound.
TEST(UpdateViews, UpdateAvailableOpensTheWindowWithoutACheck) {
    ShellHarness harness(true, configuredInfo());
    harness.models.settle();
    harness.engines->current->deliver(UpdateFound{"1.4.0", "52"});
    OstrelUpdateStrip& bottom = strip(harness);
    ASSERT_EQ(updatesView(harness), nullptr);
    QTest::mouseClick(bottom.updateAvailableButton(), Qt::LeftButton);
    drainEvents();
    ASSERT_NE(updatesView(harness), nullptr);
    EXPECT_EQ(harness.engines->probes, 1);
    EXPECT_EQ(updatesView(harness)->statusLabel()->text(), "Tambrook MIDI 1.4.0 (52) is available.");
}

} // namespace
