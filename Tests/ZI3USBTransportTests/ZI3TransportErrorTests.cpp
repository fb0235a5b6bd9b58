/*
 * Checks, for each ZI3TransportError factory, its general text, that what() returns that same
 * text, and its reconnect text. It also checks that equality tells the cases apart.
 */
#include "ZI3TransportError.h"

#include <gtest/gtest.h>

namespace {

TEST(ZI3TransportError, GivesTheGeneralAndTheReconnectTextOfEveryCase) {
    struct Case {
        ZI3TransportError error;
        const char* description;
        const char* reconnectDescription;
    };
    const std::vector<Case> cases = {
        {ZI3TransportError::iokit(kIOReturnNotResponding, "Queued ZI3 bulk read"),
         "Queued ZI3 bulk read failed: 0xE00002ED", "Queued ZI3 bulk read failed: 0xE00002ED"},
        {ZI3TransportError::iokit(0x2C0, "Tiny"), "Tiny failed: 0x2C0", "Tiny failed: 0x2C0"},
        {ZI3TransportError::usb("Short write: sent 3 of 4 bytes"), "Short write: sent 3 of 4 bytes",
         "Short write: sent 3 of 4 bytes"},
        {ZI3TransportError::noDevice(), "Rig Kontrol 3 is not connected (VID 0x17cc, PID 0x1940)",
         "Rig Kontrol 3 disconnected"},
        {ZI3TransportError::disconnected(), "Rig Kontrol 3 disconnected", "Rig Kontrol 3 disconnected"},
        {ZI3TransportError::rootRequired(),
         "ZI3 is visible, but this development build needs root device-capture privilege",
         "ZI3 is visible, but this development build needs root device-capture privilege"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(row.error.description(), row.description);
        EXPECT_STREQ(row.error.what(), row.description);
        EXPECT_EQ(row.error.reconnectDescription(), row.reconnectDescription);
    }
    EXPECT_EQ(ZI3TransportError::disconnected(), ZI3TransportError::disconnected());
    EXPECT_FALSE(ZI3TransportError::noDevice() == ZI3TransportError::disconnected());
}

} // namespace
