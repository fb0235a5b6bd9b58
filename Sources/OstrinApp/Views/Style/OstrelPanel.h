#pragma once

#include <QWidget>

class QPainter;

enum class OstrelPanelElevation { flat, elevated };

// The background of edit-mode panels: a rounded rectangle in the panel colour with a white hairline,
// casting a soft shadow downwards.
//
// OstrelPanel is a container: its children are laid out over the panel, which takes the widget's size
// less the room its shadow needs (see shadowMargins).
class OstrelPanel final : public QWidget {
    Q_OBJECT

public:
    explicit OstrelPanel(double cornerRadius, OstrelPanelElevation elevation, QWidget* parent = nullptr);

    double cornerRadius() const { return m_cornerRadius; }
    OstrelPanelElevation elevation() const { return m_elevation; }
    void setElevation(OstrelPanelElevation elevation);

    // The panel's own rectangle inside the widget.
    QRectF panelRect() const;

    // Draws the panel of `rect` with its shadow.
    static void paint(QPainter& painter, const QRectF& rect, double cornerRadius,
                      OstrelPanelElevation elevation);

    // Room around the panel that its shadow paints into.
    static QMargins shadowMargins(OstrelPanelElevation elevation);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_cornerRadius;
    OstrelPanelElevation m_elevation;
};
