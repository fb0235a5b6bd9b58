/*
 * Checks, over the in-memory MIDI system, that a VirtualMIDIResetInput opens one port when built,
 * and that its tear-down, called directly or left to the destructor, swaps in a disabled trigger,
 * advances the generation and disposes the port, each exactly once.
 */
#include "InMemoryMIDIEndpoint.h"
#include "VirtualMIDIResetInput.h"

#include <gtest/gtest.h>

namespace {

using zi3::InMemoryMIDISystem;

struct Observed {
    ZI3ResetTrigger trigger;
    std::uint64_t generation;
};

// Copies the trigger and the generation under the receiver's own lock, so each read sees the pair
// as the receiver holds it.
Observed observe(VirtualMIDIResetInput& input) {
    VirtualMIDIResetInput::Receiver& receiver = input.receiver();
    std::lock_guard guard(receiver.lock);
    return {receiver.trigger, receiver.generation};
}

std::vector<std::string> portNames(const std::vector<InMemoryMIDISystem::Port>& ports) {
    std::vector<std::string> names;
    for (const auto& port : ports) {
        // Sources get a " (source)" suffix, and the reset port's expected name has none.
        names.push_back(port.clientName + " / " + port.portName + (port.isSource ? " (source)" : ""));
    }
    return names;
}

const ZI3ResetTrigger stageTrigger(true, ZI3MIDIAction::note, 3, 60);
const std::vector<std::string> resetPort = {"Rig Kontrol Quenvale / Rig Kontrol 3 Reset"};

TEST(VirtualMIDIResetInput, TearDownDisablesTheTriggerAdvancesTheGenerationThenRemovesThePortOnce) {
    const auto midi = InMemoryMIDISystem::make();
    VirtualMIDIResetInput input("Rig Kontrol 3 Reset", stageTrigger, nullptr, nullptr, midi->factory());
    EXPECT_EQ(portNames(midi->ports()), resetPort);
    EXPECT_EQ(observe(input).trigger, stageTrigger);
    EXPECT_EQ(observe(input).generation, 0u);
    EXPECT_TRUE(midi->disposedPorts().empty());

    input.tearDown();
    EXPECT_EQ(observe(input).trigger, ZI3ResetTrigger(false, ZI3MIDIAction::cc, 16, 111));
    EXPECT_EQ(observe(input).generation, 1u);
    EXPECT_EQ(portNames(midi->disposedPorts()), resetPort);

    // Once torn down, neither a second tear-down nor the destructor does anything more.
    input.receiver().trigger = stageTrigger;
    input.tearDown();
    EXPECT_EQ(observe(input).trigger, stageTrigger);
    EXPECT_EQ(observe(input).generation, 1u);
    EXPECT_EQ(midi->disposedPorts().size(), 1u);
}

TEST(VirtualMIDIResetInput, DestructionTearsDownAnInputLeftStanding) {
    const auto midi = InMemoryMIDISystem::make();
    { VirtualMIDIResetInput input("Rig Kontrol 3 Reset", stageTrigger, nullptr, nullptr, midi->factory()); }
    EXPECT_EQ(portNames(midi->disposedPorts()), resetPort);
}

} // namespace
