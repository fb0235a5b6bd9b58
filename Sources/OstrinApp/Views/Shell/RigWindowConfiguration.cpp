/*
 * Keeps the main view's top-level window in step with its sizing inputs. The view's and the
 * window's events, screen changes and update() all lead to apply(), which sets the window's level,
 * title and minimum size, reports the available edit height and asks WindowSizingPolicy for a
 * target size. Resizes are deferred to the next event-loop turn and go through resizeWindow, which
 * records the client size it asked for. A Resize event to any other size counts as the user
 * resizing, and liveResizeEnded remembers that size once the scheduler's quiet period passes.
 * m_screenConnections holds the platform window's connection first and the current screen's after
 * it.
 */
#include "Shell/RigWindowConfiguration.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <utility>

using namespace WindowSizingPolicy;

// Parented to the main view, so it is destroyed with the view.
RigWindowConfiguration::RigWindowConfiguration(QWidget* mainView, QString title,
                                               std::shared_ptr<TimerScheduler> timers)
    : QObject(mainView), m_view(mainView), m_title(std::move(title)), m_timers(std::move(timers)) {
    mainView->installEventFilter(this);
    // A screen coming or going can change the work area; apply() does nothing until the window is
    // visible.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this] { apply(); });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { apply(); });
    // The view may already sit in a window, in which case no ParentChange will announce it.
    moveToWindow();
}

RigWindowConfiguration::~RigWindowConfiguration() {
    for (const QMetaObject::Connection& connection : m_screenConnections) {
        disconnect(connection);
    }
}

void RigWindowConfiguration::update(const Inputs& inputs, AvailableHeightChanged availableEditHeightChanged) {
    // Stored even when nothing is applied, so the latest callback receives every later report.
    m_availableEditHeightChanged = std::move(availableEditHeightChanged);
    if (!needsApply(m_inputs, inputs)) {
        return;
    }
    m_inputs = inputs;
    // apply() reads m_inputs when it runs, so several updates in one turn each queue an apply and
    // all of them use the newest inputs.
    QTimer::singleShot(0, this, [this] { apply(); });
}

// The view's reparenting or showing re-finds its window; the window's showing re-attaches; a
// Resize to a size this object did not ask for is taken as the user dragging.
bool RigWindowConfiguration::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view) {
        if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
            moveToWindow();
        }
    } else if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
            attach();
            break;
        case QEvent::Resize: {
            const auto* resize = static_cast<QResizeEvent*>(event);
            if (m_window->isVisible() && resize->size() != resize->oldSize() &&
                !isRequestedSize(QSizeF(resize->size()), m_requestedClientSize)) {
                resizeByUser();
            }
            break;
        }
        default:
            break;
        }
    }
    // Events are only observed, never consumed.
    return QObject::eventFilter(watched, event);
}

void RigWindowConfiguration::moveToWindow() {
    QWidget* window = m_view ? m_view->window() : nullptr;
    // A view that is its own window has no parent window to configure; a destroyed view gives
    // null, which matches the null m_view and returns.
    if (window == m_window || window == m_view) {
        return;
    }
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    m_window = window;
    m_window->installEventFilter(this);
    // A window that is already visible sends no Show, so attach now.
    if (m_window->isVisible()) {
        attach();
    }
}

void RigWindowConfiguration::attach() {
    // The handle is null until the platform window exists; then only apply runs.
    if (QWindow* handle = m_window->windowHandle()) {
        // Reconnected on every showing: the window's platform window may be new.
        for (const QMetaObject::Connection& connection : m_screenConnections) {
            disconnect(connection);
        }
        m_screenConnections.clear();
        m_screenConnections.push_back(connect(handle, &QWindow::screenChanged, this, [this] {
            watchScreen();
            apply();
        }));
        watchScreen();
    }
    apply();
}

void RigWindowConfiguration::watchScreen() {
    // The first connection is the window's own; the rest follow its current screen.
    while (m_screenConnections.size() > 1) {
        disconnect(m_screenConnections.back());
        m_screenConnections.pop_back();
    }
    if (QScreen* screen = m_window->screen()) {
        m_screenConnections.push_back(
            connect(screen, &QScreen::availableGeometryChanged, this, [this] { apply(); }));
        m_screenConnections.push_back(connect(screen, &QScreen::geometryChanged, this, [this] { apply(); }));
    }
}

WindowChrome RigWindowConfiguration::chrome() const {
    // Margins are the frame's overhang beyond the client on each side: a frame whose top is at 70
    // around a client whose top is at 100 gives a top margin of 30.
    const QRect frame = m_window->frameGeometry();
    const QRect client = m_window->geometry();
    double menuBarHeight = 0;
    if (const auto* mainWindow = qobject_cast<QMainWindow*>(m_window.data())) {
        if (const QWidget* menu = mainWindow->menuWidget(); menu && !menu->isHidden()) {
            // A menu bar not yet laid out has height 0, so its size hint stands in.
            menuBarHeight = menu->height() > 0 ? menu->height() : menu->sizeHint().height();
        }
    }
    return {QMarginsF(client.left() - frame.left(), client.top() - frame.top(),
                      frame.right() - client.right(), frame.bottom() - client.bottom()),
            menuBarHeight};
}

std::optional<QRectF> RigWindowConfiguration::workArea() const {
    if (const QScreen* screen = m_window->screen()) {
        // The screen's available geometry, which excludes areas the desktop reserves; null when
        // the window has no screen.
        return QRectF(screen->availableGeometry());
    }
    return std::nullopt;
}

double RigWindowConfiguration::contentAreaHeight() const {
    return m_window->height() - chrome().menuBarHeight;
}

