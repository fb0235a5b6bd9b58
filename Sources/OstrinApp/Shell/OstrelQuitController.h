#pragma once

#include <functional>
#include <memory>

// The one road out of the application. Every quit (the menus, the keyboard, the tray, SIGTERM and
// SIGINT, the end of the desktop session, closing the last window where there is no tray) asks it,
// and it asks the quit hook whether the library is written: the application ends only when the hook
// answers true. After a failed last write it stays, silently; the model tells the user about the
// failed write itself, and quitting can be tried again.
//
// Main thread only. The hook may answer before it returns or later, from the main thread.
class OstrelQuitController final {
public:
    using Completion = std::function<void(bool)>;
    // Finishes the pending library writes and answers whether the last one succeeded.
    using FinishSaving = std::function<void(Completion)>;

    // `terminate` ends the application; it is called at most once per allowed quit.
    explicit OstrelQuitController(std::function<void()> terminate);
    ~OstrelQuitController();
    OstrelQuitController(const OstrelQuitController&) = delete;
    OstrelQuitController& operator=(const OstrelQuitController&) = delete;

    // Installed once at start-up; without it a quit is immediate.
    void setFinishSaving(FinishSaving hook);

    // The quit rule. A request while an earlier one waits for its answer joins that answer.
    void requestQuit();

    // True while a request waits for the hook's answer.
    bool isWaiting() const noexcept;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
