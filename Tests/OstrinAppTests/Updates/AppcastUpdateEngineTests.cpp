/*
 * Runs the update engine against a local HTTPS fixture server, or against an in-memory transfer
 * the test can hold back. ControllerStandIn is the delegate: it gives the feed address and allowed
 * channel from the update settings, judges each offer through the settings' package gate while
 * recording the builds it judged, and collects every outcome. Engine work for the main thread goes
 * to a manual executor, so the probe and install helpers run that executor until an outcome or an
 * end phase appears. The tests cover signatures on the feed and the package, size and transport
 * limits, cancellation, shutdown and the root-side installer's answers.
 */
#include "UpdateTestSupport.h"
#include "Updates/AppcastUpdateEngine.h"
#include "Updates/InMemoryUpdateTransfer.h"
#include "Updates/ManualMainThreadExecutor.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace updatetest {
namespace {

// The detached signature is fetched from the feed's path with .sig appended.
const std::string feedPath = "/ostrel-updates/stable/appcast.xml";
const std::string signaturePath = feedPath + ".sig";

std::string pathOf(const std::string& name) {
    return "/ostrel-updates/stable/" + name;
}

// Answers as the update controller does: the settings' feed and channel, and their package gate.
class ControllerStandIn final : public UpdateEngineDelegate {
public:
    ControllerStandIn(const TestKeyPair& key, std::string currentBuild)
        : settings(OstrelUpdateSettings::make(configuredInfo(key.publicKeyText()), "release")),
          currentBuild(std::move(currentBuild)) {}

    // A set feedOverride wins even when it holds no address, which is how a test makes the address
    // absent.
    std::optional<std::string> feedAddress() const override {
        if (feedOverride) {
            return *feedOverride;
        }
        return settings ? std::optional(settings->feed()) : std::nullopt;
    }
    std::set<std::string> allowedChannels() const override {
        return settings ? std::set<std::string>{settings->channel()} : std::set<std::string>{};
    }
    // Records each build put to the gate, in the order the engine asks; an offer that
    // acceptsPackage turns down gets the settings' refusal.
    std::optional<UpdateError> refusalOf(const UpdateOffer& offer) const override {
        offersJudged.push_back(offer.build);
        if (settings &&
            settings->acceptsPackage(offer.packageAddress, offer.channel, offer.build, currentBuild)) {
            return std::nullopt;
        }
        return OstrelUpdateSettings::refusal();
    }
    void updateEngineFinished(const UpdateOutcome& outcome) override { outcomes.push_back(outcome); }

    std::optional<OstrelUpdateSettings> settings;
    std::string currentBuild;
    // The outer optional says whether to override, the inner one holds the address or none.
    std::optional<std::optional<std::string>> feedOverride;
    // mutable because refusalOf is const yet records each offer.
    mutable std::vector<std::string> offersJudged;
    std::vector<UpdateOutcome> outcomes;
};

class AppcastUpdateEngineTest : public ::testing::Test {
protected:
    // runningBuild copies the delegate's build, so engine and gate compare against the same
    // running build; parseFeed counts its calls so tests can prove a feed was never parsed.
    std::unique_ptr<AppcastUpdateEngine> makeEngine(std::shared_ptr<const UpdateTransfer> transfer) {
        AppcastUpdateEngineEnvironment environment;
        environment.mainThread = mainThread;
        environment.transfer = std::move(transfer);
        environment.installer = installer;
        environment.downloadFolder = downloads.file("cache/updates");
        environment.runningBuild = delegate.currentBuild;
        environment.presentInstallation = [this](std::shared_ptr<UpdateInstallSession> session) {
            presented.push_back(std::move(session));
        };
        environment.parseFeed = [this](std::string_view document) {
            ++parses;
            return parseUpdateFeed(document);
        };
        // Dereferences settings, so they must be set when an engine is made; the delegate's
        // constructor sets them.
        return std::make_unique<AppcastUpdateEngine>(delegate, delegate.settings->signingKey(), environment);
    }

