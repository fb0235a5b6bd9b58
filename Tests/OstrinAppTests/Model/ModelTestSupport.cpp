/*
 * Sets up a view model over test doubles and lets a test drive it step by step. The harness picks
 * a stepped or a thread request queue at construction; services() hands that queue, with the
 * shared executor, clock, scripted client, preferences and identifiers, to each model that start()
 * builds. settle(), connect() and runUntil() move work along by running queue jobs and main-thread
 * tasks until nothing is left or a condition holds. The free helpers build test presets and
 * telemetry events, and turn requests into short strings. Gate lets two threads meet with a
 * deadline.
 */
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

namespace modeltest {

ModelHarness::ModelHarness(QueueKind queueKind) {
    // Only one of the two queue pointers is set; services() and settle() tell which kind is in use
    // by testing steppedQueue.
    if (queueKind == QueueKind::stepped) {
        steppedQueue = std::make_shared<SteppedRequestQueue>();
    } else {
        threadQueue = std::make_shared<ThreadRequestQueue>();
    }
}

ModelHarness::~ModelHarness() {
    // The model goes first, while the queue and executor it was given are still alive.
    m_model.reset();
    // Waiting jobs hold the queue that holds them; dropping them ends that circle.
    if (steppedQueue) {
        steppedQueue->discardAll();
    }
    // Runs whatever tasks are still on the executor, so none is left behind when the harness goes.
    executor->runUntilIdle();
}

OstrinModelOptions ModelHarness::options() {
    OstrinModelOptions options;
    options.connectOnInit = false;
    options.socketPath = "/tmp/ostrin-model-test.sock";
    // Each event as it comes, so that a test applies what it delivers by running the main thread's
    // tasks, with no interval to wait for; the interval has tests of its own.
    options.telemetryInterval = std::chrono::milliseconds(0);
    return options;
}

OstrinModelServices ModelHarness::services() const {
    // Both queue types are handed out through the common RequestQueue interface; the ManualClock
    // serves as both the clock and the timers.
    std::shared_ptr<RequestQueue> queue = steppedQueue ? std::shared_ptr<RequestQueue>(steppedQueue)
                                                       : std::shared_ptr<RequestQueue>(threadQueue);
    return {
        .executor = executor,
        .requestQueue = std::move(queue),
        .clock = clock,
        .timers = clock,
        .makeClient = ScriptedServiceLinkClient::factory(client),
        .preferences = preferences,
        .folders = folders,
        .identifiers = identifiers,
        .monitorTime = std::make_shared<UTCMonitorTimeText>(),
    };
}

OstrinViewModel& ModelHarness::start(OstrinModelOptions options) {
    // The earlier model is destroyed before the new one is built, so two models never share the
    // doubles at once.
    m_model.reset();
    m_model = std::make_unique<OstrinViewModel>(services(), std::move(options));
    return *m_model;
}

void ModelHarness::settle() {
    // A job may post a main-thread task, and a task may queue another job, so one pass of each is
    // not enough. Example: a pass that runs 2 jobs and 1 task is followed by another pass; the
    // loop ends only on a pass where both ran 0.
    for (;;) {
        // With the thread queue the jobs run on their own thread, so only the executor is drained
        // here.
        std::size_t ran = steppedQueue ? steppedQueue->runAll() : 0;
        ran += executor->runUntilIdle();
        if (ran == 0) {
            return;
        }
    }
}

void ModelHarness::connect() {
    m_model->reconnect();
    if (steppedQueue) {
        settle();
    } else {
        // The synchronisation ends with the display, whose answer comes back as a task.
        runUntil([this] {
            const auto requests = client->requests();
            return !requests.empty() &&
                   std::holds_alternative<ZI3IPCRequest::SetDisplay>(requests.back().value) &&
                   executor->pendingCount() == 0;
        });
    }
    // ASSERT_TRUE in a void function ends this helper on failure; the calling test goes on unless
    // it checks HasFatalFailure.
    ASSERT_TRUE(m_model->serviceConnected());
}

bool ModelHarness::runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const bool reached = executor->runUntil(condition, timeout);
    if (!reached) {
        // ADD_FAILURE records a non-fatal failure, so the test goes on and the caller can still
        // act on the false result.
        ADD_FAILURE() << "the condition did not hold within " << timeout.count() << " ms";
    }
    return reached;
}

