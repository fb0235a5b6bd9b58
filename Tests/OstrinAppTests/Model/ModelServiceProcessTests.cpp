// The model against the simulated MIDI service, a real process on a socket of its own, with the
// application's own request thread, socket client, timers and event loop.
#include "Link/ZI3IPCClient.h"
#include "Model/InMemoryPreferences.h"
#include "Model/OstrinViewModel.h"
#include "Model/QtMainThreadExecutor.h"
#include "Model/QtTimerScheduler.h"
#include "Model/SocketServiceLinkClient.h"
#include "Model/ThreadRequestQueue.h"
#include "ModelTestSupport.h"
#include "Service/ServiceTestSupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace modeltest;

namespace {

// The simulated controller's control socket: commands answered "ok" or "error ...", and event lines
// ("midi B0 4D 7F", ...) in between, kept in order.
class SimulatorControl {
public:
    explicit SimulatorControl(const std::string& path) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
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
    ~SimulatorControl() {
        if (m_socket >= 0) {
            ::close(m_socket);
        }
    }
    SimulatorControl(const SimulatorControl&) = delete;
    SimulatorControl& operator=(const SimulatorControl&) = delete;

    bool isConnected() const noexcept { return m_socket >= 0; }

    std::string command(const std::string& line) {
        const std::string text = line + "\n";
        if (::send(m_socket, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
            return "<not sent>";
        }
        while (const auto answer = readLine()) {
            if (*answer == "ok" || answer->starts_with("error")) {
                return *answer;
            }
            m_events.push_back(*answer);
        }
        return "<no answer>";
    }

    // The next event line that starts with the word, skipping others.
    std::optional<std::string> nextEvent(const std::string& kind) {
        for (;;) {
            while (!m_events.empty()) {
                std::string event = std::move(m_events.front());
                m_events.pop_front();
                if (event.starts_with(kind + " ")) {
                    return event;
                }
            }
            const auto line = readLine();
            if (!line) {
                return std::nullopt;
            }
            m_events.push_back(*line);
        }
    }

private:
    std::optional<std::string> readLine() {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            const std::size_t newline = m_pending.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_pending.substr(0, newline);
                m_pending.erase(0, newline + 1);
                return line;
            }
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

    int m_socket = -1;
    std::string m_pending;
    std::deque<std::string> m_events;
};

// footlink-sim with its sockets and lock in a folder of the test.
class SimulatedService {
public:
    SimulatedService() {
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
        m_started = m_process.waitForStarted(static_cast<int>(patience.count())) && waitForBanner();
    }
    ~SimulatedService() {
        m_process.terminate();
        if (!m_process.waitForFinished(static_cast<int>(patience.count()))) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool started() const noexcept { return m_started; }
    std::string linkPath() const { return m_folder.file("link.sock"); }
    std::string controlPath() const { return m_folder.file("control.sock"); }

private:
    bool waitForBanner() {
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

    servicetest::TemporaryFolder m_folder;
    QProcess m_process;
    bool m_started = false;
};

} // namespace

TEST(ModelServiceProcess, ConnectsPushesItsPresetAndShowsAPressOnTheController) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the simulated service runs as root";
    }
    servicetest::ensureApplication();
    SimulatedService service;
    ASSERT_TRUE(service.started());
    SimulatorControl control(service.controlPath());
    ASSERT_TRUE(control.isConnected());
    ASSERT_EQ(control.command("attach"), "ok");

    ZI3MIDIPreset preset = dynamicPreset("Stage", 1);
    preset.switches[0].number = 77;
    preset.switches[0].name = "Loop";
    preset.switches[0].color = ZI3SwitchColor::green;
    auto preferences = std::make_shared<InMemoryPreferences>();
    const std::string stored = ModelPreferences::encodePresets({preset});
    preferences->setValue("Ostrin_UserPresets",
                          QByteArray(stored.data(), static_cast<qsizetype>(stored.size())));

    OstrinModelOptions options = ModelHarness::options();
    options.socketPath = service.linkPath();
    OstrinViewModel model(
        {
            .executor = std::make_shared<QtMainThreadExecutor>(),
            .requestQueue = std::make_shared<ThreadRequestQueue>(),
            .clock = std::make_shared<SystemModelClock>(),
            .timers = std::make_shared<QtTimerScheduler>(),
            .makeClient = SocketServiceLinkClient::factory(),
            .preferences = preferences,
            .folders = {"/nonexistent/ostrin-model-test/data", "/nonexistent/ostrin-model-test/Documents"},
            .identifiers = std::make_shared<RandomUUIDSource>(),
            .monitorTime = std::make_shared<LocaleMonitorTimeText>(),
        },
        options);
    model.reconnect();
    ASSERT_TRUE(servicetest::processEventsUntil(
        [&] { return model.serviceConnected() && model.connectionState().isConnected(); }, patience));

    // The service runs the model's preset once the session is pushed, names and colours included.
    ZI3IPCClient observer(service.linkPath());
    ASSERT_TRUE(observer.connect(50, 0.05));
    ASSERT_TRUE(servicetest::processEventsUntil(
        [&] {
            const auto answer = observer.send(ZI3IPCRequest::GetPreset{}, 5.0);
            const auto* running = answer ? std::get_if<ZI3IPCResponse::Preset>(&answer->value) : nullptr;
            return running != nullptr && running->preset.id == preset.id &&
                   running->preset.switches[0].name == "Loop";
        },
        patience));
    EXPECT_FALSE(model.serviceError());

    ASSERT_EQ(control.command("press 1"), "ok");
    // Earlier messages (the old preset's switches let go when the new one came) are passed over; CC 77
    // comes only from the model's preset.
    std::optional<std::string> sent;
    while ((sent = control.nextEvent("midi")) && *sent != "midi B0 4D 7F") {
    }
    EXPECT_EQ(sent, "midi B0 4D 7F");
    ASSERT_TRUE(servicetest::processEventsUntil(
        [&] { return model.switchStates().at(1).pressed && !model.liveState().events().empty(); }, patience));
    const OstrelMonitorEvent& line = model.liveState().events().front();
    EXPECT_TRUE(line.text.starts_with("[")) << line.text;
    EXPECT_NE(line.text.find("] "), std::string::npos) << line.text;
    EXPECT_EQ(line.color, ZI3SwitchColor::green);

    ASSERT_EQ(control.command("release 1"), "ok");
    ASSERT_TRUE(
        servicetest::processEventsUntil([&] { return !model.switchStates().at(1).pressed; }, patience));
}
