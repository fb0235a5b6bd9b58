#pragma once

#include "Style/OstrelBlurScratch.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QRgba64>
#include <QString>
#include <cstddef>
#include <list>
#include <unordered_map>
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
// A widget that shows one of many states in turn (a number for each position of the pedal) keeps a
// shadow for each of them. Shadows of layers cut short by the area repainted (a moving band) rarely
// come back, so a few of them are kept apart and never push out the others. Those few are looked
// through by where and how they are cast first, and keep the drawing itself (shared with the layer,
// which is not drawn on again) to compare its alpha with only then: a band at a new place, which is
// what a moving part repaints nearly every time, costs no pass over its layer's pixels.
//
// Main thread only, like the widget.
class OstrelShadowCache final : public QObject {
    Q_OBJECT

public:
    // What lies in the cache: the tinted, blurred image and where it goes, in one part or, where only
    // separate parts of it can be seen (either side of an opaque drawing), in those parts alone.
    struct Part {
        QImage image;
        QRectF rect;
    };
    struct Shadow {
        std::vector<Part> parts;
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
        bool beneath = false; // laid beneath its layer, with what the layer hides left out
        QRect seenArea;       // the shadow's pixels that land where the target can be painted

        // Exactly equal: a shadow laid a fraction of a pixel away would be a different one.
        bool operator==(const Key& other) const;
    };

    explicit OstrelShadowCache(QWidget& owner);

    // The cache of what `painter` paints on: a widget's (made on first use) or, for a layer's image,
    // that of the target the layer is laid into. None for other devices (pictures painted directly).
    static OstrelShadowCache* of(const QPainter& painter);
    static OstrelShadowCache& of(QWidget& widget);

    // The shadow stored for `key` whose drawing had this alpha, or nothing.
    const Shadow* find(const Key& key, const std::vector<unsigned char>& alpha);
    // Keeps a shadow.
    void store(const Key& key, std::vector<unsigned char> alpha, Shadow shadow);

    // The same for the shadow of a layer cut short by the area repainted, with the layer's drawing
    // (ARGB32 premultiplied, of the key's size in pixels).
    const Shadow* findCut(const Key& key, const QImage& drawing);
    void storeCut(const Key& key, const QImage& drawing, Shadow shadow);

    std::size_t entryCount() const { return m_entries.size() + m_cutEntries.size(); }

    // Drawings a part keeps to start from when it draws the same again, under a name that says all they
    // depend on: its parts that never move (`few`: the least recently used go beyond a few), or the
    // text it shows for each value of the pedal (`perValue`: the least recently used go beyond
    // maximumValueDrawings, or beyond maximumValueDrawingBytes in all).
    enum class Drawings { few, perValue };
    const QImage* drawing(const QString& name, Drawings kind = Drawings::few);
    void storeDrawing(const QString& name, QImage image, Drawings kind = Drawings::few);
    static constexpr std::size_t maximumDrawings = 8;
    static constexpr std::size_t maximumValueDrawings = 320;
    static constexpr std::size_t maximumValueDrawingBytes = 8u << 20;

    // Working memory for the shadows made for this target, kept between them.
    OstrelBlurScratch& scratch() { return m_scratch; }

    static constexpr std::size_t maximumEntries = 400;
    static constexpr std::size_t maximumCutEntries = 12;
    static constexpr std::size_t maximumBytes = 24u << 20;

private:
    struct Entry {
        Key key;
        std::size_t hash = 0; // of the key and the alpha
        bool cut = false;
        std::vector<unsigned char> alpha; // of a whole layer's drawing
        QImage drawing;                   // a cut layer's
        Shadow shadow;
        std::size_t bytes = 0;
    };

    static std::size_t hashOf(const Key& key, const std::vector<unsigned char>& alpha);
    // Takes entries from the end of `entries` until it holds at most `count`, and all of them at most
    // maximumBytes.
    void trim(std::list<Entry>& entries, std::size_t count);

    std::list<Entry> m_entries;                                               // most recently used first
    std::list<Entry> m_cutEntries;                                            // most recently used first
    std::unordered_multimap<std::size_t, std::list<Entry>::iterator> m_index; // m_entries by hashOf
    std::size_t m_bytes = 0;
    OstrelBlurScratch m_scratch;

    // Kept drawings of one kind, found by name, the least recently used going first beyond a count or
    // a number of bytes.
    struct DrawingStore {
        std::size_t maximumCount = 0;
        std::size_t maximumBytes = 0;
        std::list<std::pair<QString, QImage>> drawings; // most recently used first
        std::unordered_map<QString, std::list<std::pair<QString, QImage>>::iterator> index;
        std::size_t bytes = 0;

        const QImage* find(const QString& name);
        void store(const QString& name, QImage image);
    };
    DrawingStore& storeOf(Drawings kind) { return kind == Drawings::few ? m_drawings : m_valueDrawings; }

    DrawingStore m_drawings{maximumDrawings, maximumBytes, {}, {}, 0};
    DrawingStore m_valueDrawings{maximumValueDrawings, maximumValueDrawingBytes, {}, {}, 0};
};
