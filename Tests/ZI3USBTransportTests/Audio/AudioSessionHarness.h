#pragma once

#include "SimController.h"
#include "VirtualClock.h"
#include "ZI3AudioMemory.h"
#include "ZI3DeviceSession.h"
#include "ZI3HostTime.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audiotest {

using Bytes = std::vector<std::uint8_t>;

// Fails the test instead of letting it hang: a test still running after the limit of real time is
// reported and the process ends.
class RealTimeWatchdog {
public:
    explicit RealTimeWatchdog(std::chrono::seconds limit) {
        m_thread = std::thread([this, limit] {
            std::unique_lock guard(m_lock);
            if (!m_done.wait_for(guard, limit, [&] { return m_finished; })) {
                const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
                std::fprintf(stderr, "watchdog: %s.%s still runs after %lld s of real time\n",
                             test != nullptr ? test->test_suite_name() : "?",
                             test != nullptr ? test->name() : "?", static_cast<long long>(limit.count()));
                std::abort();
            }
        });
    }
    ~RealTimeWatchdog() {
        {
            const std::lock_guard guard(m_lock);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    RealTimeWatchdog(const RealTimeWatchdog&) = delete;
    RealTimeWatchdog& operator=(const RealTimeWatchdog&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// Puts the audio layer's own host-time readings on the clock for the scope.
class AudioHostTimeScope {
public:
    explicit AudioHostTimeScope(std::shared_ptr<HostClock> clock) : m_clock(std::move(clock)) {
        m_previous = zi3_audio_set_host_time_source(&m_source);
    }
    ~AudioHostTimeScope() { zi3_audio_set_host_time_source(m_previous); }
    AudioHostTimeScope(const AudioHostTimeScope&) = delete;
    AudioHostTimeScope& operator=(const AudioHostTimeScope&) = delete;

private:
    static std::uint64_t read(void* context) {
        return static_cast<AudioHostTimeScope*>(context)->m_clock->now();
    }

    std::shared_ptr<HostClock> m_clock;
    ZI3HostTimeSource m_source{&AudioHostTimeScope::read, this};
    const ZI3HostTimeSource* m_previous = nullptr;
};

// The text of what the action throws, or "<no error>".
inline std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "<no error>";
}

// A device-information report of the standard record with some counts changed.
inline Bytes deviceInfoReport(std::uint8_t analogAudioOutputs, std::uint8_t analogAudioInputs,
                              std::uint8_t dataAlignment) {
    Bytes report = SimController::standardDeviceInfoReport();
    report[8] = analogAudioOutputs;
    report[9] = analogAudioInputs;
    report[14] = dataAlignment;
    return report;
}

// Every isochronous transfer queued, as the controller saw it.
struct QueuedTransfer {
    std::uint8_t endpoint = 0;
    std::uint64_t sequence = 0;
    std::uint64_t firstFrame = 0;
    std::size_t transactionCount = 0;
};

// A session on the simulated controller, both on one virtual clock that also drives the audio
// layer's host time. The constructing thread is counted by the clock, so virtual time moves only
// while it waits inside an operation (or sleeps on the clock). One rig at a time: the audio host
// time is the process's.
class AudioRig {
public:
    AudioRig() {
        controller->setTransferScripter([this](SimController::TransferScript& transfer) {
            {
                const std::lock_guard guard(m_transfersLock);
                m_transfers.push_back(
                    {transfer.endpoint, transfer.sequence, transfer.firstFrame, transfer.transactionCount});
            }
            const std::lock_guard guard(m_scriptLock);
            if (m_transferScript) {
                m_transferScript(transfer);
            }
        });
        controller->attach();
        session = ZI3DeviceSession::open(controller, [] { return true; });
    }

    ~AudioRig() {
        session.reset();
        EXPECT_EQ(clock->stallCount(), 0u) << "a counted thread blocked outside the clock";
    }

    AudioRig(const AudioRig&) = delete;
    AudioRig& operator=(const AudioRig&) = delete;

    // Changes the controller's decisions for transfers queued from now on.
    void scriptTransfers(SimController::TransferScripter script) {
        const std::lock_guard guard(m_scriptLock);
        m_transferScript = std::move(script);
    }

    std::vector<QueuedTransfer> transfers(std::uint8_t endpoint) {
        const std::lock_guard guard(m_transfersLock);
        std::vector<QueuedTransfer> matching;
        for (const QueuedTransfer& transfer : m_transfers) {
            if (transfer.endpoint == endpoint) {
                matching.push_back(transfer);
            }
        }
        return matching;
    }

    // Runs the action on a counted thread of its own after the given virtual delay. Join it only
    // once that time has passed: a join blocks outside the clock.
    std::thread after(std::chrono::nanoseconds delay, std::function<void()> action) {
        return startClockThread(clock, [this, delay, action = std::move(action)] {
            clock->sleepFor(delay);
            action();
        });
    }

    HostTime elapsedSince(HostTime start) const { return clock->now() - start; }

    std::vector<std::string> lines;
    ZI3DeviceSession::Logger logger = [this](const std::string& line) { lines.push_back(line); };

private:
    // Before the controller, which calls the transfer script until it ends.
    std::mutex m_scriptLock;
    SimController::TransferScripter m_transferScript; // guarded by m_scriptLock
    std::mutex m_transfersLock;
    std::vector<QueuedTransfer> m_transfers; // guarded by m_transfersLock

public:
    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    AudioHostTimeScope hostTime{clock};
    ClockParticipant testThread = clock->participate();
    std::shared_ptr<SimController> controller = SimController::create(clock);
    std::shared_ptr<ZI3DeviceSession> session;
};

// One rig per test, and the watchdog.
class AudioSessionTest : public ::testing::Test {
protected:
    RealTimeWatchdog watchdog{std::chrono::seconds(120)};
    std::unique_ptr<AudioRig> rig = std::make_unique<AudioRig>();
    SimController& controller = *rig->controller;
    ZI3DeviceSession& session = *rig->session;
    VirtualClock& clock = *rig->clock;
};

inline constexpr HostTime secondsInTicks(double value) {
    return static_cast<HostTime>(value * 1e9);
}

} // namespace audiotest