void ModelHarness::storeUserPresets(const std::vector<ZI3MIDIPreset>& presets) {
    const std::string text = ModelPreferences::encodePresets(presets);
    // The QByteArray is built from pointer and length, so it holds exactly the encoded bytes.
    preferences->setValue("Ostrin_UserPresets", QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

std::vector<std::string> ModelHarness::takeRequests() {
    std::vector<std::string> described = describe(client->requests());
    client->clearRequests();
    return described;
}

std::string describe(const ZI3IPCRequest& request) {
    // The case name is the first key of the request's JSON object.
    std::string name = request.toJSON().begin().key();
    if (const auto* display = std::get_if<ZI3IPCRequest::SetDisplay>(&request.value)) {
        return name + " " + display->text;
    }
    if (const auto* pressed = std::get_if<ZI3IPCRequest::SetSwitch>(&request.value)) {
        return name + " " + std::to_string(pressed->index) + (pressed->pressed ? " down" : " up");
    }
    if (const auto* expression = std::get_if<ZI3IPCRequest::SetExpression>(&request.value)) {
        // Maps the 0 to 1 position onto 0 to 127, rounding to nearest: 0.7 gives 88.9 + 0.5 =
        // 89.4, which truncates to 89.
        return name + " " + std::to_string(static_cast<int>(expression->position * 127.0 + 0.5));
    }
    return name;
}

std::vector<std::string> describe(const std::vector<ZI3IPCRequest>& requests) {
    std::vector<std::string> described;
    for (const ZI3IPCRequest& request : requests) {
        described.push_back(describe(request));
    }
    return described;
}

ZI3UUID presetID(std::uint64_t number) {
    // The number still picks the rest of the identifier, so each number gives its own id.
    ZI3UUID id = SequentialUUIDSource::identifier(number);
    // Apart from the identifiers that the models under test take from their own source.
    id.bytes[0] = 0x7E;
    return id;
}

ZI3MIDIPreset dynamicPreset(const std::string& name, std::uint64_t number) {
    ZI3MIDIPreset preset = ZI3MIDIPreset::customDefault();
    preset.id = presetID(number);
    preset.name = name;
    return preset;
}

ZI3MIDIPreset staticPreset(const std::string& name, std::uint64_t number) {
    ZI3MIDIPreset preset = dynamicPreset(name, number);
    // Clearing both indexes is what makes the preset static.
    preset.prevSwitchIndex.reset();
    preset.nextSwitchIndex.reset();
    return preset;
}

ZI3TelemetryEvent switchEvent(std::int64_t index, bool pressed, bool lightOn) {
    return ZI3TelemetryEvent::SwitchEvent{index, pressed, lightOn};
}

ZI3TelemetryEvent pedalEvent(std::int64_t raw, double position, std::uint8_t midiValue) {
    return ZI3TelemetryEvent::PedalEvent{raw, position, midiValue};
}

ZI3TelemetryEvent dispatched(std::vector<std::uint8_t> bytes, std::string description,
                             std::optional<std::int64_t> sourceIndex) {
    return ZI3TelemetryEvent::MIDIDispatched{std::move(bytes), std::move(description), sourceIndex};
}

void Gate::open() {
    const std::lock_guard guard(m_lock);
    m_open = true;
    // Under the lock: a waiter that passes may destroy the gate as soon as it can take the lock.
    m_opened.notify_all();
}

bool Gate::isOpen() {
    const std::lock_guard guard(m_lock);
    return m_open;
}

bool Gate::wait(std::chrono::milliseconds timeout) {
    std::unique_lock guard(m_lock);
    // The predicate covers a gate opened before the wait began and spurious wakeups; at the
    // deadline it gives m_open as it then stands.
    return m_opened.wait_for(guard, timeout, [this] { return m_open; });
}

} // namespace modeltest
