#pragma once

#include "Model/ModelTimers.h"
#include "Shell/WindowSizingPolicy.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

// Makes the main window follow its mode. Attached to the main view, it works on the window that view
// lives in: the window's level (always on top or not), its title (shown in edit mode only), its minimum
// size, and its size when the mode, the measured edit content, the MIDI monitor or the screen's work
// area changes; it remembers the sizes the user gives the window and reports, in edit mode, how tall the
// edit content may be on the current screen. The rules are those of WindowSizingPolicy.
//
// The desktop does not say when the user stops dragging a window's edge: a resize to any size but the
// one asked for last starts or extends a resize by the user, which ends after a quiet period.
//
// Main thread only. Deferred work runs on the next turn of the event loop and is dropped with this
// object or its window.
class RigWindowConfiguration final : public QObject {
    Q_OBJECT

public:
    using AvailableHeightChanged = std::function<void(double)>;

    // `title` is the window's title in edit mode; `timers` time the end of a resize by the user.
    RigWindowConfiguration(QWidget* mainView, QString title, std::shared_ptr<TimerScheduler> timers);
    ~RigWindowConfiguration() override;

    // The main window's inputs. Nothing is applied when only the edit content height changed, by 1
    // point or less; otherwise the window is brought in line on the next turn of the event loop.
    void update(const WindowSizingPolicy::Inputs& inputs, AvailableHeightChanged availableEditHeightChanged);

    const WindowSizingPolicy::Inputs& inputs() const noexcept { return m_inputs; }
    const WindowSizingPolicy::Memory& memory() const noexcept { return m_memory; }
    bool inLiveResize() const noexcept { return m_liveResizing; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Follows the main view into the window it lives in now.
    void moveToWindow();
    void attach();
    void watchScreen();
    void apply();
    void resizeLater(QSizeF target, bool editing);
    void resizeWindow(const QSizeF& contentSize);
    void resizeByUser();
    void liveResizeEnded();

    WindowSizingPolicy::WindowChrome chrome() const;
    std::optional<QRectF> workArea() const;
    // The main view's part of the area below the menu bar, in window coordinates.
    QRectF visibleRect() const;
    double contentAreaHeight() const;

    QPointer<QWidget> m_view;
    QPointer<QWidget> m_window;
    QString m_title;
    std::shared_ptr<TimerScheduler> m_timers;
    WindowSizingPolicy::Inputs m_inputs;
    AvailableHeightChanged m_availableEditHeightChanged = [](double) {};
    double m_lastAvailableEditHeight = 0;
    std::optional<QRectF> m_previousWorkArea;
    WindowSizingPolicy::Memory m_memory;
    std::optional<QSizeF> m_requestedClientSize;
    bool m_liveResizing = false;
    // The mode in which the current resize by the user began.
    bool m_liveResizeMode = false;
    // Counts the resizes by the user; only the quiet period after the last one ends the resize.
    unsigned long long m_liveResizeGeneration = 0;
    std::unique_ptr<ModelTimer> m_liveResizeEnd;
    std::vector<QMetaObject::Connection> m_screenConnections;
};
