#pragma once

#include "HostClock.h"
#include "USBHost.h"
#include "ZI3NativeReport.h"

#include <cstdint>
#include <memory>

// A self-contained full-duplex isochronous probe. For a run of 1 to 10 seconds it keeps 32 capture
// batches of one USB frame (8 transactions) queued on the input pipe, checks every captured payload
// with the capture path of the audio memory block, and answers each captured frame with a silent
// playback batch 4 frames later on the output pipe, refused in advance when a fresh (frame, host
// time) reading, taken every 0.5 ms, says that frame may already have passed. Failures are fault
// codes in the report (ZI3NativePlan.h numbers them; see ZI3NativeProbe.cpp for the others).
//
// Its memory (buffers, transaction lists, the plan and the report being written) is shared with
// the completions, so one that comes after the run gave up writes into memory still there; the run
// never waits longer than its own bounds for them.
class ZI3NativeProbe final {
public:
    explicit ZI3NativeProbe(std::shared_ptr<HostClock> clock);
    ~ZI3NativeProbe();
    ZI3NativeProbe(const ZI3NativeProbe&) = delete;
    ZI3NativeProbe& operator=(const ZI3NativeProbe&) = delete;

    // Runs once and blocks the caller. maxBytes is the bytes asked of each capture transaction
    // (8...512 in steps of 8). Refused with fault 1, like invalid arguments, on the interface's
    // event thread.
    ZI3NativeReport run(const std::shared_ptr<USBInterface>& interface, const std::shared_ptr<USBPipe>& input,
                        const std::shared_ptr<USBPipe>& output, std::uint32_t maxBytes,
                        std::uint32_t seconds);

    struct State;

private:
    std::shared_ptr<HostClock> m_clock;
    bool m_used = false;
};

// Creates a probe and runs it; an all-zero report when the probe cannot be created.
ZI3NativeReport ZI3RunNativeSilentProbe(std::shared_ptr<HostClock> clock,
                                        const std::shared_ptr<USBInterface>& interface,
                                        const std::shared_ptr<USBPipe>& input,
                                        const std::shared_ptr<USBPipe>& output, std::uint32_t maxBytes,
                                        std::uint32_t seconds);