    std::unique_ptr<AppcastUpdateEngine> makeEngine(const HttpsFixtureServer& server) {
        return makeEngine(std::make_shared<CurlUpdateTransfer>("1.3.0", server.route()));
    }

    // Probes and waits for the one outcome.
    UpdateOutcome probe(UpdateEngine& engine) {
        // Counting from the current size lets a test probe more than once on one delegate;
        // runUntil runs posted main-thread work for up to 60 seconds until a new outcome arrives.
        const std::size_t before = delegate.outcomes.size();
        engine.probe();
        EXPECT_TRUE(mainThread->runUntil([&] { return delegate.outcomes.size() > before; }, 60s));
        EXPECT_EQ(delegate.outcomes.size(), before + 1);
        // A default outcome is returned when none came, so the caller's checks fail instead of
        // indexing an empty list.
        return delegate.outcomes.empty() ? UpdateOutcome{} : delegate.outcomes.back();
    }

    // Downloads and installs the found update through the engine's window and waits for the end.
    std::shared_ptr<UpdateInstallSession> install(UpdateEngine& engine) {
        // installUpdate must present exactly one session, in the ready phase; the helper then
        // starts the download and runs the executor until the session is past downloading and
        // installing, whatever phase it ends in.
        engine.installUpdate();
        EXPECT_EQ(presented.size(), 1u);
        if (presented.empty()) {
            return nullptr;
        }
        const std::shared_ptr<UpdateInstallSession> session = presented.back();
        EXPECT_EQ(session->phase(), UpdateInstallSession::Phase::ready);
        session->downloadAndInstall();
        EXPECT_TRUE(mainThread->runUntil(
            [&] {
                return session->phase() != UpdateInstallSession::Phase::downloading &&
                       session->phase() != UpdateInstallSession::Phase::installing;
            },
            60s));
        return session;
    }

