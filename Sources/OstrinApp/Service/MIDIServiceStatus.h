#pragma once

// In which state the MIDI service is on this machine, as the service manager tells it.
enum class MIDIServiceStatus {
    // Not installed: the service unit does not exist.
    disabled,
    // The installed copy is current, the system's service manager knows it, and it answered a ping.
    enabled,
    // The installed copy differs from the application's, or a file needed to compare them is unreadable.
    updateAvailable,
    // The installed copy is current, but the system's service query fails or hangs, or the service
    // does not answer the ping.
    unavailable,
    // The application's own service executable is missing or not executable.
    missing,
};
