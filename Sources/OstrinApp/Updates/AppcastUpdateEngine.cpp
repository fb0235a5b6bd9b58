/*
 * Checks a signed update feed, picks the newest build the user may take, downloads its package
 * into a private folder, verifies it and hands it to the installer. A shared Core holds all state;
 * probes and downloads run on worker threads with copies of what they need and post their results
 * back to the main thread. Workers reach Core only through weak pointers, so results that arrive
 * after the engine is gone are dropped. A probe must find an item before installUpdate can present
 * a session. The session's own buttons then start or cancel the download and installation, and
 * each result is checked against the current generation or session before it counts.
 */
#include "Updates/AppcastUpdateEngine.h"

#include "Link/IPCWorkerGroup.h"
#include "UpdateSignature.h"
#include "Updates/CurlUpdateTransfer.h"
#include "Updates/OstrelUpdateSettings.h"
#include "Updates/PkexecUpdateInstaller.h"

#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

using Code = UpdateEngineError::Code;

// Transfers end within about a second of their cancel; an installation waiting for the password does
// not, and is left to finish on its own.
constexpr std::chrono::seconds workerStopWait{2};
// The download's progress reaches the window at most this often, in hundredths of the whole.
constexpr std::uint64_t progressSteps = 100;

// Every cancel path, whether from the transfer, the installer or the user, reports this same
// error.
UpdateError cancelError() {
    return UpdateEngineError::make(Code::cancelled, "The update was cancelled.");
}

// A transfer cancelled through the flag reads as any other cancel; every other transfer failure
// keeps its own message.
UpdateError errorOf(const UpdateTransferError& error) {
    if (error.kind() == UpdateTransferError::Kind::cancelled) {
        return cancelError();
    }
    return UpdateEngineError::make(Code::transferFailed, error.what());
}

