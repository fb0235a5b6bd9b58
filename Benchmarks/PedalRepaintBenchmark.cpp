// What a moving expression pedal costs the desktop application: the main window, in the live and in
// the edit layout at their default sizes, receives pedal telemetry from the service at a steady rate
// for a few seconds, in real time. The application runs in a process of its own, on the offscreen
// platform or on an X display (the xcb platform, as on a desktop), and reads the service's socket with
// the link's own client; this program plays the service on that socket with the service's own server.
// Reports the application process's CPU time per move and as a share of one core, how often the window
// repaints, and how the window answers a click under a flood of moves. Further groups time one
// display frame and paint the whole live panel once, in this process. Run with `make bench`; see
// README.md beside this file.

#include "Link/ConsoleUser.h"
#include "Link/ZI3IPCServer.h"
#include "Live/PerformancePedalView.h"
#include "Live/PerformanceTreadle.h"
#include "MIDI/ZI3MIDIEncoding.h"
#include "Main/MainWindowView.h"
#include "Model/InMemoryPreferences.h"
#include "Model/OstrelLiveState.h"
#include "Model/OstrinModelServices.h"
#include "Model/OstrinViewModel.h"
#include "Model/ScriptedServiceLinkClient.h"
#include "Service/InMemoryServiceProbes.h"
#include "Service/MIDIServiceManager.h"
#include "Shell/OstrelAlwaysOnTopSetting.h"
#include "Shell/OstrelAppRoot.h"
#include "Shell/OstrelMainWindow.h"
#include "Support/OstrelFrameUpdates.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The layouts' first sizes: the live window's frame (no window decorations offscreen, nor on the
// benchmark's X display, which has no window manager) and the edit layout's content below the menu
// bar.
constexpr QSize liveWindowSize(686, 477);
constexpr QSize editContentSize(1120, 820);

// How long each rate runs unless told otherwise (`--pedal-seconds=N`, to profile the application
// process, say), after a settling time that is not counted and the rest of the pedal's first sweep,
// which is counted apart.
constexpr auto defaultRunTime = 3s;
constexpr auto settleTime = 300ms;

// The pedal's raw range as the controller reports it, swept up and down: one sweep each way takes
// this long, so that at 100 moves a second nearly every move changes the MIDI value.
constexpr std::int64_t rawMinimum = 40;
constexpr std::int64_t rawMaximum = 613;
constexpr double sweepSeconds = 1.3;
constexpr auto firstSweepRest = std::chrono::milliseconds(1000);
static_assert(settleTime + firstSweepRest ==
              std::chrono::milliseconds(static_cast<long>(sweepSeconds * 1000)));

// The flood: this many moves a second for this long before the click, and as long again after it.
constexpr double floodRate = 10'000;
constexpr auto floodLead = 2s;
// How long the window may take to answer the click, and the application to come up or to answer a
// question of this program, before the run counts as failed.
constexpr auto clickDeadline = 2s;
constexpr auto answerDeadline = 20s;

// The application process's end of its two pipes to this program.
constexpr int commandDescriptor = 3;
constexpr int answerDescriptor = 4;
constexpr const char* applicationMode = "--pedal-application";

// The pedal's position (0 ... 1) `seconds` into the sweep.
double sweepPosition(double seconds) {
    const double phase = std::fmod(seconds / sweepSeconds, 2.0);
    return phase <= 1.0 ? phase : 2.0 - phase;
}

double clockSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double processSeconds() {
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

double threadSeconds() {
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// The steady clock as a number both processes read alike.
std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts the window's repaints (one per pass of the window's backing store, however many widgets it
// paints: the paint events that follow one update request of the window) and the widgets' paint
// events. Counted on the main thread, read anywhere.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget& window) : m_window(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

    long frames() const { return m_frames; }
    long paints() const { return m_paints; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest &&
            (watched == &m_window || watched == static_cast<QObject*>(m_window.windowHandle()))) {
            m_pass = true;
        } else if (event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && widget->window() == &m_window) {
                ++m_paints;
                if (m_pass) {
                    ++m_frames;
                    m_pass = false;
                }
            }
        }
        return false;
    }