    std::vector<std::string> downloadedEntries() const {
        std::vector<std::string> names;
        std::error_code error;
        // The error_code form gives an empty list when the download folder does not exist.
        for (const auto& entry :
             std::filesystem::directory_iterator(downloads.file("cache/updates"), error)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    TestKeyPair key = TestKeyPair::generate();
    TemporaryFolder downloads;
    std::shared_ptr<ManualMainThreadExecutor> mainThread = std::make_shared<ManualMainThreadExecutor>();
    std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();
    std::atomic<int> parses = 0;
    std::vector<std::shared_ptr<UpdateInstallSession>> presented;
    // The running build is 51, so only higher builds count as newer.
    ControllerStandIn delegate{key, "51"};
};

const UpdateFound* foundIn(const UpdateOutcome& outcome) {
    return std::get_if<UpdateFound>(&outcome);
}

const UpdateAborted* abortIn(const UpdateOutcome& outcome) {
    return std::get_if<UpdateAborted>(&outcome);
}

// The engine works from the highest build down: 55 and 54 are skipped for their channels without
// reaching the gate, 58, 57 and 56 are refused by the gate for their package addresses, and 52
// passes, so nothing lower is judged.
TEST_F(AppcastUpdateEngineTest, FindsTheNewestItemThatPassesTheGateAndIsNewerThanTheRunningBuild) {
    const std::string package = "package 52";
    FeedEntry otherChannel = entryFor("1.6.0", "54", "p", key);
    otherChannel.channel = "beta";
    FeedEntry noChannel = entryFor("1.6.1", "55", "p", key);
    noChannel.channel.reset();
    FeedEntry otherArchitecture = entryFor("1.6.2", "56", "p", key);
    otherArchitecture.address = packageAddress("Tambrook-1.6.2-56-otherarch-MIDI.deb");
    FeedEntry otherHost = entryFor("1.6.3", "57", "p", key);
    otherHost.address = "https://elsewhere.example/ostrel-updates/stable/" + packageName("1.6.3", "57");
    FeedEntry wrongBuildInName = entryFor("1.6.4", "58", "p", key);
    wrongBuildInName.address = packageAddress(packageName("1.6.4", "59"));
    const std::string feed = feedDocument({entryFor("1.2.0", "50", "p", key), otherChannel, noChannel,
                                           entryFor("1.4.0", "52", package, key), otherArchitecture,
                                           otherHost, wrongBuildInName, entryFor("1.3.9", "051", "p", key)});
    // The signature file ends in one newline and is still accepted.
    const HttpsFixtureServer server(
        {{feedPath, {.body = feed}}, {signaturePath, {.body = key.sign(feed) + "\n"}}});
    const std::unique_ptr<AppcastUpdateEngine> engine = makeEngine(server);

    const UpdateOutcome outcome = probe(*engine);
    ASSERT_TRUE(foundIn(outcome));
    EXPECT_EQ(foundIn(outcome)->displayVersion, "1.4.0");
    EXPECT_EQ(foundIn(outcome)->build, "52");
    EXPECT_EQ(parses, 1);
    // Items of other channels, or older ones, are never put to the gate; the newer ones it refused are.
    EXPECT_EQ(delegate.offersJudged, (std::vector<std::string>{"58", "57", "56", "52"}));
    EXPECT_TRUE(engine->canCheckForUpdates());
}

TEST_F(AppcastUpdateEngineTest, AFeedWithNothingNewerSaysUpToDate) {
    const std::string feed =
        feedDocument({entryFor("1.2.0", "50", "p", key), entryFor("1.3.0", "51", "p", key)});
    const HttpsFixtureServer server({{feedPath, {.body = feed}}, {signaturePath, {.body = key.sign(feed)}}});
    const std::unique_ptr<AppcastUpdateEngine> engine = makeEngine(server);

    const UpdateOutcome outcome = probe(*engine);
    ASSERT_TRUE(std::holds_alternative<NoUpdateFound>(outcome));
    EXPECT_EQ(std::get<NoUpdateFound>(outcome).description, "Tambrook MIDI is up to date.");
    // Nothing found means nothing to install.
    engine->installUpdate();
    // With nothing found no window is presented, and the engine reports an abort that is not a
    // cancel.
    EXPECT_TRUE(presented.empty());
    ASSERT_TRUE(abortIn(delegate.outcomes.back()));
    EXPECT_FALSE(abortIn(delegate.outcomes.back())->isCancel());
}

// Every row must abort before parseFeed is called, so the feed's bytes are checked against the key
// before anything reads them.
TEST_F(AppcastUpdateEngineTest, FeedWithoutTheKeysSignatureIsNeverRead) {
    const std::string feed = feedDocument({entryFor("1.4.0", "52", "p", key)});
    const TestKeyPair foreign = TestKeyPair::generate();
    struct Case {
        const char* shows;
        std::optional<std::string> signature;
    };
    const std::vector<Case> cases = {
        {"no signature file", std::nullopt},
        {"an empty signature file", ""},
        {"a signature of other bytes", key.sign(feed + " ")},
        {"a signature by another key", foreign.sign(feed)},
        {"a signature that is not base64", std::string(86, '*') + "=="},
        {"a signature of the wrong length", encodeBase64(std::vector<unsigned char>(32, 7))},
        {"a signature with text after it", key.sign(feed) + "\nmore"},
        {"a signature over the size cap", key.sign(feed) + std::string(2000, '\n')},
    };
    for (const Case& row : cases) {
        std::map<std::string, HttpsFixtureServer::Route> routes = {{feedPath, {.body = feed}}};
        if (row.signature) {
            routes[signaturePath] = {.body = *row.signature};
        }
        const HttpsFixtureServer server(routes);
        const std::unique_ptr<AppcastUpdateEngine> engine = makeEngine(server);
        const UpdateOutcome outcome = probe(*engine);
        ASSERT_TRUE(abortIn(outcome)) << row.shows;
        EXPECT_FALSE(abortIn(outcome)->isCancel()) << row.shows;
        EXPECT_EQ(parses, 0) << row.shows;
    }
}

TEST_F(AppcastUpdateEngineTest, FeedOverTheCapRedirectedOrOverHttpAbortsUnread) {
    const std::string large =
        feedDocument({}) + "<!--" + std::string(AppcastUpdateEngine::maximumFeedBytes, ' ') + "-->";
    const std::string base = "https://" + OstrelUpdateSettings::updateHost();
    struct Case {
        const char* shows;
        std::map<std::string, HttpsFixtureServer::Route> routes;
        std::optional<std::string> feed{};
        // By default the client trusts the test authority; the last row swaps in one the server's
        // certificate does not come from.
        std::string authority = testCertificates().authority;
    };
    const std::vector<Case> cases = {
        {"a feed over 1 MiB", {{feedPath, {.body = large}}, {signaturePath, {.body = key.sign(large)}}}},
        {"a feed over 1 MiB in chunks",
         {{feedPath, {.body = large, .chunked = true}}, {signaturePath, {.body = key.sign(large)}}}},
        {"a redirected feed",
         {{feedPath, {.body = "", .status = 301, .location = base + pathOf("other.xml")}},
          {pathOf("other.xml"), {.body = feedDocument({})}}}},
        {"a feed over http", {}, "http://" + OstrelUpdateSettings::updateHost() + feedPath},
        {"a feed off the channel", {}, base + "/ostrel-updates/beta/appcast.xml"},
        {"a server whose certificate is not trusted",
         {{feedPath, {.body = feedDocument({})}}, {signaturePath, {.body = key.sign(feedDocument({}))}}},
         std::nullopt,
         testCertificates().unrelatedAuthority},
    };
    for (const Case& row : cases) {
        const HttpsFixtureServer server(row.routes);
        // Reset so each row starts from the settings' own feed address.
        delegate.feedOverride.reset();
        if (row.feed) {
            delegate.feedOverride = row.feed;
        }
        const std::unique_ptr<AppcastUpdateEngine> engine =
            makeEngine(std::make_shared<CurlUpdateTransfer>("1.3.0", server.route(row.authority)));
        const UpdateOutcome outcome = probe(*engine);
        ASSERT_TRUE(abortIn(outcome)) << row.shows;
        EXPECT_FALSE(abortIn(outcome)->isCancel()) << row.shows;
        EXPECT_EQ(parses, 0) << row.shows;
        // The redirect target must never be requested, so the engine does not follow the 301.
        for (const HttpsFixtureServer::Request& request : server.requests()) {
            EXPECT_NE(request.path, pathOf("other.xml")) << row.shows;
        }
        // An overridden address that is not plain HTTPS on the channel's path is refused before
        // any request reaches the server.
        if (row.feed) {
            EXPECT_TRUE(server.requests().empty()) << row.shows;
        }
    }
}

TEST_F(AppcastUpdateEngineTest, NoFeedAddressAbortsAsNotConfigured) {
    // An engaged override holding no address makes feedAddress return nothing.
    delegate.feedOverride = std::optional<std::string>();
    const std::unique_ptr<AppcastUpdateEngine> engine =
        makeEngine(std::make_shared<InMemoryUpdateTransfer>());
    const UpdateOutcome outcome = probe(*engine);
    ASSERT_TRUE(abortIn(outcome));
    EXPECT_EQ(abortIn(outcome)->error.code, static_cast<int>(UpdateEngineError::Code::notConfigured));
}

// The 300000-byte package is fetched, checked and handed to the recording installer; the callback
// that runs during installation records the permission bits of the download folder's subfolder and
// of the file inside it.
TEST_F(AppcastUpdateEngineTest, InstallsACheckedPackageFromAPrivateFolderThroughTheRootSide) {
    const std::string package(300'000, 'd');
    const std::string name = packageName("1.4.0", "52");
    const std::string feed = feedDocument({entryFor("1.4.0", "52", package, key)});
    const HttpsFixtureServer server({{feedPath, {.body = feed}},
                                     {signaturePath, {.body = key.sign(feed)}},
                                     {pathOf(name), {.body = package}}});
    const std::unique_ptr<AppcastUpdateEngine> engine = makeEngine(server);
    ASSERT_TRUE(foundIn(probe(*engine)));

    // While root installs, the download sits in a folder only this user can enter.
    std::vector<std::pair<std::string, mode_t>> seen;
    installer->setDuringInstallation([&] {
        for (const auto& folder : std::filesystem::directory_iterator(downloads.file("cache/updates"))) {
            struct stat status {};
            // lstat reports a link as itself, not its target; masking with 07777 keeps the
            // permission and special bits only.
            lstat(folder.path().c_str(), &status);
            seen.emplace_back(folder.path().filename().string(), status.st_mode & 07777);
            for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
                lstat(file.path().c_str(), &status);
                seen.emplace_back(file.path().filename().string(), status.st_mode & 07777);
            }
        }
    });
    const std::shared_ptr<UpdateInstallSession> session = install(*engine);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->phase(), UpdateInstallSession::Phase::installed);
    EXPECT_EQ(session->message(), "Restart Tambrook MIDI to finish the update.");
    EXPECT_EQ(session->displayVersion(), "1.4.0");
    EXPECT_EQ(session->totalBytes(), package.size());

    const std::vector<RecordingInstaller::Call> calls = installer->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].build, "52");
    EXPECT_EQ(calls[0].signature, key.sign(package));
    EXPECT_EQ(calls[0].package, package);
    // One subfolder and one file: the folder is 0700 and package.deb is 0600 while the installer
    // runs.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].second, 0700u) << seen[0].first;
    EXPECT_EQ(seen[1], (std::pair<std::string, mode_t>{"package.deb", 0600}));
    // After installing, the download folder is emptied.
    EXPECT_TRUE(downloadedEntries().empty()) << "the download is removed";
    // A successful installation reports nothing: the window says what to do.
    EXPECT_EQ(delegate.outcomes.size(), 1u);
}

