#include "Model/ModelText.h"
#include "Model/OstrinViewModel.h"

#include <utility>

// Every blocking call of the link runs as a job on the request queue. A job holds the client, the
// queue and the executor by shared_ptr and the model only through its lifetime token: its result goes
// to the executor, which applies it on the main thread while the model still exists.

namespace {

template <typename Case>
bool holds(const ZI3IPCRequest& request) {
    return std::holds_alternative<Case>(request.value);
}

// The requests that an older service refuses, and that stay unsent while it needs an update.
bool needsToggleSupport(const ZI3IPCRequest& request) {
    return holds<ZI3IPCRequest::SetResetPresets>(request) ||
           holds<ZI3IPCRequest::ConfigureResetTrigger>(request) ||
           holds<ZI3IPCRequest::UpdateToggleDefaults>(request) ||
           holds<ZI3IPCRequest::RestoreToggleDefaults>(request) ||
           holds<ZI3IPCRequest::RecallCurrentPreset>(request) ||
           holds<ZI3IPCRequest::ResetCurrentToggles>(request) || holds<ZI3IPCRequest::ResetToggles>(request);
}

// The service learns a preset's MIDI; the names and colours of its switches stay in the application.
ZI3IPCRequest withoutSwitchLabels(ZI3IPCRequest request) {
    if (auto* setPreset = std::get_if<ZI3IPCRequest::SetPreset>(&request.value)) {
        for (ZI3SwitchMapping& mapping : setPreset->preset.switches) {
            mapping.name.reset();
            mapping.color.reset();
        }
    }
    return request;
}

const std::string* errorTextOf(const std::optional<ZI3IPCResponse>& response) {
    if (!response) {
        return nullptr;
    }
    const auto* error = std::get_if<ZI3IPCResponse::Error>(&response->value);
    return error ? &error->text : nullptr;
}

} // namespace

void OstrinViewModel::setupIPC() {
    std::shared_ptr<ServiceLinkClient> client = m_services.makeClient(m_ipcSocketPath);
    const std::shared_ptr<MainThreadExecutor> executor = m_services.executor;
    const std::weak_ptr<const void> lifetime = m_lifetime;
    // The link's end goes the same way as the telemetry before it, so that it comes after it.
    if (!m_linkInbox) {
        m_linkInbox = LinkInbox::make(executor, m_services.timers, lifetime, m_telemetryInterval);
    }
    client->setOnTelemetry([inbox = m_linkInbox, this](ZI3TelemetryEvent event) {
        inbox->deliver([this, event = std::move(event)] { handleTelemetry(event); });
    });
    client->setOnDisconnect([inbox = m_linkInbox, this] { inbox->deliver([this] { linkEnded(); }); });
    m_ipcClient = std::move(client);
    tryConnect();
    // The timer ticks for the model's whole life; while the link is up its ticks do nothing.
    m_reconnectTimer = m_services.timers->start(reconnectInterval, TimerRepeat::repeating, [this] {
        if (!m_serviceConnected) {
            tryConnect();
        }
    });
}

void OstrinViewModel::linkEnded() {
    setConnectionState(m_restartingMIDI ? ZI3ConnectionState::connecting()
                                        : ZI3ConnectionState::disconnected());
    setServiceConnected(false);
    clearLiveHardwareState();
}

void OstrinViewModel::tryConnect() {
    if (!m_ipcClient || m_connecting) {
        return;
    }
    setConnecting(true);
    m_services.requestQueue->async([client = m_ipcClient, queue = m_services.requestQueue,
                                    executor = m_services.executor,
                                    lifetime = std::weak_ptr<const void>(m_lifetime), this] {
        const bool connected = client->connect(connectAttempts, connectPauseSeconds);
        std::optional<ZI3IPCResponse> answer;
        if (connected) {
            answer = client->send(ZI3IPCRequest::GetState{}, requestTimeoutSeconds);
        }
        executor->post(lifetime, [this, connected, answer = std::move(answer)] {
            applyConnectionAttempt(connected, answer);
        });
    });
}

