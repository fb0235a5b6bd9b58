#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QRgba64>
#include <QString>
#include <cstddef>
#include <list>
#include <utility>
#include <vector>

class QPainter;
class QWidget;

// The shadows and glows a widget has drawn, kept with the widget (a child object of it) so that a
// shadow whose drawing has not changed since an earlier paint is laid down again instead of being
// blurred again. An entry is found by where the shadow falls (the layer's place and resolution) and
// how it is cast (colour, blur and offset), and is used only when the alpha of the drawing that casts
// it is the same, pixel for pixel: a change of size, state, colour or device pixel ratio draws the
// shadow anew. The least recently used entries go once the cache holds too many or too large ones.
//
// Main thread only, like the widget.
class OstrelShadowCache final : public QObject {
    Q_OBJECT

public:
    // What lies in the cache: the tinted, blurred image and where it goes.
    struct Shadow {
        QImage image;
        QRectF rect;
        bool smooth = false; // drawn with smooth scaling (made on a coarser grid)
    };

    // Where and how a shadow is cast.
    struct Key {
        QRectF bounds;    // the layer's bounds in the target's logical coordinates
        QSize pixels;     // the layer's size in pixels
        double scale = 1; // pixels per logical unit of the layer
        QRgba64 color;
        double radius = 0;
        QPointF offset;

        bool operator==(const Key& other) const = default;
    };

    explicit OstrelShadowCache(QWidget& owner);

    // The cache of what `painter` paints on: a widget's (made on first use) or, for a layer's image,
    // that of the target the layer is laid into. None for other devices (pictures painted directly).
    static OstrelShadowCache* of(const QPainter& painter);
    static OstrelShadowCache& of(QWidget& widget);

    // The shadow stored for `key` whose drawing had this alpha, or nothing.
    const Shadow* find(const Key& key, const std::vector<unsigned char>& alpha);
    void store(const Key& key, std::vector<unsigned char> alpha, Shadow shadow);

    std::size_t entryCount() const { return m_entries.size(); }

    // Drawings a part keeps to start from when it draws the same again (its parts that never move),
    // under a name that says all they depend on; the least recently used go beyond a few.
    const QImage* drawing(const QString& name);
    void storeDrawing(const QString& name, QImage image);
    static constexpr std::size_t maximumDrawings = 8;

    static constexpr std::size_t maximumEntries = 48;
    static constexpr std::size_t maximumBytes = 24u << 20;

private:
    struct Entry {
        Key key;
        std::vector<unsigned char> alpha;
        Shadow shadow;
        std::size_t bytes = 0;
    };

    std::list<Entry> m_entries;                       // most recently used first
    std::list<std::pair<QString, QImage>> m_drawings; // most recently used first
    std::size_t m_bytes = 0;
};
