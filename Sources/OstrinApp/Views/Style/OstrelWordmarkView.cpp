/*
 * Draws the logo line. layoutFor turns a height into geometry through fixed per-height ratios.
 * layout() calls it twice: first with zero text sizes to get the font sizes, then with the
 * measured suffix width and byline height. The constructor asks the lookup once for the picture
 * and derives the aspect ratio from it. paintEvent draws the picture, or paintFallback's three
 * text runs when there is none, then the byline and the suffix. A height that cannot be used
 * becomes 0 and nothing is drawn.
 */
#include "Style/OstrelWordmarkView.h"

#include "Style/OstrelFonts.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/OstrelResourceFolder.h"

#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Worked example at h = 20 without a picture: block width 82.4, spacing 3.6, suffix font 6, block
// height 26 with the byline.
constexpr double fallbackAspectRatio = 4.12;
constexpr double bylineBlockHeight = 1.3;
constexpr double spacingPerHeight = 0.18;
constexpr double suffixSizePerHeight = 0.3;
constexpr double suffixTrackingPerHeight = 0.04;
constexpr double suffixOpacity = 0.72;
constexpr double bylineSizePerHeight = 4.0 / 15.0;
constexpr double bylineTrackingPerHeight = 11.0 / 300.0;
constexpr double bylineWidthPerHeight = 3.6831869158878505;
constexpr double bylineDropPerHeight = 0.7;
constexpr double fallbackSizePerHeight = 0.9;
constexpr double fallbackTrackingPerHeight = -0.025;

// A height that can be laid out: not a number, negative and absurd heights draw nothing.
double usableHeight(double height) {
    // Capped so that an extreme height such as 1e9 lays out as 10000 rather than overflowing the
    // int sizes in sizeHint.
    constexpr double largest = 10000.0;
    // NaN, infinity, 0 and negative heights all give 0, and every other step treats 0 as "draw
    // nothing".
    return std::isfinite(height) && height > 0 ? std::min(height, largest) : 0.0;
}

QFont suffixFont(const OstrelWordmarkLayout& layout, const QPaintDevice& device) {
    return OstrelFonts::withTracking(OstrelFonts::system(layout.suffixFontSize, QFont::DemiBold, device),
                                     layout.suffixTracking);
}

QFont bylineFont(const OstrelWordmarkLayout& layout, const QPaintDevice& device) {
    return OstrelFonts::withTracking(OstrelFonts::system(layout.bylineFontSize, QFont::Medium, device),
                                     layout.bylineTracking);
}

} // namespace

OstrelWordmarkView::OstrelWordmarkView(double height, bool showsByline, QWidget* parent)
    : OstrelWordmarkView(
          height, showsByline, [] { return bundledWordmark(); }, parent) {}

OstrelWordmarkView::OstrelWordmarkView(double height, bool showsByline, const ImageLookup& lookup,
                                       QWidget* parent)
    : QWidget(parent), m_height(usableHeight(height)), m_showsByline(showsByline) {
    // An empty std::function leaves m_image null, so the view draws the fallback text.
    if (lookup) {
        m_image = lookup();
    }
    // deviceIndependentSize divides the pixel size by the image's device pixel ratio, so the ratio
    // is taken in points.
    m_aspectRatio = aspectRatioFor(m_image.isNull() ? std::nullopt
                                                    : std::optional<QSizeF>(m_image.deviceIndependentSize()));
    // Only the painted pixels show; the rest stays transparent over the parent.
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(accessibleText);
    // With a fixed policy, layouts keep sizeHint exactly, and minimumSizeHint returns the same
    // size.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QImage OstrelWordmarkView::readBundledWordmark() {
    QImageReader reader(OstrelResourceFolder::file(QStringLiteral("Tambrook-Wordmark.png")), "png");
    // read() returns a null QImage when the file is missing or cannot be decoded.
    return reader.read();
}

const QImage& OstrelWordmarkView::bundledWordmark() {
    // A failed read is cached too, as a null image, so it is not retried.
    static const QImage image = readBundledWordmark();
    return image;
}

double OstrelWordmarkView::aspectRatioFor(std::optional<QSizeF> imageSize) {
    // `!(height > 0)` also rejects a NaN height, and a non-finite width is rejected here before
    // the division.
    if (!imageSize || !(imageSize->height() > 0) || !std::isfinite(imageSize->width())) {
        return fallbackAspectRatio;
    }
    const double ratio = imageSize->width() / imageSize->height();
    // A zero or negative width makes the ratio 0 or less, so the fallback ratio is used.
    return std::isfinite(ratio) && ratio > 0 ? ratio : fallbackAspectRatio;
}

