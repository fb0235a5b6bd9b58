#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <functional>
#include <initializer_list>

class QPaintEvent;
class QPainter;
class QWidget;

// What the unchanging drawing of a widget leaves on the window, kept at the window's resolution, so
// that a repaint of part of the widget (the bands a moving pedal changes above it) copies those pixels
// instead of drawing them again.
//
// A pixel is kept where the widget's drawing covers what lies beneath it wholly (its first fill is
// opaque there), or where what lies beneath it is kept as well: by its parent, and by the siblings
// stacked below it that keep theirs (Qt paints those before it wherever it paints it; one that keeps
// nothing, or that did not paint there just before on the same image, leaves its area unknown). The
// kept pixels are drawn once as a whole repaint draws them: the whole widget, on an image with the
// target's format and resolution, with the very transform from its coordinates to the target's pixels
// and its rows uncut, over what lies beneath. Drawing depends on more than each pixel's place (a
// gradient is evaluated from where its row's span starts), so a repaint of a part draws the pixels it
// cannot copy on such an image too, in whole rows of the widget over what lies beneath them, and lays
// down only those: a partial repaint gives exactly the pixels of a whole one.
//
// Only painting on an image (a window's backing store, a picture) at a whole number of pixels per
// point, with the widget on whole points of it and its font the application's, is kept; otherwise
// the widget draws as it is. A whole repaint draws as it is too, and never makes the kept image: the
// first partial repaint does. The surface belongs to the widget (a child object of it). Main thread
// only.
class OstrelKeptSurface final : public QObject {
    Q_OBJECT

public:
    // Paints the unchanging part of `widget`'s drawing for `event` on `painter` (the widget's, as its
    // paint event made it). `draw` draws that part on any painter, in the widget's coordinates and
    // whatever transform the painter has; `name` says everything the drawing depends on besides where
    // it lands and the widget's dots per inch (size, texts, colours; fonts made for the widget from
    // fixed sizes follow from its dots per inch). `opaque` (widget coordinates) is where the drawing
    // covers what lies beneath it wholly. The painter's state is kept.
    static void paint(QWidget& widget, QPainter& painter, const QPaintEvent& event, const QByteArray& name,
                      const QRegion& opaque, const std::function<void(QPainter&)>& draw);

    // A name for paint() made of exact numbers: their bytes, one after another.
    static QByteArray nameOf(std::initializer_list<double> values);

    // The widget's surface, if it has one.
    static const OstrelKeptSurface* find(const QWidget& widget);

    // Where pixels are kept, in the widget's coordinates; empty until a partial repaint.
    QRegion keptRegion() const { return m_kept.translated(-m_offset); }
    const QImage& image() const { return m_image; }

private:
    struct Backdrop;

    explicit OstrelKeptSurface(QWidget& owner);

    static OstrelKeptSurface& of(QWidget& widget);
    // The surface of `below` (the parent, or a sibling beneath) with its origin at `origin` in the
    // target's points, if it painted all of `painted` that it lies under on `target` in this repaint.
    static const OstrelKeptSurface* usableBelow(const QWidget& below, const QPoint& origin,
                                                const QImage& target, int ratio, const QRegion& painted);
    // What is known of what lies beneath `widget`, whose origin is at `offset` in the target's points.
    static Backdrop backdropOf(const QWidget& widget, const QImage& target, int ratio, const QPoint& offset,
                               const QRegion& painted);
    void build(const QWidget& widget, const QImage& target, int ratio, const QPoint& offset,
               const Backdrop& backdrop, const QRegion& opaque, const std::function<void(QPainter&)>& draw);

    QByteArray m_key;
    bool m_built = false;
    bool m_canDraw = false; // whether the widget can be drawn on a scratch image as on the target
    QImage m_image;         // the target's pixels over m_imageArea, in its format and resolution
    QRect m_imageArea;      // in the target's points
    QRegion m_kept;         // where m_image holds what the widget leaves on the target, in its points
    QPoint m_offset;        // the widget's origin in the target's points
    int m_ratio = 1;
    // The image the widget last painted on, and where: what lies beneath a widget is known only from
    // those below it that painted there before it.
    const void* m_lastTarget = nullptr;
    qint64 m_lastTargetSerial = 0;
    QRegion m_lastPainted;
};
