#pragma once

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <chrono>
#include <optional>

// How the main window follows its mode: the sizes, bounds and decisions behind the window
// configuration, as plain functions over numbers so that they are tested without a window.
//
// Sizes are in points. A "content size" is the area below the menu bar: what the main view and the
// strips around it share. The window's own parts (frame decorations and the menu bar) are added by
// WindowChrome. Rectangles are in screen coordinates with y growing downwards.
namespace WindowSizingPolicy {

inline constexpr QSizeF editMinimumContentSize{1120, 620};
inline constexpr QSizeF liveMinimumContentSize{360, 230};
inline constexpr QSizeF defaultEditContentSize{1120, 820};
// The frame (decorations and menu bar included) of the first live window when no live size is
// remembered.
inline constexpr QSizeF defaultLiveFrameSize{686, 477};
inline constexpr double monitorExpansionHeight = 218;
inline constexpr double minimumRememberedEditHeight = 680;
// Height changes and available-height reports of this much or less are ignored.
inline constexpr double changeTolerance = 1;
// A resize by the user counts as ended once no resize has come for this long; the desktop does not
// say when a drag ends.
inline constexpr std::chrono::milliseconds liveResizeQuietPeriod{300};

// What the main window hands to its configuration.
struct Inputs {
    bool editing = false;
    bool floating = false;
    bool monitorExpanded = false;
    // The measured height of the edit content; 0 or less until it has been measured.
    double editContentHeight = 0;
};

// What the configuration remembers between its decisions. Never stored: a new main window starts
// from these initial values.
struct Memory {
    std::optional<bool> previousMode;
    std::optional<bool> previousMonitorExpanded;
    double previousContentHeight = 0;
    // The live content size from the user's last resize in live mode.
    std::optional<QSizeF> performanceSize;
    // The edit content size from the user's last resize in edit mode, without the monitor.
    QSizeF editSize = defaultEditContentSize;
};

// The parts of a window around its content: the frame decorations and the menu bar.
struct WindowChrome {
    QMarginsF frameMargins;
    double menuBarHeight = 0;

    QSizeF frameSize(const QSizeF& contentSize) const;
    QSizeF contentSize(const QSizeF& frameSize) const;
    // The client area (menu bar included) of a content size.
    QSizeF clientSize(const QSizeF& contentSize) const;
};

// True when the difference is more than the change tolerance.
bool differs(double left, double right);

// False when only the edit content height changed, and by 1 point or less: the configuration then
// keeps what it has and applies nothing.
bool needsApply(const Inputs& current, const Inputs& next);

QSizeF minimumContentSize(bool editing);

// The height the edit content may have on the screen: the work area's height less everything of the
// window outside the visible part of the main view. Nothing when that part is empty.
std::optional<double> availableEditHeight(double workAreaHeight, double frameHeight,
                                          const QRectF& visibleRect);

// Whether, and to which content size, the window is resized now; updates the memory. The current
// content width counts only when it is known; the default live content size is what the window
// computes for the default live frame.
std::optional<QSizeF> decideResize(Memory& memory, const Inputs& inputs, bool workAreaChanged,
                                   std::optional<double> currentContentWidth,
                                   const QSizeF& defaultLiveContentSize);

// The edit height once the window has laid out its content: the edit content plus what the content
// area holds outside the visible part of the main view (a status strip), at least the minimum.
// The target's own height when the edit content is not measured or the main view shows nothing.
double laidOutEditHeight(double targetHeight, double editContentHeight, double contentAreaHeight,
                         const QRectF& visibleRect);

// The frame of the resized window: the frame size with the current frame's top-left corner kept,
// fitted into the work area when there is one (as tall as the work area at most, then as wide, and
// moved sideways and down until it lies inside).
QRectF fittedFrame(const QRectF& currentFrame, const QSizeF& frameSize,
                   const std::optional<QRectF>& workArea);

// Remembers the size the user gave the window at the end of a resize.
void rememberSize(Memory& memory, const Inputs& inputs, const QSizeF& contentSize);

// True for a resize to the size the configuration asked for last: it neither starts nor extends a
// resize by the user.
bool isRequestedSize(const QSizeF& size, const std::optional<QSizeF>& requested);

} // namespace WindowSizingPolicy
