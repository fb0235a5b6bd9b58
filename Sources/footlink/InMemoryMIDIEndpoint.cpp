/*
 * Implements the in-process sequencer behind MIDIEndpoint. Each endpoint made by
 * InMemoryMIDISystem::factory records its client, ports, published words and disposed input port
 * in the shared system. Before each recorded step it consults the system's failure table, so a
 * test can make that step throw a MIDIError with a chosen status. A published word is recorded,
 * shown to the observer, then handed to the receiver as the loopback mode says, but only once
 * createVirtualSource and createInputPort have run and connectSourceToInput has succeeded. The
 * endpoint and the system each keep their own mutex, and the endpoint calls the system, observer
 * and receiver with its own lock released.
 */
#include "InMemoryMIDIEndpoint.h"

#include "MIDIError.h"

#include <cerrno>
#include <utility>

namespace zi3 {

class InMemoryMIDIEndpoint final : public MIDIEndpoint {
public:
    InMemoryMIDIEndpoint(std::shared_ptr<InMemoryMIDISystem> system, std::string clientName)
        : m_system(std::move(system)), m_clientName(std::move(clientName)) {
        // The failure check comes before recordClient, so a failed creation leaves no name in
        // clientNames() and the constructor throws before any endpoint exists.
        failIfAsked(InMemoryMIDISystem::Operation::createClient, "Create CoreMIDI client");
        m_system->recordClient(m_clientName);
    }

    void createVirtualSource(const std::string& name) override {
        failIfAsked(InMemoryMIDISystem::Operation::createSource, "Create virtual MIDI source");
        // isSource true is what tells this port apart from the input port in ports().
        m_system->recordPort({m_clientName, name, true});
        {
            const std::lock_guard guard(m_lock);
            m_hasSource = true;
        }
        if (const auto observer = m_system->observer(); observer.sourceCreated) {
            observer.sourceCreated(m_clientName, name);
        }
    }

    void publish(std::uint32_t word) override {
        failIfAsked(InMemoryMIDISystem::Operation::publish, "Publish MIDI event");
        // The receiver is copied under the lock so that it can be called after the lock is
        // released.
        Receiver receiver;
        {
            const std::lock_guard guard(m_lock);
            if (!m_hasSource) {
                // Publishing before createVirtualSource fails with a negative EINVAL status,
                // described as "Publish MIDI event failed (OSStatus <n>)".
                throw MIDIError::status(-EINVAL, "Publish MIDI event");
            }
            if (m_connected) {
                receiver = m_receiver;
            }
        }
        // The word is recorded and observed even when no input is connected or the loopback drops
        // it.
        m_system->recordPublished(word);
        if (const auto observer = m_system->observer(); observer.published) {
            observer.published(word);
        }
        if (!receiver) {
            return;
        }
        // Delivered on the publishing thread, outside every lock, which is as much as a real
        // sequencer promises: the receiver may run before publish() returns.
        switch (m_system->loopback()) {
        case InMemoryMIDISystem::Loopback::deliver:
            receiver(word);
            break;
        case InMemoryMIDISystem::Loopback::drop:
            break;
        case InMemoryMIDISystem::Loopback::duplicate:
            receiver(word);
            receiver(word);
            break;
        }
    }

    void createInputPort(const std::string& name, Receiver receiver) override {
        failIfAsked(InMemoryMIDISystem::Operation::createInputPort, "Create self-test input port");
        m_system->recordPort({m_clientName, name, false});
        const std::lock_guard guard(m_lock);
        m_receiver = std::move(receiver);
        m_inputPortName = name;
    }

    void connectSourceToInput() override {
        failIfAsked(InMemoryMIDISystem::Operation::connect, "Connect self-test source");
        const std::lock_guard guard(m_lock);
        // The configured failure is checked first; only then must both the source and the input
        // port exist.
        if (!m_hasSource || !m_receiver) {
            throw MIDIError::status(-EINVAL, "Connect self-test source");
        }
        m_connected = true;
    }

    // The receiver and port stay in place, so a later connectSourceToInput resumes delivery
    // without a new port.
    void disconnectSourceFromInput() noexcept override {
        const std::lock_guard guard(m_lock);
        m_connected = false;
    }

