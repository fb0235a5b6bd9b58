#pragma once

#ifndef Q_MOC_RUN
#include "Model/MainThreadExecutor.h"
#include "Model/ModelClock.h"
#include "Model/ModelTimers.h"
#include "Model/Preferences.h"
#include "Shell/ApplicationInfo.h"
#include "Shell/Dialogs.h"
#include "Updates/OstrelUpdateSettings.h"
#include "Updates/UpdateEngine.h"
#endif

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A date of the update preferences, to the millisecond.
using UpdateDate = std::chrono::sys_time<std::chrono::milliseconds>;

// What the update controller takes from the platform; tests put their own doubles in place.
struct OstrelUpdateControllerServices {
    std::shared_ptr<Preferences> preferences;
    // The wall clock dates the attempts and successes.
    std::shared_ptr<ModelClock> clock;
    std::shared_ptr<TimerScheduler> timers;
    // The timer's ticks come back here, holding the controller weakly.
    std::shared_ptr<MainThreadExecutor> mainThread;
    // The confirmation before an installation.
    std::shared_ptr<Dialogs> dialogs;
    // Called only when updates are configured and the engine is to run.
    UpdateEngineFactory makeEngine;
};

// Whether the controller makes and drives the update engine at all.
enum class UpdateEngineUse { start, off };

// Drives the update engine on a short leash: the engine never checks, downloads or installs on its
// own. It probes for update information without a window, automatically at most once a day while
// automatic checks are on and whenever the user asks, and publishes what it found. An update is
// installed only at the user's request, after a confirmation and after the installation hook has
// written and backed up the library and paused MIDI, and then only through the engine's own window.
//
// The controller is also the engine's delegate: it names the feed, restricts the channels and refuses
// every offered package that fails the package gate.
//
// Main thread only.
class OstrelUpdateController final : public QObject, private UpdateEngineDelegate {
    Q_OBJECT

public:
    // The keys of the controller's three preferences. A release build on the stable channel has keys
    // of that channel; every other build keeps the keys of earlier versions.
    struct PreferenceKeys {
        std::string automaticChecks;
        std::string lastAttempt;
        std::string lastSuccess;

        PreferenceKeys(std::string_view buildChannel, std::string_view channel);
    };

    // The hook before an installation: it must call its completion once, on the main thread, with true
    // when the library is backed up and MIDI paused.
    using PrepareInstallation = std::function<void(std::function<void(bool)>)>;

    // Automatic probes at most this often.
    static constexpr std::chrono::seconds checkInterval{86'400};
    // How often the controller asks whether a probe is due.
    static constexpr std::chrono::seconds timerInterval{60};

    // May already make the engine and schedule the first check.
    OstrelUpdateController(const ApplicationInfo& info, std::string_view buildChannel,
                           OstrelUpdateControllerServices services, UpdateEngineUse engineUse,
                           QObject* parent = nullptr);
    ~OstrelUpdateController() override;

    // Turns updates on for the configured channel; nothing without settings.
    void enable();
    // Starts an automatic probe when one is due at `now`.
    void checkIfDue(std::chrono::system_clock::time_point now);
    // Starts a probe; `manual` for the user's command and button.
    void check(bool manual);
    // The user's request to install the update that the last probe found.
    void install();

    void setPrepareInstallation(PrepareInstallation hook) { m_prepareInstallation = std::move(hook); }

    bool automaticChecks() const noexcept { return m_automaticChecks; }
    // The Updates window's switch; stored at once.
    void setAutomaticChecks(bool enabled);
    const std::string& status() const noexcept { return m_status; }
    // "<display version> (<build>)" of the update the last probe found.
    const std::optional<std::string>& availableVersion() const noexcept { return m_availableVersion; }
    bool checking() const noexcept { return m_checking; }
    const std::optional<UpdateDate>& lastSuccess() const noexcept { return m_lastSuccess; }
    bool preparingInstallation() const noexcept { return m_preparingInstallation; }
    // Updates are configured and the engine runs.
    bool hasEngine() const noexcept { return m_engine != nullptr; }

    const std::optional<OstrelUpdateSettings>& settings() const noexcept { return m_settings; }
    const PreferenceKeys& preferenceKeys() const noexcept { return m_keys; }
    const std::string& currentBuild() const noexcept { return m_currentBuild; }

signals:
    void automaticChecksChanged();
    void statusChanged();
    void availableVersionChanged();
    void checkingChanged();
    void lastSuccessChanged();
    void preparingInstallationChanged();
    void engineChanged();

private:
    // The engine's questions and reports.
    std::optional<std::string> feedAddress() const override;
    std::set<std::string> allowedChannels() const override;
    std::optional<UpdateError> refusalOf(const UpdateOffer& offer) const override;
    void updateEngineFinished(const UpdateOutcome& outcome) override;

    void succeeded();
    void scheduleDueCheck();

    void setStatus(std::string status);
    void setAvailableVersion(std::optional<std::string> version);
    void setChecking(bool checking);
    void setLastSuccess(std::optional<UpdateDate> date);
    void setPreparingInstallation(bool preparing);

    std::optional<bool> storedBoolean(const std::string& key) const;
    std::optional<UpdateDate> storedDate(const std::string& key) const;
    void storeDate(const std::string& key, UpdateDate date);
    UpdateDate now() const;

    OstrelUpdateControllerServices m_services;
    std::optional<OstrelUpdateSettings> m_settings;
    PreferenceKeys m_keys;
    std::string m_unconfiguredStatus;
    bool m_startEngine;
    std::string m_currentBuild;

    bool m_automaticChecks = true;
    std::string m_status;
    std::optional<std::string> m_availableVersion;
    bool m_checking = false;
    std::optional<UpdateDate> m_lastSuccess;
    bool m_preparingInstallation = false;

    PrepareInstallation m_prepareInstallation;
    std::unique_ptr<ModelTimer> m_timer;
    // Tasks and completions that outlive the controller find this gone.
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
    // Last, so that it goes first: it calls back into the controller until it is gone.
    std::unique_ptr<UpdateEngine> m_engine;
};

// Dates in the preferences: ISO-8601 UTC text with milliseconds, "2026-03-01T09:30:00.000Z". Anything
// else, or text that names no real time, reads as nothing.
std::string updatePreferenceDateText(UpdateDate date);
std::optional<UpdateDate> updatePreferenceDate(const QVariant& stored);
// Booleans in the preferences: a stored Boolean, or the text "true" or "false" that the settings file
// gives back; anything else reads as nothing.
std::optional<bool> updatePreferenceBoolean(const QVariant& stored);
