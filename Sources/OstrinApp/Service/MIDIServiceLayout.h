#pragma once

#include <string>
#include <vector>

// Every file and program the service manager looks at or runs. The application's own copies of the
// service (its "bundle") are the files in libexec/tambrook-midi beside the folder of the running
// program, wherever it runs from: an installed prefix, a staged tree or a build tree. The root side
// (the installer that pkexec runs, the installed service, its unit) lives where this build was
// configured to put it, because polkit and the system's service manager look nowhere else.
struct MIDIServiceLayout {
    // The application's copies, compared with the installed service.
    std::string bundleExecutable;
    std::string bundleStartScript;
    // The bundle's installer. A tree without one (a build tree) cannot install the service.
    std::string bundleInstaller;
    // The installer that root runs, with its own fixed source folder.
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

    // The layout of this build installed where it was configured to go: the bundle is the prefix's.
    static MIDIServiceLayout installed();
    // The layout for a program in `programFolder` ("/usr/bin" has its bundle in
    // "/usr/libexec/tambrook-midi"); everything else as installed().
    static MIDIServiceLayout forProgramFolder(const std::string& programFolder);
    // The layout for the running program, whose folder is read from the system, not from argv.
    static MIDIServiceLayout forRunningProgram();
};
