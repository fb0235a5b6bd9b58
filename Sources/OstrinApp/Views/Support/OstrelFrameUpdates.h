#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <chrono>
#include <vector>

class QWidget;

// Repaints of a window's widgets for a stream of changes (a moving pedal), gathered to at most one
// repaint of the window per display frame however fast the changes come. A repaint asked for after a
// quiet frame is made at once; those asked for within a frame of it wait for the end of that frame and
// are made together. The widgets keep their state up to date at each change, so the repaint at the end
// of the frame shows the latest. One per window (a child object of it), made on first use. Main thread
// only.
class OstrelFrameUpdates final : public QObject {
    Q_OBJECT

public:
    // Repaints `area` of `widget` (the whole widget for an empty one) within the frame.
    static void update(QWidget& widget, const QRect& area = {});
    // The frame clock of `widget`'s window.
    static OstrelFrameUpdates& of(QWidget& widget);

    // True while repaints wait for the end of the frame.
    bool isPending() const noexcept { return !m_pending.empty(); }

    // One frame of the display that shows `widget` (of the primary screen without one), whole
    // milliseconds rounded up so that the repaints never outpace the display.
    static std::chrono::milliseconds frameInterval(const QWidget* widget);
    static constexpr double defaultRefreshRate = 60.0;

private:
    explicit OstrelFrameUpdates(QWidget& window);
    void ask(QWidget& widget, const QRect& area);
    void frameEnded();

    struct Pending {
        QPointer<QWidget> widget;
        QRegion area;
        bool whole = false;
    };

    QTimer m_frame;
    std::vector<Pending> m_pending;
};
