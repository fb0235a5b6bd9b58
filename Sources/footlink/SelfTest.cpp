#include "MIDI/ZI3MIDIEncoding.h"
#include "MIDIError.h"
#include "VirtualMIDISource.h"
#include "ZI3MIDI.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto loopbackTimeout = 2s;

// What the input port has heard. The receiver runs on a sequencer thread; the test waits on its
// own thread, so every received word is counted once and handed over under the lock.
class LoopbackResult final {
public:
    void append(std::uint32_t word) {
        {
            const std::lock_guard guard(m_lock);
            m_words.push_back(word);
            ++m_completions;
        }
        m_completion.notify_one();
    }

    // Takes one completion, like a counting semaphore; false when none came before the deadline.
    bool waitForCompletion(std::chrono::steady_clock::duration timeout) {
        std::unique_lock guard(m_lock);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        if (!m_completion.wait_until(guard, deadline, [this] { return m_completions > 0; })) {
            return false;
        }
        --m_completions;
        return true;
    }

    std::optional<std::uint32_t> takeOldestWord() {
        const std::lock_guard guard(m_lock);
        if (m_words.empty()) {
            return std::nullopt;
        }
        const std::uint32_t word = m_words.front();
        m_words.pop_front();
        return word;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_completion; // signalled once per append
    std::size_t m_completions = 0;        // guarded by m_lock
    std::deque<std::uint32_t> m_words;    // guarded by m_lock
};

struct LoopbackCase {
    std::vector<std::uint8_t> bytes;
    std::uint32_t expectedWord;
};

std::string decimalList(const std::vector<std::uint8_t>& bytes) {
    std::string text = "[";
    for (std::size_t position = 0; position < bytes.size(); ++position) {
        text += (position == 0 ? "" : ", ") + std::to_string(bytes[position]);
    }
    return text + "]";
}

} // namespace

void ZI3MIDI::selfTest(const MIDIEndpointFactory& makeEndpoint) {
    VirtualMIDISource source("ZI3 CoreMIDI Self-Test", makeEndpoint);
    MIDIEndpoint& endpoint = source.endpoint();

    const auto result = std::make_shared<LoopbackResult>();
    endpoint.createInputPort("ZI3 Self-Test Receiver",
                             [result](std::uint32_t word) { result->append(word); });
    try {
        endpoint.connectSourceToInput();
    } catch (...) {
        endpoint.disposeInputPort();
        throw;
    }

    // The port is taken down in every outcome from here on, before the source and its client go.
    struct PortTeardown {
        MIDIEndpoint& endpoint;
        ~PortTeardown() {
            endpoint.disconnectSourceFromInput();
            endpoint.disposeInputPort();
        }
    } teardown{endpoint};

    const std::array<LoopbackCase, 4> cases{{
        {{0xB0, 0x14, 0x7F}, 0x20B0147F},
        {{0xCF, 0x07}, 0x20CF0700},
        {{0x91, 0x3C, 0x64}, 0x20913C64},
        {{0x81, 0x3C, 0x00}, 0x20813C00},
    }};
    for (const LoopbackCase& loopback : cases) {
        endpoint.publish(ZI3MIDIEncoding::umpWord(loopback.bytes));
        if (!result->waitForCompletion(loopbackTimeout)) {
            throw MIDIError::message("CoreMIDI loopback timed out");
        }
        // Words are matched in arrival order: an extra delivery for one message is taken as the
        // answer to the next one, and fails it.
        if (result->takeOldestWord() != loopback.expectedWord) {
            throw MIDIError::message("Unexpected CoreMIDI loopback for " + decimalList(loopback.bytes));
        }
    }
    std::cout << "CoreMIDI self-test passed: CC, Program Change, Note On, Note Off -> input port"
              << std::endl;
}
