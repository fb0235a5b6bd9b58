/*
 * Keeps a widget's blurred shadows and reusable drawings between paints, in lists ordered most
 * recently used first. Whole-layer shadows are found through m_index, a multimap from a hash of
 * key and alpha to positions in m_entries; cut-layer shadows sit in a short separate list that is
 * searched in order and has no index. Both lists share one byte count, m_bytes, so each store
 * trims the cut list before the main one. Named drawings live in two DrawingStore instances, each
 * with its own limits. A hit moves to the front of its list, so the back of each list is the order
 * of eviction.
 */
#include "Style/OstrelShadowCache.h"

#include "Style/OstrelLayer.h"

#include <QPaintDevice>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string_view>

OstrelShadowCache::OstrelShadowCache(QWidget& owner) : QObject(&owner) {}

// A layer's image answers with the cache its layer reports, and a widget gets its own, made on
// first use. Any other device gets none, so callers must handle null.
OstrelShadowCache* OstrelShadowCache::of(const QPainter& painter) {
    QPaintDevice* device = painter.device();
    if (device == nullptr) {
        return nullptr;
    }
    if (const auto* layer = dynamic_cast<const OstrelLayerImage*>(device)) {
        return layer->shadowCache();
    }
    if (device->devType() == QInternal::Widget) {
        return &of(*static_cast<QWidget*>(device));
    }
    return nullptr;
}

// The cache is made a direct child of the widget, so Qt deletes it with the widget, and later
// calls find the one made here instead of making another.
OstrelShadowCache& OstrelShadowCache::of(QWidget& widget) {
    if (auto* found = widget.findChild<OstrelShadowCache*>(QString(), Qt::FindDirectChildrenOnly)) {
        return *found;
    }
    return *new OstrelShadowCache(widget);
}

namespace {

// Mixes one more value into a hash.
void mix(std::size_t& hash, std::size_t value) {
    // The shifts of the running hash make the result depend on the order in which values are mixed
    // in.
    hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
}

} // namespace

// Colour goes in as 8-bit ARGB, which is coarser than the 16-bit QRgba64 that operator== compares.
// Colours that differ only below 8 bits share a hash and are told apart by find's full comparison.
std::size_t OstrelShadowCache::hashOf(const Key& key, const std::vector<unsigned char>& alpha) {
    std::size_t hash = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(alpha.data()), alpha.size()));
    for (double value : {key.bounds.x(), key.bounds.y(), key.bounds.width(), key.bounds.height(), key.scale,
                         key.radius, key.offset.x(), key.offset.y()}) {
        mix(hash, std::hash<double>{}(value));
    }
    mix(hash, static_cast<std::size_t>(key.pixels.width()));
    mix(hash, static_cast<std::size_t>(key.pixels.height()));
    mix(hash, static_cast<std::size_t>(key.color.toArgb32()));
    mix(hash, static_cast<std::size_t>(key.color.alpha()));
    mix(hash, key.beneath ? 1 : 0);
    for (int value : {key.seenArea.x(), key.seenArea.y(), key.seenArea.width(), key.seenArea.height()}) {
        mix(hash, static_cast<std::size_t>(value));
    }
    return hash;
}

// Rectangles and offsets are compared number by number because the == of QRectF and QPointF is
// fuzzy. The == of the integer QSize and QRect is already exact.
bool OstrelShadowCache::Key::operator==(const Key& other) const {
    const auto same = [](const QRectF& first, const QRectF& second) {
        return first.x() == second.x() && first.y() == second.y() && first.width() == second.width() &&
               first.height() == second.height();
    };
    return same(bounds, other.bounds) && pixels == other.pixels && scale == other.scale &&
           color == other.color && radius == other.radius && offset.x() == other.offset.x() &&
           offset.y() == other.offset.y() && beneath == other.beneath && seenArea == other.seenArea;
}

const OstrelShadowCache::Shadow* OstrelShadowCache::find(const Key& key,
                                                         const std::vector<unsigned char>& alpha) {
    // Equal hashes can belong to different entries, so each candidate is checked against the full
    // key and the full alpha.
    const auto [first, last] = m_index.equal_range(hashOf(key, alpha));
    for (auto candidate = first; candidate != last; ++candidate) {
        const std::list<Entry>::iterator entry = candidate->second;
        if (entry->key == key && entry->alpha == alpha) {
            // splice moves the hit to the front without invalidating list iterators, so the
            // positions stored in m_index stay correct.
            m_entries.splice(m_entries.begin(), m_entries, entry);
            return &entry->shadow;
        }
    }
    return nullptr;
}

