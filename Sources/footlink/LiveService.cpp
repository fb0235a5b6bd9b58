#include "LiveService.h"

#include "ProcessExit.h"
#include "ServiceLog.h"
#include "StopSignals.h"

#include <algorithm>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace zi3 {

namespace {

constexpr auto reconnectDelay = std::chrono::milliseconds(1000);

// A stop or a restart gives the writer a moment to write out what is queued, never more: a pipe that
// nobody reads may delay the end of the process but cannot hold it.
[[noreturn]] void finishAndEnd(ServiceLog& log, int status) {
    log.finish(ServiceLog::finishBudget);
    endProcess(status);
}

} // namespace

std::string startupBanner(const ZI3MIDIPreset& preset) {
    std::string banner = "CoreMIDI source created: Rig Kontrol 3 MIDI\n";
    banner += "Preset: " + preset.name + "\n";
    std::vector<ZI3SwitchMapping> switches = preset.switches;
    std::stable_sort(
        switches.begin(), switches.end(),
        [](const ZI3SwitchMapping& left, const ZI3SwitchMapping& right) { return left.index < right.index; });
    for (const ZI3SwitchMapping& mapping : switches) {
        banner += "Switch " + std::to_string(mapping.index) + ": ch" + std::to_string(mapping.channel) + " " +
                  std::string(jsonText(mapping.type)) + " " + std::to_string(mapping.number) + ", " +
                  std::string(jsonText(mapping.behavior)) + "\n";
    }
    if (const auto& expression = preset.expression) {
        banner += "Expression: ch" + std::to_string(expression->channel) + " CC" +
                  std::to_string(expression->controller) + ", raw " + std::to_string(expression->rawMinimum) +
                  "..." + std::to_string(expression->rawMaximum) + " -> MIDI " +
                  (expression->inverted ? "127...0" : "0...127") + "\n";
    }
    banner += "Keep this process running while using your DAW. Control-C stops the bridge.\n";
    return banner;
}

void runLiveService(BridgeOutput::Settings settings,
                    std::function<void(std::span<const std::uint8_t>)> sendToComputer,
                    const ControllerSessionOpener& openController) {
    // From here on every line of the service goes through one queue and one writer thread, so that
    // nothing on the road from a foot press to its MIDI message waits for whoever reads the output.
    const auto log = std::make_shared<ServiceLog>(STDOUT_FILENO, STDERR_FILENO);

    const std::string banner = startupBanner(settings.preset);
    std::shared_ptr<BridgeOutput> bridge;
    try {
        BridgeOutput::Environment environment;
        environment.sendToComputer = std::move(sendToComputer);
        environment.log = log;
        environment.endProcess = [log](int status) { finishAndEnd(*log, status); };
        bridge = BridgeOutput::create(std::move(settings), std::move(environment));
    } catch (const std::exception& error) {
        log->writeLine(OutputStream::standardError, std::string("error: ") + error.what());
        finishAndEnd(*log, 1);
    }
    std::istringstream bannerLines(banner);
    for (std::string line; std::getline(bannerLines, line);) {
        log->writeLine(OutputStream::standardOutput, line);
    }

    startStopSignalThread([bridge](int) { bridge->stopAndExit(0); });
    runDeviceLoop(*bridge, openController, *log, reconnectDelay, [] { return true; });
    finishAndEnd(*log, 1);
}

} // namespace zi3
