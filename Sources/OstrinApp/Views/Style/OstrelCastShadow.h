#pragma once

#include "Style/OstrelShadow.h"

#include <QBrush>
#include <QObject>

class OstrelPanelHost;
class QPainter;
class QRegion;
class QWidget;

// The shadow of a widget that is a rounded rectangle filling its whole rectangle (the editor surface),
// falling outside the widget onto its neighbours as on the desktop. Like a panel whose shadow falls
// outside, it is drawn by the nearest OstrelPanelHost around the widget, beneath the panels the host
// draws and beneath every child; the widget draws its own face over it.
//
// It belongs to the widget (a child object of it) and follows it: shown, hidden, moved or resized.
class OstrelCastShadow final : public QObject {
    Q_OBJECT

public:
    // `face` fills the rectangle under the widget's own drawing, so that the edge the shadow belongs
    // to is the widget's.
    OstrelCastShadow(QWidget& caster, double cornerRadius, const OstrelShadow& shadow, const QBrush& face);

    QWidget* caster() const;
    double cornerRadius() const { return m_cornerRadius; }
    const OstrelShadow& shadow() const { return m_shadow; }

    // Draws the rounded rectangle `rect` with its face and its shadow.
    void paint(QPainter& painter, const QRectF& rect) const;

    // True when `region` (in the same coordinates as `rect`) lies wholly on the face of the rounded
    // rectangle `rect`, where the caster's own drawing covers the shadow.
    bool covers(const QRectF& rect, const QRegion& region) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OstrelPanelHost* host() const;

    double m_cornerRadius;
    OstrelShadow m_shadow;
    QBrush m_face;
};
