/*
 * Computes a centred client rectangle from a client size, frame margins and a work area.
 * centreOnScreen then applies it to a window, using the active window's frame margins and screen
 * as the best guess for its own.
 */
#include "Shell/OstrelWindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace OstrelWindowPlacement {

QRect centred(QSize clientSize, QMargins frameMargins, QRect workArea) {
    const QSize frame = clientSize.grownBy(frameMargins);
    // Example: a 400 × 300 client with margins 2, 30, 2, 2 has a 404 × 332 frame. In a 1920 × 1055
    // work area at (0, 25), the frame goes to (758, 386) and the client to (760, 416). A negative
    // gap is clamped to 0, which pins the frame to the work area's top-left corner.
    const int left = workArea.left() + std::max((workArea.width() - frame.width()) / 2, 0);
    const int top = workArea.top() + std::max((workArea.height() - frame.height()) / 2, 0);
    return {QPoint(left + frameMargins.left(), top + frameMargins.top()), clientSize};
}

void centreOnScreen(QWidget& window) {
    QMargins decorations;
    QScreen* screen = nullptr;
    if (const QWidget* active = QApplication::activeWindow(); active != nullptr && active != &window) {
        const QRect frame = active->frameGeometry();
        const QRect client = active->geometry();
        // The margins are the differences between the active window's frame and client rectangles
        // on each side. When there is no other active window, they stay zero.
        decorations = QMargins(client.left() - frame.left(), client.top() - frame.top(),
                               frame.right() - client.right(), frame.bottom() - client.bottom());
        screen = active->screen();
    }
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    window.setGeometry(centred(window.size(), decorations, screen->availableGeometry()));
}

} // namespace OstrelWindowPlacement
