/*
 * Paints a rounded widget's face and shadow for the OstrelPanelHost around it, and asks that host
 * to repaint whenever the widget's drawing moves. covers() reports whether a region lies wholly on
 * the face, clear of the rounded corners.
 */
#include "Style/OstrelCastShadow.h"

#include "Style/OstrelPanel.h"
#include "Style/OstrelShapes.h"

#include <QEvent>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// The whole pixels that lie inside `rect`.
QRect pixelsInside(const QRectF& rect) {
    // Edges are rounded inwards so that only whole pixels count: a rect from 0.5 to 10.5 gives the
    // pixels from 1 up to 10; less than one pixel across gives an empty QRect.
    const int left = static_cast<int>(std::ceil(rect.left()));
    const int top = static_cast<int>(std::ceil(rect.top()));
    const int right = static_cast<int>(std::floor(rect.right()));
    const int bottom = static_cast<int>(std::floor(rect.bottom()));
    return right > left && bottom > top ? QRect(left, top, right - left, bottom - top) : QRect();
}

} // namespace

OstrelCastShadow::OstrelCastShadow(QWidget& caster, double cornerRadius, const OstrelShadow& shadow,
                                   const QBrush& face)
    : QObject(&caster), m_cornerRadius(cornerRadius), m_shadow(shadow), m_face(face) {
    caster.installEventFilter(this);
}

QWidget* OstrelCastShadow::caster() const {
    return static_cast<QWidget*>(parent());
}

OstrelPanelHost* OstrelCastShadow::host() const {
    return OstrelPanelHost::above(*caster());
}

bool OstrelCastShadow::eventFilter(QObject* watched, QEvent* event) {
    // Returns false in every case, so the caster still receives each event.
    if (watched == parent() && OstrelPanelHost::movesDrawing(*event)) {
        if (OstrelPanelHost* around = host()) {
            around->update();
        }
    }
    return false;
}

void OstrelCastShadow::paint(QPainter& painter, const QRectF& rect) const {
    if (!OstrelShapes::isDrawable(rect)) {
        return;
    }
    const QPainterPath shape = OstrelShapes::roundedRectangle(rect, m_cornerRadius);
    // The face is filled on the shadow's layer so that the shadow is cast by the rounded shape.
    OstrelShadows::paintWithShadow(painter, rect, m_shadow, [&](QPainter& layer) {
        layer.setRenderHint(QPainter::Antialiasing);
        layer.fillPath(shape, m_face);
    });
}

bool OstrelCastShadow::covers(const QRectF& rect, const QRegion& region) const {
    // The face is the rectangle less its corners: the union of two bands, each as deep as a corner.
    const double corner = std::min(m_cornerRadius, std::min(rect.width(), rect.height()) / 2);
    QRegion face(pixelsInside(rect.adjusted(corner, 0, -corner, 0)));
    face += pixelsInside(rect.adjusted(0, corner, 0, -corner));
    // Covered when nothing of the region is left outside the two bands.
    return region.subtracted(face).isEmpty();
}
