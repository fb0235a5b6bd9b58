#include "Style/OstrelShadowCache.h"

#include "Style/OstrelLayer.h"

#include <QPaintDevice>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstring>

OstrelShadowCache::OstrelShadowCache(QWidget& owner) : QObject(&owner) {}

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

OstrelShadowCache& OstrelShadowCache::of(QWidget& widget) {
    if (auto* found = widget.findChild<OstrelShadowCache*>(QString(), Qt::FindDirectChildrenOnly)) {
        return *found;
    }
    return *new OstrelShadowCache(widget);
}

const OstrelShadowCache::Shadow* OstrelShadowCache::find(const Key& key,
                                                         const std::vector<unsigned char>& alpha) {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return entry.key == key && entry.alpha.size() == alpha.size() &&
               std::memcmp(entry.alpha.data(), alpha.data(), alpha.size()) == 0;
    });
    if (found == m_entries.end()) {
        return nullptr;
    }
    m_entries.splice(m_entries.begin(), m_entries, found);
    return &m_entries.front().shadow;
}

const QImage* OstrelShadowCache::drawing(const QString& name) {
    const auto found = std::find_if(m_drawings.begin(), m_drawings.end(),
                                    [&](const auto& drawing) { return drawing.first == name; });
    if (found == m_drawings.end()) {
        return nullptr;
    }
    m_drawings.splice(m_drawings.begin(), m_drawings, found);
    return &m_drawings.front().second;
}

void OstrelShadowCache::storeDrawing(const QString& name, QImage image) {
    m_drawings.emplace_front(name, std::move(image));
    while (m_drawings.size() > maximumDrawings) {
        m_drawings.pop_back();
    }
}

void OstrelShadowCache::store(const Key& key, std::vector<unsigned char> alpha, Shadow shadow) {
    const std::size_t bytes = alpha.size() + static_cast<std::size_t>(shadow.image.sizeInBytes());
    if (bytes > maximumBytes) {
        return;
    }
    m_entries.push_front(Entry{key, std::move(alpha), std::move(shadow), bytes});
    m_bytes += bytes;
    while (m_entries.size() > maximumEntries || m_bytes > maximumBytes) {
        m_bytes -= m_entries.back().bytes;
        m_entries.pop_back();
    }
}