// Gives nothing for text that isCanonicalBuildNumber rejects, so from_chars only ever sees text
// that has already passed that check; for example "42" gives 42.
std::optional<std::uint64_t> buildNumber(std::string_view text) {
    if (!isCanonicalBuildNumber(text)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Views the text's bytes without copying them, because the signature check takes bytes.
std::span<const unsigned char> bytesOf(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// In the outcomes that fetchVerifiedFeed builds, a set error always comes with no items.
struct FeedOutcome {
    std::vector<UpdateFeedItem> items;
    std::optional<UpdateError> error;
};

// On a worker thread: the feed, read only once its signature is the key's signature of its bytes.
FeedOutcome fetchVerifiedFeed(const AppcastUpdateEngineEnvironment& environment, const std::string& feed,
                              const std::optional<UpdatePublicKey>& key, const std::atomic<bool>& cancelled) {
    // The signature is fetched from the feed's address plus a fixed suffix, and both addresses
    // must pass the channel check before anything is fetched.
    const std::string signatureAddress = feed + std::string(AppcastUpdateEngine::signatureSuffix);
    if (!OstrelUpdateSettings::allowed(feed) || !OstrelUpdateSettings::allowed(signatureAddress)) {
        return {{},
                UpdateEngineError::make(Code::transferFailed,
                                        "The update feed's address is not on the update channel.")};
    }
    // A signing key that failed to decode when the engine was built arrives here as nothing, and
    // no feed can then be verified.
    if (!key) {
        return {{}, UpdateEngineError::make(Code::feedNotVerified, "This build's update key is not valid.")};
    }
    std::string document;
    std::string signatureText;
    try {
        // Both fetches are capped in size and time and share the cancel flag; a cancel surfaces as
        // an UpdateTransferError, which errorOf turns into the cancel error.
        document = fetchWhole(*environment.transfer,
                              {feed, AppcastUpdateEngine::maximumFeedBytes, AppcastUpdateEngine::feedTimeout},
                              cancelled);
        signatureText = fetchWhole(*environment.transfer,
                                   {signatureAddress, AppcastUpdateEngine::maximumFeedSignatureBytes,
                                    AppcastUpdateEngine::feedTimeout},
                                   cancelled);
    } catch (const UpdateTransferError& error) {
        return {{}, errorOf(error)};
    }
    // The signature file is one line; its line feed is no part of the signature.
    if (signatureText.ends_with('\n')) {
        signatureText.pop_back();
    }
    const std::optional<UpdateSignature> signature = decodeUpdateSignature(signatureText);
    // The signature covers the exact bytes fetched, so parsing waits until they are verified; a
    // signature that does not decode is refused just like a wrong one.
    if (!signature || !verifyUpdateSignature(bytesOf(document), *signature, *key)) {
        return {
            {},
            UpdateEngineError::make(Code::feedNotVerified,
                                    "The update feed does not carry a valid signature of this build's key.")};
    }
    try {
        // Any exception thrown while parsing becomes a malformed-feed error instead of escaping
        // the worker thread.
        return {environment.parseFeed(document), std::nullopt};
    } catch (const std::exception& error) {
        return {{}, UpdateEngineError::make(Code::feedMalformed, error.what())};
    }
}

// A folder that only this user can enter, made for one download and removed with what is in it.
class PrivateDownload final {
public:
    // Only an absolute parent is accepted. Each of its ancestors is made in turn with mode 0700,
    // and one that already exists as a directory is accepted; for /a/b the loop tries /a and then
    // /a/b.
    explicit PrivateDownload(const std::string& parent) {
        if (!parent.starts_with('/')) {
            throw std::system_error(EINVAL, std::generic_category(), "No folder for downloads");
        }
        // end is the next slash or the end of the string, and start moves past it, so the last
        // pass handles the full path and the loop then ends.
        for (std::size_t start = 1; start <= parent.size();) {
            const std::size_t end = std::min(parent.find('/', start), parent.size());
            const std::string path = parent.substr(0, end);
            struct stat status {};
            if (mkdir(path.c_str(), 0700) != 0 &&
                (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))) {
                throw std::system_error(errno, std::generic_category(), "Could not make " + path);
            }
            start = end + 1;
        }
        std::string pattern = parent + "/download.XXXXXX";
        // mkdtemp makes a fresh, uniquely named folder that only the owner can enter.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "Could not make a folder in " + parent);
        }
        m_folder = pattern;
        m_file = m_folder + "/package.deb";
        // O_EXCL and O_NOFOLLOW refuse a file or link that is already at the name; on failure the
        // folder just made is removed before throwing.
        m_descriptor = open(m_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_descriptor < 0) {
            const int error = errno;
            rmdir(m_folder.c_str());
            throw std::system_error(error, std::generic_category(), "Could not make " + m_file);
        }
    }
    // Closes the file and removes it first, because rmdir removes only an empty folder.
    ~PrivateDownload() {
        close(m_descriptor);
        unlink(m_file.c_str());
        rmdir(m_folder.c_str());
    }
    PrivateDownload(const PrivateDownload&) = delete;
    PrivateDownload& operator=(const PrivateDownload&) = delete;

    // Keeps writing until every byte is out: it retries after a signal and carries on after a
    // short write, and a write of zero bytes throws.
    void append(std::span<const unsigned char> bytes) const {
        while (!bytes.empty()) {
            const ssize_t written = write(m_descriptor, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                throw std::system_error(errno, std::generic_category(), "Could not write " + m_file);
            }
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
    }

    // The whole file as it is on disk now, when it has exactly `length` bytes.
    std::optional<std::vector<unsigned char>> contents(std::uint64_t length) const {
        struct stat status {};
        // The size on disk is checked against the announced length before anything is read, so a
        // package that is too short or too long is refused.
        if (fstat(m_descriptor, &status) != 0 || static_cast<std::uint64_t>(status.st_size) != length) {
            return std::nullopt;
        }
        std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
        std::size_t done = 0;
        while (done < bytes.size()) {
            // pread reads at an explicit offset, so the file position left by append does not
            // matter.
            const ssize_t count =
                pread(m_descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return std::nullopt;
            }
            done += static_cast<std::size_t>(count);
        }
        return bytes;
    }

private:
    std::string m_folder;
    std::string m_file;
    int m_descriptor = -1;
};

struct InstallOutcome {
    bool installed = false;
    // When not installed: the cancel or what went wrong.
    UpdateError error;
};

// On a worker thread: the package into a private folder, checked, and only then to the root side.
InstallOutcome downloadAndInstall(const AppcastUpdateEngineEnvironment& environment,
                                  const UpdateFeedItem& item, const UpdatePublicKey& key,
                                  const std::atomic<bool>& cancelled,
                                  const UpdateTransfer::Progress& progress,
                                  const std::function<void()>& installing) {
    // The package address is checked against the channel before any folder is made.
    if (!OstrelUpdateSettings::allowed(item.packageAddress)) {
        return {false, UpdateEngineError::make(Code::transferFailed,
                                               "The update package's address is not on the update channel.")};
    }
    // The download stays in its folder until the root side is done with it, and goes with it.
    std::optional<PrivateDownload> download;
    std::vector<unsigned char> package;
    try {
        // Making the folder can throw std::system_error, which is caught below and reported as a
        // transfer failure.
        download.emplace(environment.downloadFolder);
        // Each chunk is appended as it arrives, so the package streams to disk; the feed's length
        // is passed as the size limit of the transfer.
        environment.transfer->fetch(
            {item.packageAddress, item.length, AppcastUpdateEngine::packageTimeout},
            [&download](std::span<const unsigned char> bytes) { download->append(bytes); }, progress,
            cancelled);
        std::optional<std::vector<unsigned char>> contents = download->contents(item.length);
        if (!contents) {
            return {false,
                    UpdateEngineError::make(Code::packageRefused,
                                            "The downloaded update does not have the size the feed gives.")};
        }
        package = std::move(*contents);
    } catch (const UpdateTransferError& error) {
        return {false, errorOf(error)};
    } catch (const std::system_error& error) {
        return {false, UpdateEngineError::make(Code::transferFailed, error.what())};
    }
    const std::optional<UpdateSignature> signature = decodeUpdateSignature(item.signature);
    // The bytes read back from disk are the ones verified and the ones given to the installer, so
    // what is checked is what gets installed.
    if (!signature || !verifyUpdateSignature(package, *signature, key)) {
        return {false, UpdateEngineError::make(Code::packageRefused,
                                               "The downloaded update does not carry a valid signature.")};
    }
    // A cancel that arrives after the download ends still stops here, before the installer starts.
    if (cancelled.load()) {
        return {false, cancelError()};
    }
    // Lets the main thread switch the session to installing before the installer call begins.
    installing();
    const UpdateInstallation installation =
        environment.installer->install(item.build, item.signature, package);
    // A failed installation without a message of its own falls through to the generic message
    // below.
    switch (installation.outcome) {
    case UpdateInstallation::Outcome::installed:
        return {true, {}};
    case UpdateInstallation::Outcome::cancelled:
        return {false, cancelError()};
    case UpdateInstallation::Outcome::failed:
        break;
    }
    return {false, UpdateEngineError::make(Code::installationFailed,
                                           installation.message.empty() ? "The update could not be installed."
                                                                        : installation.message)};
}

} // namespace

// Owned through shared_ptr so that worker and main-thread callbacks can hold it weakly; a callback
// that finds it gone does nothing.
struct AppcastUpdateEngine::Core : std::enable_shared_from_this<Core> {
    Core(UpdateEngineDelegate& delegate, std::optional<UpdatePublicKey> key,
         AppcastUpdateEngineEnvironment environment)
        : delegate(delegate), key(key), environment(std::move(environment)) {}

    UpdateEngineDelegate& delegate;
    const std::optional<UpdatePublicKey> key;
    const AppcastUpdateEngineEnvironment environment;
    const std::shared_ptr<zi3::IPCWorkerGroup> workers = std::make_shared<zi3::IPCWorkerGroup>();

    // All below on the main thread only.
    bool stopped = false;
    // Each probe takes a new number, and a result that carries an older number is ignored.
    std::uint64_t probeGeneration = 0;
    // Present while a probe runs.
    std::shared_ptr<std::atomic<bool>> probeCancel;
    // The item that the last probe found; a probe that aborts keeps it.
    std::optional<UpdateFeedItem> found;
    std::shared_ptr<UpdateInstallSession> session;
    // Present while the session's download or installation runs.
    std::shared_ptr<std::atomic<bool>> installCancel;

    // While the core is stopped, probing or installing, no new probe starts; canCheckForUpdates
    // reports the same condition.
    bool busy() const { return stopped || probeCancel || installCancel; }

    void startProbe();
    void finishProbe(std::uint64_t generation, FeedOutcome outcome);
    void presentInstallation();
    void startInstallation(const std::shared_ptr<UpdateInstallSession>& target);
    void cancelInstallation(const std::shared_ptr<UpdateInstallSession>& target);
    void finishInstallation(const std::shared_ptr<UpdateInstallSession>& target,
                            const InstallOutcome& outcome);
    void stop(bool reportCancel);
};

// Even a probe that fails at once reports through the main thread, so the delegate never hears the
// result inside the call that asked for it.
void AppcastUpdateEngine::Core::startProbe() {
    if (busy()) {
        return;
    }
    const std::uint64_t generation = ++probeGeneration;
    const std::optional<std::string> feed = delegate.feedAddress();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // Set before anything is posted, so that finishProbe treats this probe as the one running.
    probeCancel = cancelled;
    const std::weak_ptr<Core> weakCore = weak_from_this();
    if (!feed) {
        environment.mainThread->post([weakCore, generation] {
            if (const std::shared_ptr<Core> core = weakCore.lock()) {
                core->finishProbe(
                    generation,
                    {{}, UpdateEngineError::make(Code::notConfigured, "Updates are not configured.")});
            }
        });
        return;
    }
    const bool spawned =
        workers->spawn([environment = environment, key = key, feed = *feed, cancelled, weakCore, generation] {
            FeedOutcome outcome = fetchVerifiedFeed(environment, feed, key, *cancelled);
            environment.mainThread->post([weakCore, generation, outcome = std::move(outcome)]() mutable {
                if (const std::shared_ptr<Core> core = weakCore.lock()) {
                    core->finishProbe(generation, std::move(outcome));
                }
            });
        });
    // A worker group that refuses the task still gets a posted result, so probeCancel does not
    // stay set.
    if (!spawned) {
        environment.mainThread->post([weakCore, generation] {
            if (const std::shared_ptr<Core> core = weakCore.lock()) {
                core->finishProbe(
                    generation,
                    {{}, UpdateEngineError::make(Code::transferFailed, "Could not start the update check.")});
            }
        });
    }
}

void AppcastUpdateEngine::Core::finishProbe(std::uint64_t generation, FeedOutcome outcome) {
    // Drops the result of an older probe, or of one that stop has already cancelled by resetting
    // probeCancel.
    if (generation != probeGeneration || !probeCancel) {
        return;
    }
    probeCancel.reset();
    if (outcome.error) {
        delegate.updateEngineFinished(UpdateAborted{*outcome.error});
        return;
    }
    // Newest first; an item whose build is no plain number is never newer than anything.
    std::vector<const UpdateFeedItem*> candidates;
    for (const UpdateFeedItem& item : outcome.items) {
        if (buildNumber(item.build)) {
            candidates.push_back(&item);
        }
    }
    // stable_sort keeps feed order among equal builds, so the first one listed wins; builds 7, 12,
    // 12 sort as the first 12, the second 12, then 7.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const UpdateFeedItem* left, const UpdateFeedItem* right) {
                         return *buildNumber(left->build) > *buildNumber(right->build);
                     });
    const std::optional<std::uint64_t> running = buildNumber(environment.runningBuild);
    const std::set<std::string> channels = delegate.allowedChannels();
    // The first candidate that is newer than the running build, on an allowed channel and not
    // refused by the delegate, is offered; when the running build is no plain number, nothing is
    // offered.
    for (const UpdateFeedItem* item : candidates) {
        if (!running || *buildNumber(item->build) <= *running || !item->channel ||
            !channels.contains(*item->channel)) {
            continue;
        }
        if (delegate.refusalOf({item->packageAddress, item->channel, item->build, item->displayVersion})) {
            continue;
        }
        found = *item;
        delegate.updateEngineFinished(UpdateFound{item->displayVersion, item->build});
        return;
    }
    // The remembered item is cleared here, so a later installUpdate reports that no update is
    // selected.
    found.reset();
    delegate.updateEngineFinished(NoUpdateFound{std::string(upToDateDescription)});
}

