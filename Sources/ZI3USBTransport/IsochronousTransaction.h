#pragma once

#include "IOReturn.h"

#include <cstdint>

// One isochronous transaction of a queued batch: where its bytes lie in the batch's buffer, how
// many were asked for, and what its completion reported. A transaction starts as
// {offset, requestCount, kIOReturnInvalid, 0, 0}; the completion fills in status, completeCount and
// the host time of the transfer (ZI3HostTime.h ticks).
struct IsochronousTransaction {
    std::uint32_t offset = 0;
    std::uint32_t requestCount = 0;
    IOReturn status = kIOReturnInvalid;
    std::uint32_t completeCount = 0;
    std::uint64_t timeStamp = 0;

    friend bool operator==(const IsochronousTransaction&, const IsochronousTransaction&) = default;
};