// Each row breaks the download or its signature; the session must fail with a message, the
// installer must never be called, nothing may remain in the download folder, and the engine must
// report a non-cancel abort after the found outcome and accept new checks.
TEST_F(AppcastUpdateEngineTest, PackageOfTheWrongLengthOrSignatureIsRefusedBeforeAnythingRuns) {
    const std::string package(100'000, 'p');
    const std::string name = packageName("1.4.0", "52");
    struct Case {
        const char* shows;
        HttpsFixtureServer::Route route;
        std::string signature;
    };
    // In the first row declaredLength promises the full size while the body stops halfway, so the
    // transfer ends short of the announced length.
    const std::vector<Case> cases = {
        {"an answer cut short",
         {.body = package.substr(0, 50'000), .declaredLength = package.size()},
         key.sign(package)},
        {"a shorter package", {.body = package.substr(0, 99'999)}, key.sign(package)},
        {"a longer package", {.body = package + "x"}, key.sign(package)},
        {"a longer package in chunks", {.body = package + "x", .chunked = true}, key.sign(package)},
        {"a changed package", {.body = "q" + package.substr(1)}, key.sign(package)},
        {"a package signed by another key", {.body = package}, TestKeyPair::generate().sign(package)},
        {"a missing package", {.body = "", .status = 404}, key.sign(package)},
    };
    for (const Case& row : cases) {
        FeedEntry entry = entryFor("1.4.0", "52", package, key);
        entry.signature = row.signature;
        const std::string feed = feedDocument({entry});
        const HttpsFixtureServer server({{feedPath, {.body = feed}},
                                         {signaturePath, {.body = key.sign(feed)}},
                                         {pathOf(name), row.route}});
        // Cleared per row so the counts and sessions checked belong to this row's engine.
        presented.clear();
        delegate.outcomes.clear();
        const std::unique_ptr<AppcastUpdateEngine> engine = makeEngine(server);
        ASSERT_TRUE(foundIn(probe(*engine))) << row.shows;
        const std::shared_ptr<UpdateInstallSession> session = install(*engine);
        ASSERT_TRUE(session) << row.shows;
        EXPECT_EQ(session->phase(), UpdateInstallSession::Phase::failed) << row.shows;
        EXPECT_FALSE(session->message().empty()) << row.shows;
        EXPECT_TRUE(installer->calls().empty()) << row.shows;
        EXPECT_TRUE(downloadedEntries().empty()) << row.shows;
        ASSERT_EQ(delegate.outcomes.size(), 2u) << row.shows;
        ASSERT_TRUE(abortIn(delegate.outcomes.back())) << row.shows;
        EXPECT_FALSE(abortIn(delegate.outcomes.back())->isCancel()) << row.shows;
        EXPECT_TRUE(engine->canCheckForUpdates()) << row.shows;
    }
}

// The rest runs against transfers held in memory, which the test can hold back.
class HeldEngineTest : public AppcastUpdateEngineTest {
protected:
    HeldEngineTest() {
        // The in-memory transfer answers the three addresses a full run asks for: the feed, its
        // signature and the build 52 package.
        feed = feedDocument({entryFor("1.4.0", "52", package, key)});
        const std::string base = "https://" + OstrelUpdateSettings::updateHost();
        transfer->setResponse(base + feedPath, {feed});
        transfer->setResponse(base + signaturePath, {key.sign(feed)});
        transfer->setResponse(packageAddress(packageName("1.4.0", "52")), {package});
    }

    std::string package = "the package";
    std::string feed;
    std::shared_ptr<InMemoryUpdateTransfer> transfer = std::make_shared<InMemoryUpdateTransfer>();
};

TEST_F(HeldEngineTest, NoSecondCheckWhileAProbeRunsAndShuttingDownReportsTheCancel) {
    const std::unique_ptr<AppcastUpdateEngine> engine = makeEngine(transfer);
    // hold keeps requests waiting, so the probe stays in flight.
    transfer->hold();
    engine->probe();
    ASSERT_TRUE(transfer->waitUntilWaiting(1, 20s));
    EXPECT_FALSE(engine->canCheckForUpdates());
    // A second probe while one runs must start no request; only one address is ever requested.
    engine->probe();

    // shutDown reports the cancel straight away, without the executor being run.
    engine->shutDown();
    ASSERT_EQ(delegate.outcomes.size(), 1u);
    ASSERT_TRUE(abortIn(delegate.outcomes[0]));
    EXPECT_TRUE(abortIn(delegate.outcomes[0])->isCancel());
    EXPECT_EQ(abortIn(delegate.outcomes[0])->error.code, 1001);

    // The worker ends with the cancel; nothing more is reported, and a stopped engine checks no more.
    const int posted = mainThread->postedCount();
    // Once released, the worker posts its end to the main thread; running that must add no
    // outcome.
    transfer->release();
    EXPECT_TRUE(mainThread->runUntil([&] { return mainThread->postedCount() > posted; }, 20s));
    mainThread->runPending();
    EXPECT_EQ(delegate.outcomes.size(), 1u);
    EXPECT_EQ(transfer->requestedAddresses().size(), 1u);
    EXPECT_FALSE(engine->canCheckForUpdates());
}

TEST_F(HeldEngineTest, CancelDuringTheDownloadStopsItAndInstallsNothing) {
    const std::unique_ptr<AppcastUpdateEngine> engine = makeEngine(transfer);
    ASSERT_TRUE(foundIn(probe(*engine)));
    engine->installUpdate();
    ASSERT_EQ(presented.size(), 1u);
    const std::shared_ptr<UpdateInstallSession> session = presented[0];
    int changes = 0;
    // Counts the session's change notifications, to show the cancel notified the observer.
    session->setObserver([&changes] { ++changes; });

    transfer->hold();
    session->downloadAndInstall();
    EXPECT_EQ(session->phase(), UpdateInstallSession::Phase::downloading);
    EXPECT_FALSE(session->canDownloadAndInstall());
    ASSERT_TRUE(transfer->waitUntilWaiting(1, 20s));
    EXPECT_FALSE(engine->canCheckForUpdates());
    // Asking again shows the same window.
    engine->installUpdate();
    // Asking to install while a download runs presents the same session again.
    EXPECT_EQ(presented.size(), 2u);
    EXPECT_EQ(presented[1], session);

    // cancel ends the session at once with a cancel outcome and frees the engine for checks; the
    // held download finishing later must install and report nothing.
    session->cancel();
    EXPECT_EQ(session->phase(), UpdateInstallSession::Phase::cancelled);
    EXPECT_GT(changes, 0);
    ASSERT_EQ(delegate.outcomes.size(), 2u);
    ASSERT_TRUE(abortIn(delegate.outcomes[1]));
    EXPECT_TRUE(abortIn(delegate.outcomes[1])->isCancel());
    EXPECT_TRUE(engine->canCheckForUpdates());

    const int posted = mainThread->postedCount();
    transfer->release();
    EXPECT_TRUE(mainThread->runUntil([&] { return mainThread->postedCount() > posted; }, 20s));
    mainThread->runPending();
    EXPECT_TRUE(installer->calls().empty());
    EXPECT_EQ(delegate.outcomes.size(), 2u);
    EXPECT_EQ(session->phase(), UpdateInstallSession::Phase::cancelled);
}

// Each row gives the installer a fixed answer: a dismissed password prompt becomes a cancelled
// session with no message and a cancel outcome, a failure keeps the root side's message, and a
// failure without one gets the engine's default text.
TEST_F(HeldEngineTest, RootSideAnswersBecomeTheSessionsEnd) {
    struct Case {
        const char* shows;
        UpdateInstallation answer;
        UpdateInstallSession::Phase phase;
        std::string message;
        bool reportsCancel;
    };
    const std::vector<Case> cases = {
        {"the password prompt dismissed",
         {UpdateInstallation::Outcome::cancelled, {}},
         UpdateInstallSession::Phase::cancelled,
         "",
         true},
        {"the root side refusing",
         {UpdateInstallation::Outcome::failed,
          "The update package is for the architecture \"i386\", not amd64."},
         UpdateInstallSession::Phase::failed,
         "The update package is for the architecture \"i386\", not amd64.",
         false},
        {"a failure without a message",
         {UpdateInstallation::Outcome::failed, {}},
         UpdateInstallSession::Phase::failed,
         "The update could not be installed.",
         false},
    };
    for (const Case& row : cases) {
        // A fresh installer per row, made before the engine so makeEngine passes this one in.
        installer = std::make_shared<RecordingInstaller>(row.answer);
        presented.clear();
        delegate.outcomes.clear();
        const std::unique_ptr<AppcastUpdateEngine> engine = makeEngine(transfer);
        ASSERT_TRUE(foundIn(probe(*engine))) << row.shows;
        const std::shared_ptr<UpdateInstallSession> session = install(*engine);
        ASSERT_TRUE(session) << row.shows;
        EXPECT_EQ(session->phase(), row.phase) << row.shows;
        EXPECT_EQ(session->message(), row.message) << row.shows;
        EXPECT_EQ(installer->calls().size(), 1u) << row.shows;
        ASSERT_EQ(delegate.outcomes.size(), 2u) << row.shows;
        ASSERT_TRUE(abortIn(delegate.outcomes[1])) << row.shows;
        EXPECT_EQ(abortIn(delegate.outcomes[1])->isCancel(), row.reportsCancel) << row.shows;
    }
}

// Two cancels and a later downloadAndInstall must report one cancel and leave the session
// cancelled.
TEST_F(HeldEngineTest, CancelBeforeDownloadingReportsTheCancelOnce) {
    const std::unique_ptr<AppcastUpdateEngine> engine = makeEngine(transfer);
    ASSERT_TRUE(foundIn(probe(*engine)));
    engine->installUpdate();
    ASSERT_EQ(presented.size(), 1u);
    presented[0]->cancel();
    presented[0]->cancel();
    presented[0]->downloadAndInstall();
    EXPECT_EQ(presented[0]->phase(), UpdateInstallSession::Phase::cancelled);
    ASSERT_EQ(delegate.outcomes.size(), 2u);
    EXPECT_TRUE(abortIn(delegate.outcomes[1]) && abortIn(delegate.outcomes[1])->isCancel());
    mainThread->runPending();
    // Only the feed and its signature were requested, so the package was never fetched.
    EXPECT_TRUE(transfer->requestedAddresses().size() == 2u) << "the package was never asked for";
}

} // namespace
} // namespace updatetest
