#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <functional>
#include <vector>

class QPainter;
class QWidget;

// One picture of the gallery: a named component in a named state.
struct GalleryEntry {
    QString component; // lower-case words joined by hyphens, such as "metal-switch"
    QString state;     // likewise, such as "lit-pressed"
    std::function<QImage()> render;

    // "<component>-<state>.png"
    QString fileName() const;
};

class GalleryRegistry final {
public:
    void add(const QString& component, const QString& state, std::function<QImage()> render);
    const std::vector<GalleryEntry>& entries() const { return m_entries; }

private:
    std::vector<GalleryEntry> m_entries;
};

// Every entry of every view, in the order the gallery writes them. Each area of the application
// registers its own views in a function of its own, called from here.
void registerGalleryEntries(GalleryRegistry& registry);

void registerStyleGalleryEntries(GalleryRegistry& registry);
void registerPartGalleryEntries(GalleryRegistry& registry);
void registerWindowGalleryEntries(GalleryRegistry& registry);
void registerLiveGalleryEntries(GalleryRegistry& registry);
void registerShellGalleryEntries(GalleryRegistry& registry);
void registerEditorGalleryEntries(GalleryRegistry& registry);
void registerUpdatesGalleryEntries(GalleryRegistry& registry);
void registerMainGalleryEntries(GalleryRegistry& registry);
void registerDarkAppearanceGalleryEntries(GalleryRegistry& registry);

namespace GalleryRendering {

// Pictures are made at two device pixels per point, as on a high-resolution screen.
inline constexpr double scale = 2.0;

// A widget at its size hint (or its current size when `useSizeHint` is false) on `background`.
QImage widget(QWidget& widget, const QColor& background, bool useSizeHint = true);

// A drawing of `size` points on `background`.
QImage painting(const QSizeF& size, const QColor& background, const std::function<void(QPainter&)>& paint);

// A row of widgets on `background`, `spacing` points apart, with `margin` around them.
QImage row(const std::vector<QWidget*>& widgets, const QColor& background, double spacing = 12,
           double margin = 12);

// The canvas colour every picture is drawn on unless a view brings its own background.
QColor background();

} // namespace GalleryRendering