    void disposeInputPort() noexcept override {
        std::optional<std::string> disposed;
        {
            const std::lock_guard guard(m_lock);
            m_connected = false;
            m_receiver = nullptr;
            // Taking the name leaves none behind, so disposing twice records the port in
            // disposedPorts() only once.
            disposed = std::exchange(m_inputPortName, std::nullopt);
        }
        if (disposed) {
            m_system->recordDisposedPort({m_clientName, *disposed, false});
        }
    }

private:
    void failIfAsked(InMemoryMIDISystem::Operation operation, const char* name) const {
        if (const auto status = m_system->failure(operation)) {
            throw MIDIError::status(*status, name);
        }
    }

    const std::shared_ptr<InMemoryMIDISystem> m_system;
    const std::string m_clientName;
    mutable std::mutex m_lock;
    bool m_hasSource = false;                   // guarded by m_lock
    bool m_connected = false;                   // guarded by m_lock
    Receiver m_receiver;                        // guarded by m_lock
    std::optional<std::string> m_inputPortName; // guarded by m_lock; present while the port exists
};

MIDIEndpointFactory InMemoryMIDISystem::factory() {
    // The lambda holds a shared_ptr, keeping the system alive for every endpoint. shared_from_this
    // needs the system to be owned by a shared_ptr, which make() ensures.
    return [system = shared_from_this()](const std::string& clientName) -> std::unique_ptr<MIDIEndpoint> {
        return std::make_unique<InMemoryMIDIEndpoint>(system, clientName);
    };
}

// Passing no status erases the entry, so the operation succeeds again.
void InMemoryMIDISystem::failOperation(Operation operation, std::optional<std::int32_t> status) {
    const std::lock_guard guard(m_lock);
    if (status) {
        m_failures[operation] = *status;
    } else {
        m_failures.erase(operation);
    }
}

void InMemoryMIDISystem::setLoopback(Loopback loopback) {
    const std::lock_guard guard(m_lock);
    m_loopback = loopback;
}

void InMemoryMIDISystem::setObserver(Observer observer) {
    const std::lock_guard guard(m_lock);
    m_observer = std::move(observer);
}

std::vector<std::string> InMemoryMIDISystem::clientNames() const {
    const std::lock_guard guard(m_lock);
    return m_clientNames;
}

std::vector<InMemoryMIDISystem::Port> InMemoryMIDISystem::ports() const {
    const std::lock_guard guard(m_lock);
    return m_ports;
}

std::vector<std::uint32_t> InMemoryMIDISystem::publishedWords() const {
    const std::lock_guard guard(m_lock);
    return {m_publishedWords.begin(), m_publishedWords.end()};
}

std::vector<InMemoryMIDISystem::Port> InMemoryMIDISystem::disposedPorts() const {
    const std::lock_guard guard(m_lock);
    return m_disposedPorts;
}

std::optional<std::int32_t> InMemoryMIDISystem::failure(Operation operation) const {
    const std::lock_guard guard(m_lock);
    const auto found = m_failures.find(operation);
    // Operations with no entry yield no status, so failIfAsked lets them proceed.
    return found == m_failures.end() ? std::nullopt : std::optional(found->second);
}

InMemoryMIDISystem::Loopback InMemoryMIDISystem::loopback() const {
    const std::lock_guard guard(m_lock);
    return m_loopback;
}

InMemoryMIDISystem::Observer InMemoryMIDISystem::observer() const {
    const std::lock_guard guard(m_lock);
    return m_observer;
}

void InMemoryMIDISystem::recordClient(const std::string& clientName) {
    const std::lock_guard guard(m_lock);
    m_clientNames.push_back(clientName);
}

void InMemoryMIDISystem::recordPort(Port port) {
    const std::lock_guard guard(m_lock);
    m_ports.push_back(std::move(port));
}

void InMemoryMIDISystem::recordDisposedPort(Port port) {
    const std::lock_guard guard(m_lock);
    m_disposedPorts.push_back(std::move(port));
}

void InMemoryMIDISystem::recordPublished(std::uint32_t word) {
    const std::lock_guard guard(m_lock);
    // The record is bounded: at keptPublishedWords entries the oldest is dropped first, so the
    // 4097th publish removes the first word.
    if (m_publishedWords.size() == keptPublishedWords) {
        m_publishedWords.pop_front();
    }
    m_publishedWords.push_back(word);
}

} // namespace zi3
