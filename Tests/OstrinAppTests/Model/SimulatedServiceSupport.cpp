/*
 * Test support that runs a separate simulator process and talks to it over local sockets.
 * SimulatedService launches the simulator with its link socket, lock file and control socket in a
 * temporary folder. It counts the process as started only once the banner appears on stdout.
 * SimulatorControl connects to the control socket, sends one-line commands and reads newline-ended
 * replies. Event lines that arrive before a command's "ok" or "error" answer are kept, so
 * nextEvent can hand them out later in order. makeLinkedModel builds a view model wired with the
 * real executor, timers and socket client, aimed at a given link path.
 */
#include "SimulatedServiceSupport.h"

#include "Model/InMemoryPreferences.h"
#include "Model/ModelClock.h"
#include "Model/ModelPreferences.h"
#include "Model/MonitorTimeText.h"
#include "Model/QtMainThreadExecutor.h"
#include "Model/QtTimerScheduler.h"
#include "Model/SocketServiceLinkClient.h"
#include "Model/ThreadRequestQueue.h"
#include "Model/UUIDSource.h"
#include "ModelTestSupport.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace modeltest {

// Retries the connect until patience runs out; on timeout m_socket stays -1, which isConnected
// reports, and any later command then fails at send with "<not sent>".
SimulatorControl::SimulatorControl(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying at most size minus one bytes leaves the zeroed last byte as the terminator; a
        // longer path is cut short.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return;
        }
        ::close(m_socket);
        m_socket = -1;
        if (std::chrono::steady_clock::now() > deadline) {
            return;
        }
        // The simulator creates its socket shortly after its banner; nothing signals it.
        std::this_thread::sleep_for(10ms);
    }
}

SimulatorControl::~SimulatorControl() {
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

// MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE; a partial send also
// counts as not sent.
std::string SimulatorControl::command(const std::string& line) {
    const std::string text = line + "\n";
    if (::send(m_socket, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
        return "<not sent>";
    }
    // Every line before the answer is an event and is queued for nextEvent rather than dropped.
    // Each readLine gets its own patience window, so the total wait can run longer while lines
    // keep coming.
    while (const auto answer = readLine()) {
        if (*answer == "ok" || answer->starts_with("error")) {
            return *answer;
        }
        m_events.push_back(*answer);
    }
    // Reached when readLine times out or the socket closes before an answer arrives.
    return "<no answer>";
}

// Queued events are drained first, and each one of another kind is discarded. With kind "midi",
// "midi B0 4D 7F" matches, but a line starting "midiclock" would not, because of the added space.
std::optional<std::string> SimulatorControl::nextEvent(const std::string& kind) {
    for (;;) {
        while (!m_events.empty()) {
            std::string event = std::move(m_events.front());
            m_events.pop_front();
            if (event.starts_with(kind + " ")) {
                return event;
            }
        }
        // More is read only once the queue is empty; the new line goes to the back and is checked
        // on the next pass.
        const auto line = readLine();
        if (!line) {
            return std::nullopt;
        }
        m_events.push_back(*line);
    }
}

// Returns a buffered complete line if there is one; otherwise it polls and receives until a
// newline arrives, keeping any bytes after it for the next call. A timeout, poll failure, closed
// peer or recv error gives nullopt and leaves any partial line in m_pending.
std::optional<std::string> SimulatorControl::readLine() {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const std::size_t newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            return line;
        }
        // Recomputed on each pass so that several partial reads share one deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd descriptor{m_socket, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t received = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (received <= 0) {
            return std::nullopt;
        }
        m_pending.append(buffer, static_cast<std::size_t>(received));
    }
}

// Points the simulator at files in this test's own folder and removes OSTREL_LEGACY_PROJECT from
// the inherited environment.
SimulatedService::SimulatedService() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FOOTLINK_SIM_SOCKET"), QString::fromStdString(linkPath()));
    environment.insert(QStringLiteral("FOOTLINK_SIM_LOCK"),
                       QString::fromStdString(m_folder.file("service.lock")));
    environment.insert(QStringLiteral("FOOTLINK_SIM_CONTROL"), QString::fromStdString(controlPath()));
    environment.remove(QStringLiteral("OSTREL_LEGACY_PROJECT"));
    m_process.setProcessEnvironment(environment);
    m_process.setProgram(QStringLiteral(FOOTLINK_SIM_PROGRAM));
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.start();
    // Launch failure or a missing banner leaves m_started false instead of throwing, so callers
    // check started().
    m_started = m_process.waitForStarted(static_cast<int>(patience.count())) && waitForBanner();
}

// Asks the process to end, and kills it only if it has not exited within patience; the wait after
// kill uses QProcess's default timeout.
SimulatedService::~SimulatedService() {
    m_process.terminate();
    if (!m_process.waitForFinished(static_cast<int>(patience.count()))) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

// Stdout is accumulated across reads because the banner can arrive split. Each wait is limited to
// the time left on one shared deadline.
bool SimulatedService::waitForBanner() {
    QDeadlineTimer deadline(patience);
    QByteArray output;
    while (!output.contains("Keep this process running while using your DAW.")) {
        if (deadline.hasExpired() ||
            !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            return false;
        }
        output += m_process.readAllStandardOutput();
    }
    return true;
}

// The preset is stored encoded under Ostrin_UserPresets in in-memory preferences, so no real
// settings are read or written; the data folders point at paths that do not exist.
std::unique_ptr<OstrinViewModel> makeLinkedModel(const std::string& linkPath, const ZI3MIDIPreset& preset) {
    auto preferences = std::make_shared<InMemoryPreferences>();
    const std::string stored = ModelPreferences::encodePresets({preset});
    preferences->setValue("Ostrin_UserPresets",
                          QByteArray(stored.data(), static_cast<qsizetype>(stored.size())));
    OstrinModelOptions options = ModelHarness::options();
    options.socketPath = linkPath;
    return std::make_unique<OstrinViewModel>(
        OstrinModelServices{
            .executor = std::make_shared<QtMainThreadExecutor>(),
            .requestQueue = std::make_shared<ThreadRequestQueue>(),
            .clock = std::make_shared<SystemModelClock>(),
            .timers = std::make_shared<QtTimerScheduler>(),
            .makeClient = SocketServiceLinkClient::factory(),
            .preferences = preferences,
            .folders = {"/nonexistent/ostrin-linked-model/data",
                        "/nonexistent/ostrin-linked-model/Documents"},
            .identifiers = std::make_shared<RandomUUIDSource>(),
            .monitorTime = std::make_shared<LocaleMonitorTimeText>(),
        },
        options);
}

} // namespace modeltest
