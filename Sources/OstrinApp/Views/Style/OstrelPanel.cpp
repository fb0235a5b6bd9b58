#include "Style/OstrelPanel.h"

#include "Style/OstrelShadow.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelVisualStyle.h"

#include <QPainter>
#include <cmath>

namespace {

struct PanelLook {
    double hairlineOpacity;
    double shadowOpacity;
    double shadowRadius;
    double shadowOffset;
};

// The shadow's radius is 1.75 times its offset in both looks.
constexpr PanelLook elevatedLook{0.13, 0.42, 14.0, 8.0};
constexpr PanelLook flatLook{0.08, 0.22, 7.0, 4.0};
constexpr double hairlineWidth = 1.0;

const PanelLook& lookFor(OstrelPanelElevation elevation) {
    return elevation == OstrelPanelElevation::elevated ? elevatedLook : flatLook;
}

OstrelShadow shadowFor(OstrelPanelElevation elevation) {
    const PanelLook& look = lookFor(elevation);
    return {ostrelGrey(0.0, look.shadowOpacity), look.shadowRadius, QPointF(0.0, look.shadowOffset)};
}

} // namespace

OstrelPanel::OstrelPanel(double cornerRadius, OstrelPanelElevation elevation, QWidget* parent)
    : QWidget(parent), m_cornerRadius(cornerRadius), m_elevation(elevation) {
    setContentsMargins(shadowMargins(elevation));
}

void OstrelPanel::setElevation(OstrelPanelElevation elevation) {
    m_elevation = elevation;
    setContentsMargins(shadowMargins(elevation));
    update();
}

QRectF OstrelPanel::panelRect() const {
    return QRectF(contentsRect());
}

QMargins OstrelPanel::shadowMargins(OstrelPanelElevation elevation) {
    const OstrelShadow shadow = shadowFor(elevation);
    const int blur = static_cast<int>(std::ceil(shadow.radius * 1.5));
    const int offset = static_cast<int>(std::ceil(shadow.offset.y()));
    return {blur, std::max(blur - offset, 0), blur, blur + offset};
}

void OstrelPanel::paint(QPainter& painter, const QRectF& rect, double cornerRadius,
                        OstrelPanelElevation elevation) {
    if (!OstrelShapes::isDrawable(rect)) {
        return;
    }
    const PanelLook& look = lookFor(elevation);
    const QPainterPath shape = OstrelShapes::roundedRectangle(rect, cornerRadius);
    const double hairlineReach = hairlineWidth / 2.0;
    OstrelShadows::paintWithShadow(
        painter, rect.adjusted(-hairlineReach, -hairlineReach, hairlineReach, hairlineReach),
        shadowFor(elevation), [&](QPainter& layer) {
            layer.setRenderHint(QPainter::Antialiasing);
            layer.fillPath(shape, elevation == OstrelPanelElevation::elevated
                                      ? OstrelVisualStyle::panelRaised()
                                      : OstrelVisualStyle::panel());
            QPen hairline(ostrelGrey(1.0, look.hairlineOpacity), hairlineWidth, Qt::SolidLine, Qt::FlatCap,
                          Qt::MiterJoin);
            hairline.setMiterLimit(10);
            layer.strokePath(shape, hairline);
        });
}

void OstrelPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, panelRect(), m_cornerRadius, m_elevation);
}
