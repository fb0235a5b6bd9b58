#pragma once

#include "Model/ModelTestSupport.h"
#include "Shell/OstrelApplicationShell.h"
#include "Shell/ScriptedDialogs.h"
#include "Updates/FakeUpdateEngine.h"
#include "Updates/OstrelUpdateController.h"

#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace shelltest {

using namespace std::chrono_literals;

// Runs the event loop until the condition holds or the deadline passes; returns the condition.
bool processUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 15s);
// Runs what is due on the event loop now, deferred calls included, without waiting for anything.
void drainEvents();

// The application frame around a central model of the model tests: dialogs answer from a script, the
// clock moves only when the test moves it, and quitting and opening web pages are recorded. Its update
// controller drives a fake engine; with the default Info table updates are not configured.
class ShellHarness {
public:
    // The donation page of the tests' shells; an empty one stands for a build without a donation page.
    static inline const QUrl testDonationPage = QUrl("https://donate.example/tambrook");

    explicit ShellHarness(bool systemTray = true, const ApplicationInfo& updateInfo = {},
                          const UpdateEngineFactory& updateEngines = {},
                          const QUrl& donationPage = testDonationPage);
    // Over a model made with these options (a library store, for example).
    explicit ShellHarness(OstrinModelOptions options, bool systemTray = true);
    ~ShellHarness();
    ShellHarness(const ShellHarness&) = delete;
    ShellHarness& operator=(const ShellHarness&) = delete;

    OstrelApplicationShell& shell() { return *m_shell; }
    OstrinViewModel& model() { return *m_model; }
    OstrelUpdateController& updates() { return *m_updates; }
    // Runs the model's main-thread tasks until the condition holds.
    bool runModelUntil(const std::function<bool()>& condition);

    modeltest::ModelHarness models;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    int terminated = 0;
    std::vector<QUrl> openedPages;
    std::shared_ptr<FakeUpdateEngine::Record> engines = std::make_shared<FakeUpdateEngine::Record>();

private:
    void makeShell(bool systemTray, const ApplicationInfo& updateInfo,
                   const UpdateEngineFactory& updateEngines, const QUrl& donationPage);

    OstrinViewModel* m_model;
    std::shared_ptr<OstrelUpdateController> m_updates;
    std::unique_ptr<OstrelApplicationShell> m_shell;
};

} // namespace shelltest
