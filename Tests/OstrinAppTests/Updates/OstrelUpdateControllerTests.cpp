/*
 * Tests OstrelUpdateController against a FakeUpdateEngine whose shared Record counts created
 * engines, probes and installs and holds the current engine. A ManualClock serves as both clock
 * and timer source, and a ManualExecutor stands in for the main thread. Preferences live in
 * memory, and ScriptedDialogs answers alerts from a queue. Each test builds a controller through
 * make, which drains the executor so that work queued at construction has run. The test then
 * drives the controller with check, install and advance, feeds engine outcomes through deliver,
 * and reads the results from the controller, the per-channel preference keys and the record's
 * counters.
 */
#include "Model/InMemoryPreferences.h"
#include "Model/ManualClock.h"
#include "Model/ManualExecutor.h"
#include "Shell/ScriptedDialogs.h"
#include "UpdateTestSupport.h"
#include "Updates/FakeUpdateEngine.h"
#include "Updates/OstrelUpdateController.h"
#include "Updates/OstrelUpdateText.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace updatetest {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

// The status when the engine is off.
const std::string readyText = "Ready to check for updates. Updates install only at your request.";
// The status after any abort other than a cancel.
const std::string abortedText = "Could not check or complete update. Check your connection, then retry. If "
                                "MIDI was paused, use Resume MIDI.";

// The keys the release build channel uses for the stable update channel.
const QString stableAutomatic = "Ostrel.Updates.stable.AutomaticChecks";
const QString stableAttempt = "Ostrel.Updates.stable.LastAttempt";
const QString stableSuccess = "Ostrel.Updates.stable.LastSuccess";

// Floors to milliseconds before formatting, so the expected text matches what the controller
// stores, as the relaunch check at the end of the outcomes test shows.
QString dateText(std::chrono::system_clock::time_point date) {
    return QString::fromStdString(
        updatePreferenceDateText(std::chrono::floor<std::chrono::milliseconds>(date)));
}

// An update controller over a fake engine, a clock that moves when the test moves it, preferences in
// memory and scripted dialogs.
class UpdateControllerTest : public ::testing::Test {
protected:
    // The same ManualClock serves as clock and timers, so advancing time also fires the
    // controller's timers.
    std::unique_ptr<OstrelUpdateController> make(ApplicationInfo info, std::string buildChannel = "release",
                                                 UpdateEngineUse use = UpdateEngineUse::start) {
        auto controller = std::make_unique<OstrelUpdateController>(
            info, buildChannel,
            OstrelUpdateControllerServices{.preferences = preferences,
                                           .clock = clock,
                                           .timers = clock,
                                           .mainThread = executor,
                                           .dialogs = dialogs,
                                           .makeEngine = FakeUpdateEngine::factory(record)},
            use);
        // Draining the executor runs what the constructor queued, such as the launch probe, before
        // the test looks at anything.
        executor->runUntilIdle();
        return controller;
    }
    // With nullopt, the info carries no build number.
    std::unique_ptr<OstrelUpdateController> makeConfigured(std::optional<std::string> build = "51") {
        return make(configuredInfo(key.publicKeyText(), build));
    }

    // Moves time on and runs the timer's ticks.
    void advance(std::chrono::milliseconds duration) {
        clock->advance(duration);
        // Ticks post work to the executor, so it must be drained for probes to happen.
        executor->runUntilIdle();
    }

    FakeUpdateEngine& engine() {
        EXPECT_NE(record->current, nullptr);
        return *record->current;
    }

    // A configured controller whose probe found build 52.
    std::unique_ptr<OstrelUpdateController> withUpdateFound() {
        // With no stored attempt, the launch probe is already running; check(true) is called, and
        // the delivered outcome ends a probe with build 52 found.
        auto controller = makeConfigured();
        controller->check(true);
        engine().deliver(UpdateFound{"1.4.0", "52"});
        return controller;
    }

    // Its public key text goes into the configured info, so the controller sees a valid key.
    TestKeyPair key = TestKeyPair::generate();
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    // The shared fields are pointers so a test can replace preferences or record between cases;
    // make hands the controller the ones current at that moment.
    std::shared_ptr<FakeUpdateEngine::Record> record = std::make_shared<FakeUpdateEngine::Record>();
};

