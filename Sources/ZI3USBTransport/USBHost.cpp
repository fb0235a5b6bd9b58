/*
 * Formats result codes as upper-case hexadecimal and builds each USBHostError message from the
 * operation name and its code.
 */
#include "USBHost.h"

#include <cstdio>

namespace zi3 {

std::string ioReturnHex(IOReturn code) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(code));
    return text;
}

} // namespace zi3

// For example, operation "claim" with code 0x2C5 gives the message "claim failed: 0x2C5".
USBHostError::USBHostError(IOReturn code, const std::string& operation)
    : std::runtime_error(operation + " failed: 0x" + zi3::ioReturnHex(code)), m_code(code) {}