void OstrinViewModel::applyConnectionAttempt(bool connected, const std::optional<ZI3IPCResponse>& answer) {
    setConnecting(false);
    // Any answer shows a working link, an error answer included.
    setServiceConnected(connected && answer.has_value());
    const auto* state = answer ? std::get_if<ZI3IPCResponse::State>(&answer->value) : nullptr;
    if (state) {
        setConnectionState(state->state);
    } else {
        setConnectionState(m_restartingMIDI ? ZI3ConnectionState::connecting()
                                            : ZI3ConnectionState::disconnected());
    }
    if (m_serviceConnected) {
        setRestartingMIDI(false);
        setServiceError(std::nullopt);
        onMainThread([this] { requestServiceSync(); });
    }
}

void OstrinViewModel::reconnect() {
    if (m_connecting) {
        return;
    }
    if (!m_ipcClient) {
        setupIPC();
        return;
    }
    setConnecting(true);
    setServiceConnected(false);
    setConnectionState(ZI3ConnectionState::connecting());
    m_services.requestQueue->async([client = m_ipcClient, queue = m_services.requestQueue,
                                    executor = m_services.executor,
                                    lifetime = std::weak_ptr<const void>(m_lifetime), this] {
        client->disconnect();
        executor->post(lifetime, [this] {
            setConnecting(false);
            tryConnect();
        });
    });
}

std::string OstrinViewModel::midiConnectionMenuTitle() const {
    if (m_connecting) {
        return std::string(ModelText::menuTitleConnecting);
    }
    return std::string(m_connectionState.isConnected() ? ModelText::menuTitleConnected
                                                       : ModelText::menuTitleDisconnected);
}

void OstrinViewModel::send(ZI3IPCRequest request) {
    // The needs-update refusal comes first, so that it shows even while the link is down or paused.
    if (m_midiServiceNeedsUpdate && needsToggleSupport(request)) {
        setServiceError(std::string(ModelText::serviceNeedsUpdate));
        return;
    }
    if (m_sessionSuspended || !m_ipcClient || !m_serviceConnected) {
        return;
    }
    m_services.requestQueue->async(
        [client = m_ipcClient, queue = m_services.requestQueue, executor = m_services.executor,
         lifetime = std::weak_ptr<const void>(m_lifetime), request = std::move(request), this] {
            std::optional<ZI3IPCResponse> response =
                client->send(withoutSwitchLabels(request), requestTimeoutSeconds);
            if (!response) {
                client->disconnect();
            }
            // A success leaves nothing to do on the main thread, which is not woken for it: a moving
            // pedal pushes the display at nearly every move.
            if (response && errorTextOf(response) == nullptr) {
                return;
            }
            executor->post(lifetime, [this, response = std::move(response)] {
                if (const std::string* text = errorTextOf(response)) {
                    reportServiceError(*text);
                } else if (!response) {
                    setServiceError(std::string(ModelText::serviceDidNotRespond));
                }
            });
        });
}

void OstrinViewModel::serviceRequest(ZI3IPCRequest request, ResponseHandler handler) {
    const bool linkQuery = holds<ZI3IPCRequest::Ping>(request) || holds<ZI3IPCRequest::GetState>(request);
    if ((m_sessionSuspended && !linkQuery) || !m_ipcClient || !m_serviceConnected) {
        handler(std::nullopt);
        return;
    }
    m_services.requestQueue->async([client = m_ipcClient, queue = m_services.requestQueue,
                                    executor = m_services.executor,
                                    lifetime = std::weak_ptr<const void>(m_lifetime),
                                    request = std::move(request), handler = std::move(handler)]() mutable {
        std::optional<ZI3IPCResponse> response = client->send(request, requestTimeoutSeconds);
        executor->post(lifetime,
                       [handler = std::move(handler), response = std::move(response)] { handler(response); });
    });
}

bool OstrinViewModel::acceptServiceResponse(const std::optional<ZI3IPCResponse>& response,
                                            const std::string& fallback) {
    if (response && std::holds_alternative<ZI3IPCResponse::Success>(response->value)) {
        return true;
    }
    if (const std::string* text = errorTextOf(response)) {
        reportServiceError(*text);
        return false;
    }
    setServiceError(fallback);
    return false;
}

