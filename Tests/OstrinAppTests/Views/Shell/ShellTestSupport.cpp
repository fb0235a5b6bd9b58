/*
 * Gives the shell tests their event-loop helpers and builds ShellHarness. The harness assembles an
 * application shell over a started model, with scripted dialogs, a manual clock, and recorded
 * quits and opened pages. The update controller is made first because the shell takes it as a
 * shared dependency. Teardown destroys the shell before the controller and then drains events.
 */
#include "Shell/ShellTestSupport.h"

#include "Service/InMemoryServiceProbes.h"
#include "Service/MIDIServiceManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThreadPool>

namespace shelltest {

// The condition is checked before the deadline, so one already true returns true even with a zero
// timeout. Each wait for events is capped at 10 ms, so the deadline is rechecked often.
bool processUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void drainEvents() {
    // Deferred calls may defer further calls; a few turns run such chains to their end.
    for (int turn = 0; turn < 8; ++turn) {
        // Posted events are delivered explicitly each turn, so those posted during the previous
        // turn are not left waiting. A chain deeper than eight turns stays queued.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

ShellHarness::ShellHarness(bool systemTray, const ApplicationInfo& updateInfo,
                           const UpdateEngineFactory& updateEngines, const QUrl& donationPage)
    : m_model(&models.start()) {
    makeShell(systemTray, updateInfo, updateEngines, donationPage);
}

// No update info and no engine factory are given, so the controller drives the fake engine
// recording into engines, and the default test donation page is used.
ShellHarness::ShellHarness(OstrinModelOptions options, bool systemTray)
    : m_model(&models.start(std::move(options))) {
    makeShell(systemTray, {}, {}, testDonationPage);
}

void ShellHarness::makeShell(bool systemTray, const ApplicationInfo& updateInfo,
                             const UpdateEngineFactory& updateEngines, const QUrl& donationPage) {
    // The model harness's clock serves as both clock and timer source, so update checks run only
    // when a test advances it. Without a factory, the fake engine records into engines.
    m_updates = std::make_shared<OstrelUpdateController>(
        updateInfo, "release",
        OstrelUpdateControllerServices{.preferences = models.preferences,
                                       .clock = models.clock,
                                       .timers = models.clock,
                                       .mainThread = models.executor,
                                       .dialogs = dialogs,
                                       .makeEngine = updateEngines ? updateEngines
                                                                   : FakeUpdateEngine::factory(engines)},
        UpdateEngineUse::start);
    m_shell = std::make_unique<OstrelApplicationShell>(
        *m_model, OstrelShellEnvironment{.preferences = models.preferences,
                                         .timers = models.clock,
                                         .dialogs = dialogs,
                                         .systemTray = systemTray,
                                         .terminate = [this] { ++terminated; },
                                         .openExternalURL =
                                             [this](const QUrl& url) {
                                                 // Every requested page is recorded and reported as
                                                 // opened.
                                                 openedPages.push_back(url);
                                                 return true;
                                             },
                                         .donationURL = donationPage,
                                         .updates = m_updates,
                                         // Never the machine's own service: its probes answer from memory.
                                         .makeServiceManager =
                                             [] {
                                                 return new MIDIServiceManager(
                                                     MIDIServiceLayout{},
                                                     std::make_shared<InMemoryServiceProbes>(),
                                                     QThreadPool::globalInstance());
                                             }});
}

// The shell goes first, then the update controller it shares. Events are then drained so calls
// deferred during teardown run while the harness's members still exist.
ShellHarness::~ShellHarness() {
    m_shell.reset();
    m_updates.reset();
    drainEvents();
}

// Waits on the model harness's executor, with the model tests' patience as the limit.
bool ShellHarness::runModelUntil(const std::function<bool()>& condition) {
    return models.executor->runUntil(condition, modeltest::patience);
}

} // namespace shelltest
