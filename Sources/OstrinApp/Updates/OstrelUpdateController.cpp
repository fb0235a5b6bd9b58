/*
 * Keeps the update state that the views show and drives the engine. Construction reads the stored
 * switch and last success; with stable settings, enable makes the engine and a repeating timer
 * whose ticks post checkIfDue to the main thread. check stamps the attempt date and starts a
 * probe, and the engine answers through updateEngineFinished, which sets the status and version
 * and records the success date. install asks for confirmation, then hands off to the preparation
 * hook, and only that hook's first answer may start the engine's installation. Stored dates and
 * Booleans pass through helpers that read anything unexpected as absent.
 */
#include "Updates/OstrelUpdateController.h"

#include "Updates/OstrelUpdateText.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cassert>
#include <utility>

namespace {

using std::chrono::system_clock;

QString qText(std::string_view text) {
    // The length is passed explicitly, so the view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

OstrelUpdateController::PreferenceKeys::PreferenceKeys(std::string_view buildChannel,
                                                       std::string_view channel) {
    // The constructor passes stableChannel when there are no settings, so a release build without
    // settings still gets the channel-scoped keys; every other build channel gets the older keys.
    if (buildChannel == OstrelUpdateSettings::releaseBuildChannel &&
        channel == OstrelUpdateSettings::stableChannel) {
        automaticChecks = "Ostrel.Updates.stable.AutomaticChecks";
        lastAttempt = "Ostrel.Updates.stable.LastAttempt";
        lastSuccess = "Ostrel.Updates.stable.LastSuccess";
    } else {
        automaticChecks = "Ostrel.AutomaticUpdates";
        lastAttempt = "Ostrel.UpdateLastAttempt";
        lastSuccess = "Ostrel.UpdateLastSuccess";
    }
}

std::string updatePreferenceDateText(UpdateDate date) {
    // Milliseconds since the epoch, rendered in UTC; for example 0 gives
    // "1970-01-01T00:00:00.000Z", the one form updatePreferenceDate accepts.
    return QDateTime::fromMSecsSinceEpoch(date.time_since_epoch().count(), Qt::UTC)
        .toString(Qt::ISODateWithMs)
        .toStdString();
}

std::optional<UpdateDate> updatePreferenceDate(const QVariant& stored) {
    // Only text counts; a stored number or date value reads as nothing.
    if (stored.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    const QString text = stored.toString();
    // The one form this controller writes; Qt's reader alone would take dates without a zone as local
    // time and dates without milliseconds too.
    static const QRegularExpression form(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z$"));
    if (!form.match(text).hasMatch()) {
        return std::nullopt;
    }
    // A day such as the 30th of February fits the pattern, so the text must still survive Qt's
    // parse and the exact round trip below.
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Qt reads "24:00:00.000" as the next day; such a time was never written here.
    if (!date.isValid() || date.toUTC().toString(Qt::ISODateWithMs) != text) {
        return std::nullopt;
    }
    return UpdateDate(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

std::optional<bool> updatePreferenceBoolean(const QVariant& stored) {
    if (stored.typeId() == QMetaType::Bool) {
        return stored.toBool();
    }
    if (stored.typeId() == QMetaType::QString) {
        // Only these exact spellings count: "1" or "True" read as nothing, and the caller's
        // default applies.
        if (stored.toString() == QLatin1String("true")) {
            return true;
        }
        if (stored.toString() == QLatin1String("false")) {
            return false;
        }
    }
    return std::nullopt;
}

OstrelUpdateController::OstrelUpdateController(const ApplicationInfo& info, std::string_view buildChannel,
                                               OstrelUpdateControllerServices services,
                                               UpdateEngineUse engineUse, QObject* parent)
    : QObject(parent), m_services(std::move(services)),
      m_settings(OstrelUpdateSettings::make(info, buildChannel)),
      m_keys(PreferenceKeys(buildChannel, m_settings ? std::string_view(m_settings->channel())
                                                     : OstrelUpdateSettings::stableChannel)),
      m_unconfiguredStatus(OstrelUpdateText::notConfigured(
          infoText(info, ApplicationInfoKeys::supportEmail).value_or(std::string()))),
      m_startEngine(engineUse == UpdateEngineUse::start),
      m_currentBuild(OstrelUpdateSettings::currentBuild(info)), m_status(m_unconfiguredStatus) {
    // Every service but makeEngine must be present; the members below dereference them without
    // checks.
    assert(m_services.preferences && m_services.clock && m_services.timers && m_services.mainThread &&
           m_services.dialogs);
    // A missing or unreadable switch means automatic checks are on.
    m_automaticChecks = storedBoolean(m_keys.automaticChecks).value_or(true);
    m_lastSuccess = storedDate(m_keys.lastSuccess);
    // make yields settings only for the stable channel, so whenever settings exist the controller
    // enables at once.
    if (m_settings && m_settings->channel() == OstrelUpdateSettings::stableChannel) {
        enable();
    }
}

OstrelUpdateController::~OstrelUpdateController() {
    // The timer stops first so that no tick posts a check. The engine goes next, while the members
    // it may call back into are still alive.
    m_timer.reset();
    m_engine.reset();
}

void OstrelUpdateController::enable() {
    if (!m_settings) {
        return;
    }
    // Status is set before the engine decision, so with UpdateEngineUse::off the views still show
    // the ready text.
    setStatus(std::string(OstrelUpdateText::ready));
    if (!m_startEngine) {
        return;
    }
    // makeEngine may be empty or return null; then there is no timer and hasEngine stays false.
    if (!m_engine && m_services.makeEngine) {
        m_engine = m_services.makeEngine(*this, *m_settings);
        if (m_engine) {
            emit engineChanged();
        }
    }
    if (m_engine && !m_timer) {
        // A coarse timer: a probe a few seconds late does not matter.
        m_timer =
            m_services.timers->start(timerInterval, TimerRepeat::repeating, [this] { scheduleDueCheck(); });
        // A probe that is due runs at launch, without waiting for the first tick.
        scheduleDueCheck();
    }
}

void OstrelUpdateController::scheduleDueCheck() {
    // The clock is read when the task runs, not when it is posted; m_lifetime goes with the task,
    // tied to the controller's life.
    m_services.mainThread->post(m_lifetime, [this] { checkIfDue(m_services.clock->wallNow()); });
}

void OstrelUpdateController::checkIfDue(system_clock::time_point now) {
    // With checks switched off or no engine, a tick does nothing and the attempt date is left
    // untouched.
    if (!m_engine || !m_automaticChecks) {
        return;
    }
    // An attempt dated in the future (the clock was set back) postpones the next probe until a day after
    // it.
    // In milliseconds: a stored date may lie thousands of years away, beyond the clock's own range.
    if (const std::optional<UpdateDate> lastAttempt = storedDate(m_keys.lastAttempt);
        lastAttempt && std::chrono::floor<std::chrono::milliseconds>(now) - *lastAttempt < checkInterval) {
        // For example, with the last attempt yesterday at 09:30 and now 09:00, 23 h 30 min is
        // below 86 400 s, so no probe runs until 09:30. With no readable stored attempt, a probe
        // is due at once.
        return;
    }
    check(false);
}

void OstrelUpdateController::check(bool manual) {
    static_cast<void>(manual); // both are probes; they differ only in who starts them
    if (!m_engine) {
        // When the engine is missing, a check retries enable. If it is still missing, the status
        // falls back to ready or to the unconfigured text, and no attempt is stored.
        if (m_settings && m_settings->channel() == OstrelUpdateSettings::stableChannel && m_startEngine) {
            enable();
        }
        if (!m_engine) {
            setStatus(m_settings ? std::string(OstrelUpdateText::ready) : m_unconfiguredStatus);
            return;
        }
    }
    // While the engine refuses, checking, status and the attempt date all stay as they were.
    if (!m_engine->canCheckForUpdates()) {
        return;
    }
    setChecking(true);
    setStatus(std::string(OstrelUpdateText::checking));
    // Stored before the probe, so that one that aborts still counts as the day's attempt.
    storeDate(m_keys.lastAttempt, this->now());
    // The engine reports back through updateEngineFinished, which clears checking.
    m_engine->probe();
}

void OstrelUpdateController::succeeded() {
    // now floors the wall clock to milliseconds, so the date in memory equals the one read back
    // from the stored text.
    const UpdateDate date = now();
    setLastSuccess(date);
    storeDate(m_keys.lastSuccess, date);
}

void OstrelUpdateController::setAutomaticChecks(bool enabled) {
    if (m_automaticChecks != enabled) {
        m_automaticChecks = enabled;
        emit automaticChecksChanged();
    }
    // Written even when unchanged, so the stored value is always a Boolean, replacing any text
    // form.
    m_services.preferences->setValue(qText(m_keys.automaticChecks), enabled);
}

void OstrelUpdateController::install() {
    // There is nothing to install without an engine and a found version, and nothing starts while
    // a probe or an earlier preparation is running.
    if (!m_engine || !m_availableVersion || m_preparingInstallation || m_checking) {
        return;
    }
    const AlertAnswer answer = m_services.dialogs->runAlert(
        {.style = AlertStyle::informational,
         .message = qText(OstrelUpdateText::confirmMessage),
         .informativeText = qText(OstrelUpdateText::confirmInformative),
         .buttons = {qText(OstrelUpdateText::confirmButton), qText(OstrelUpdateText::cancelButton)},
         .checkbox = std::nullopt});
    // Only the first button, the confirm button, goes on; Cancel or any other answer ends here.
    if (answer.button != firstAlertButton) {
        return;
    }
    // The alert ran its own event loop: a probe may have started, or the engine gone, meanwhile.
    if (!m_engine || m_checking || m_preparingInstallation) {
        return;
    }
    if (!m_prepareInstallation) {
        setStatus(std::string(OstrelUpdateText::postponedWithoutHook));
        return;
    }
    // Set before the hook runs, so a second install while the hook is working stops at the guards
    // above.
    setPreparingInstallation(true);
    // Only the first answer counts; a hook that never answers leaves the installation waiting.
    auto answered = std::make_shared<bool>(false);
    m_prepareInstallation(
        [this, lifetime = std::weak_ptr<const void>(m_lifetime), answered](bool mayInstall) {
            // A completion arriving after the controller is destroyed finds the weak pointer
            // expired and never touches the dangling this.
            if (lifetime.expired() || *answered) {
                return;
            }
            *answered = true;
            setPreparingInstallation(false);
            if (!mayInstall) {
                setStatus(std::string(OstrelUpdateText::postponedByHook));
                return;
            }
            // The engine may have gone while the hook worked; then nothing installs, and
            // preparingInstallation is already cleared.
            if (m_engine) {
                m_engine->installUpdate();
            }
        });
}

std::optional<std::string> OstrelUpdateController::feedAddress() const {
    if (!m_settings) {
        return std::nullopt;
    }
    return m_settings->feed();
}

std::set<std::string> OstrelUpdateController::allowedChannels() const {
    if (!m_settings) {
        return {};
    }
    return {m_settings->channel()};
}

std::optional<UpdateError> OstrelUpdateController::refusalOf(const UpdateOffer& offer) const {
    // An offer passes only with settings, a non-empty package address and the package gate; every
    // other case gets the same channel refusal.
    if (m_settings && !offer.packageAddress.empty() &&
        m_settings->acceptsPackage(offer.packageAddress, offer.channel, offer.build, m_currentBuild)) {
        return std::nullopt;
    }
    return OstrelUpdateSettings::refusal();
}

void OstrelUpdateController::updateEngineFinished(const UpdateOutcome& outcome) {
    setChecking(false);
    // Finding an update and finding none both count as a success and stamp lastSuccess.
    if (const auto* found = std::get_if<UpdateFound>(&outcome)) {
        const std::string version = OstrelUpdateText::versionAndBuild(found->displayVersion, found->build);
        setAvailableVersion(version);
        setStatus(OstrelUpdateText::available(version));
        succeeded();
        return;
    }
    if (const auto* none = std::get_if<NoUpdateFound>(&outcome)) {
        setAvailableVersion(std::nullopt);
        setStatus(none->description);
        succeeded();
        return;
    }
    // Any remaining outcome is read as UpdateAborted. A cancel leaves status and version as they
    // were, although checking is already cleared.
    if (std::get<UpdateAborted>(outcome).isCancel()) {
        return;
    }
    setStatus(std::string(OstrelUpdateText::aborted));
}

void OstrelUpdateController::setStatus(std::string status) {
    // Every setter here emits only on a real change, so repeated identical reports cause no view
    // refreshes.
    if (m_status != status) {
        m_status = std::move(status);
        emit statusChanged();
    }
}

void OstrelUpdateController::setAvailableVersion(std::optional<std::string> version) {
    if (m_availableVersion != version) {
        m_availableVersion = std::move(version);
        emit availableVersionChanged();
    }
}

void OstrelUpdateController::setChecking(bool checking) {
    if (m_checking != checking) {
        m_checking = checking;
        emit checkingChanged();
    }
}

void OstrelUpdateController::setLastSuccess(std::optional<UpdateDate> date) {
    if (m_lastSuccess != date) {
        m_lastSuccess = date;
        emit lastSuccessChanged();
    }
}

void OstrelUpdateController::setPreparingInstallation(bool preparing) {
    if (m_preparingInstallation != preparing) {
        m_preparingInstallation = preparing;
        emit preparingInstallationChanged();
    }
}

std::optional<bool> OstrelUpdateController::storedBoolean(const std::string& key) const {
    return updatePreferenceBoolean(m_services.preferences->value(qText(key)));
}

std::optional<UpdateDate> OstrelUpdateController::storedDate(const std::string& key) const {
    return updatePreferenceDate(m_services.preferences->value(qText(key)));
}

UpdateDate OstrelUpdateController::now() const {
    // Floored, not rounded: 12:00:00.9996 becomes 12:00:00.999.
    return std::chrono::floor<std::chrono::milliseconds>(m_services.clock->wallNow());
}

void OstrelUpdateController::storeDate(const std::string& key, UpdateDate date) {
    m_services.preferences->setValue(qText(key), QString::fromStdString(updatePreferenceDateText(date)));
}
