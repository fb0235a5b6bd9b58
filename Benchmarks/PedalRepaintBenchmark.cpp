// What a moving expression pedal costs the desktop application: the main window, in the live and in
// the edit layout at their default sizes, receives pedal telemetry from the service at a steady rate
// for a few seconds, in real time, as the application receives it (a link thread hands the events to
// the main thread's event loop, in batches when they come fast). Reports the application's CPU time
// per move and as a share of one core, and how often the window repaints. A second group paints the
// whole live panel once. Run with `make bench`; see README.md beside this file.

#include "Live/PerformancePedalView.h"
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

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The layouts' first sizes: the live window's frame (no window decorations offscreen) and the edit
// layout's content below the menu bar.
constexpr QSize liveWindowSize(686, 477);
constexpr QSize editContentSize(1120, 820);

// How long each rate runs, after a settling time that is not counted and the rest of the pedal's first
// sweep, which is counted apart.
constexpr auto runTime = 3s;
constexpr auto settleTime = 300ms;

// The pedal's raw range as the controller reports it, swept up and down: one sweep each way takes
// this long, so that at 100 moves a second nearly every move changes the MIDI value.
constexpr std::int64_t rawMinimum = 40;
constexpr std::int64_t rawMaximum = 613;
constexpr double sweepSeconds = 1.3;
constexpr auto firstSweepRest = std::chrono::milliseconds(1000);
static_assert(settleTime + firstSweepRest ==
              std::chrono::milliseconds(static_cast<long>(sweepSeconds * 1000)));

// The pedal's position (0 ... 1) `seconds` into the sweep.
double sweepPosition(double seconds) {
    const double phase = std::fmod(seconds / sweepSeconds, 2.0);
    return phase <= 1.0 ? phase : 2.0 - phase;
}

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Counts the window's repaints (one per pass of the window's backing store, however many widgets it
// paints: the paint events that follow one update request of the window) and the widgets' paint
// events.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget& window) : m_window(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

    void reset() {
        m_frames = 0;
        m_paints = 0;
    }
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
    long m_frames = 0;
    long m_paints = 0;
    bool m_pass = false;
};

// The application's main window over the central model as the application makes it (its main-thread
// executor, request thread, clocks and timers), connected to a service in memory that pushes telemetry.
class Application {
public:
    explicit Application(bool editing) {
        OstrinModelServices services = OstrinModelServices::system();
        services.makeClient = ScriptedServiceLinkClient::factory(client);
        services.preferences = preferences;
        const std::string root = folder.path().toStdString();
        services.folders = {root + "/data", root + "/Documents"};
        OstrinModelOptions options;
        options.storageRootURL = root + "/storage";
        options.documentsRootURL = root + "/Documents";
        options.socketPath = root + "/footlink.sock";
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

// The service's side: `rate` pedal moves a second on their own thread, each followed by the control
// change it sends when the MIDI value changes, until stopped.
class PedalSweep {
public:
    PedalSweep(ScriptedServiceLinkClient& client, double rate)
        : m_thread([this, &client, rate] { run(client, rate); }) {}
    ~PedalSweep() { stop(); }

    void stop() {
        m_stopped = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    long moves() const { return m_moves.load(); }

private:
    void run(ScriptedServiceLinkClient& client, double rate) {
        const auto interval = std::chrono::nanoseconds(static_cast<long>(1e9 / rate));
        const auto start = std::chrono::steady_clock::now();
        int lastMidi = -1;
        for (long move = 0; !m_stopped; ++move) {
            std::this_thread::sleep_until(start + interval * move);
            const double seconds = static_cast<double>(move) / rate;
            const double position = sweepPosition(seconds);
            const auto raw =
                rawMinimum + static_cast<std::int64_t>(std::lround(position * (rawMaximum - rawMinimum)));
            const auto midi = static_cast<std::uint8_t>(std::lround(position * 127));
            client.emitTelemetry(ZI3TelemetryEvent{ZI3TelemetryEvent::PedalEvent{raw, position, midi}});
            if (midi != lastMidi) {
                lastMidi = midi;
                const std::array<std::uint8_t, 3> bytes{0xB0, 11, midi};
                client.emitTelemetry(ZI3TelemetryEvent{ZI3TelemetryEvent::MIDIDispatched{
                    {bytes.begin(), bytes.end()}, "USB " + ZI3MIDIEncoding::description(bytes), 0}});
            }
            m_moves = move + 1;
        }
    }

    std::atomic<bool> m_stopped{false};
    std::atomic<long> m_moves{0};
    std::thread m_thread;
};

// One layout at one rate: state.range(0) is the layout (0 live, 1 edit), state.range(1) the moves a
// second.
void PedalTelemetry(benchmark::State& state) {
    const bool editing = state.range(0) == 1;
    const double rate = static_cast<double>(state.range(1));
    Application application(editing);
    PaintCounter counter(*application.window);
    for (auto _ : state) {
        PedalSweep sweep(*application.client, rate);
        Application::spin(settleTime);
        // The first sweep shows each value for the first time: its text is measured and its glows
        // blurred once, and kept for the sweeps that follow.
        const double firstCpuStart = processSeconds();
        const auto firstWallStart = std::chrono::steady_clock::now();
        Application::spin(firstSweepRest);
        state.counters["first_sweep_core_percent"] =
            (processSeconds() - firstCpuStart) /
            std::chrono::duration<double>(std::chrono::steady_clock::now() - firstWallStart).count() * 100;
        const long firstMove = sweep.moves();
        counter.reset();
        const double cpuStart = processSeconds();
        const double mainStart = threadSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        Application::spin(runTime);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const double cpu = processSeconds() - cpuStart;
        const double main = threadSeconds() - mainStart;
        const long moves = sweep.moves() - firstMove;
        sweep.stop();
        state.SetIterationTime(wall);
        state.counters["moves_per_s"] = static_cast<double>(moves) / wall;
        state.counters["cpu_us_per_move"] = moves > 0 ? cpu / static_cast<double>(moves) * 1e6 : 0.0;
        state.counters["core_percent"] = cpu / wall * 100;
        state.counters["main_thread_percent"] = main / wall * 100;
        state.counters["repaints_per_s"] = static_cast<double>(counter.frames()) / wall;
        state.counters["widget_paints_per_s"] = static_cast<double>(counter.paints()) / wall;
        // Once the sweep stops the window must show the last move without a backlog.
        Application::spin(100ms);
    }
    state.counters["window_width"] = application.window->width();
    state.counters["window_height"] = application.window->height();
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
    double processTotal = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        const double processStart = processSeconds();
        for (moved += movesPerFrame; moved >= 1; moved -= 1, ++move) {
            const double seconds = static_cast<double>(move) / rate;
            const double position = sweepPosition(seconds);
            live.setPosition(position);
            live.setMidiValue(static_cast<std::uint8_t>(std::lround(position * 127)));
        }
        // The frame's repaint, once its gathering ends.
        Application::spin(frame);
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

BENCHMARK(PedalTelemetry)
    ->ArgNames({"edit", "moves_per_s"})
    ->Args({0, 100})
    ->Args({0, 1000})
    ->Args({1, 100})
    ->Args({1, 1000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PedalFrame)
    ->ArgNames({"edit", "moves_per_s"})
    ->Args({0, 100})
    ->Args({1, 100})
    ->Iterations(180)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(LivePanelPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(LivePanelPaintResized)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // No display: the offscreen platform paints into memory as a window system would.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
