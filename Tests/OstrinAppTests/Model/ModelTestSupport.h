#pragma once

#include "Model/InMemoryPreferences.h"
#include "Model/ManualClock.h"
#include "Model/ManualExecutor.h"
#include "Model/OstrinViewModel.h"
#include "Model/ScriptedServiceLinkClient.h"
#include "Model/SteppedRequestQueue.h"
#include "Model/ThreadRequestQueue.h"
#include "Model/UUIDSource.h"

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace modeltest {

using namespace std::chrono_literals;

// Every wait of these tests ends by this deadline, so that a fault shows as a failure, not a hang.
inline constexpr auto patience = std::chrono::milliseconds(15'000);

// How the model's socket calls run: stepped by the test on its own thread, or on a real thread.
enum class QueueKind { stepped, thread };

// A central model over test doubles: the main thread is the test's, time moves only when the test
// moves it, the service is scripted and the preferences are in memory. The model is made as the
// application's tests make it: without connecting and without a library store.
class ModelHarness {
public:
    explicit ModelHarness(QueueKind queueKind = QueueKind::stepped);
    ~ModelHarness();
    ModelHarness(const ModelHarness&) = delete;
    ModelHarness& operator=(const ModelHarness&) = delete;

    // The options of a model that does not connect by itself and has no library store.
    static OstrinModelOptions options();
    OstrinModelServices services() const;

    // Makes the model (again, releasing an earlier one first).
    OstrinViewModel& start(OstrinModelOptions options = ModelHarness::options());
    OstrinViewModel& model() { return *m_model; }
    void release() { m_model.reset(); }

    // Stepped queue: runs jobs and main-thread tasks until neither has anything left.
    void settle();
    // Connects the model through reconnect() and lets the session synchronisation finish.
    void connect();
    // Real thread: runs main-thread tasks as they come until the condition holds; a time-out fails the
    // test.
    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = patience);

    // The presets that a model without a library store finds in the preferences.
    void storeUserPresets(const std::vector<ZI3MIDIPreset>& presets);

    // Requests the service received, described, and forgotten.
    std::vector<std::string> takeRequests();

    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<SteppedRequestQueue> steppedQueue;
    std::shared_ptr<ThreadRequestQueue> threadQueue;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedServiceLinkClient> client = std::make_shared<ScriptedServiceLinkClient>();
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<SequentialUUIDSource> identifiers = std::make_shared<SequentialUUIDSource>();
    // The user's folders as the model sees them. Nothing is written under these without a library
    // store; they only name places.
    StandardFolders folders{"/nonexistent/ostrin-model-test/data",
                            "/nonexistent/ostrin-model-test/Documents"};

private:
    std::unique_ptr<OstrinViewModel> m_model;
};

// A request in a few words: its case name, with the text of setDisplay, the switch and state of
// setSwitch and the position of setExpression.
std::string describe(const ZI3IPCRequest& request);
std::vector<std::string> describe(const std::vector<ZI3IPCRequest>& requests);

// A fixed identifier for test presets, distinct for each number.
ZI3UUID presetID(std::uint64_t number);
// A dynamic preset (PREV 5, NEXT 6, switches 1 to 9 CC 20 to 28) with its own id and name.
ZI3MIDIPreset dynamicPreset(const std::string& name, std::uint64_t number);
// The same without PREV and NEXT.
ZI3MIDIPreset staticPreset(const std::string& name, std::uint64_t number);

ZI3TelemetryEvent switchEvent(std::int64_t index, bool pressed, bool lightOn);
ZI3TelemetryEvent pedalEvent(std::int64_t raw, double position = 0.5, std::uint8_t midiValue = 64);
ZI3TelemetryEvent dispatched(std::vector<std::uint8_t> bytes, std::string description,
                             std::optional<std::int64_t> sourceIndex = std::nullopt);

// Counts the emissions of one signal.
class SignalCounter {
public:
    template <typename Object, typename Signal>
    SignalCounter(Object* object, Signal signal) {
        m_connection = QObject::connect(object, signal, [this] { ++m_count; });
    }
    ~SignalCounter() { QObject::disconnect(m_connection); }
    SignalCounter(const SignalCounter&) = delete;
    SignalCounter& operator=(const SignalCounter&) = delete;

    int count() const noexcept { return m_count; }
    void reset() noexcept { m_count = 0; }

private:
    QMetaObject::Connection m_connection;
    int m_count = 0;
};

// A one-way gate between threads: waiters pass once it is open, or when their deadline comes.
class Gate {
public:
    void open();
    // True when the gate opened before the deadline.
    bool wait(std::chrono::milliseconds timeout = patience);
    bool isOpen();

private:
    std::mutex m_lock;
    std::condition_variable m_opened;
    bool m_open = false; // guarded by m_lock
};

} // namespace modeltest
