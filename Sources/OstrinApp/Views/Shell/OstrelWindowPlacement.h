#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Where a window that is about to open goes, on desktops that let a program place its windows (on the
// others the desktop decides, and asking changes nothing).
namespace OstrelWindowPlacement {

// The client rectangle of a window of `clientSize` whose frame, `frameMargins` around the client
// area, lies in the middle of `workArea`. A window larger than the work area keeps its frame's
// top-left corner, and so its title bar, inside it.
QRect centred(QSize clientSize, QMargins frameMargins, QRect workArea);

// Places `window`, not yet shown, in the middle of the work area of the screen the user is working
// on: the active window's, else the primary screen. The desktop's decorations are not known before a
// window is shown, so those of the active window stand in for them.
void centreOnScreen(QWidget& window);

} // namespace OstrelWindowPlacement
