#pragma once

#include "Link/IPCWorkerGroup.h"
#include "MIDI/ZI3ResetTrigger.h"
#include "MIDI/ZI3ToggleResetTarget.h"
#include "MIDIEndpoint.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// A MIDI input of the service on which a message from outside resets toggle states, as the RESET
// footswitch does, and control changes come back as feedback. This build keeps its state and its
// tear-down only: nothing in the service creates one, and it acts on nothing it receives.
class VirtualMIDIResetInput final {
public:
    using ResetHandler = std::function<void(const ZI3ToggleResetTarget& target)>;
    using FeedbackHandler = std::function<void(const std::vector<std::uint32_t>& words)>;

    // The input's state, shared with the sequencer's receiving thread. Work for the handlers runs on
    // `queue`; a task compares the generation it was queued in with `generation`, so that nothing
    // queued before a tear-down acts after it.
    struct Receiver {
        Receiver(ZI3ResetTrigger trigger, ResetHandler resetHandler, FeedbackHandler feedbackHandler);

        std::mutex lock;
        const std::shared_ptr<zi3::IPCWorkerGroup> workers = std::make_shared<zi3::IPCWorkerGroup>();
        zi3::IPCSerialQueue queue{*workers};
        ZI3ResetTrigger trigger;                                                          // guarded by lock
        std::set<ZI3ToggleResetTarget> pendingResets;                                     // guarded by lock
        std::map<ZI3ToggleResetTarget, std::chrono::steady_clock::time_point> lastResets; // guarded by lock
        std::uint64_t generation = 0;                                                     // guarded by lock
        std::vector<std::uint32_t> feedbackValues;                                        // guarded by lock
        bool feedbackScheduled = false;                                                   // guarded by lock
        const ResetHandler resetHandler;
        const FeedbackHandler feedbackHandler;
    };

    static constexpr const char* clientName = "Rig Kontrol Quenvale";

    // What the trigger becomes at the tear-down: control change 111 on channel 16, switched off.
    static ZI3ResetTrigger disabledTrigger() noexcept;

    // Opens a sequencer client and an input port called `name` on it. Throws MIDIError.
    VirtualMIDIResetInput(const std::string& name, ZI3ResetTrigger trigger, ResetHandler resetHandler,
                          FeedbackHandler feedbackHandler, const MIDIEndpointFactory& makeEndpoint);
    // Tears the input down if that has not been done.
    ~VirtualMIDIResetInput();
    VirtualMIDIResetInput(const VirtualMIDIResetInput&) = delete;
    VirtualMIDIResetInput& operator=(const VirtualMIDIResetInput&) = delete;

    // Disables the trigger and advances the generation under the receiver's lock, then removes the
    // port and the client. A second call does nothing.
    void tearDown() noexcept;

    Receiver& receiver() noexcept { return *m_receiver; }

private:
    std::shared_ptr<Receiver> m_receiver;
    std::unique_ptr<MIDIEndpoint> m_endpoint; // absent once torn down
};