void OstrinViewModel::reportServiceError(const std::string& text) {
    if (text == ModelText::invalidRequestPayload) {
        setMidiServiceNeedsUpdate(true);
        setServiceError(std::string(ModelText::serviceNeedsUpdate));
    } else {
        setServiceError(text);
    }
}

// Session synchronisation: one run at a time; a request during a run causes exactly one more run.

void OstrinViewModel::requestServiceSync() {
    if (m_sessionSuspended || !m_serviceConnected) {
        return;
    }
    m_serviceSyncPending = true;
    if (m_serviceSyncRunning) {
        return;
    }
    m_serviceSyncRunning = true;
    continueServiceSync();
}

void OstrinViewModel::continueServiceSync() {
    if (m_serviceSyncPending && !m_sessionSuspended && m_serviceConnected) {
        m_serviceSyncPending = false;
        synchronizeHelperSession([this] { continueServiceSync(); });
        return;
    }
    m_serviceSyncRunning = false;
}

void OstrinViewModel::synchronizeHelperSession(std::function<void()> done) {
    if (m_sessionSuspended || !m_serviceConnected) {
        done();
        return;
    }
    // The whole preset, names and colours included: this is the session's own copy, not an edit.
    serviceRequest(
        ZI3IPCRequest::SetPreset{m_currentPreset},
        [this, done = std::move(done)](const std::optional<ZI3IPCResponse>& response) {
            if (!acceptServiceResponse(response, std::string(ModelText::presetNotLoaded))) {
                done();
                return;
            }
            if (!m_needsStartupReset) {
                finishHelperSession(done);
                return;
            }
            serviceRequest(
                ZI3IPCRequest::RestoreToggleDefaults{},
                [this, done](const std::optional<ZI3IPCResponse>& restored) {
                    if (acceptServiceResponse(restored, std::string(ModelText::startupToggleResetFailed))) {
                        m_needsStartupReset = false;
                    } else if (m_midiServiceNeedsUpdate) {
                        // An older service: no display until it is updated.
                        done();
                        return;
                    }
                    finishHelperSession(done);
                });
        });
}

void OstrinViewModel::finishHelperSession(const std::function<void()>& done) {
    setMidiServiceNeedsUpdate(false);
    if (m_serviceError == ModelText::serviceNeedsUpdate) {
        setServiceError(std::nullopt);
    }
    updateHardwareDisplay();
    done();
}

void OstrinViewModel::updateHardwareDisplay() {
    send(ZI3IPCRequest::SetDisplay{displayString()});
}

void OstrinViewModel::restartMIDIService() {
    if (m_restartingMIDI) {
        return;
    }
    if (!m_ipcClient || !m_serviceConnected) {
        setServiceError(std::string(ModelText::serviceNotConnected));
        return;
    }
    setRestartingMIDI(true);
    const std::int64_t generation = ++m_restartGeneration;
    setServiceError(std::nullopt);
    setConnectionState(ZI3ConnectionState::connecting());
    m_restartWatchdog = m_services.timers->start(restartWatchdogDelay, TimerRepeat::once, [this, generation] {
        if (m_restartGeneration == generation && m_restartingMIDI) {
            setRestartingMIDI(false);
            setConnectionState(ZI3ConnectionState::disconnected());
            setServiceError(std::string(ModelText::serviceDidNotReturn));
        }
    });
    // Directly on the client, past the pause and the needs-update refusals: a restart is how an
    // updated service gets going.
    m_services.requestQueue->async([client = m_ipcClient, queue = m_services.requestQueue,
                                    executor = m_services.executor,
                                    lifetime = std::weak_ptr<const void>(m_lifetime), generation, this] {
        std::optional<ZI3IPCResponse> response =
            client->send(ZI3IPCRequest::RestartService{}, requestTimeoutSeconds);
        executor->post(lifetime, [this, generation, response = std::move(response)] {
            const std::string* text = errorTextOf(response);
            if (m_restartGeneration != generation || text == nullptr) {
                return;
            }
            setRestartingMIDI(false);
            setConnectionState(ZI3ConnectionState::disconnected());
            reportServiceError(*text);
        });
    });
}