void AppcastUpdateEngine::Core::presentInstallation() {
    if (stopped || probeCancel) {
        return;
    }
    // A session that is ready or still running is shown again instead of being replaced.
    if (session && (session->phase() == UpdateInstallSession::Phase::ready || installCancel)) {
        environment.presentInstallation(session);
        return;
    }
    if (!found) {
        delegate.updateEngineFinished(
            UpdateAborted{UpdateEngineError::make(Code::noUpdateSelected, "No update is ready to install.")});
        return;
    }
    // The buttons act on their own session only, so that an old window cannot touch a newer one.
    const std::weak_ptr<Core> weakCore = weak_from_this();
    // The pointer is filled in once the session exists, so its own buttons can refer back to it
    // weakly without keeping it alive.
    const auto self = std::make_shared<std::weak_ptr<UpdateInstallSession>>();
    // Wraps a Core member so it runs only while both the core and this session are alive, with the
    // session passed as the target.
    const auto act = [weakCore, self](void (Core::*action)(const std::shared_ptr<UpdateInstallSession>&)) {
        return [weakCore, self, action] {
            const std::shared_ptr<Core> core = weakCore.lock();
            if (const std::shared_ptr<UpdateInstallSession> target = self->lock(); core && target) {
                ((*core).*action)(target);
            }
        };
    };
    const auto created = std::make_shared<UpdateInstallSession>(
        found->displayVersion, found->build,
        UpdateInstallSession::Actions{act(&Core::startInstallation), act(&Core::cancelInstallation)});
    *self = created;
    session = created;
    environment.presentInstallation(session);
}

