#include "VirtualMIDIResetInput.h"

#include <utility>

VirtualMIDIResetInput::Receiver::Receiver(ZI3ResetTrigger trigger, ResetHandler resetHandler,
                                          FeedbackHandler feedbackHandler)
    : trigger(trigger), resetHandler(std::move(resetHandler)), feedbackHandler(std::move(feedbackHandler)) {}

ZI3ResetTrigger VirtualMIDIResetInput::disabledTrigger() noexcept {
    return ZI3ResetTrigger(false, ZI3MIDIAction::cc, 16, 111);
}

VirtualMIDIResetInput::VirtualMIDIResetInput(const std::string& name, ZI3ResetTrigger trigger,
                                             ResetHandler resetHandler, FeedbackHandler feedbackHandler,
                                             const MIDIEndpointFactory& makeEndpoint)
    : m_receiver(std::make_shared<Receiver>(trigger, std::move(resetHandler), std::move(feedbackHandler))),
      m_endpoint(makeEndpoint(clientName)) {
    // Incoming messages are not acted on in this build.
    m_endpoint->createInputPort(name, [](std::uint32_t) {});
}

VirtualMIDIResetInput::~VirtualMIDIResetInput() {
    tearDown();
}

void VirtualMIDIResetInput::tearDown() noexcept {
    if (!m_endpoint) {
        return;
    }
    {
        std::lock_guard guard(m_receiver->lock);
        m_receiver->trigger = disabledTrigger();
        ++m_receiver->generation;
    }
    // The port goes only after the generation moved on, so that a message that arrives meanwhile already
    // finds the trigger off.
    m_endpoint->disposeInputPort();
    m_endpoint.reset();
}
