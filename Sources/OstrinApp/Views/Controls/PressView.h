#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

// A transparent surface laid over a drawn footswitch that acts like the hardware: a press is reported
// the moment the left button goes down, and every press is followed by exactly one release, whatever
// ends it: the left button going up anywhere in the application, the window losing activation, the
// surface being hidden, moved to another parent, disabled or torn down.
//
// Owners call teardown() before they delete or replace a surface; deleting a surface reports nothing.
class PressView final : public QWidget {
    Q_OBJECT

public:
    using Change = std::function<void(bool pressed)>;

    explicit PressView(QWidget* parent = nullptr);
    ~PressView() override;

    // The callback for later changes; a release of a press already under way goes to it too.
    void setChange(Change change);

    // True from a reported press until its release is reported.
    bool isHeld() const { return m_held; }

    // Ends a press under way with its release; safe at any time, any number of times.
    void cancelPress();

    // The owner is about to delete or replace the surface.
    void teardown() { cancelPress(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    class ReleaseMonitor;
    class DeactivationObserver;

    void startPress();
    void removeWatchers();

    Change m_change;
    bool m_held = false;
    // Both watchers exist only between a press and its release.
    std::unique_ptr<ReleaseMonitor> m_releaseMonitor;
    std::unique_ptr<DeactivationObserver> m_deactivationObserver;
};
