#pragma once

#include <cstdint>
#include <string>

// Result codes of USB operations. The session reasons with the 32-bit codes of the platform the
// controller was first driven from, and its log texts show them ("Queued ZI3 bulk read failed:
// 0xE00002ED"), so every backend reports in these codes and maps its own results to them once.
using IOReturn = std::uint32_t;

inline constexpr IOReturn kIOReturnSuccess = 0;
// The status an isochronous transaction carries until its completion fills it in.
inline constexpr IOReturn kIOReturnInvalid = 0xE0000001;
inline constexpr IOReturn kIOReturnError = 0xE00002BC;
inline constexpr IOReturn kIOReturnNoMemory = 0xE00002BD;
inline constexpr IOReturn kIOReturnNoDevice = 0xE00002C0;
inline constexpr IOReturn kIOReturnNotPrivileged = 0xE00002C1;
inline constexpr IOReturn kIOReturnBadArgument = 0xE00002C2;
inline constexpr IOReturn kIOReturnExclusiveAccess = 0xE00002C5;
inline constexpr IOReturn kIOReturnUnsupported = 0xE00002C7;
inline constexpr IOReturn kIOReturnIOError = 0xE00002CA;
inline constexpr IOReturn kIOReturnBusy = 0xE00002D5;
inline constexpr IOReturn kIOReturnTimeout = 0xE00002D6;
inline constexpr IOReturn kIOReturnNotReady = 0xE00002D8;
inline constexpr IOReturn kIOReturnOverrun = 0xE00002E8;
inline constexpr IOReturn kIOReturnUnderrun = 0xE00002E7;
inline constexpr IOReturn kIOReturnAborted = 0xE00002EB;
inline constexpr IOReturn kIOReturnNotResponding = 0xE00002ED;
// An isochronous transfer scheduled for a frame that has already passed.
inline constexpr IOReturn kIOReturnIsoTooOld = 0xE00002EE;
// An isochronous transfer scheduled too far ahead.
inline constexpr IOReturn kIOReturnIsoTooNew = 0xE00002EF;
inline constexpr IOReturn kIOReturnNotFound = 0xE00002F0;
// A halted endpoint: the USB family's own code.
inline constexpr IOReturn kIOUSBPipeStalled = 0xE000404F;

namespace zi3 {

// The code as an unsigned 32-bit number in upper-case hexadecimal without leading zeros: E00002ED.
std::string ioReturnHex(IOReturn code);

} // namespace zi3
