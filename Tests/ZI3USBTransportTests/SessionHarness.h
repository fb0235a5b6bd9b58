#pragma once

#include "SimController.h"
#include "ZI3DeviceSession.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Runs the real controller loop of a session on its own thread against a controller (the simulated
// one, or the one emulated below libusb) and records what the loop hands out: events, log lines,
// the lamp writer and the error it ends with. Every wait is bounded. The controller pulls its cable
// with detach() and lists what it was sent with commandsWritten().
template <class Controller>
class LoopRun {
public:
    using EventHook = std::function<void(const ZI3Event&)>;

    LoopRun(std::shared_ptr<Controller> controller, std::shared_ptr<ZI3DeviceSession> session,
            HexLogging hexLogging = HexLogging::off, EventHook hook = {})
        : m_controller(std::move(controller)), m_session(std::move(session)), m_hook(std::move(hook)) {
        m_thread = std::thread([this, hexLogging] { run(hexLogging); });
    }

    // A loop still running is ended by pulling the cable, the one way a real loop ends unasked.
    ~LoopRun() {
        if (!hasEnded()) {
            try {
                m_controller->detach();
            } catch (const std::exception&) {
                // Detached already: the loop is ending on its own.
            }
        }
        m_thread.join();
    }

    bool waitForReady(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] { return m_readyCount > 0 || m_ended; }) &&
               m_readyCount > 0;
    }

    bool waitForEventCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] { return m_events.size() >= count; });
    }

    bool waitForLogCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] { return m_logs.size() >= count; });
    }

    // Waits for the loop to end and gives the text of the error it ended with.
    std::string waitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(8)) {
        std::unique_lock guard(m_lock);
        if (!m_changed.wait_for(guard, timeout, [&] { return m_ended; })) {
            return "<still running>";
        }
        return m_errorText;
    }

    bool hasEnded() {
        const std::lock_guard guard(m_lock);
        return m_ended;
    }

    std::exception_ptr error() {
        const std::lock_guard guard(m_lock);
        return m_error;
    }

    std::vector<ZI3Event> events() {
        const std::lock_guard guard(m_lock);
        return m_events;
    }

    std::vector<std::string> logs() {
        const std::lock_guard guard(m_lock);
        return m_logs;
    }

    // What happened, in order: "event" for each event, "ready" for the ready notice.
    std::vector<std::string> timeline() {
        const std::lock_guard guard(m_lock);
        return m_timeline;
    }

    std::size_t readyCount() {
        const std::lock_guard guard(m_lock);
        return m_readyCount;
    }

    std::size_t commandsAtReady() {
        const std::lock_guard guard(m_lock);
        return m_commandsAtReady;
    }

    std::shared_ptr<ZI3LightController> lights() {
        const std::lock_guard guard(m_lock);
        return m_lights;
    }

private:
    void run(HexLogging hexLogging) {
        try {
            m_session->monitorControllerEventsWithLights(
                hexLogging,
                [this](const std::string& line) {
                    const std::lock_guard guard(m_lock);
                    m_logs.push_back(line);
                    m_changed.notify_all();
                },
                [this](const std::shared_ptr<ZI3LightController>& lights) {
                    const std::size_t commands = m_controller->commandsWritten().size();
                    const std::lock_guard guard(m_lock);
                    m_lights = lights;
                    ++m_readyCount;
                    m_commandsAtReady = commands;
                    m_timeline.push_back("ready");
                    m_changed.notify_all();
                },
                [this](const ZI3Event& event, const std::shared_ptr<ZI3LightController>&) {
                    if (m_hook) {
                        m_hook(event);
                    }
                    const std::lock_guard guard(m_lock);
                    m_events.push_back(event);
                    m_timeline.push_back("event");
                    m_changed.notify_all();
                });
        } catch (const std::exception& error) {
            finish(std::current_exception(), error.what());
            return;
        } catch (...) {
            finish(std::current_exception(), "<unknown error>");
        }
    }

    void finish(std::exception_ptr error, std::string text) {
        const std::lock_guard guard(m_lock);
        m_error = std::move(error);
        m_errorText = std::move(text);
        m_ended = true;
        m_changed.notify_all();
    }

    std::shared_ptr<Controller> m_controller;
    std::shared_ptr<ZI3DeviceSession> m_session;
    EventHook m_hook;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<ZI3Event> m_events;               // guarded by m_lock
    std::vector<std::string> m_logs;              // guarded by m_lock
    std::vector<std::string> m_timeline;          // guarded by m_lock
    std::size_t m_readyCount = 0;                 // guarded by m_lock
    std::size_t m_commandsAtReady = 0;            // guarded by m_lock
    std::shared_ptr<ZI3LightController> m_lights; // guarded by m_lock
    bool m_ended = false;                         // guarded by m_lock
    std::exception_ptr m_error;                   // guarded by m_lock
    std::string m_errorText;                      // guarded by m_lock

    std::thread m_thread;
};