void AppcastUpdateEngine::Core::startInstallation(const std::shared_ptr<UpdateInstallSession>& target) {
    // Starts only for the current, ready session, when nothing else runs and both a found item and
    // a valid key are present.
    if (target != session || target->phase() != UpdateInstallSession::Phase::ready || stopped ||
        probeCancel || installCancel || !found || !key) {
        return;
    }
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    installCancel = cancelled;
    target->setPhase(UpdateInstallSession::Phase::downloading);
    target->setProgress(0, found->length);

    const std::weak_ptr<Core> weakCore = weak_from_this();
    const std::weak_ptr<UpdateInstallSession> weakSession = target;
    const std::shared_ptr<MainThreadExecutor> mainThread = environment.mainThread;
    // Forwards the progress when it has moved by a step, so that the main thread is not flooded.
    auto lastStep = std::make_shared<std::uint64_t>(0);
    UpdateTransfer::Progress progress = [mainThread, weakCore, weakSession, lastStep,
                                         length = found->length](std::uint64_t received, std::uint64_t) {
        // With a length of 2,000,000 and 30,000 bytes received, the step is 1, and later chunks
        // within the same hundredth post nothing; a zero length is divided as 1.
        const std::uint64_t step = received * progressSteps / std::max<std::uint64_t>(length, 1);
        if (step == *lastStep) {
            return;
        }
        *lastStep = step;
        // A progress update reaches the session only while it is still current and downloading,
        // and the received count is capped at the length.
        mainThread->post([weakCore, weakSession, received, length] {
            const std::shared_ptr<Core> core = weakCore.lock();
            const std::shared_ptr<UpdateInstallSession> target = weakSession.lock();
            if (core && target && target == core->session &&
                target->phase() == UpdateInstallSession::Phase::downloading) {
                target->setProgress(std::min(received, length), length);
            }
        });
    };
    std::function<void()> installing = [mainThread, weakCore, weakSession] {
        mainThread->post([weakCore, weakSession] {
            const std::shared_ptr<Core> core = weakCore.lock();
            const std::shared_ptr<UpdateInstallSession> target = weakSession.lock();
            if (core && target && target == core->session &&
                target->phase() == UpdateInstallSession::Phase::downloading) {
                target->setPhase(UpdateInstallSession::Phase::installing);
            }
        });
    };
    // The worker copies the item and key, so a later probe that replaces found does not change
    // this download.
    const bool spawned = workers->spawn([environment = environment, item = *found, key = *key, cancelled,
                                         weakCore, weakSession, progress, installing] {
        const InstallOutcome outcome =
            downloadAndInstall(environment, item, key, *cancelled, progress, installing);
        environment.mainThread->post([weakCore, weakSession, outcome] {
            const std::shared_ptr<Core> core = weakCore.lock();
            if (const std::shared_ptr<UpdateInstallSession> target = weakSession.lock(); core && target) {
                core->finishInstallation(target, outcome);
            }
        });
    });
    // When no worker can start, the session is finished at once as a failed download.
    if (!spawned) {
        finishInstallation(
            target, {false, UpdateEngineError::make(Code::transferFailed, "Could not start the download.")});
    }
}

