#include "Style/OstrelPanel.h"

#include "Style/OstrelCastShadow.h"
#include "Style/OstrelShadow.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelVisualStyle.h"

#include <QEvent>
#include <QPaintEvent>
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

// True when `host` is the host nearest to `widget` among its ancestors.
bool nearestHostIs(const QWidget* widget, const OstrelPanelHost* host) {
    const QWidget* ancestor = widget->parentWidget();
    while (ancestor != nullptr && ancestor != host &&
           qobject_cast<const OstrelPanelHost*>(ancestor) == nullptr) {
        ancestor = ancestor->parentWidget();
    }
    return ancestor == host;
}

const PanelLook& lookFor(OstrelPanelElevation elevation) {
    return elevation == OstrelPanelElevation::elevated ? elevatedLook : flatLook;
}

OstrelShadow shadowFor(OstrelPanelElevation elevation) {
    const PanelLook& look = lookFor(elevation);
    return {ostrelGrey(0.0, look.shadowOpacity), look.shadowRadius, QPointF(0.0, look.shadowOffset)};
}

} // namespace

OstrelPanel::OstrelPanel(double cornerRadius, OstrelPanelElevation elevation, QWidget* parent,
                         OstrelShadowRoom shadowRoom)
    : QWidget(parent), m_cornerRadius(cornerRadius), m_elevation(elevation), m_shadowRoom(shadowRoom) {
    applyMargins();
}

void OstrelPanel::setElevation(OstrelPanelElevation elevation) {
    m_elevation = elevation;
    applyMargins();
    update();
    if (OstrelPanelHost* around = host()) {
        around->update();
    }
}

void OstrelPanel::applyMargins() {
    setContentsMargins(m_shadowRoom == OstrelShadowRoom::inside ? shadowMargins(m_elevation) : QMargins());
}

OstrelPanelHost* OstrelPanel::host() const {
    if (m_shadowRoom == OstrelShadowRoom::inside) {
        return nullptr;
    }
    return OstrelPanelHost::above(*this);
}

bool OstrelPanel::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The host draws this panel and its shadow, which reaches beyond this widget.
    if (OstrelPanelHost::movesDrawing(*event)) {
        if (OstrelPanelHost* around = host()) {
            around->update();
        }
    }
    return handled;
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
    if (host() != nullptr) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, panelRect(), m_cornerRadius, m_elevation);
}

OstrelPanelHost::OstrelPanelHost(QWidget* parent) : QWidget(parent) {}

bool OstrelPanelHost::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A new layout moves panels whose shadows lie outside the areas that Qt repaints for the move.
    if (event->type() == QEvent::LayoutRequest) {
        update();
    }
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
        m_drawnChanged = true;
    }
    return handled;
}

OstrelPanelHost* OstrelPanelHost::above(const QWidget& widget) {
    for (QWidget* ancestor = widget.parentWidget(); ancestor != nullptr;
         ancestor = ancestor->parentWidget()) {
        if (auto* found = qobject_cast<OstrelPanelHost*>(ancestor)) {
            return found;
        }
    }
    return nullptr;
}

bool OstrelPanelHost::movesDrawing(const QEvent& event) {
    switch (event.type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        return true;
    default:
        return false;
    }
}

bool OstrelPanelHost::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
        m_drawnChanged = true;
    }
    return QWidget::eventFilter(watched, event);
}

void OstrelPanelHost::refreshDrawn() {
    if (!m_drawnChanged) {
        return;
    }
    // A widget that leaves the host keeps the watch, which only costs a needless look-up later.
    for (QWidget* descendant : findChildren<QWidget*>()) {
        descendant->installEventFilter(this);
    }
    m_casts = findChildren<OstrelCastShadow*>();
    m_panels = findChildren<OstrelPanel*>();
    m_drawnChanged = false;
}

void OstrelPanelHost::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A repaint of a few separate areas (two parts far apart changing in the same frame) draws each
    // area on its own, so that the shadows' layers cover that area and not all that lies between.
    const QRegion& region = event->region();
    refreshDrawn();
    // Something moving inside a caster (a treadle on the editor's surface) repaints only within its
    // face, over all that this host draws.
    if (isHiddenByACaster(region)) {
        return;
    }
    const QList<OstrelCastShadow*>& casts = m_casts;
    const QList<OstrelPanel*>& panels = m_panels;
    constexpr int mostAreasOnTheirOwn = 4;
    if (region.rectCount() <= 1 || region.rectCount() > mostAreasOnTheirOwn) {
        paintArea(painter, region, casts, panels);
        return;
    }
    for (const QRect& area : region) {
        painter.save();
        painter.setClipRect(area);
        paintArea(painter, QRegion(area), casts, panels);
        painter.restore();
    }
}

bool OstrelPanelHost::isHiddenByACaster(const QRegion& region) const {
    for (const OstrelCastShadow* cast : m_casts) {
        const QWidget* caster = cast->caster();
        if (!caster->isVisibleTo(this)) {
            continue;
        }
        const QRect placed(caster->mapTo(this, QPoint(0, 0)), caster->size());
        // Only as far as the widgets between the host and the caster show it.
        QRect shown = placed;
        for (const QWidget* ancestor = caster->parentWidget(); ancestor != nullptr && ancestor != this;
             ancestor = ancestor->parentWidget()) {
            shown &= QRect(ancestor->mapTo(this, QPoint(0, 0)), ancestor->size());
        }
        if (region.subtracted(shown).isEmpty() && cast->covers(QRectF(placed), region)) {
            return true;
        }
    }
    return false;
}

void OstrelPanelHost::paintArea(QPainter& painter, const QRegion& region,
                                const QList<OstrelCastShadow*>& casts, const QList<OstrelPanel*>& panels) {
    // Shadows cast by other widgets lie beneath every panel. Where the caster's face covers all that
    // is repainted (something moving inside it), there is nothing of the shadow to draw.
    for (OstrelCastShadow* cast : casts) {
        QWidget* caster = cast->caster();
        if (!caster->isVisibleTo(this) || !nearestHostIs(caster, this)) {
            continue;
        }
        const QRectF rect(caster->mapTo(this, QPoint(0, 0)), QSizeF(caster->size()));
        if (!cast->covers(rect, region)) {
            cast->paint(painter, rect);
        }
    }
    for (OstrelPanel* panel : panels) {
        if (panel->shadowRoom() != OstrelShadowRoom::outside || !panel->isVisibleTo(this)) {
            continue;
        }
        // Only panels that this host draws: a host nearer to the panel draws it itself.
        QWidget* nearest = panel->parentWidget();
        while (nearest != nullptr && nearest != this && qobject_cast<OstrelPanelHost*>(nearest) == nullptr) {
            nearest = nearest->parentWidget();
        }
        if (nearest != this) {
            continue;
        }
        const QRectF rect(panel->mapTo(this, QPoint(0, 0)), QSizeF(panel->size()));
        OstrelPanel::paint(painter, rect, panel->cornerRadius(), panel->elevation());
    }
}
