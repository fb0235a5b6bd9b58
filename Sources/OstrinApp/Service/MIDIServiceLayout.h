#pragma once

#include <string>
#include <vector>

// Every file and program the service manager looks at or runs. The application's tree (its "bundle")
// is the install prefix; the installed service lives in fixed system folders.
struct MIDIServiceLayout {
    // The application's copies, in <prefix>/libexec/tambrook-midi.
    std::string bundleExecutable;
    std::string bundleStartScript;
    std::string installer;
    // The installed service: its executable and the start script beside it.
    std::string installedExecutable;
    std::string installedStartScript;
    // The service unit; the service counts as installed exactly when it exists.
    std::string unitPath;
    // The query that tells whether the system's service manager knows the service; its exit status
    // is all that is read.
    std::string queryProgram;
    std::vector<std::string> queryArguments;
    // Where the running service answers a ping.
    std::string socketPath;
    // Runs the installer as root after asking for an administrator's password.
    std::string elevationProgram;

    // The layout this build was configured with.
    static MIDIServiceLayout installed();
};
