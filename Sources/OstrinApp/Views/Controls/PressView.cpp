#include "Controls/PressView.h"

#include <QApplication>
#include <QMouseEvent>

// Sees every left-button release in the application, wherever the pointer is, and lets it go on to its
// normal target.
class PressView::ReleaseMonitor final : public QObject {
public:
    explicit ReleaseMonitor(PressView& view) : m_view(&view) { qApp->installEventFilter(this); }
    ~ReleaseMonitor() override {
        if (qApp != nullptr) {
            qApp->removeEventFilter(this);
        }
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && m_view != nullptr) {
            m_view->cancelPress();
        }
        return false;
    }

private:
    QPointer<PressView> m_view;
};

// Watches the window the press started in for losing activation (another window or application
// taking the keyboard).
class PressView::DeactivationObserver final : public QObject {
public:
    DeactivationObserver(PressView& view, QWidget& window) : m_view(&view), m_window(&window) {
        window.installEventFilter(this);
    }
    ~DeactivationObserver() override {
        if (m_window != nullptr) {
            m_window->removeEventFilter(this);
        }
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowDeactivate && m_view != nullptr) {
            m_view->cancelPress();
        }
        return false;
    }

private:
    QPointer<PressView> m_view;
    QPointer<QWidget> m_window;
};

PressView::PressView(QWidget* parent) : QWidget(parent), m_change([](bool) {}) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

PressView::~PressView() {
    // Silent: the owner has had its chance to end the press with teardown().
    m_held = false;
    m_change = [](bool) {};
    removeWatchers();
}

void PressView::setChange(Change change) {
    m_change = change ? std::move(change) : Change([](bool) {});
}

void PressView::startPress() {
    if (!isEnabled() || m_held) {
        return;
    }
    m_held = true;
    // The watchers are in force before the press is reported, so no ending can slip past.
    if (qApp != nullptr) {
        m_releaseMonitor = std::make_unique<ReleaseMonitor>(*this);
    }
    m_deactivationObserver = std::make_unique<DeactivationObserver>(*this, *window());
    m_change(true);
}

void PressView::removeWatchers() {
    m_releaseMonitor.reset();
    m_deactivationObserver.reset();
}

void PressView::cancelPress() {
    // The watchers go first, and held is cleared before the callback runs, so a second path ending the
    // same press (the monitor and then the release event for one mouse-up) finds nothing to report.
    removeWatchers();
    if (m_held) {
        m_held = false;
        const Change change = m_change;
        change(false);
    }
}

void PressView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    startPress();
}

void PressView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double-click is a press like any other.
    mousePressEvent(event);
}

void PressView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void PressView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    cancelPress();
}

void PressView::hideEvent(QHideEvent* event) {
    cancelPress();
    QWidget::hideEvent(event);
}

void PressView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        cancelPress();
    }
    QWidget::changeEvent(event);
}

bool PressView::event(QEvent* event) {
    if (event->type() == QEvent::ParentAboutToChange || event->type() == QEvent::ParentChange) {
        cancelPress();
    }
    return QWidget::event(event);
}
