/*
 * Plain functions for sizing the main window. WindowChrome converts between content, client and
 * frame sizes. decideResize picks a target content size from the mode and the Memory it updates,
 * laidOutEditHeight corrects the edit height after layout, and fittedFrame places the frame in the
 * work area. rememberSize stores the user's last size for each mode. Memory is the only state and
 * is threaded through by the caller: decideResize reads the sizes that rememberSize writes, and
 * isRequestedSize tells the configuration's own resizes from the user's.
 */
#include "Shell/WindowSizingPolicy.h"

#include <algorithm>
#include <cmath>

namespace WindowSizingPolicy {

// Example: content 1120×620 with margins of 1 on each side and a 24-point menu bar gives a frame
// of 1122×646.
QSizeF WindowChrome::frameSize(const QSizeF& contentSize) const {
    return {contentSize.width() + frameMargins.left() + frameMargins.right(),
            contentSize.height() + menuBarHeight + frameMargins.top() + frameMargins.bottom()};
}

// The inverse of frameSize: for the same chrome, contentSize(frameSize(s)) gives s back.
QSizeF WindowChrome::contentSize(const QSizeF& frameSize) const {
    return {frameSize.width() - frameMargins.left() - frameMargins.right(),
            frameSize.height() - menuBarHeight - frameMargins.top() - frameMargins.bottom()};
}

// No margins are added: the client area lies inside the frame decorations.
QSizeF WindowChrome::clientSize(const QSizeF& contentSize) const {
    return {contentSize.width(), contentSize.height() + menuBarHeight};
}

bool differs(double left, double right) {
    return std::abs(left - right) > changeTolerance;
}

// Example: with nothing else changed, an edit content height going from 500 to 500.8 gives false,
// and from 500 to 501.5 gives true.
bool needsApply(const Inputs& current, const Inputs& next) {
    return current.editing != next.editing || current.floating != next.floating ||
           current.monitorExpanded != next.monitorExpanded ||
           differs(current.editContentHeight, next.editContentHeight);
}

QSizeF minimumContentSize(bool editing) {
    return editing ? editMinimumContentSize : liveMinimumContentSize;
}

std::optional<double> availableEditHeight(double workAreaHeight, double frameHeight,
                                          const QRectF& visibleRect) {
    // Example: a work area 900 high, a frame 700 high and a visible rect 600 high leave 100 of the
    // window outside the view, giving 800.
    if (visibleRect.isNull() || visibleRect.height() <= 0) {
        return std::nullopt;
    }
    return workAreaHeight - std::max(0.0, frameHeight - visibleRect.height());
}

std::optional<QSizeF> decideResize(Memory& memory, const Inputs& inputs, bool workAreaChanged,
                                   std::optional<double> currentContentWidth,
                                   const QSizeF& defaultLiveContentSize) {
    // previousMode is unset on the first decision, so sameMode is false and the first call always
    // returns a size.
    const bool sameMode = memory.previousMode && *memory.previousMode == inputs.editing;
    QSizeF target;
    if (sameMode) {
        // A live window keeps the size the user gives it until live mode is entered anew.
        if (!inputs.editing) {
            return std::nullopt;
        }
        const bool monitorUnchanged =
            memory.previousMonitorExpanded && *memory.previousMonitorExpanded == inputs.monitorExpanded;
        if (!differs(memory.previousContentHeight, inputs.editContentHeight) && !workAreaChanged &&
            monitorUnchanged) {
            return std::nullopt;
        }
        target = memory.editSize;
    } else {
        // Switching to live mode uses the remembered live size, or the given default when none has
        // been remembered yet.
        target = inputs.editing ? memory.editSize : memory.performanceSize.value_or(defaultLiveContentSize);
    }
    // The memory is updated only when a resize is returned; decisions that return nothing leave it
    // unchanged.
    memory.previousMode = inputs.editing;
    memory.previousMonitorExpanded = inputs.monitorExpanded;
    memory.previousContentHeight = inputs.editContentHeight;

    if (inputs.editing) {
        // Entering edit mode starts at the minimum width; while it lasts, a wider window stays wide.
        const double width = currentContentWidth.value_or(memory.editSize.width());
        // Example: staying in edit mode with a known width of 1300 keeps 1300; entering edit mode,
        // or a width under 1120, gives 1120.
        target.setWidth(sameMode && width >= editMinimumContentSize.width() ? width
                                                                            : editMinimumContentSize.width());
        if (inputs.editContentHeight > 0) {
            // A measured height wins, rounded up and at least 620: for example, 700.2 becomes 701.
            target.setHeight(std::max(editMinimumContentSize.height(), std::ceil(inputs.editContentHeight)));
        } else {
            // Until the content is measured, the remembered height is used, plus the monitor strip
            // when it is expanded; rememberSize takes that strip off again.
            target.setHeight(memory.editSize.height() +
                             (inputs.monitorExpanded ? monitorExpansionHeight : 0));
        }
    }
    return target;
}

double laidOutEditHeight(double targetHeight, double editContentHeight, double contentAreaHeight,
                         const QRectF& visibleRect) {
    if (editContentHeight <= 0 || visibleRect.isNull() || visibleRect.height() <= 0) {
        return targetHeight;
    }
    // Example: a content area 900 high with a visible rect 860 high leaves 40 outside; edit
    // content of 600.5 then gives ceil(640.5) = 641, which is above the minimum of 620.
    const double outside = std::max(0.0, contentAreaHeight - visibleRect.height());
    return std::max(editMinimumContentSize.height(), std::ceil(editContentHeight + outside));
}

QRectF fittedFrame(const QRectF& currentFrame, const QSizeF& frameSize,
                   const std::optional<QRectF>& workArea) {
    QRectF frame(currentFrame.topLeft(), frameSize);
    if (!workArea) {
        return frame;
    }
    // A frame taller than the work area is cut to its height and pinned to its top.
    if (frame.height() > workArea->height()) {
        frame.setHeight(workArea->height());
        frame.moveTop(workArea->top());
    }
    frame.setWidth(std::min(frame.width(), workArea->width()));
    // Clamps the left edge into [work area left, work area right − width]; for QRectF, right() is
    // left + width.
    const double left = std::min(std::max(frame.left(), workArea->left()), workArea->right() - frame.width());
    frame.moveLeft(left);
    // The title bar stays on the work area, so that the window can always be grabbed and moved.
    if (frame.top() < workArea->top()) {
        frame.moveTop(workArea->top());
    } else if (frame.top() >= workArea->bottom()) {
        frame.moveTop(workArea->bottom() - frame.height());
    }
    return frame;
}

void rememberSize(Memory& memory, const Inputs& inputs, const QSizeF& contentSize) {
    if (inputs.editing) {
        // The monitor strip is taken off so that editSize never includes it. Example: 900 with the
        // monitor expanded stores 682, and anything under 680 is raised to 680.
        const double height = contentSize.height() - (inputs.monitorExpanded ? monitorExpansionHeight : 0);
        memory.editSize = QSizeF(contentSize.width(), std::max(minimumRememberedEditHeight, height));
    } else {
        // Each dimension of the live size is kept at or above the live minimum, 360×230.
        memory.performanceSize = QSizeF(std::max(liveMinimumContentSize.width(), contentSize.width()),
                                        std::max(liveMinimumContentSize.height(), contentSize.height()));
    }
}

bool isRequestedSize(const QSizeF& size, const std::optional<QSizeF>& requested) {
    // Window sizes are whole pixels; a requested size of fractional points is met by rounding.
    return requested && std::abs(size.width() - requested->width()) < 1 &&
           std::abs(size.height() - requested->height()) < 1;
}

} // namespace WindowSizingPolicy
