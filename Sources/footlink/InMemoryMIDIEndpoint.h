#pragma once

#include "MIDIEndpoint.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zi3 {

// The in-memory backend of MIDIEndpoint, for tests and the simulated service: a sequencer that
// exists only in this process. It records every client and port created and every message
// published, loops published messages back to a connected input port, and fails any step on
// demand with a chosen status.
class InMemoryMIDISystem final : public std::enable_shared_from_this<InMemoryMIDISystem> {
public:
    enum class Operation { createClient, createSource, publish, createInputPort, connect };
    enum class Loopback {
        deliver,   // each published message reaches the connected input port once
        drop,      // nothing reaches the input port
        duplicate, // each published message reaches the input port twice
    };
    struct Port {
        std::string clientName;
        std::string portName;
        bool isSource = false;
    };
    // Called outside the system's lock, on the thread that created the source or published.
    struct Observer {
        std::function<void(const std::string& clientName, const std::string& portName)> sourceCreated;
        std::function<void(std::uint32_t word)> published;
    };

    // How many of the latest published messages are kept for publishedWords(): enough for any test,
    // and bounded so that a long run measures the service's memory rather than this record's.
    static constexpr std::size_t keptPublishedWords = 4096;

    static std::shared_ptr<InMemoryMIDISystem> make() {
        return std::shared_ptr<InMemoryMIDISystem>(new InMemoryMIDISystem);
    }

    // Endpoints made by the factory keep the system alive.
    MIDIEndpointFactory factory();

    // A status makes every later call of the operation fail with it, until it is cleared with none.
    void failOperation(Operation operation, std::optional<std::int32_t> status);
    void setLoopback(Loopback loopback);
    void setObserver(Observer observer);

    std::vector<std::string> clientNames() const;
    std::vector<Port> ports() const;
    // Input ports that were disposed of, in that order.
    std::vector<Port> disposedPorts() const;
    // The latest published messages, oldest first, at most keptPublishedWords of them.
    std::vector<std::uint32_t> publishedWords() const;

private:
    friend class InMemoryMIDIEndpoint;
    InMemoryMIDISystem() = default;

    std::optional<std::int32_t> failure(Operation operation) const;
    Loopback loopback() const;
    Observer observer() const;
    void recordClient(const std::string& clientName);
    void recordPort(Port port);
    void recordDisposedPort(Port port);
    void recordPublished(std::uint32_t word);

    mutable std::mutex m_lock;
    std::map<Operation, std::int32_t> m_failures; // guarded by m_lock
    Loopback m_loopback = Loopback::deliver;      // guarded by m_lock
    Observer m_observer;                          // guarded by m_lock
    std::vector<std::string> m_clientNames;       // guarded by m_lock
    std::vector<Port> m_ports;                    // guarded by m_lock
    std::vector<Port> m_disposedPorts;            // guarded by m_lock
    std::deque<std::uint32_t> m_publishedWords;   // guarded by m_lock
};

} // namespace zi3
