/*
 * Parses the footlink command line and dispatches it. Build information and the health ping are
 * answered first, then a leading --managed is stripped to choose the launch mode, then help, the
 * self-test, preset validation and finally the live USB-to-MIDI bridge are tried in that order.
 * The live path checks its preconditions in a fixed order: a save request is refused, root is
 * required, stop signals are blocked and the single-instance lock is taken. Only then is the
 * virtual MIDI source created and handed to the bridge loop as its send callback. Caught
 * exceptions become one "error:" line on standard error and exit status 1.
 */
#include "ZI3MIDI.h"

#include "Build/OstrelBuild.h"
#include "LiveService.h"
#include "MIDIError.h"
#include "ManagedBridge.h"
#include "Options.h"
#include "ServiceHealth.h"
#include "USBControllerSession.h"
#include "VirtualMIDISource.h"

#include <csignal>
#include <exception>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <unistd.h>

namespace {

// Printed only for an exact --help after any leading --managed is removed; it is a fixed literal,
// so it lists only what is written here.
constexpr const char* usageText =
    "usage: footlink [--preset FILE] [--expression-min N] [--expression-max N]\n"
    "                [--invert-expression] [--quiet]\n"
    "       footlink --save-preset NEW_FILE [--preset FILE] [calibration options]\n"
    "       footlink --validate-preset FILE\n"
    "       footlink --self-test\n"
    "\n"
    "Default: ZI3 Factory Default, ch1 CC20...28 momentary, pedal CC11, raw 40...613.\n"
    "Presets use channels 1...16 and CC/note/program numbers 0...127.\n"
    "--save-preset exports the effective preset without overwriting an existing file.\n"
    "Save/validate/self-test do not use USB and do not need sudo.\n"
    "Only the live USB bridge needs sudo. Build as your normal user.\n";

// Used when Options carries a save target. It is checked before the root test, so a --save-preset
// run gets this text whether or not it runs under sudo.
constexpr const char* savePresetRefusal =
    "footlink does not write preset files; export presets from the Tambrook MIDI application";
constexpr const char* rootRequired = "Run this USB prototype with sudo; --self-test does not need sudo";
// Name of the virtual source port. The sequencer client that owns it is named by
// VirtualMIDISource::clientName, which is a different string.
constexpr const char* sourceName = "Rig Kontrol 3 MIDI";

// Shared exit path for every caught failure: it prints what() after "error:" and yields 1, which
// the callers return as the exit status.
int errorExit(const std::exception& error) {
    std::cerr << "error: " << error.what() << std::endl;
    return 1;
}

// True only for a single argument equal to word, so "--help --quiet" or a repeated "--help" falls
// through to Options parsing instead.
bool isExactly(const std::vector<std::string>& arguments, const char* word) {
    return arguments.size() == 1 && arguments.front() == word;
}

// Stop signals are taken by one waiting thread rather than by an asynchronous handler, so they
// must be blocked before any thread of the service exists: every thread inherits the mask.
void blockStopSignals() {
    sigset_t signals;
    // Starts from an empty set so that only SIGINT and SIGTERM are blocked; every other signal
    // keeps its current handling.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// Runs the live bridge. A failed precondition returns status 1 before the MIDI client or the USB
// host is made.
int runLiveService(const Options& options, ManagedBridge::LaunchMode mode, const std::string& programPath,
                   const ServiceBackends& backends) {
    if (options.saveURL) {
        return errorExit(MIDIError::message(savePresetRefusal));
    }
    // Tests the effective user id, so any run whose effective user is root passes, not only one
    // started through sudo.
    if (geteuid() != 0) {
        return errorExit(MIDIError::message(rootRequired));
    }
    // Placed after the cheap refusals but before the lock, the MIDI client and the USB host are
    // created, so nothing those create can take SIGINT or SIGTERM asynchronously.
    blockStopSignals();

    // Nothing of the new bridge exists before the lock is held, so a bridge that already runs is
    // never disturbed by a second start.
    try {
        [[maybe_unused]] const int lockDescriptor =
            ManagedBridge::prepare(mode, {backends.lockPath, programPath});
    } catch (const ManagedBridge::Failure& failure) {
        return errorExit(failure);
    }

    // Held in an optional so that the constructor's exception can be caught here while the source
    // still lives in this frame, beyond the bridge call that captures it by reference.
    std::optional<VirtualMIDISource> source;
    try {
        source.emplace(sourceName, backends.makeMIDIEndpoint);
    } catch (const std::exception& error) {
        return errorExit(error);
    }

    // The launch mode becomes a flag here: only a leading --managed sets managed.
    BridgeOutput::Settings settings;
    settings.preset = options.preset;
    settings.quiet = options.quiet;
    settings.managed = mode == ManagedBridge::LaunchMode::managed;
    settings.socketPath = backends.socketPath;
    // The send callback captures source by reference, and source lives in this frame for the whole
    // call. makeUSBHost runs only here, after the lock and the MIDI source have both succeeded.
    zi3::runLiveService(
        std::move(settings), [&source](std::span<const std::uint8_t> bytes) { source->send(bytes); },
        zi3::usbControllerOpener(backends.makeUSBHost()));
}

} // namespace

int ZI3MIDI::main(const std::string& programPath, const std::vector<std::string>& arguments,
                  const ServiceBackends& backends) {
    // --build-info and --service-health are looked at before a leading --managed is removed, so
    // that "--managed --build-info" is an unknown option.
    if (isExactly(arguments, "--build-info")) {
        std::cout << OstrelBuild::informationJSON() << std::endl;
        return 0;
    }
    if (isExactly(arguments, "--service-health")) {
        // Prints nothing; the exit status alone tells whether the socket answered the ping.
        return zi3::serviceAnswersPing(backends.socketPath) ? 0 : 1;
    }

    // Copied so that removing --managed leaves the caller's vector untouched. Only the first
    // argument is checked, so a --managed anywhere else reaches Options and is parsed there.
    std::vector<std::string> remaining = arguments;
    auto mode = ManagedBridge::LaunchMode::terminal;
    if (!remaining.empty() && remaining.front() == "--managed") {
        remaining.erase(remaining.begin());
        mode = ManagedBridge::LaunchMode::managed;
    }

    if (isExactly(remaining, "--help")) {
        std::cout << usageText << std::flush;
        return 0;
    }
    // The self-test gets its endpoints from the factory and needs neither root nor the lock. It
    // therefore runs before Options parsing and before any live-service check.
    if (isExactly(remaining, "--self-test")) {
        try {
            selfTest(backends.makeMIDIEndpoint);
            return 0;
        } catch (const std::exception& error) {
            return errorExit(error);
        }
    }

    try {
        // Options parses and validates the rest, throwing on bad input. A validation-only run ends
        // here, with the preset already filled in by the constructor, so success is just printing
        // its name.
        const Options options(remaining);
        if (options.validationOnly) {
            std::cout << "Preset valid: " << options.preset.name << std::endl;
            return 0;
        }
        return runLiveService(options, mode, programPath, backends);
    } catch (const std::exception& error) {
        return errorExit(error);
    }
}
