#pragma once

#include "Model/MainThreadExecutor.h"
#include "Updates/UpdateEngine.h"
#include "Updates/UpdateFeed.h"
#include "Updates/UpdateInstallSession.h"
#include "Updates/UpdateInstaller.h"
#include "Updates/UpdateTransfer.h"

#include <chrono>
#include <memory>
#include <string_view>

// What the engine works with; the installed form comes from installed(), tests give their own.
struct AppcastUpdateEngineEnvironment {
    std::shared_ptr<MainThreadExecutor> mainThread;
    std::shared_ptr<const UpdateTransfer> transfer;
    std::shared_ptr<const UpdateInstaller> installer;
    // Where each download gets a private folder of its own (made, mode 0700, when missing).
    std::string downloadFolder;
    // The running build number; "0" when the build has none.
    std::string runningBuild;
    // Shows the engine's own window for an installation; the window drives the session.
    std::function<void(std::shared_ptr<UpdateInstallSession>)> presentInstallation;
    // Reads the feed once its signature is verified.
    std::function<std::vector<UpdateFeedItem>(std::string_view)> parseFeed = parseUpdateFeed;

    // libcurl with the user agent of `version`, pkexec and the installed installer, and a folder
    // in the user's cache.
    static AppcastUpdateEngineEnvironment
    installed(std::shared_ptr<MainThreadExecutor> mainThread, std::string version, std::string runningBuild,
              std::function<void(std::shared_ptr<UpdateInstallSession>)> presentInstallation);
};

// The update engine over the signed feed on the update host (Packaging/UPDATE-FEED.md).
//
// A probe fetches the feed and its signature on a worker thread, verifies the signature with the
// configured key before the feed is read at all, and hands the items to the main thread, where the
// delegate's channels and package gate choose the newest item newer than the running build. An
// installation downloads the chosen package into a private folder, refuses it unless its length and
// signature are right, and only then gives its bytes to the root-side installer.
//
// Main thread only, except that worker threads post their outcomes through the executor; they hold
// the engine's state weakly, so outcomes that arrive after the engine has gone are dropped.
class AppcastUpdateEngine final : public UpdateEngine {
public:
    static constexpr std::uint64_t maximumFeedBytes = std::uint64_t{1024} * 1024;
    static constexpr std::uint64_t maximumFeedSignatureBytes = 1024;
    static constexpr std::chrono::seconds feedTimeout{60};
    static constexpr std::chrono::minutes packageTimeout{30};
    static constexpr std::string_view upToDateDescription = "Tambrook MIDI is up to date.";
    static constexpr std::string_view signatureSuffix = ".sig";

    // `signingKey` is the settings' key, canonical base64 of 32 bytes.
    AppcastUpdateEngine(UpdateEngineDelegate& delegate, const std::string& signingKey,
                        AppcastUpdateEngineEnvironment environment);
    // Cancels what runs without reporting it, and waits a moment for transfers to end.
    ~AppcastUpdateEngine() override;
    AppcastUpdateEngine(const AppcastUpdateEngine&) = delete;
    AppcastUpdateEngine& operator=(const AppcastUpdateEngine&) = delete;

    bool canCheckForUpdates() const override;
    void probe() override;
    void installUpdate() override;
    void shutDown() override;

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

// Makes an AppcastUpdateEngine for the settings' key in the environment.
UpdateEngineFactory appcastUpdateEngineFactory(AppcastUpdateEngineEnvironment environment);
