#pragma once

#include "Model/OstrinViewModel.h"
#include "Service/ServiceTestSupport.h"

#include <QProcess>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace modeltest {

// The simulated controller's control socket: commands answered "ok" or "error ...", and event lines
// ("midi B0 4D 7F", ...) in between, kept in order.
class SimulatorControl {
public:
    explicit SimulatorControl(const std::string& path);
    ~SimulatorControl();
    SimulatorControl(const SimulatorControl&) = delete;
    SimulatorControl& operator=(const SimulatorControl&) = delete;

    bool isConnected() const noexcept { return m_socket >= 0; }

    std::string command(const std::string& line);

    // The next event line that starts with the word, skipping others.
    std::optional<std::string> nextEvent(const std::string& kind);

private:
    std::optional<std::string> readLine();

    int m_socket = -1;
    std::string m_pending;
    std::deque<std::string> m_events;
};

// footlink-sim with its sockets and lock in a folder of the test.
class SimulatedService {
public:
    SimulatedService();
    ~SimulatedService();
    SimulatedService(const SimulatedService&) = delete;
    SimulatedService& operator=(const SimulatedService&) = delete;

    bool started() const noexcept { return m_started; }
    std::string linkPath() const { return m_folder.file("link.sock"); }
    std::string controlPath() const { return m_folder.file("control.sock"); }

private:
    bool waitForBanner();

    servicetest::TemporaryFolder m_folder;
    QProcess m_process;
    bool m_started = false;
};

// The central model as the application wires it (request thread, socket client, Qt timers and event
// loop), with `preset` as its one user preset, set to link to the service at `linkPath`; not yet
// connected.
std::unique_ptr<OstrinViewModel> makeLinkedModel(const std::string& linkPath, const ZI3MIDIPreset& preset);

} // namespace modeltest
