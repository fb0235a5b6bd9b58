/*
 * Collects the gallery's pictures as component and state names, each with a function that draws
 * it, and turns widgets or painter callbacks into images. registerGalleryEntries calls each area's
 * registration in a fixed sequence, and that sequence is the order of the entries. Every rendering
 * helper starts from blankImage, so widgets, paintings and rows all come out at `scale` device
 * pixels per point on a filled background. `row` builds a temporary host and hands it to `widget`,
 * which settles pending layouts before it renders.
 */
#include "Gallery/GalleryRegistry.h"

#include "Style/OstrelVisualStyle.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QWidget>
#include <cmath>

// For example, component "metal-switch" and state "lit" give "metal-switch-lit.png"; two entries
// with the same pair get the same file name.
QString GalleryEntry::fileName() const {
    return component + QLatin1Char('-') + state + QStringLiteral(".png");
}

// The render function is only stored here, so no picture is made until a caller runs it; entries
// keep the order in which they were added.
void GalleryRegistry::add(const QString& component, const QString& state, std::function<QImage()> render) {
    m_entries.push_back({component, state, std::move(render)});
}

void registerGalleryEntries(GalleryRegistry& registry) {
    registerStyleGalleryEntries(registry);
    registerPartGalleryEntries(registry);
    registerWindowGalleryEntries(registry);
    registerLiveGalleryEntries(registry);
    registerShellGalleryEntries(registry);
    registerEditorGalleryEntries(registry);
    registerUpdatesGalleryEntries(registry);
    registerMainGalleryEntries(registry);
    registerDarkAppearanceGalleryEntries(registry);
}

namespace GalleryRendering {

QColor background() {
    return OstrelVisualStyle::canvas();
}

namespace {

// More than the deepest nesting of layouts in any picture.
constexpr int layoutPasses = 16;

// A 100 by 40 point size gives a 200 by 80 pixel image whose device pixel ratio is 2, so painting
// stays in points.
QImage blankImage(const QSize& size, const QColor& background) {
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(background);
    return image;
}

} // namespace

QImage widget(QWidget& widget, const QColor& background, bool useSizeHint) {
    // Polished first, so that the style is applied before the size hint is asked for.
    widget.ensurePolished();
    if (useSizeHint) {
        widget.resize(widget.sizeHint());
    }
    if (widget.layout() != nullptr) {
        widget.layout()->activate();
    }
    // A layout that a late change left stale is redone first, as the event loop does before it paints;
    // each pass reaches one level further out.
    for (int pass = 0; pass < layoutPasses; ++pass) {
        // Only layout requests are delivered, not other posted events.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    // The size is read only after the layout passes, since they may change it.
    QImage image = blankImage(widget.size(), background);
    // Without DrawWindowBackground the widget's own background is not drawn, so the filled colour
    // shows behind it.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QImage painting(const QSizeF& size, const QColor& background, const std::function<void(QPainter&)>& paint) {
    // Fractional sizes round up: 10.2 by 5 points gives 11 by 5 points, 22 by 10 pixels.
    QImage image = blankImage(
        QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))),
        background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter);
    return image;
}

QImage row(const std::vector<QWidget*>& widgets, const QColor& background, double spacing, double margin) {
    QWidget host;
    // Adding a widget to this layout reparents it to `host`, so every widget passed in is deleted
    // when `host` goes out of scope at return.
    auto* layout = new QHBoxLayout(&host);
    // std::lround rounds halves away from zero: a margin of 12.4 gives 12, 12.5 gives 13.
    const int whole = static_cast<int>(std::lround(margin));
    layout->setContentsMargins(whole, whole, whole, whole);
    layout->setSpacing(static_cast<int>(std::lround(spacing)));
    for (QWidget* child : widgets) {
        // Centred, so each child keeps its own size inside the row instead of being stretched.
        layout->addWidget(child, 0, Qt::AlignCenter);
    }
    return GalleryRendering::widget(host, background);
}

} // namespace GalleryRendering
