/*
 * Runs the real appcast update engine against a signed feed served from memory and walks the
 * install flow through the shell's windows. EngineFixture generates a signing key, signs the feed
 * and package, and builds engines whose install window it records. RecordedInstaller takes the
 * place where packages would be installed. The test confirms an install and cancels it, checking
 * that MIDI stays paused and nothing is fetched, then confirms again through to a restart prompt.
 * Work moves between the engine's manual executor, the model's executor and Qt's event loop, so
 * each wait pumps the one the next step depends on.
 */
#include "Shell/OstrelAppRoot.h"
#include "Shell/OstrelMainWindow.h"
#include "Shell/OstrelWindowRegistry.h"
#include "Shell/ShellTestSupport.h"
#include "UpdateSignature.h"
#include "Updates/AppcastUpdateEngine.h"
#include "Updates/InMemoryUpdateTransfer.h"
#include "Updates/OstrelUpdateInstallWindow.h"
#include "Updates/OstrelUpdateStrip.h"
#include "Updates/OstrelUpdatesView.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <mutex>
#include <sodium.h>

using namespace shelltest;

namespace {

// The feed and package addresses are built on the host the update settings name; the package name
// carries the string debianArchitecture() returns.
const std::string host = OstrelUpdateSettings::updateHost();
const std::string feed = "https://" + host + "/ostrel-updates/stable/appcast.xml";
const std::string package = "the package's bytes";
const std::string packageAddress = "https://" + host + "/ostrel-updates/stable/Tambrook-1.4.0-52-" +
                                   std::string(debianArchitecture()) + "-MIDI.deb";

// Installs nothing: records what the root side would have been given.
class RecordedInstaller final : public UpdateInstaller {
public:
    struct Call {
        std::string build;
        std::string signature;
        std::string package;
    };

    // Copies the bytes, records the call, and always reports an installed outcome with no further
    // details.
    UpdateInstallation install(const std::string& build, const std::string& signature,
                               std::span<const unsigned char> bytes) const override {
        const std::lock_guard lock(m_lock);
        m_calls.push_back({build, signature, std::string(bytes.begin(), bytes.end())});
        return {UpdateInstallation::Outcome::installed, {}};
    }
    std::vector<Call> calls() const {
        const std::lock_guard lock(m_lock);
        return m_calls;
    }

private:
    // The lock lets install run on a thread other than the one calling calls().
    mutable std::mutex m_lock;
    mutable std::vector<Call> m_calls; // guarded by m_lock
};

// The real engine over a signed feed held in memory, its windows opened as the application opens them.
struct EngineFixture {
    // Every member, sodium_init included, is initialised before this body runs, so the library is
    // ready for key generation. The item carries the package's length and detached signature. The
    // feed's ".sig" address serves a signature of the whole document followed by a newline.
    EngineFixture() {
        crypto_sign_keypair(publicKey.data(), secretKey.data());
        const std::string document =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<rss version=\"2.0\" xmlns:ostrel=\"urn:org.kestrova.ostrel:updates:1\"><channel>"
            "<title>Tambrook MIDI</title><item><title>Tambrook MIDI 1.4.0</title>"
            "<ostrel:build>52</ostrel:build><ostrel:version>1.4.0</ostrel:version>"
            "<ostrel:channel>stable</ostrel:channel><ostrel:enclosure url=\"" +
            packageAddress + "\" length=\"" + std::to_string(package.size()) + "\" signature=\"" +
            sign(package) + "\"/></item></channel></rss>\n";
        transfer->setResponse(feed, {document});
        transfer->setResponse(feed + ".sig", {sign(document) + "\n"});
        transfer->setResponse(packageAddress, {package});
    }

    // A libsodium detached Ed25519 signature, base64 encoded. Ed25519 signing is deterministic, so
    // signing the same bytes again yields the same text, which the test relies on when comparing
    // the installer's signature.
    std::string sign(const std::string& bytes) const {
        std::array<unsigned char, crypto_sign_BYTES> signature{};
        crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                             bytes.size(), secretKey.data());
        return encodeBase64(signature);
    }

    // The running build 51 is below the feed's 52, so the engine finds an update. The public key
    // matches the fixture's secret key, and the feed must be signed.
    ApplicationInfo info() const {
        return {{"OstrelUpdateFeedURL", feed},
                {"OstrelUpdateChannel", std::string("stable")},
                {"OstrelUpdatePublicEDKey", encodeBase64(publicKey)},
                {"OstrelUpdateRequireSignedFeed", true},
                {"OstrelUpdateVerifyBeforeExtraction", true},
                {"OstrelUpdateSignedFeedFailureExpiration", std::int64_t{0}},
                {"CFBundleVersion", std::string("51")},
                {"CFBundleShortVersionString", std::string("1.3.0")}};
    }

    // Each engine gets the fixture's executor, transfer and installer, plus a folder inside the
    // temporary directory, which QTemporaryDir removes with the fixture.
    UpdateEngineFactory factory() {
        return [this](UpdateEngineDelegate& delegate,
                      const OstrelUpdateSettings& settings) -> std::unique_ptr<UpdateEngine> {
            AppcastUpdateEngineEnvironment environment;
            environment.mainThread = engineThread;
            environment.transfer = transfer;
            environment.installer = installer;
            environment.downloadFolder = downloads.filePath("updates").toStdString();
            environment.runningBuild = "51";
            // The window is held by a QPointer, so tests see it turn null once the window is
            // deleted.
            environment.presentInstallation = [this](std::shared_ptr<UpdateInstallSession> session) {
                OstrelUpdateInstallWindow::present(window, std::move(session));
            };
            return std::make_unique<AppcastUpdateEngine>(delegate, settings.signingKey(), environment);
        };
    }