void AppcastUpdateEngine::Core::cancelInstallation(const std::shared_ptr<UpdateInstallSession>& target) {
    // Only the current session can be cancelled, and only while it allows it.
    if (target != session || !target->canCancel()) {
        return;
    }
    // Setting the flag stops a running download. The phase set next makes finishInstallation
    // ignore the worker's late result.
    if (installCancel) {
        installCancel->store(true);
        installCancel.reset();
    }
    target->setPhase(UpdateInstallSession::Phase::cancelled);
    delegate.updateEngineFinished(UpdateAborted{cancelError()});
}

void AppcastUpdateEngine::Core::finishInstallation(const std::shared_ptr<UpdateInstallSession>& target,
                                                   const InstallOutcome& outcome) {
    // A session cancelled meanwhile has been reported already.
    if (target != session || (target->phase() != UpdateInstallSession::Phase::downloading &&
                              target->phase() != UpdateInstallSession::Phase::installing)) {
        return;
    }
    // Clearing installCancel marks nothing as running, so busy() no longer blocks a new probe.
    installCancel.reset();
    if (outcome.installed) {
        target->setPhase(UpdateInstallSession::Phase::installed,
                         std::string(UpdateInstallSession::restartMessage));
        return;
    }
    // A cancel that reached the worker ends as cancelled; any other error ends as failed, with the
    // error's description shown.
    if (UpdateEngineError::isCancel(outcome.error)) {
        target->setPhase(UpdateInstallSession::Phase::cancelled);
    } else {
        target->setPhase(UpdateInstallSession::Phase::failed, outcome.error.description);
    }
    delegate.updateEngineFinished(UpdateAborted{outcome.error});
}