namespace {

// Whether two drawings of the same size have the same alpha at every pixel.
bool sameAlpha(const QImage& first, const QImage& second) {
    // Images that are not 32 bits deep never match, so their shadows are always made anew. Only
    // the alpha byte of each pixel is compared, so the colour may differ.
    if (first.size() != second.size() || first.depth() != 32 || second.depth() != 32) {
        return false;
    }
    const int width = first.width();
    for (int y = 0; y < first.height(); ++y) {
        const auto* one = reinterpret_cast<const QRgb*>(first.constScanLine(y));
        const auto* other = reinterpret_cast<const QRgb*>(second.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (qAlpha(one[x]) != qAlpha(other[x])) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

const OstrelShadowCache::Shadow* OstrelShadowCache::findCut(const Key& key, const QImage& drawing) {
    // The key is tested first, so sameAlpha, which walks every pixel, runs only for a layer at the
    // same place and cast the same way.
    for (auto entry = m_cutEntries.begin(); entry != m_cutEntries.end(); ++entry) {
        if (entry->key == key && sameAlpha(entry->drawing, drawing)) {
            m_cutEntries.splice(m_cutEntries.begin(), m_cutEntries, entry);
            return &m_cutEntries.front().shadow;
        }
    }
    return nullptr;
}

const QImage* OstrelShadowCache::drawing(const QString& name, Drawings kind) {
    return storeOf(kind).find(name);
}

void OstrelShadowCache::storeDrawing(const QString& name, QImage image, Drawings kind) {
    storeOf(kind).store(name, std::move(image));
}

const QImage* OstrelShadowCache::DrawingStore::find(const QString& name) {
    const auto found = index.find(name);
    if (found == index.end()) {
        return nullptr;
    }
    drawings.splice(drawings.begin(), drawings, found->second);
    return &drawings.front().second;
}

void OstrelShadowCache::DrawingStore::store(const QString& name, QImage image) {
    // A drawing too large for the whole store is not kept, and any older drawing under the same
    // name stays in place.
    const auto size = static_cast<std::size_t>(image.sizeInBytes());
    if (size > maximumBytes) {
        return;
    }
    // Replacing a name first takes the old image's bytes out of the count.
    if (const auto found = index.find(name); found != index.end()) {
        bytes -= static_cast<std::size_t>(found->second->second.sizeInBytes());
        drawings.erase(found->second);
        index.erase(found);
    }
    drawings.emplace_front(name, std::move(image));
    index.emplace(name, drawings.begin());
    bytes += size;
    // The new drawing sits at the front, so eviction from the back removes older names first. In
    // the few store (count 8), a ninth name pushes out the least recently used one. The index is
    // erased through last.first before pop_back destroys that element.
    while (drawings.size() > maximumCount || bytes > maximumBytes) {
        const auto& last = drawings.back();
        bytes -= static_cast<std::size_t>(last.second.sizeInBytes());
        index.erase(last.first);
        drawings.pop_back();
    }
}

namespace {

// Only image bytes are counted; the rectangles are not.
std::size_t bytesOf(const OstrelShadowCache::Shadow& shadow) {
    std::size_t bytes = 0;
    for (const OstrelShadowCache::Part& part : shadow.parts) {
        bytes += static_cast<std::size_t>(part.image.sizeInBytes());
    }
    return bytes;
}

} // namespace

void OstrelShadowCache::store(const Key& key, std::vector<unsigned char> alpha, Shadow shadow) {
    // The size counts the alpha buffer plus the shadow's images. A shadow over the whole budget is
    // dropped rather than emptying the cache to make room for it.
    const std::size_t bytes = alpha.size() + bytesOf(shadow);
    if (bytes > maximumBytes) {
        return;
    }
    const std::size_t hash = hashOf(key, alpha);
    // The hash is kept in the entry so trim can find its index slot without hashing the alpha
    // again.
    m_entries.push_front(Entry{key, hash, false, std::move(alpha), QImage(), std::move(shadow), bytes});
    m_index.emplace(hash, m_entries.begin());
    m_bytes += bytes;
    // The cut list is trimmed first, so when the shared byte count passes 24 MiB, cut shadows are
    // dropped from its back until the count fits. m_entries loses its oldest entries only if the
    // cut list empties.
    trim(m_cutEntries, maximumCutEntries);
    trim(m_entries, maximumEntries);
}

void OstrelShadowCache::storeCut(const Key& key, const QImage& drawing, Shadow shadow) {
    const std::size_t bytes = static_cast<std::size_t>(drawing.sizeInBytes()) + bytesOf(shadow);
    if (bytes > maximumBytes) {
        return;
    }
    // Cut entries carry hash 0 and get no index entry. The QImage copy shares its pixels with the
    // caller's drawing.
    m_cutEntries.push_front(Entry{key, 0, true, {}, drawing, std::move(shadow), bytes});
    m_bytes += bytes;
    // Too large in all: the shadows of cut layers go first, then the others.
    trim(m_cutEntries, maximumCutEntries);
    trim(m_entries, maximumEntries);
}

void OstrelShadowCache::trim(std::list<Entry>& entries, std::size_t count) {
    while (!entries.empty() && (entries.size() > count || m_bytes > maximumBytes)) {
        const std::list<Entry>::iterator last = std::prev(entries.end());
        // Cut entries were never indexed, so an empty range skips the search. Otherwise, only the
        // index slot that points at this very entry is erased, not the others with the same hash.
        const auto [first, end] =
            last->cut ? std::pair(m_index.end(), m_index.end()) : m_index.equal_range(last->hash);
        for (auto candidate = first; candidate != end; ++candidate) {
            if (candidate->second == last) {
                m_index.erase(candidate);
                break;
            }
        }
        m_bytes -= last->bytes;
        entries.pop_back();
    }
}
