#pragma once

#include "DeviceLoop.h"
#include "USBHost.h"

#include <memory>

namespace zi3 {

// Opens the controller on the host as a USB device session whose controller loop feeds the device
// loop's handlers: the lamp writer of the connection becomes the bridge's lamp writer.
ControllerSessionOpener usbControllerOpener(std::shared_ptr<USBHost> host);

} // namespace zi3