// stopped is never cleared, so busy() stays true and nothing new starts after this call.
void AppcastUpdateEngine::Core::stop(bool reportCancel) {
    stopped = true;
    if (probeCancel) {
        probeCancel->store(true);
        probeCancel.reset();
        if (reportCancel) {
            delegate.updateEngineFinished(UpdateAborted{cancelError()});
        }
    }
    // A session that is shown but has not started is cancelled, and when asked the delegate is
    // told.
    if (session && session->phase() == UpdateInstallSession::Phase::ready) {
        session->setPhase(UpdateInstallSession::Phase::cancelled);
        if (reportCancel) {
            delegate.updateEngineFinished(UpdateAborted{cancelError()});
        }
    }
    // A download stops; an installation that root has begun cannot, and its outcome still arrives.
    if (session && session->phase() == UpdateInstallSession::Phase::downloading) {
        // installCancel is present here: startInstallation sets it together with the downloading
        // phase, and each path that resets it also moves the phase on.
        installCancel->store(true);
        installCancel.reset();
        session->setPhase(UpdateInstallSession::Phase::cancelled);
        if (reportCancel) {
            delegate.updateEngineFinished(UpdateAborted{cancelError()});
        }
    }
}

// A signing key that does not decode leaves the key empty; probes then fail as unverified and
// installation never starts.
AppcastUpdateEngine::AppcastUpdateEngine(UpdateEngineDelegate& delegate, const std::string& signingKey,
                                         AppcastUpdateEngineEnvironment environment)
    : m_core(std::make_shared<Core>(delegate, decodeUpdatePublicKey(signingKey), std::move(environment))) {}

AppcastUpdateEngine::~AppcastUpdateEngine() {
    // Stops without reporting anything, then waits a bounded time for the workers; any still
    // running hold only weak references to the core.
    m_core->stop(false);
    m_core->workers->waitUntilIdle(std::chrono::steady_clock::now() + workerStopWait);
}

bool AppcastUpdateEngine::canCheckForUpdates() const {
    return !m_core->busy();
}

void AppcastUpdateEngine::probe() {
    m_core->startProbe();
}

void AppcastUpdateEngine::installUpdate() {
    m_core->presentInstallation();
}

void AppcastUpdateEngine::shutDown() {
    m_core->stop(true);
}

// Builds the environment with the curl transfer and the pkexec installer, and puts downloads under
// the user's generic cache folder.
AppcastUpdateEngineEnvironment AppcastUpdateEngineEnvironment::installed(
    std::shared_ptr<MainThreadExecutor> mainThread, std::string version, std::string runningBuild,
    std::function<void(std::shared_ptr<UpdateInstallSession>)> presentInstallation) {
    AppcastUpdateEngineEnvironment environment;
    environment.mainThread = std::move(mainThread);
    environment.transfer = std::make_shared<CurlUpdateTransfer>(std::move(version));
    environment.installer = std::make_shared<PkexecUpdateInstaller>();
    environment.downloadFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString() +
        "/tambrook-midi/updates";
    environment.runningBuild = std::move(runningBuild);
    environment.presentInstallation = std::move(presentInstallation);
    return environment;
}

// Each engine made gets its own copy of the environment and the signing key taken from the
// settings passed at that moment.
UpdateEngineFactory appcastUpdateEngineFactory(AppcastUpdateEngineEnvironment environment) {
    return [environment = std::move(environment)](
               UpdateEngineDelegate& delegate,
               const OstrelUpdateSettings& settings) -> std::unique_ptr<UpdateEngine> {
        return std::make_unique<AppcastUpdateEngine>(delegate, settings.signingKey(), environment);
    };
}
