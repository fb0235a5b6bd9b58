#include "LiveService.h"

#include "ProcessExit.h"
#include "StopSignals.h"

#include <algorithm>
#include <iostream>
#include <vector>

namespace zi3 {

namespace {

constexpr auto reconnectDelay = std::chrono::milliseconds(1000);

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
    const std::string banner = startupBanner(settings.preset);
    std::shared_ptr<BridgeOutput> bridge;
    try {
        BridgeOutput::Environment environment;
        environment.sendToComputer = std::move(sendToComputer);
        bridge = BridgeOutput::create(std::move(settings), std::move(environment));
    } catch (const std::exception& error) {
        std::cerr << "error: " << error.what() << std::endl;
        endProcess(1);
    }
    std::cout << banner << std::flush;

    startStopSignalThread([bridge](int) { bridge->stopAndExit(0); });
    runDeviceLoop(*bridge, openController, std::cout, std::cerr, reconnectDelay, [] { return true; });
    endProcess(1);
}

} // namespace zi3
