#pragma once

#include <QList>
#include <QWidget>

class OstrelCastShadow;
class OstrelPanel;
class OstrelPanelHost;
class QPainter;
class QRegion;

enum class OstrelPanelElevation { flat, elevated };

// Where a panel's shadow falls: inside its widget, which keeps room for it around the panel, or outside
// it, on the nearest OstrelPanelHost around it, so that the panel takes no more room than its content
// and its shadow spills over its neighbours as on the desktop.
enum class OstrelShadowRoom { inside, outside };

// The background of edit-mode panels: a rounded rectangle in the panel colour with a white hairline,
// casting a soft shadow downwards.
//
// OstrelPanel is a container: its children are laid out over the panel, which takes the widget's size
// less the room its shadow needs (see shadowMargins), or the whole widget when the shadow falls outside.
// Without a host around it, a panel whose shadow falls outside draws no shadow.
class OstrelPanel final : public QWidget {
    Q_OBJECT

public:
    explicit OstrelPanel(double cornerRadius, OstrelPanelElevation elevation, QWidget* parent = nullptr,
                         OstrelShadowRoom shadowRoom = OstrelShadowRoom::inside);

    double cornerRadius() const { return m_cornerRadius; }
    OstrelPanelElevation elevation() const { return m_elevation; }
    OstrelShadowRoom shadowRoom() const { return m_shadowRoom; }
    void setElevation(OstrelPanelElevation elevation);

    // The panel's own rectangle inside the widget.
    QRectF panelRect() const;

    // Draws the panel of `rect` with its shadow.
    static void paint(QPainter& painter, const QRectF& rect, double cornerRadius,
                      OstrelPanelElevation elevation);

    // Room around the panel that its shadow paints into.
    static QMargins shadowMargins(OstrelPanelElevation elevation);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    OstrelPanelHost* host() const;
    void applyMargins();

    double m_cornerRadius;
    OstrelPanelElevation m_elevation;
    OstrelShadowRoom m_shadowRoom;
};

// A widget that draws, behind its children, every shown panel inside it whose shadow falls outside the
// panel's own widget, shadow included.
class OstrelPanelHost : public QWidget {
    Q_OBJECT

public:
    explicit OstrelPanelHost(QWidget* parent = nullptr);

    // The nearest host above `widget`, or none.
    static OstrelPanelHost* above(const QWidget& widget);
    // Whether `event` on a widget the host draws for (a panel, a widget casting a shadow) changes where
    // that drawing lies: the host must repaint, since the drawing reaches beyond the widget, where Qt
    // repaints nothing for it.
    static bool movesDrawing(const QEvent& event);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Looks up again the shadows and panels beneath the host once a widget was added or removed
    // anywhere beneath it since the last look-up.
    void refreshDrawn();
    // True when a caster's opaque face, as shown, covers all of `region`: all this host draws there
    // lies beneath that face.
    bool isHiddenByACaster(const QRegion& region) const;

    // Draws the shadows of `casts` and the panels of `panels` (all beneath the host, looked up once
    // for the whole repaint) for a repaint of `region`.
    void paintArea(QPainter& painter, const QRegion& region, const QList<OstrelCastShadow*>& casts,
                   const QList<OstrelPanel*>& panels);

    // Every shadow and panel beneath the host, and whether a child was added or removed beneath it since
    // they were looked up: the host watches itself and every widget beneath it for that.
    QList<OstrelCastShadow*> m_casts;
    QList<OstrelPanel*> m_panels;
    bool m_drawnChanged = true;
};
