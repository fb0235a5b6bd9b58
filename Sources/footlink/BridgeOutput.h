#pragma once

#include "Engine/ZI3MIDIMappingEngine.h"
#include "LampWriter.h"
#include "LineSink.h"
#include "Link/ZI3IPCRequest.h"
#include "Link/ZI3IPCResponse.h"
#include "Link/ZI3IPCServer.h"
#include "Link/ZI3TelemetryEvent.h"
#include "Preset/ZI3MIDIPreset.h"
#include "Preset/ZI3PresetEnums.h"
#include "Protocol/ZI3Event.h"
#include "Protocol/ZI3LightState.h"
#include "Text/ZI3UUID.h"
#include "VirtualMIDIResetInput.h"

#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The service's hub: every controller event and every request of the application goes through it,
// under one lock, to the one mapping engine; it publishes what the engine returns to the computer
// and to the controller's MIDI OUT, keeps the lamps in step and tells every client what happened.
//
// Lock order: `m_lock` first; under it the lamp writer takes its own lock for each write, and a
// telemetry broadcast takes the socket server's bookkeeping lock briefly and hands the delivery to
// the server's telemetry queue, so nothing done under `m_lock` waits for a client. `m_lock` is not
// recursive: the entry points below take it and never call each other while holding it.
class ZI3SharedUSBSession;

class BridgeOutput final : public std::enable_shared_from_this<BridgeOutput> {
public:
    // What the bridge is started with.
    struct Settings {
        ZI3MIDIPreset preset = ZI3MIDIPreset::zi3FactoryDefault();
        bool quiet = false;   // no MIDI log and no lamp log on standard output
        bool managed = false; // runs as the installed service; only then is a restart honoured
        std::string socketPath;
    };

    // What the bridge reaches outside itself. The defaults are the real process's.
    struct Environment {
        // Publishes one message on the service's virtual MIDI source; throws on failure.
        std::function<void(std::span<const std::uint8_t> message)> sendToComputer;
        // Takes every line the bridge prints (MIDI and lamp log, failures); null: they are dropped.
        std::shared_ptr<LineSink> log;
        // Runs a task once after a delay on another thread (the lamp-test restore, the restart).
        std::function<void(std::chrono::milliseconds delay, std::function<void()> task)> runAfter;
        // Ends the process with a status; called after a stop has been published.
        std::function<void(int status)> endProcess;
        // Also told every telemetry event as it is broadcast, under the bridge lock; may be empty.
        std::function<void(const ZI3TelemetryEvent& event)> observeTelemetry;
        // Whose clients the socket server admits besides its own user's; null: the console user.
        std::shared_ptr<const ConsoleUser> consoleUser;
    };

    static constexpr std::int64_t reportedFirmware = 13;
    static constexpr auto lampTestDuration = std::chrono::milliseconds(4000);
    static constexpr auto restartDelay = std::chrono::milliseconds(250);

    // Builds the engine from the preset (its error is thrown) and creates and starts the socket
    // server on the path (its error is thrown; nothing is left running then).
    static std::shared_ptr<BridgeOutput> create(Settings settings, Environment environment);
    ~BridgeOutput();

    BridgeOutput(const BridgeOutput&) = delete;
    BridgeOutput& operator=(const BridgeOutput&) = delete;

    // The device loop's event handler: one controller event under the lock.
    void handle(const ZI3Event& event);
    // The all-off and clean-up path: at the start and end of a device session, and when stopping.
    void reset(bool stopping, bool disconnected);
    // The controller has answered its handshake; the bridge writes through this lamp writer until the
    // session ends.
    void sessionReady(LampWriter lampWriter);
    // One request of a client; the socket server calls it on that client's thread.
    ZI3IPCResponse handleRequest(const ZI3IPCRequest& request, const ZI3UUID& client);

    // Stops the bridge (all-off MIDI, lamps off, socket server stopped), then ends the process with the
    // status. The signal thread and a scheduled restart end this way.
    void stopAndExit(int status);

    // Lets the audio-state request answer from a shared audio-control session. Nothing in the service
    // calls it: the service drives the controller through its own USB session.
    void setSharedAudioSession(std::shared_ptr<ZI3SharedUSBSession> session);

private:
    struct PrivateTag {};

public:
    BridgeOutput(PrivateTag, Settings settings, Environment environment);

private:
    // Everything below runs with m_lock held.
    void handleLocked(const ZI3Event& event);
    void handleResetSwitch(std::int64_t index, bool pressed);
    void handleNavigationSwitch(std::int64_t index, bool pressed);
    void handleOrdinarySwitch(std::int64_t index, bool pressed);
    bool publish(std::span<const std::uint8_t> bytes, bool log, const ZI3MIDIPreset* routingPreset,
                 std::optional<std::int64_t> sourceIndex, std::optional<ZI3MIDIOutput> outputOverride);
    void resetToggleState(const std::optional<ZI3MIDIPreset>& target, bool restoreSaved);
    void refreshSwitchLights();
    void replacePreset(const ZI3MIDIPreset& preset);
    void writeLights(const ZI3LightState& state);
    void broadcast(const ZI3TelemetryEvent& event);
    ZI3IPCResponse handleRequestLocked(const ZI3IPCRequest& request);
    ZI3IPCResponse setExpression(double position);
    ZI3IPCResponse testLights(std::uint16_t mask);
    ZI3IPCResponse setCalibration(const ZI3CalibrationSettings& settings);
    ZI3IPCResponse restartService();
    // Runs without m_lock: the shared session's answer may take its whole reply time-out.
    static ZI3IPCResponse audioState(const std::shared_ptr<ZI3SharedUSBSession>& session);
    void restoreLightsAfterTest(std::int64_t generation);
    void printLine(OutputStream stream, std::string line);

    std::mutex m_lock;
    const Environment m_environment;             // fixed at creation
    const bool m_quiet;                          // fixed at creation
    const bool m_managed;                        // fixed at creation
    ZI3MIDIMappingEngine m_mapping;              // guarded by m_lock
    ZI3LightState m_lights;                      // guarded by m_lock
    std::optional<LampWriter> m_lightController; // guarded by m_lock; present while connected
    bool m_stopped = false;                      // guarded by m_lock; never false again once set
    std::bitset<10> m_navigationHeld;            // guarded by m_lock; PREV/NEXT switches held down
    std::bitset<10> m_resetHeld;                 // guarded by m_lock; RESET switches held down
    // Presets that an incoming reset message may name, and the MIDI input such messages would arrive
    // on. Nothing in this build reads or changes either: the service has no MIDI input.
    std::vector<ZI3MIDIPreset> m_resetPresets;                 // guarded by m_lock
    std::unique_ptr<VirtualMIDIResetInput> m_resetInput;       // guarded by m_lock
    std::shared_ptr<ZI3IPCServer> m_ipcServer;                 // set once during creation, before any thread
    bool m_isHardwareConnected = false;                        // guarded by m_lock
    std::int64_t m_lightTestGeneration = 0;                    // guarded by m_lock
    bool m_restartScheduled = false;                           // guarded by m_lock
    std::shared_ptr<ZI3SharedUSBSession> m_sharedAudioSession; // guarded by m_lock; absent unless set
};