private:
    QWidget& m_window;
    std::atomic<long> m_frames = 0;
    std::atomic<long> m_paints = 0;
    bool m_pass = false;
};

// The application's main window over the central model as the application makes it (its main-thread
// executor, request thread, clocks and timers), connected either to the service's socket at
// `socketPath`, as the application connects, or, without a path, to a service in memory.
class Application {
public:
    explicit Application(bool editing, const std::optional<std::string>& socketPath = std::nullopt) {
        OstrinModelServices services = OstrinModelServices::system();
        if (!socketPath) {
            services.makeClient = ScriptedServiceLinkClient::factory(client);
        }
        services.preferences = preferences;
        const std::string root = folder.path().toStdString();
        services.folders = {root + "/data", root + "/Documents"};
        OstrinModelOptions options;
        options.storageRootURL = root + "/storage";
        options.documentsRootURL = root + "/Documents";
        options.socketPath = socketPath.value_or(root + "/footlink.sock");
        options.telemetryInterval = OstrelFrameUpdates::frameInterval(nullptr);
        timers = services.timers;
        model = std::make_unique<OstrinViewModel>(std::move(services), options);
        model->setEditing(editing);
        alwaysOnTop = std::make_unique<OstrelAlwaysOnTopSetting>(preferences);
        auto* service = new MIDIServiceManager(MIDIServiceLayout{}, std::make_shared<InMemoryServiceProbes>(),
                                               QThreadPool::globalInstance());
        view = new MainWindowView(*model, *alwaysOnTop, *service, timers, {});
        service->setParent(view);
        auto* appRoot = new OstrelAppRoot(view, [](const QString&) {});
        window =
            std::make_unique<OstrelMainWindow>(*model, *alwaysOnTop, appRoot,
                                               OstrelMainWindowCommands{.openWindow = [](const QString&) {},
                                                                        .quit = [] {},
                                                                        .closeMayHide = [] { return true; },
                                                                        .openDonationPage = [] {},
                                                                        .file = {}});
        window->show();
        spin(settleTime);
        if (editing) {
            window->resize(editContentSize.width(),
                           editContentSize.height() + window->menuBar()->sizeHint().height());
        } else {
            window->resize(liveWindowSize);
        }
        spin(settleTime);
    }

    ~Application() {
        window.reset();
        model.reset();
        QThreadPool::globalInstance()->waitForDone();
        QApplication::processEvents();
    }

    // Runs the event loop in real time for `duration`.
    static void spin(std::chrono::milliseconds duration) {
        QEventLoop loop;
        QTimer::singleShot(duration, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }

    QTemporaryDir folder;
    std::shared_ptr<ScriptedServiceLinkClient> client = std::make_shared<ScriptedServiceLinkClient>();
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<TimerScheduler> timers;
    std::unique_ptr<OstrinViewModel> model;
    std::unique_ptr<OstrelAlwaysOnTopSetting> alwaysOnTop;
    MainWindowView* view = nullptr;
    std::unique_ptr<OstrelMainWindow> window;
};

// Writes one line whole; a pipe takes a short line in one write.
void writeLine(int descriptor, const std::string& line) {
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;
        }
        written += static_cast<std::size_t>(count);
    }
}

// Reads one line, waiting until `deadline`; nothing at the end of the pipe or at the deadline.
std::optional<std::string> readLine(int descriptor, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd wait{descriptor, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char character = 0;
        const ssize_t count = ::read(descriptor, &character, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return std::nullopt;
        }
        if (character == '\n') {
            return line;
        }
        line += character;
    }
}