QRectF RigWindowConfiguration::visibleRect() const {
    if (!m_view) {
        return {};
    }
    // The view's rectangle in window coordinates, clipped to the area below the menu bar: a view
    // at (0, 24) of 800 x 700 in an 800 x 600 window with a 24-point menu gives (0, 24, 800, 576).
    const QRectF view(m_view->mapTo(m_window, QPoint(0, 0)), QSizeF(m_view->size()));
    const double menuBarHeight = chrome().menuBarHeight;
    const QRectF contentArea(0, menuBarHeight, m_window->width(), m_window->height() - menuBarHeight);
    return view.intersected(contentArea);
}

void RigWindowConfiguration::apply() {
    if (!m_window || !m_view || !m_window->isVisible()) {
        return;
    }
    const std::optional<QRectF> area = workArea();
    // The first visible apply compares against nullopt and so counts as a change.
    const bool workAreaChanged = area != m_previousWorkArea;
    m_previousWorkArea = area;

    // The edit height is reported only in edit mode and only when the screen is known; the report
    // is deferred and carries the height by value.
    if (m_inputs.editing && area) {
        if (const std::optional<double> available =
                availableEditHeight(area->height(), m_window->frameGeometry().height(), visibleRect());
            available && differs(*available, m_lastAvailableEditHeight)) {
            m_lastAvailableEditHeight = *available;
            QTimer::singleShot(0, this,
                               [this, height = *available] { m_availableEditHeightChanged(height); });
        }
    }

    if (QWindow* handle = m_window->windowHandle()) {
        // On the platform window, not with QWidget::setWindowFlag, which would re-create the shown
        // window and move it.
        handle->setFlag(Qt::WindowStaysOnTopHint, m_inputs.floating);
    }
    m_window->setWindowTitle(m_inputs.editing ? m_title : QString());
    // Rounded up so the minimum never falls below the policy's fractional size: 320.4 becomes 321.
    const QSizeF minimumClient = chrome().clientSize(minimumContentSize(m_inputs.editing));
    const QSize minimum(static_cast<int>(std::ceil(minimumClient.width())),
                        static_cast<int>(std::ceil(minimumClient.height())));
    if (m_window->minimumSize() != minimum) {
        // A window below its new minimum grows to it at once; that is not the user resizing it.
        m_requestedClientSize = QSizeF(m_window->size().expandedTo(minimum));
        m_window->setMinimumSize(minimum);
    }

    // No programmatic resize while the user drags; liveResizeEnded runs apply again afterwards.
    if (inLiveResize()) {
        return;
    }
    const std::optional<QSizeF> target =
        decideResize(m_memory, m_inputs, workAreaChanged, double(m_window->width()),
                     chrome().contentSize(defaultLiveFrameSize));
    if (target) {
        resizeLater(*target, m_inputs.editing);
    }
}

void RigWindowConfiguration::resizeLater(QSizeF target, bool editing) {
    QTimer::singleShot(0, this, [this, target, editing]() mutable {
        // Dropped when the window is gone or hidden, or the mode changed since it was scheduled.
        if (!m_window || !m_window->isVisible() || m_inputs.editing != editing) {
            return;
        }
        if (QLayout* layout = m_window->layout()) {
            // The layout is activated first so that the edit content height and visible rectangle
            // used below reflect the current layout.
            layout->activate();
        }
        if (editing) {
            target.setHeight(laidOutEditHeight(target.height(), m_inputs.editContentHeight,
                                               contentAreaHeight(), visibleRect()));
        }
        resizeWindow(target);
    });
}

void RigWindowConfiguration::resizeWindow(const QSizeF& contentSize) {
    const WindowChrome windowChrome = chrome();
    const QRectF frame =
        fittedFrame(QRectF(m_window->frameGeometry()), windowChrome.frameSize(contentSize), workArea());
    const QMarginsF& margins = windowChrome.frameMargins;
    const QSize client(static_cast<int>(std::lround(frame.width() - margins.left() - margins.right())),
                       static_cast<int>(std::lround(frame.height() - margins.top() - margins.bottom())));
    // Qt will not size the window below its minimum, so the recorded size is raised to match what
    // the Resize event will report, and isRequestedSize does not mistake it for the user.
    m_requestedClientSize = QSizeF(client.expandedTo(m_window->minimumSize()));
    m_window->move(frame.topLeft().toPoint());
    m_window->resize(client);
}

void RigWindowConfiguration::resizeByUser() {
    if (!m_liveResizing) {
        // The mode is taken only at the start of a drag, not on each event of it.
        m_liveResizeMode = m_inputs.editing;
    }
    m_liveResizing = true;
    // Each event restarts the quiet period; the generation lets only the callback of the newest
    // timer end the resize.
    const unsigned long long generation = ++m_liveResizeGeneration;
    m_liveResizeEnd = m_timers->start(liveResizeQuietPeriod, TimerRepeat::once, [this, generation] {
        // Ended on the next turn: what it applies may resize the window, which must not replace this
        // timer from inside its own action.
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_liveResizeGeneration) {
                liveResizeEnded();
            }
        });
    });
}

void RigWindowConfiguration::liveResizeEnded() {
    m_liveResizing = false;
    if (!m_view || !m_window) {
        return;
    }
    // A size reached across a change of mode is not one the user chose for either mode: the window only
    // grew to the new mode's minimum.
    if (m_liveResizeMode == m_inputs.editing) {
        const double menuBarHeight = chrome().menuBarHeight;
        // The content size excludes the menu bar, as in contentAreaHeight.
        rememberSize(m_memory, m_inputs, QSizeF(m_window->width(), m_window->height() - menuBarHeight));
    }
    // Runs with m_liveResizing cleared, so a resize that was held back during the drag can now
    // happen.
    apply();
}