    // Runs what the engine's threads hand back until the condition holds.
    bool runUntil(const std::function<bool()>& condition) {
        // Each turn also drains Qt events, since the engine's results reach the widgets through
        // the event loop.
        return engineThread->runUntil(
            [&condition] {
                drainEvents();
                return condition();
            },
            modeltest::patience);
    }

    int initialised = sodium_init();
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
    std::shared_ptr<ManualExecutor> engineThread = std::make_shared<ManualExecutor>();
    std::shared_ptr<InMemoryUpdateTransfer> transfer = std::make_shared<InMemoryUpdateTransfer>();
    std::shared_ptr<RecordedInstaller> installer = std::make_shared<RecordedInstaller>();
    QTemporaryDir downloads;
    QPointer<OstrelUpdateInstallWindow> window;
};

// Visibility is judged relative to the strip's window, so a text counts whenever the strip would
// show it. Texts come in the fixed order label, resume, update button.
std::vector<QString> stripTexts(const OstrelUpdateStrip& strip) {
    std::vector<QString> texts;
    if (strip.stoppedLabel()->isVisibleTo(strip.window())) {
        texts.push_back(strip.stoppedLabel()->text());
    }
    if (strip.resumeButton()->isVisibleTo(strip.window())) {
        texts.push_back(strip.resumeButton()->text());
    }
    if (strip.updateAvailableButton()->isVisibleTo(strip.window())) {
        texts.push_back(strip.updateAvailableButton()->text());
    }
    return texts;
}

TEST(UpdateInstallFlow, ACancelLeavesMIDIPausedForResumeAndAConfirmedInstallNeedsARestart) {
    EngineFixture engine;
    ShellHarness harness(true, engine.info(), engine.factory());
    harness.models.settle();
    // The controller finds the update through the engine thread before the shell is started.
    ASSERT_TRUE(engine.runUntil([&harness] { return harness.updates().availableVersion().has_value(); }));
    EXPECT_EQ(harness.updates().availableVersion(), "1.4.0 (52)");

    harness.shell().start({});
    drainEvents();
    auto* strip = qobject_cast<OstrelUpdateStrip*>(harness.shell().mainWindow()->root()->bottomStrip());
    ASSERT_NE(strip, nullptr);
    harness.shell().openWindow(OstrelWindowID::updates);
    drainEvents();
    auto* view = qobject_cast<OstrelUpdatesView*>(harness.shell().windows().window(OstrelWindowID::updates));
    ASSERT_NE(view, nullptr);

    // Confirmed: the library is written and copied, MIDI paused, and the engine's window opens.
    harness.dialogs->alertAnswers.push_back({"Stop MIDI and Continue", std::nullopt});
    // The scripted answer queued above confirms the alert this click raises, which is what pauses
    // MIDI and hands over to the engine.
    QTest::mouseClick(view->installButton(), Qt::LeftButton);
    ASSERT_TRUE(harness.runModelUntil([&engine] { return !engine.window.isNull(); }));
    EXPECT_TRUE(harness.model().sessionSuspended());
    OstrelUpdateInstallWindow* first = engine.window;
    drainEvents();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->versionLabel()->text(), "Tambrook MIDI 1.4.0 (52)");
    EXPECT_TRUE(first->installButton()->isEnabled());
    EXPECT_TRUE(first->cancelButton()->isEnabled());

    // Cancel: the window goes, nothing is downloaded or installed, and MIDI stays paused.
    QTest::mouseClick(first->cancelButton(), Qt::LeftButton);
    // The window may be deleted or only hidden; either counts as gone.
    ASSERT_TRUE(engine.runUntil([&engine] { return !engine.window || !engine.window->isVisible(); }));
    EXPECT_TRUE(harness.model().sessionSuspended());
    EXPECT_EQ(stripTexts(*strip), (std::vector<QString>{"MIDI stopped for update", "Resume MIDI"}));
    EXPECT_TRUE(view->resumeButton()->isVisibleTo(view));
    EXPECT_EQ(harness.updates().status(), "Tambrook MIDI 1.4.0 (52) is available.");
    EXPECT_TRUE(engine.installer->calls().empty());
    const std::vector<std::string> asked = engine.transfer->requestedAddresses();
    // Cancelling before installing means the package address was never requested.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), packageAddress), 0);

    // Again, through to the end: the checked package goes to the root side.
    harness.dialogs->alertAnswers.push_back({"Stop MIDI and Continue", std::nullopt});
    QTest::mouseClick(view->installButton(), Qt::LeftButton);
    ASSERT_TRUE(harness.runModelUntil([&engine] { return engine.window && engine.window->isVisible(); }));
    OstrelUpdateInstallWindow* second = engine.window;
    QTest::mouseClick(second->installButton(), Qt::LeftButton);
    // The install button disables as soon as it is clicked, before the engine has done anything.
    EXPECT_FALSE(second->installButton()->isEnabled());
    ASSERT_TRUE(engine.runUntil([&engine] {
        return engine.window &&
               engine.window->messageLabel()->text() == "Restart Tambrook MIDI to finish the update.";
    }));
    EXPECT_FALSE(second->cancelButton()->isEnabled());
    const std::vector<RecordedInstaller::Call> calls = engine.installer->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].build, "52");
    EXPECT_EQ(calls[0].package, package);
    // The signature passed on equals a fresh signature of the package bytes, because signing is
    // deterministic.
    EXPECT_EQ(calls[0].signature, engine.sign(package));
}

} // namespace
