/*
 * Draws the tray icon and the status menu's connection mark as vector strokes on transparent,
 * premultiplied ARGB images sized in points, so each picture is rendered at each device pixel
 * ratio rather than scaled. paint holds the icon's drawing, and image wraps it in a blank square
 * of side points. icon and connectionMark collect 1× and 2× renderings into a QIcon, which picks
 * the pixmap that matches the screen.
 */
#include "Shell/OstrelMenuIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace OstrelMenuIcon {

namespace {

// With the 1.2 pen centred on its edge, the ring spans about 0.4 to 17.6, inside the 18-point
// square.
constexpr QRectF ring{1, 1, 16, 16};
constexpr double ringLineWidth = 1.2;
// The initial's strokes, within x 5.7...12.3 and y 5...13: its bar on top and its stem down the middle.
// Mirrored left to right, the initial is its own mirror image.
constexpr double initialLeft = 5.7;
constexpr double initialRight = 12.3;
constexpr double initialTop = 5;
constexpr double initialBottom = 13;
constexpr double initialLineWidth = 1.7;

constexpr double markSide = 16;
// A 9-point circle from 3.5 to 12.5, centred at 8 in the 16-point square.
constexpr QRectF markCircle{3.5, 3.5, 9, 9};
constexpr double markLineWidth = 1.2;

QImage blank(double sidePoints, double devicePixelRatio) {
    // Rounded to whole pixels: 18 points at ratio 2 give 36 × 36, and at ratio 1.5 they give 27 ×
    // 27.
    const int pixels = static_cast<int>(std::lround(sidePoints * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

void paint(QPainter& painter, const QColor& color) {
    // save and restore leave the caller's pen, brush and hints as they were, so paint can draw
    // into a painter that has other work to do.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, ringLineWidth));
    painter.drawEllipse(ring);

    QPainterPath initial;
    initial.moveTo(initialLeft, initialTop);
    initial.lineTo(initialRight, initialTop);
    // Here (5.7 + 12.3) / 2 = 9, the centre of the 18-point square, so the stem stands in the
    // middle of the bar.
    const double middle = (initialLeft + initialRight) / 2;
    initial.moveTo(middle, initialTop);
    initial.lineTo(middle, initialBottom);
    // Flat caps end the strokes at the stated coordinates instead of running half a pen width past
    // them.
    painter.setPen(QPen(color, initialLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(initial);
    painter.restore();
}

QImage image(const QColor& color, double devicePixelRatio) {
    QImage picture = blank(side, devicePixelRatio);
    QPainter painter(&picture);
    paint(painter, color);
    return picture;
}

QIcon icon(const QColor& color) {
    QIcon result;
    for (double ratio : {1.0, 2.0}) {
        result.addPixmap(QPixmap::fromImage(image(color, ratio)));
    }
    return result;
}

QIcon connectionMark(bool connected, const QColor& color) {
    QIcon result;
    for (double ratio : {1.0, 2.0}) {
        QImage picture = blank(markSide, ratio);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color, markLineWidth));
        painter.setBrush(connected ? QBrush(color) : QBrush(Qt::NoBrush));
        painter.drawEllipse(markCircle);
        // Painting is ended before the image is converted, so the pixmap gets the finished
        // picture.
        painter.end();
        result.addPixmap(QPixmap::fromImage(picture));
    }
    return result;
}

} // namespace OstrelMenuIcon