// The launch probe runs only when a day has passed since the stored attempt. The boundary falls
// exactly at 86,400 s: 86,399 s does not probe and 86,400 s does.
TEST_F(UpdateControllerTest, ProbesAtLaunchOnlyWhenADayHasPassedSinceTheStoredAttempt) {
    const auto now = clock->wallNow();
    struct Case {
        const char* shows;
        std::optional<QVariant> stored;
        int probes;
    };
    // A readable future attempt blocks the probe. A number, a date value, or text not in the exact
    // stored form counts as no attempt and probes, including a future date without milliseconds'
    // zone or on an impossible day.
    const std::vector<Case> cases = {
        {"no attempt stored", std::nullopt, 1},
        {"an attempt 86,399 s ago", dateText(now - seconds(86'399)), 0},
        {"an attempt 86,400 s ago", dateText(now - seconds(86'400)), 1},
        {"an attempt in the future", dateText(now + hours(1)), 0},
        {"an attempt far in the future", QString("9999-12-31T23:59:59.999Z"), 0},
        {"an attempt stored as a number", QVariant(12345), 1},
        {"an attempt without milliseconds", QString("2026-01-01T00:00:00Z"), 1},
        {"an attempt without a zone", QString("2099-01-01T00:00:00.000"), 1},
        {"an attempt on no real day", QString("2099-02-30T00:00:00.000Z"), 1},
        {"an attempt stored as a date value", QVariant(QDateTime::currentDateTimeUtc().addYears(50)), 1},
        {"an attempt that is no date", QString("yesterday"), 1},
    };
    for (const Case& example : cases) {
        // Fresh preferences and a fresh record for each case, so one case's stored attempt and
        // probe count do not carry over.
        preferences = std::make_shared<InMemoryPreferences>();
        record = std::make_shared<FakeUpdateEngine::Record>();
        if (example.stored) {
            preferences->setValue(stableAttempt, *example.stored);
        }
        auto controller = makeConfigured();
        EXPECT_EQ(record->probes, example.probes) << example.shows;
        // The controller reports checking exactly when the launch probe ran.
        EXPECT_EQ(controller->checking(), example.probes == 1) << example.shows;
    }
}

TEST_F(UpdateControllerTest, TheTickAfterADayHasPassedProbesAndStoresTheAttempt) {
    // The stored attempt is 86,399 s old, so the launch makes no probe, and the day completes one
    // second later.
    preferences->setValue(stableAttempt, dateText(clock->wallNow() - seconds(86'399)));
    auto controller = makeConfigured();
    EXPECT_EQ(record->probes, 0);

    advance(seconds(59));
    EXPECT_EQ(record->probes, 0) << "the timer ticks every 60 s";
    // After 60 s the day has passed and the 60 s tick falls on it, so the probe runs now, not at
    // 59 s.
    advance(seconds(1));
    EXPECT_EQ(record->probes, 1);
    EXPECT_EQ(controller->status(), "Checking for updates\u2026");
    // Starting the probe stores the attempt as now.
    EXPECT_EQ(preferences->value(stableAttempt), dateText(clock->wallNow()));

    // An aborted probe still counts as the day's attempt.
    engine().deliver(UpdateAborted{UpdateEngineError::make(UpdateEngineError::Code::transferFailed, "down")});
    // The next day is counted from the stored attempt: after 23 h nothing happens, and after 24 h
    // the second probe runs.
    advance(hours(23));
    EXPECT_EQ(record->probes, 1);
    advance(hours(1));
    EXPECT_EQ(record->probes, 2);
}

TEST_F(UpdateControllerTest, AnAttemptInTheFuturePostponesProbesUntilADayAfterIt) {
    // The attempt lies 2 h ahead, so the day runs until 26 h from now: at 25 h there is no probe,
    // and at 26 h there is one.
    const auto attempt = clock->wallNow() + hours(2);
    preferences->setValue(stableAttempt, dateText(attempt));
    auto controller = makeConfigured();

    advance(seconds(86'400) + hours(1));
    EXPECT_EQ(record->probes, 0);
    advance(hours(1));
    EXPECT_EQ(record->probes, 1);
}

// The automatic switch is off only for a stored Boolean false or the text "false". Any other text
// or a number counts as absent and leaves checks on, so the launch probes.
TEST_F(UpdateControllerTest, WithAutomaticChecksOffOnlyTheUserProbes) {
    struct Case {
        const char* shows;
        QVariant stored;
        bool automatic;
    };
    const std::vector<Case> cases = {
        {"a stored Boolean false", QVariant(false), false},
        {"the text false that the settings file gives back", QVariant(QString("false")), false},
        {"the text true", QVariant(QString("true")), true},
        {"another text counts as absent", QVariant(QString("no")), true},
        {"a number counts as absent", QVariant(0), true},
    };
    for (const Case& example : cases) {
        preferences = std::make_shared<InMemoryPreferences>();
        record = std::make_shared<FakeUpdateEngine::Record>();
        preferences->setValue(stableAutomatic, example.stored);
        auto controller = makeConfigured();
        EXPECT_EQ(controller->automaticChecks(), example.automatic) << example.shows;
        EXPECT_EQ(record->probes, example.automatic ? 1 : 0) << example.shows;
        if (!example.automatic) {
            // Two days pass with no automatic probe, yet check(true) still starts one.
            advance(seconds(86'400 * 2));
            EXPECT_EQ(record->probes, 0) << example.shows;
            controller->check(true);
            EXPECT_EQ(record->probes, 1) << example.shows << ": a manual check still probes";
        }
    }
}

// The launch probe finished, so turning the switch off must stop every later timed probe.
TEST_F(UpdateControllerTest, TheSwitchStoresABooleanAndStopsAutomaticProbes) {
    auto controller = makeConfigured();
    engine().deliver(NoUpdateFound{"Tambrook MIDI is up to date."});
    controller->setAutomaticChecks(false);
    // The switch stores a real Boolean, not text.
    EXPECT_EQ(preferences->value(stableAutomatic), QVariant(false));
    advance(seconds(86'400 * 3));
    EXPECT_EQ(record->probes, 1) << "only the one at launch";
}

TEST_F(UpdateControllerTest, OutcomesSetTheVersionStatusAndLastSuccess) {
    auto controller = makeConfigured();
    ASSERT_EQ(record->probes, 1);
    EXPECT_FALSE(controller->lastSuccess());

    advance(seconds(5));
    // The available version joins version and build as "1.4.0 (52)"; finding an update counts as a
    // success and stores its time.
    engine().deliver(UpdateFound{"1.4.0", "52"});
    EXPECT_FALSE(controller->checking());
    EXPECT_EQ(controller->availableVersion(), "1.4.0 (52)");
    EXPECT_EQ(controller->status(), "Tambrook MIDI 1.4.0 (52) is available.");
    const std::optional<UpdateDate> foundAt = controller->lastSuccess();
    ASSERT_TRUE(foundAt);
    EXPECT_EQ(preferences->value(stableSuccess), QString::fromStdString(updatePreferenceDateText(*foundAt)));

    // An aborted probe keeps what the last one found, and is no success.
    advance(seconds(5));
    controller->check(true);
    // A feed that fails verification aborts with the general text, while the found version and
    // last success stay.
    engine().deliver(UpdateAborted{UpdateEngineError::make(UpdateEngineError::Code::feedNotVerified, "bad")});
    EXPECT_FALSE(controller->checking());
    EXPECT_EQ(controller->status(), abortedText);
    EXPECT_EQ(controller->availableVersion(), "1.4.0 (52)");
    EXPECT_EQ(controller->lastSuccess(), foundAt);

    // The cancel only ends the check.
    controller->check(true);
    // A cancelled abort leaves checking false but keeps the checking status text and the version.
    engine().deliver(UpdateAborted{UpdateEngineError::make(UpdateEngineError::Code::cancelled, "stopped")});
    EXPECT_FALSE(controller->checking());
    EXPECT_EQ(controller->status(), "Checking for updates\u2026");
    EXPECT_EQ(controller->availableVersion(), "1.4.0 (52)");

    // No update: the engine's own words, and the version goes.
    advance(seconds(5));
    controller->check(true);
    engine().deliver(NoUpdateFound{"Tambrook MIDI is up to date."});
    EXPECT_EQ(controller->status(), "Tambrook MIDI is up to date.");
    EXPECT_FALSE(controller->availableVersion());
    ASSERT_TRUE(controller->lastSuccess());
    // The clock moved 10 s since the update was found, so the new success is later.
    EXPECT_GT(*controller->lastSuccess(), *foundAt);

    // A later launch reads the last success back.
    controller.reset();
    // The clock has not moved since that success, so the relaunched controller reads back the
    // current time floored to milliseconds.
    auto relaunched = makeConfigured();
    EXPECT_EQ(relaunched->lastSuccess(), std::chrono::floor<std::chrono::milliseconds>(clock->wallNow()));
}

// With canCheck false, check(true) makes no probe and neither sets checking nor changes the
// status.
TEST_F(UpdateControllerTest, NoSecondProbeWhileTheEngineSaysACheckMayNotStart) {
    auto controller = makeConfigured();
    engine().deliver(NoUpdateFound{"up to date"});
    record->canCheck = false;
    controller->check(true);
    EXPECT_EQ(record->probes, 1);
    EXPECT_FALSE(controller->checking());
    EXPECT_EQ(controller->status(), "up to date");
}

TEST_F(UpdateControllerTest, InstallDoesNothingWhileCheckingPreparingOrWithoutAVersion) {
    auto controller = makeConfigured();
    // This hook never calls its completion, so a confirmed install stays in the preparing state.
    controller->setPrepareInstallation([](std::function<void(bool)>) {}); // never answers
    controller->install();
    EXPECT_TRUE(dialogs->alerts().empty()) << "checking, nothing found yet";

    engine().deliver(NoUpdateFound{"up to date"});
    controller->install();
    EXPECT_TRUE(dialogs->alerts().empty()) << "no version";

    controller->check(true);
    engine().deliver(UpdateFound{"1.4.0", "52"});
    // A second check after the update was found starts a probe, and install shows no alert while
    // it runs.
    controller->check(true);
    controller->install();
    EXPECT_TRUE(dialogs->alerts().empty()) << "a probe runs";

    engine().deliver(UpdateFound{"1.4.0", "52"});
    // The queued answer presses the confirm button of the next alert.
    dialogs->alertAnswers.push_back({"Stop MIDI and Continue", std::nullopt});
    controller->install();
    ASSERT_EQ(dialogs->alerts().size(), 1u);
    EXPECT_TRUE(controller->preparingInstallation());
    // A second install while preparing asks nothing more.
    controller->install();
    EXPECT_EQ(dialogs->alerts().size(), 1u) << "preparing";
    EXPECT_EQ(record->installs, 0);
}

// Cancelling the confirmation calls no hook, installs nothing and keeps the status.
TEST_F(UpdateControllerTest, CancelInTheConfirmationChangesNothing) {
    auto controller = withUpdateFound();
    int hookCalls = 0;
    controller->setPrepareInstallation([&hookCalls](std::function<void(bool)>) { ++hookCalls; });
    const std::string status = controller->status();
    dialogs->alertAnswers.push_back({"Cancel", std::nullopt});
    controller->install();

    ASSERT_EQ(dialogs->alerts().size(), 1u);
    const AlertRequest alert = dialogs->alerts().front();
    EXPECT_EQ(alert.message, "Stop MIDI and prepare the update?");
    EXPECT_EQ(alert.informativeText,
              "Your preset library will be backed up. MIDI will stop before the update "
              "installer opens. Resume MIDI if you cancel the update.");
    EXPECT_EQ(alert.buttons, (QStringList{"Stop MIDI and Continue", "Cancel"}));
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(record->installs, 0);
    EXPECT_FALSE(controller->preparingInstallation());
    EXPECT_EQ(controller->status(), status);
}

TEST_F(UpdateControllerTest, ConfirmedInstallGoesThroughTheHook) {
    struct Case {
        const char* shows;
        bool hookInstalled;
        bool answer;
        std::string status;
        int installs;
    };
    // Without a hook and with a false answer, the install is postponed with different texts. A
    // true answer installs once and keeps the found status.
    const std::vector<Case> cases = {
        {"no hook", false, false, "Update postponed: MIDI and library safety checks are unavailable.", 0},
        {"a false hook", true, false,
         "Update postponed: MIDI could not be stopped or the library backup failed.", 0},
        {"a true hook", true, true, "Tambrook MIDI 1.4.0 (52) is available.", 1},
    };
    for (const Case& example : cases) {
        record = std::make_shared<FakeUpdateEngine::Record>();
        auto controller = withUpdateFound();
        std::function<void(bool)> pending;
        if (example.hookInstalled) {
            controller->setPrepareInstallation(
                [&pending](std::function<void(bool)> completion) { pending = std::move(completion); });
        }
        dialogs->alertAnswers.push_back({"Stop MIDI and Continue", std::nullopt});
        controller->install();
        // pending is set only when a hook is installed; without one, install ends at once with the
        // postponed status.
        if (pending) {
            EXPECT_TRUE(controller->preparingInstallation()) << example.shows;
            EXPECT_EQ(record->installs, 0) << example.shows << ": not before the hook answers";
            pending(example.answer);
            // The completion acts only once, so this extra true neither installs again nor turns a
            // false answer into an install.
            pending(true); // a second answer is no answer
        }
        EXPECT_FALSE(controller->preparingInstallation()) << example.shows;
        EXPECT_EQ(controller->status(), example.status) << example.shows;
        EXPECT_EQ(record->installs, example.installs) << example.shows;
        // The found version stays in every case, so the user can try the install again.
        EXPECT_EQ(controller->availableVersion(), "1.4.0 (52)") << example.shows;
    }
}

TEST_F(UpdateControllerTest, AHookThatAnswersAfterTheControllerIsGoneDoesNothing) {
    auto controller = withUpdateFound();
    std::function<void(bool)> pending;
    controller->setPrepareInstallation(
        [&pending](std::function<void(bool)> completion) { pending = std::move(completion); });
    dialogs->alertAnswers.push_back({"Stop MIDI and Continue", std::nullopt});
    controller->install();
    const int probes = record->probes;
    // Destroying the controller must stop its timers, so later ticks make no probe.
    controller.reset();
    EXPECT_EQ(clock->activeTimerCount(), 0u);
    // A completion called after the controller is gone must not install.
    pending(true);
    EXPECT_EQ(record->installs, 0);
    advance(seconds(86'400 * 2));
    EXPECT_EQ(record->probes, probes);
}

// The delegate gives the feed address and allows only the stable channel. It refuses an offer with
// the shared channel error when the offer has no address, no channel, a build equal to the running
// 51, or a build that differs from the one in the package name.
TEST_F(UpdateControllerTest, TheEngineAsksForTheFeedChannelsAndTheGate) {
    auto controller = makeConfigured("51");
    UpdateEngineDelegate& delegate = engine().delegate();
    const std::string accepted = packageAddress(packageName("1.4.0", "52"));
    EXPECT_EQ(delegate.feedAddress(), feedAddress());
    EXPECT_EQ(delegate.allowedChannels(), (std::set<std::string>{"stable"}));

    const UpdateError refusal{"Ostrel.UpdateChannel", 1,
                              "This update does not belong to this update channel."};
    struct Case {
        const char* shows;
        UpdateOffer offer;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"a package of the channel, newer", {accepted, "stable", "52", "1.4.0"}, false},
        {"the running build", {packageAddress(packageName("1.4.0", "51")), "stable", "51", "1.4.0"}, true},
        {"no package address", {"", "stable", "52", "1.4.0"}, true},
        {"no channel", {accepted, std::nullopt, "52", "1.4.0"}, true},
        {"a build not in the name", {accepted, "stable", "53", "1.4.0"}, true},
    };
    for (const Case& example : cases) {
        const std::optional<UpdateError> answer = delegate.refusalOf(example.offer);
        if (example.refused) {
            EXPECT_EQ(answer, refusal) << example.shows;
        } else {
            EXPECT_FALSE(answer) << example.shows;
        }
    }
}

TEST_F(UpdateControllerTest, WithoutABuildNumberTheRunningBuildIsZero) {
    auto controller = makeConfigured(std::nullopt);
    // A missing build number reads as build 0, so an offer of build 1 counts as newer and is
    // accepted.
    EXPECT_EQ(controller->currentBuild(), "0");
    EXPECT_FALSE(
        engine().delegate().refusalOf({packageAddress(packageName("1.0.0", "1")), "stable", "1", "1.0.0"}));
}

TEST_F(UpdateControllerTest, NotConfiguredMakesNoEngineAndAManualCheckShowsWhy) {
    ApplicationInfo info = configuredInfo(key.publicKeyText());
    // A Boolean entry stored as text makes the configuration unusable, so the controller reports
    // not configured.
    info["OstrelUpdateRequireSignedFeed"] = std::string("true");
    info["OstrelSupportEmail"] = std::string("help@tambrook.example");
    // A controller that is not configured makes no engine and no timer, even after two days. A
    // manual check only repeats the reason, which ends with the support email when one is set.
    auto controller = make(info);
    const std::string notConfigured =
        "Updates are not configured for this release. Contact help@tambrook.example.";
    EXPECT_EQ(controller->status(), notConfigured);
    EXPECT_FALSE(controller->hasEngine());
    controller->check(true);
    EXPECT_EQ(controller->status(), notConfigured);
    EXPECT_FALSE(controller->checking());
    advance(seconds(86'400 * 2));
    EXPECT_EQ(record->created, 0);
    EXPECT_EQ(clock->activeTimerCount(), 0u);
}

TEST_F(UpdateControllerTest, WithoutASupportAddressTheNotConfiguredStatusNamesNoContact) {
    ApplicationInfo info = configuredInfo(key.publicKeyText());
    info["OstrelUpdateRequireSignedFeed"] = std::string("true");
    auto controller = make(info);
    // Without a support email the status ends after the first sentence.
    EXPECT_EQ(controller->status(), "Updates are not configured for this release.");
    controller->check(true);
    EXPECT_EQ(controller->status(), "Updates are not configured for this release.");
}

TEST_F(UpdateControllerTest, WithTheEngineOffTheControllerIsOnlyReady) {
    // With the engine off, nothing is created, and a manual check leaves the ready text unchanged.
    auto controller = make(configuredInfo(key.publicKeyText()), "release", UpdateEngineUse::off);
    EXPECT_EQ(controller->status(), readyText);
    controller->check(true);
    EXPECT_EQ(controller->status(), readyText);
    EXPECT_FALSE(controller->checking());
    EXPECT_EQ(record->created, 0);
}

TEST_F(UpdateControllerTest, AnotherBuildChannelUsesTheEarlierKeysAndHasNoSettings) {
    // A non-release build channel uses the keys without a channel part, so the stable key's true
    // is ignored and checks read as off. It shows no settings, reads the last success with its
    // milliseconds, and creates no engine even though the info is configured.
    preferences->setValue("Ostrel.AutomaticUpdates", false);
    preferences->setValue("Ostrel.UpdateLastSuccess", QString("2026-02-01T10:00:00.250Z"));
    preferences->setValue(stableAutomatic, true);
    auto controller = make(configuredInfo(key.publicKeyText()), "development");

    const OstrelUpdateController::PreferenceKeys& keys = controller->preferenceKeys();
    EXPECT_EQ(keys.automaticChecks, "Ostrel.AutomaticUpdates");
    EXPECT_EQ(keys.lastAttempt, "Ostrel.UpdateLastAttempt");
    EXPECT_EQ(keys.lastSuccess, "Ostrel.UpdateLastSuccess");
    EXPECT_FALSE(controller->settings());
    EXPECT_FALSE(controller->automaticChecks());
    ASSERT_TRUE(controller->lastSuccess());
    EXPECT_EQ(updatePreferenceDateText(*controller->lastSuccess()), "2026-02-01T10:00:00.250Z");
    // The switch writes to that key as a Boolean.
    controller->setAutomaticChecks(true);
    EXPECT_EQ(preferences->value("Ostrel.AutomaticUpdates"), QVariant(true));
    EXPECT_EQ(record->created, 0);
}

} // namespace
} // namespace updatetest