// The application process: the window over a model linked to the service's socket, answering this
// program's questions on its command pipe from a thread of its own, which sleeps in between, so that
// the process's CPU time is the application's.
//
// Questions and answers, one line each:
//   mark        -> process CPU s, main thread CPU s, repaints, widget paints, context switches
//   state       -> 1 when the window shows the model's pedal value, the raw value, the MIDI value, 1
//                  while linked to the service
//   edit-button -> the global centre of the visible "Edit" button, x and y
//   edit-time   -> the steady clock in ns when the window went to the edit layout, 0 before
//   quit        -> (none; the process ends)
class ApplicationProbe {
public:
    ApplicationProbe(Application& application, PaintCounter& counter)
        : m_application(application), m_counter(counter), m_mainThread(pthread_self()) {
        QObject::connect(application.model.get(), &OstrinViewModel::isEditingChanged,
                         application.window.get(), [this] {
                             if (m_application.model->isEditing() && m_editTime == 0) {
                                 m_editTime = steadyNanoseconds();
                             }
                         });
    }

    // Answers until told to quit or until the pipe ends; then ends the event loop.
    void answer() {
        while (const auto command =
                   readLine(commandDescriptor, std::chrono::steady_clock::time_point::max())) {
            if (*command == "mark") {
                writeLine(answerDescriptor, mark());
            } else if (*command == "edit-time") {
                writeLine(answerDescriptor, std::to_string(m_editTime.load()));
            } else if (*command == "state" || *command == "edit-button") {
                // What the window shows is read where it is drawn.
                QMetaObject::invokeMethod(
                    qApp, [this, command = *command] { writeLine(answerDescriptor, onMainThread(command)); },
                    Qt::QueuedConnection);
            } else if (*command == "quit") {
                break;
            }
        }
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }

private:
    std::string mark() const {
        clockid_t mainClock{};
        double main = 0;
        if (pthread_getcpuclockid(m_mainThread, &mainClock) == 0) {
            main = clockSeconds(mainClock);
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::ostringstream line;
        line.precision(9);
        line << processSeconds() << ' ' << main << ' ' << m_counter.frames() << ' ' << m_counter.paints()
             << ' ' << usage.ru_nvcsw + usage.ru_nivcsw;
        return line.str();
    }

    std::string onMainThread(const std::string& command) const {
        std::ostringstream line;
        if (command == "state") {
            const OstrelLiveState& live = m_application.model->liveState();
            const PerformanceTreadleArea* treadle = m_application.view->pedal()->treadleArea();
            const bool shown = treadle != nullptr && treadle->position() == live.position();
            line << (shown ? 1 : 0) << ' ' << live.raw() << ' ' << static_cast<int>(live.midiValue()) << ' '
                 << (m_application.model->serviceConnected() ? 1 : 0);
            return line.str();
        }
        for (const QPushButton* button : m_application.window->findChildren<QPushButton*>()) {
            if (button->isVisible() && button->text() == QStringLiteral("Edit")) {
                const QPoint centre = button->mapToGlobal(button->rect().center());
                line << centre.x() << ' ' << centre.y();
                return line.str();
            }
        }
        return "none";
    }

    Application& m_application;
    PaintCounter& m_counter;
    const pthread_t m_mainThread;
    std::atomic<std::int64_t> m_editTime = 0;
};

// The application process's main: `applicationMode EDIT SOCKET`, the platform from the environment.
int runApplication(int argc, char** argv) {
    QApplication qtApplication(argc, argv);
    const bool editing = std::string(argv[2]) == "1";
    int result = 0;
    {
        Application application(editing, std::string(argv[3]));
        PaintCounter counter(*application.window);
        ApplicationProbe probe(application, counter);
        const auto deadline = std::chrono::steady_clock::now() + answerDeadline;
        while (!application.model->serviceConnected() && std::chrono::steady_clock::now() < deadline) {
            Application::spin(20ms);
        }
        if (!application.model->serviceConnected()) {
            std::fprintf(stderr, "The application found no service on %s.\n", argv[3]);
            return 1;
        }
        // Whatever the connection brought in is painted before anything is counted.
        Application::spin(settleTime);
        writeLine(answerDescriptor, "ready " + std::to_string(application.window->width()) + " " +
                                        std::to_string(application.window->height()));
        std::thread answering([&probe] { probe.answer(); });
        result = qtApplication.exec();
        answering.join();
    }
    return result;
}

// The service's end of the socket, with the service's own server, answering the application's
// requests as the service does when all goes well, and a pedal swept at a steady rate on a thread of
// its own: each move followed by the control change the service sends when the MIDI value changes.
class PedalService {
public:
    PedalService() {
        char folderTemplate[] = "/tmp/pedal-benchmark-XXXXXX";
        if (::mkdtemp(folderTemplate) == nullptr) {
            throw std::runtime_error("Cannot make a folder for the service's socket.");
        }
        m_folder = folderTemplate;
        m_server = std::make_unique<ZI3IPCServer>(
            m_folder + "/footlink.sock",
            [this](const ZI3IPCRequest& request, const ZI3UUID&) {
                if (std::holds_alternative<ZI3IPCRequest::GetState>(request.value)) {
                    ++m_stateQuestions;
                }
                return *ScriptedServiceLinkClient::standardAnswer(request);
            },
            [this](const ZI3UUID&) { ++m_disconnects; }, std::make_shared<FixedConsoleUser>(std::nullopt));
        m_server->start();
    }
    ~PedalService() {
        stopSweep();
        m_server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    PedalService(const PedalService&) = delete;
    PedalService& operator=(const PedalService&) = delete;

    std::string socketPath() const { return m_server->socketPath(); }

    void startSweep(double rate) {
        stopSweep();
        m_stopped = false;
        m_moves = 0;
        m_thread = std::thread([this, rate] { sweep(rate); });
    }
    void stopSweep() {
        m_stopped = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    long moves() const { return m_moves.load(); }
    std::int64_t lastRaw() const { return m_lastRaw.load(); }

    // The pedal moves to `position` (0 ... 1), followed by its control change when the MIDI value
    // changes, as the service reports it.
    void move(double position) {
        const auto raw =
            rawMinimum + static_cast<std::int64_t>(std::lround(position * (rawMaximum - rawMinimum)));
        const auto midi = static_cast<std::uint8_t>(std::lround(position * 127));
        m_server->broadcast(ZI3TelemetryEvent{ZI3TelemetryEvent::PedalEvent{raw, position, midi}});
        if (midi != m_lastMidi) {
            m_lastMidi = midi;
            const std::array<std::uint8_t, 3> bytes{0xB0, 11, midi};
            m_server->broadcast(ZI3TelemetryEvent{ZI3TelemetryEvent::MIDIDispatched{
                {bytes.begin(), bytes.end()}, "USB " + ZI3MIDIEncoding::description(bytes), 0}});
        }
        m_lastRaw = raw;
    }
    // Connections that ended, whoever ended them.
    long disconnects() const { return m_disconnects.load(); }
    // Questions for the controller's state: the application asks one on each connection.
    long stateQuestions() const { return m_stateQuestions.load(); }

private:
    void sweep(double rate) {
        // A controller reports at most once a millisecond; a faster stream comes in bunches of moves
        // as often.
        const auto period = std::max(std::chrono::nanoseconds(static_cast<long>(1e9 / rate)),
                                     std::chrono::nanoseconds(std::chrono::milliseconds(1)));
        const long movesPerPeriod =
            std::max(1L, std::lround(rate * std::chrono::duration<double>(period).count()));
        const auto start = std::chrono::steady_clock::now();
        long moves = 0;
        for (long tick = 0; !m_stopped; ++tick) {
            std::this_thread::sleep_until(start + period * tick);
            // Woken late, it reports where the pedal is now, as a controller would, instead of sending
            // the moves it missed all at once.
            tick = std::max(tick, static_cast<long>((std::chrono::steady_clock::now() - start) / period));
            for (long slot = tick * movesPerPeriod; slot < (tick + 1) * movesPerPeriod; ++slot) {
                move(sweepPosition(static_cast<double>(slot) / rate));
                m_moves = ++moves;
            }
        }
    }

    std::string m_folder;
    std::unique_ptr<ZI3IPCServer> m_server;
    std::atomic<bool> m_stopped{true};
    std::atomic<long> m_moves{0};
    std::atomic<std::int64_t> m_lastRaw{-1};
    std::atomic<int> m_lastMidi{-1};
    std::atomic<long> m_disconnects{0};
    std::atomic<long> m_stateQuestions{0};
    std::thread m_thread;
};

// This program started again as the application process, on the given platform, linked to the
// service's socket; ended when this object goes.
class ApplicationProcess {
public:
    // What the process had used and done up to one moment.
    struct Mark {
        double processSeconds = 0;
        double mainThreadSeconds = 0;
        long repaints = 0;
        long paints = 0;
        long contextSwitches = 0;
        std::chrono::steady_clock::time_point time;
    };

    ApplicationProcess(const std::string& platform, bool editing, const std::string& socketPath) {
        int commands[2];
        int answers[2];
        if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
            throw std::runtime_error("Cannot make the pipes to the application process.");
        }
        m_commands = commands[1];
        m_answers = answers[0];
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, commands[0], commandDescriptor);
        posix_spawn_file_actions_adddup2(&files, answers[1], answerDescriptor);
        std::vector<std::string> environment{"QT_QPA_PLATFORM=" + platform};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with("QT_QPA_PLATFORM=")) {
                environment.emplace_back(*entry);
            }
        }
        std::vector<char*> environmentPointers;
        for (std::string& entry : environment) {
            environmentPointers.push_back(entry.data());
        }
        environmentPointers.push_back(nullptr);
        std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string mode = applicationMode;
        std::string layout = editing ? "1" : "0";
        std::string socket = socketPath;
        std::array<char*, 5> arguments{program.data(), mode.data(), layout.data(), socket.data(), nullptr};
        const int spawned = posix_spawn(&m_process, program.c_str(), &files, nullptr, arguments.data(),
                                        environmentPointers.data());
        posix_spawn_file_actions_destroy(&files);
        ::close(commands[0]);
        ::close(answers[1]);
        if (spawned != 0) {
            m_process = 0;
            throw std::runtime_error("Cannot start the application process.");
        }
    }

    ~ApplicationProcess() {
        if (m_process > 0) {
            writeLine(m_commands, "quit");
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            int status = 0;
            while (::waitpid(m_process, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(m_process, SIGKILL);
                    ::waitpid(m_process, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(10ms);
            }
        }
        ::close(m_commands);
        ::close(m_answers);
    }
    ApplicationProcess(const ApplicationProcess&) = delete;
    ApplicationProcess& operator=(const ApplicationProcess&) = delete;

    // The window's size once the application is up and linked to the service; nothing when it never
    // came up.
    std::optional<QSize> ready() {
        const auto line = readLine(m_answers, std::chrono::steady_clock::now() + answerDeadline);
        std::istringstream words(line.value_or(""));
        std::string word;
        int width = 0;
        int height = 0;
        if (!(words >> word >> width >> height) || word != "ready") {
            return std::nullopt;
        }
        return QSize(width, height);
    }

    std::optional<std::string> ask(const std::string& question) {
        writeLine(m_commands, question);
        return readLine(m_answers, std::chrono::steady_clock::now() + answerDeadline);
    }

    // What the window shows of the pedal, and whether the application is linked to the service.
    struct Shown {
        bool treadleShowsModel = false;
        std::int64_t raw = -1;
        bool linked = false;
    };
    Shown shown() {
        std::istringstream words(ask("state").value_or(""));
        int treadle = 0;
        int midi = 0;
        int linked = 0;
        Shown result;
        if (words >> treadle >> result.raw >> midi >> linked) {
            result.treadleShowsModel = treadle == 1;
            result.linked = linked == 1;
        }
        return result;
    }

    // Stops the process for `duration`, as a machine too busy to run it would: the service's frames
    // pile up unread meanwhile.
    void stall(std::chrono::milliseconds duration) {
        ::kill(m_process, SIGSTOP);
        std::this_thread::sleep_for(duration);
        ::kill(m_process, SIGCONT);
    }

    std::optional<Mark> mark() {
        Mark mark;
        const auto line = ask("mark");
        mark.time = std::chrono::steady_clock::now();
        std::istringstream words(line.value_or(""));
        if (!(words >> mark.processSeconds >> mark.mainThreadSeconds >> mark.repaints >> mark.paints >>
              mark.contextSwitches)) {
            return std::nullopt;
        }
        return mark;
    }

private:
    pid_t m_process = 0;
    int m_commands = -1;
    int m_answers = -1;
};

bool hasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// One layout at one rate on one platform: state.range(0) is the layout (0 live, 1 edit),
// state.range(1) the moves a second, state.range(2) the platform (0 offscreen, 1 xcb).
void PedalTelemetry(benchmark::State& state, std::chrono::milliseconds runTime) {
    const bool editing = state.range(0) == 1;
    const double rate = static_cast<double>(state.range(1));
    const bool xcb = state.range(2) == 1;
    if (xcb && !hasDisplay()) {
        state.SkipWithError("no X display: `make bench` runs this under Xvfb");
        return;
    }
    PedalService service;
    ApplicationProcess application(xcb ? "xcb" : "offscreen", editing, service.socketPath());
    const std::optional<QSize> size = application.ready();
    if (!size) {
        state.SkipWithError("the application process did not come up");
        return;
    }
    for (auto _ : state) {
        service.startSweep(rate);
        std::this_thread::sleep_for(settleTime);
        // The first sweep shows each value for the first time: its text is measured and its glows
        // blurred once, and kept for the sweeps that follow.
        const auto firstStart = application.mark();
        std::this_thread::sleep_for(firstSweepRest);
        const auto start = application.mark();
        const long firstMove = service.moves();
        std::this_thread::sleep_for(runTime);
        const auto end = application.mark();
        const long moves = service.moves() - firstMove;
        service.stopSweep();
        if (!firstStart || !start || !end) {
            state.SkipWithError("the application process did not answer");
            return;
        }
        const double firstWall = std::chrono::duration<double>(start->time - firstStart->time).count();
        const double wall = std::chrono::duration<double>(end->time - start->time).count();
        const double cpu = end->processSeconds - start->processSeconds;
        state.SetIterationTime(wall);
        state.counters["first_sweep_core_percent"] =
            (start->processSeconds - firstStart->processSeconds) / firstWall * 100;
        state.counters["moves_per_s"] = static_cast<double>(moves) / wall;
        state.counters["cpu_us_per_move"] = moves > 0 ? cpu / static_cast<double>(moves) * 1e6 : 0.0;
        state.counters["core_percent"] = cpu / wall * 100;
        state.counters["main_thread_percent"] =
            (end->mainThreadSeconds - start->mainThreadSeconds) / wall * 100;
        state.counters["repaints_per_s"] = static_cast<double>(end->repaints - start->repaints) / wall;
        state.counters["widget_paints_per_s"] = static_cast<double>(end->paints - start->paints) / wall;
        state.counters["switches_per_s"] =
            static_cast<double>(end->contextSwitches - start->contextSwitches) / wall;
        // Once the sweep stops the window must show the last move without a backlog.
        std::this_thread::sleep_for(200ms);
        const ApplicationProcess::Shown shown = application.shown();
        state.counters["last_value_shown"] =
            shown.treadleShowsModel && shown.raw == service.lastRaw() ? 1 : 0;
    }
    state.counters["window_width"] = size->width();
    state.counters["window_height"] = size->height();
}

// Runs a program found on the path and waits for it; true when it ran and succeeded.
bool runProgram(std::vector<std::string> arguments) {
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    pid_t process = 0;
    if (posix_spawnp(&process, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    ::waitpid(process, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Waits until the application shows `raw` on the treadle while linked to the service, or the deadline
// passes; the time it took in milliseconds, or nothing.
std::optional<double> waitUntilShown(ApplicationProcess& application, std::int64_t raw,
                                     std::chrono::milliseconds deadline) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < deadline) {
        const ApplicationProcess::Shown shown = application.shown();
        if (shown.linked && shown.treadleShowsModel && shown.raw == raw) {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        }
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// The live layout on the X display under a flood of moves: a click on "Edit" (through the X server,
// with xdotool) while the flood goes on; then the flood stops and the treadle must show the last move.
// Last, the application is stalled under the flood until the service cuts it off (its backlog bound):
// it must link again and show the pedal's next move.
void PedalFlood(benchmark::State& state) {
    if (!hasDisplay()) {
        state.SkipWithError("no X display: `make bench` runs this under Xvfb");
        return;
    }
    PedalService service;
    ApplicationProcess application("xcb", false, service.socketPath());
    if (!application.ready()) {
        state.SkipWithError("the application process did not come up");
        return;
    }
    for (auto _ : state) {
        service.startSweep(floodRate);
        std::this_thread::sleep_for(floodLead);
        const auto start = application.mark();
        const long firstMove = service.moves();
        std::istringstream button(application.ask("edit-button").value_or(""));
        int x = 0;
        int y = 0;
        if (!(button >> x >> y)) {
            state.SkipWithError("no visible \"Edit\" button");
            return;
        }
        const std::int64_t clicked = steadyNanoseconds();
        if (!runProgram({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"})) {
            state.SkipWithError("xdotool could not click (is it installed?)");
            return;
        }
        std::int64_t answered = 0;
        const auto deadline = std::chrono::steady_clock::now() + clickDeadline;
        while (answered == 0 && std::chrono::steady_clock::now() < deadline) {
            std::istringstream time(application.ask("edit-time").value_or("0"));
            time >> answered;
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(floodLead);
        const auto end = application.mark();
        const long moves = service.moves() - firstMove;
        service.stopSweep();
        if (!start || !end) {
            state.SkipWithError("the application process did not answer");
            return;
        }
        const double wall = std::chrono::duration<double>(end->time - start->time).count();
        state.SetIterationTime(wall);
        state.counters["moves_per_s"] = static_cast<double>(moves) / wall;
        state.counters["core_percent"] = (end->processSeconds - start->processSeconds) / wall * 100;
        state.counters["click_answer_ms"] =
            answered > 0 ? static_cast<double>(answered - clicked) * 1e-6 : -1.0;
        state.counters["cut_offs"] = static_cast<double>(service.disconnects());
        const std::optional<double> settled = waitUntilShown(application, service.lastRaw(), 1s);
        state.counters["last_value_ms"] = settled.value_or(-1.0);

        // Cut off under the flood: the application links again and shows the pedal's next move.
        const long endsBefore = service.disconnects();
        const long questionsBefore = service.stateQuestions();
        service.startSweep(floodRate);
        std::this_thread::sleep_for(200ms);
        application.stall(500ms);
        const auto resumed = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(200ms);
        service.stopSweep();
        state.counters["stall_cut_off"] = service.disconnects() > endsBefore ? 1 : 0;
        const auto relinkDeadline = resumed + OstrinViewModel::reconnectInterval * 2;
        while (service.stateQuestions() == questionsBefore &&
               std::chrono::steady_clock::now() < relinkDeadline) {
            std::this_thread::sleep_for(5ms);
        }
        const bool relinked = service.stateQuestions() > questionsBefore;
        state.counters["relink_ms"] =
            relinked ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - resumed)
                           .count()
                     : -1.0;
        // The session is pushed again before the next move comes.
        std::this_thread::sleep_for(300ms);
        service.move(0.5);
        state.counters["relinked_value_ms"] =
            relinked ? waitUntilShown(application, service.lastRaw(), 1s).value_or(-1.0) : -1.0;
    }
}

// One display frame of a sweeping pedal, without the link and its timing: each iteration moves the
// pedal as far as it moves in one frame at `rate` moves a second (through the live state, as the model
// does) and lets the window repaint. Time is the main thread's CPU time for the frame, so that other
// load on the machine moves it less than the real-time runs above; process_us_per_frame adds Qt's
// helper threads.
void PedalFrame(benchmark::State& state) {
    const bool editing = state.range(0) == 1;
    const double rate = static_cast<double>(state.range(1));
    Application application(editing);
    OstrelLiveState& live = application.model->liveState();
    // A frame of a 60 Hz display, in whole milliseconds rounded up as the window's frame clock has it.
    const auto frame = std::chrono::milliseconds(17);
    const double movesPerFrame = rate * std::chrono::duration<double>(frame).count();
    double moved = 0;
    long move = 0;
    const auto runFrame = [&] {
        for (moved += movesPerFrame; moved >= 1; moved -= 1, ++move) {
            const double seconds = static_cast<double>(move) / rate;
            const double position = sweepPosition(seconds);
            live.setPosition(position);
            live.setMidiValue(static_cast<std::uint8_t>(std::lround(position * 127)));
        }
        // The frame's repaint, once its gathering ends.
        Application::spin(frame);
    };
    // The first sweep up and down, not counted: each value shows for the first time then, as in the
    // runs over the socket, whose figures are those of the sweeps after it.
    const auto firstSweep = std::chrono::duration<double>(sweepSeconds * 2);
    for (int warming = 0; warming * frame < firstSweep; ++warming) {
        runFrame();
    }
    double processTotal = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        const double processStart = processSeconds();
        runFrame();
        state.SetIterationTime(threadSeconds() - start);
        processTotal += processSeconds() - processStart;
    }
    state.counters["process_us_per_frame"] = processTotal / static_cast<double>(state.iterations()) * 1e6;
}

// The whole live panel (the pedal view and every part in it) painted once into an image the size of
// the view, as after an exposure: Time is per paint.
void LivePanelPaint(benchmark::State& state) {
    Application application(false);
    QWidget& panel = *application.view->pedal();
    QImage image(panel.size() * panel.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(panel.devicePixelRatioF());
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        panel.render(&painter);
    }
    state.counters["panel_width"] = panel.width();
    state.counters["panel_height"] = panel.height();
}

// The same after a change of size each time, so that nothing drawn for the previous size is of use.
void LivePanelPaintResized(benchmark::State& state) {
    Application application(false);
    QWidget& panel = *application.view->pedal();
    const QSize original = panel.size();
    QImage image(original + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        panel.resize(original + QSize(step % 2, step % 2));
        ++step;
        QApplication::processEvents();
        image.fill(Qt::transparent);
        state.ResumeTiming();
        QPainter painter(&image);
        panel.render(&painter);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == applicationMode) {
        return runApplication(argc, argv);
    }
    std::chrono::milliseconds runTime = defaultRunTime;
    constexpr std::string_view secondsOption = "--pedal-seconds=";
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument.starts_with(secondsOption)) {
            runTime = std::chrono::milliseconds(
                std::lround(std::stod(std::string(argument.substr(secondsOption.size()))) * 1000));
            std::copy(argv + index + 1, argv + argc, argv + index);
            --argc;
            break;
        }
    }
    // The groups that run in this process paint into memory, as a window system would, unless told
    // otherwise; the application processes are given their platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Each layout and rate on the offscreen platform, and beside it on the X display.
    auto* telemetry = benchmark::RegisterBenchmark(
        "PedalTelemetry", [runTime](benchmark::State& state) { PedalTelemetry(state, runTime); });
    telemetry->ArgNames({"edit", "moves_per_s", "xcb"});
    for (const int editing : {0, 1}) {
        for (const int rate : {100, 1000}) {
            telemetry->Args({editing, rate, 0})->Args({editing, rate, 1});
        }
    }
    telemetry->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PedalFlood", PedalFlood)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PedalFrame", PedalFrame)
        ->ArgNames({"edit", "moves_per_s"})
        ->Args({0, 100})
        ->Args({1, 100})
        ->Iterations(180)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("LivePanelPaint", LivePanelPaint)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("LivePanelPaintResized", LivePanelPaintResized)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