OstrelWordmarkLayout OstrelWordmarkView::layoutFor(double height, bool showsByline, double aspectRatio,
                                                   double suffixTextWidth, double bylineTextHeight) {
    // Sanitised again here because layoutFor is public and static.
    const double h = usableHeight(height);
    const double blockWidth = aspectRatio * h;
    const double blockHeight = showsByline ? bylineBlockHeight * h : h;
    const double spacing = spacingPerHeight * h;
    // Value-initialised, so byline stays empty and every field is 0 unless set below.
    OstrelWordmarkLayout layout{};
    layout.block = QRectF(0, 0, blockWidth, blockHeight);
    layout.wordmark = QRectF(0, 0, blockWidth, h);
    if (showsByline) {
        // The byline starts 0.7 h down, so it overlaps the lower part of the h-tall wordmark
        // rectangle. At h = 20 it starts at y 14 and is about 73.7 wide.
        layout.byline = QRectF(0, bylineDropPerHeight * h, bylineWidthPerHeight * h, bylineTextHeight);
    }
    layout.spacing = spacing;
    // The suffix is exactly h tall and starts at the top, so its centred text lines up with the
    // wordmark's middle even when the byline makes the block taller.
    layout.suffix = QRectF(blockWidth + spacing, 0, suffixTextWidth, h);
    layout.size = QSizeF(blockWidth + spacing + suffixTextWidth, blockHeight);
    layout.suffixFontSize = suffixSizePerHeight * h;
    layout.suffixTracking = suffixTrackingPerHeight * h;
    layout.bylineFontSize = bylineSizePerHeight * h;
    layout.bylineTracking = bylineTrackingPerHeight * h;
    layout.fallbackFontSize = fallbackSizePerHeight * h;
    layout.fallbackTracking = fallbackTrackingPerHeight * h;
    return layout;
}

OstrelWordmarkLayout OstrelWordmarkView::layout() const {
    // The text sizes come from the layout's own font sizes, so lay out once without them first.
    const OstrelWordmarkLayout sizes = layoutFor(m_height, m_showsByline, m_aspectRatio, 0, 0);
    // At height 0 every size is already 0, so the fonts are not measured.
    if (m_height <= 0) {
        return sizes;
    }
    const QFontMetricsF suffixMetrics(suffixFont(sizes, *this), this);
    const QFontMetricsF bylineMetrics(bylineFont(sizes, *this), this);
    return layoutFor(m_height, m_showsByline, m_aspectRatio, suffixMetrics.horizontalAdvance(suffixText),
                     bylineMetrics.height());
}

QSize OstrelWordmarkView::sizeHint() const {
    const QSizeF size = layout().size;
    // Rounded up so a fractional size is not cut off; for example, 84.7 becomes 85.
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

void OstrelWordmarkView::paintFallback(QPainter& painter, const QRectF& frame,
                                       const OstrelWordmarkLayout& layout) const {
    const QFont font = OstrelFonts::withTracking(OstrelFonts::wordmark(layout.fallbackFontSize, *this),
                                                 layout.fallbackTracking);
    const QFontMetricsF metrics(font, this);
    struct Run {
        QString text;
        QColor color;
        bool mirrored;
    };
    // The first character is drawn mirrored, the next two are white, and the rest is cyan.
    const Run runs[] = {
        {displayName.left(1), Qt::white, true},
        {displayName.mid(1, 2), Qt::white, false},
        {displayName.mid(3), OstrelVisualStyle::cyan(), false},
    };
    // Tracking sits only between runs, so three runs have two gaps.
    double rowWidth = layout.fallbackTracking * (std::size(runs) - 1);
    for (const Run& run : runs) {
        rowWidth += metrics.horizontalAdvance(run.text);
    }
    painter.save();
    painter.setFont(font);
    // The stand-in bold face runs wider than the rounded face the block was sized for; rather than
    // spill into the "MIDI" text, the row is narrowed to the block (font size and tracking unchanged).
    if (rowWidth > frame.width() && rowWidth > 0) {
        painter.translate(frame.center());
        // Example: a row 100 wide in a frame 82.4 wide is scaled by 0.824 about the frame's
        // centre. `rowWidth > 0` keeps the division defined.
        painter.scale(frame.width() / rowWidth, 1.0);
        painter.translate(-frame.center());
    }
    // The row is centred vertically on the line height, with each baseline at top plus ascent.
    const double top = frame.center().y() - metrics.height() / 2;
    double x = frame.center().x() - rowWidth / 2;
    for (const Run& run : runs) {
        const double width = metrics.horizontalAdvance(run.text);
        const QRectF box(x, top, width, metrics.height());
        painter.save();
        // Each run is mirrored about its own box centre, so it stays in its slot.
        if (run.mirrored) {
            painter.translate(box.center());
            painter.scale(-1, 1);
            painter.translate(-box.center());
        }
        painter.setPen(run.color);
        painter.drawText(QPointF(box.left(), box.top() + metrics.ascent()), run.text);
        painter.restore();
        x += width + layout.fallbackTracking;
    }
    painter.restore();
}

void OstrelWordmarkView::paintEvent(QPaintEvent*) {
    if (m_height <= 0) {
        return;
    }
    const OstrelWordmarkLayout geometry = layout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    if (!m_image.isNull()) {
        const QSizeF fitted =
            m_image.deviceIndependentSize().scaled(geometry.wordmark.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), fitted);
        target.moveCenter(geometry.wordmark.center());
        // When OstrelShapes::isDrawable rejects the target, nothing is drawn for the picture.
        if (OstrelShapes::isDrawable(target)) {
            painter.drawImage(target, m_image);
        }
    } else {
        paintFallback(painter, geometry.wordmark, geometry);
    }

    if (geometry.byline) {
        painter.setFont(bylineFont(geometry, *this));
        painter.setPen(OstrelSystemColor::secondaryLabel());
        // The byline is right-aligned at the top of its rectangle.
        painter.drawText(*geometry.byline, Qt::AlignRight | Qt::AlignTop, bylineText);
    }

    painter.setFont(suffixFont(geometry, *this));
    // The suffix is white at opacity 0.72.
    painter.setPen(ostrelGrey(1.0, suffixOpacity));
    painter.drawText(geometry.suffix, Qt::AlignLeft | Qt::AlignVCenter, suffixText);
}
