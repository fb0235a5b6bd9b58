#pragma once

#include "Updates/UpdateError.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

class OstrelUpdateSettings;

// An update item offered by the feed, as the controller's package gate judges it.
struct UpdateOffer {
    // The package's address exactly as the feed writes it.
    std::string packageAddress;
    // Absent when the item names no channel.
    std::optional<std::string> channel;
    std::string build;
    std::string displayVersion;
};

// The three ways a probe ends; an aborted user-driven installation ends as `UpdateAborted` too.
struct UpdateFound {
    std::string displayVersion;
    std::string build;
};
struct NoUpdateFound {
    std::string description;
};
struct UpdateAborted {
    UpdateError error;
    // The user or the application stopped the work (code 1001 of the engine's domain): nothing went
    // wrong that should be shown.
    bool isCancel() const noexcept { return UpdateEngineError::isCancel(error); }
};
using UpdateOutcome = std::variant<UpdateFound, NoUpdateFound, UpdateAborted>;

// What the engine asks of the update controller, and where it reports. Called on the main thread only.
class UpdateEngineDelegate {
public:
    virtual ~UpdateEngineDelegate() = default;

    // The feed's address; nothing when updates are not configured.
    virtual std::optional<std::string> feedAddress() const = 0;
    // The channels whose items may be offered; empty when updates are not configured.
    virtual std::set<std::string> allowedChannels() const = 0;
    // Nothing lets the engine go on with the item; an error refuses it, and the item is never offered,
    // downloaded or installed.
    virtual std::optional<UpdateError> refusalOf(const UpdateOffer& offer) const = 0;
    // Exactly once for every probe that starts; and once for a user-driven installation that aborts.
    virtual void updateEngineFinished(const UpdateOutcome& outcome) = 0;
};

// The software-update engine that the update controller drives. It never checks, downloads or
// installs on its own: it probes when asked, and installs only through its own small window, which
// the user drives. Used on the main thread only; it must not outlive its delegate.
class UpdateEngine {
public:
    virtual ~UpdateEngine() = default;

    // False while a probe, a download or an installation runs.
    virtual bool canCheckForUpdates() const = 0;
    // Asks for update information without any window; the outcome reaches the delegate later, once.
    // Does nothing while a check may not start.
    virtual void probe() = 0;
    // Shows the engine's own window for the update that the last probe found, where the user may
    // download and install it or cancel.
    virtual void installUpdate() = 0;
    // Stops whatever runs: a probe then ends with the cancel, a download is dropped.
    virtual void shutDown() = 0;
};

// Makes the engine for configured settings; the update controller calls it only when updates are
// configured and the engine is to run.
using UpdateEngineFactory = std::function<std::unique_ptr<UpdateEngine>(
    UpdateEngineDelegate& delegate, const OstrelUpdateSettings& settings)>;
