#include "Style/OstrelShadow.h"

#include "Style/OstrelLayer.h"
#include "Style/OstrelShadowCache.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

double OstrelShadow::reach() const {
    const double blur = std::isfinite(radius) ? std::max(radius, 0.0) * 1.5 : 0.0;
    const double shift = std::isfinite(offset.x()) && std::isfinite(offset.y())
                             ? std::max(std::abs(offset.x()), std::abs(offset.y()))
                             : 0.0;
    return blur + shift;
}

bool OstrelShadow::isInvisible() const {
    return !color.isValid() || color.alpha() == 0;
}

namespace OstrelShadows {

namespace {

// Widths of three box blurs whose combined variance matches a Gaussian of `sigma`.
std::array<int, 3> boxWidths(double sigma) {
    constexpr int passes = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    const double lowerCount =
        (12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) /
        (-4.0 * lower - 4.0);
    const int count = static_cast<int>(std::lround(lowerCount));
    std::array<int, 3> widths{};
    for (int pass = 0; pass < passes; ++pass) {
        widths[pass] = pass < count ? lower : upper;
    }
    return widths;
}

// One box blur along lines of `length` values, `stride` apart, `lines` of them `lineStride` apart.
void boxBlur(std::vector<float>& values, int length, int stride, int lines, int lineStride, int width) {
    const int radius = (width - 1) / 2;
    if (radius <= 0) {
        return;
    }
    std::vector<double> prefix(static_cast<size_t>(length) + 1);
    const double scale = 1.0 / width;
    for (int line = 0; line < lines; ++line) {
        float* base = values.data() + static_cast<ptrdiff_t>(line) * lineStride;
        prefix[0] = 0;
        for (int index = 0; index < length; ++index) {
            prefix[index + 1] = prefix[index] + base[static_cast<ptrdiff_t>(index) * stride];
        }
        for (int index = 0; index < length; ++index) {
            const int first = std::max(index - radius, 0);
            const int last = std::min(index + radius, length - 1);
            base[static_cast<ptrdiff_t>(index) * stride] =
                static_cast<float>((prefix[last + 1] - prefix[first]) * scale);
        }
    }
}

// One pass of a kernel along `lines` lines of `length` values that follow one another in memory.
void kernelBlurLines(float* values, int length, int lines, const std::vector<double>& kernel, int radius) {
    const int span = 2 * radius + 1;
    std::vector<double> line(static_cast<size_t>(length));
    std::vector<int> run(static_cast<size_t>(length));
    for (int index = 0; index < lines; ++index) {
        float* base = values + static_cast<ptrdiff_t>(index) * length;
        for (int position = 0; position < length; ++position) {
            line[position] = base[position];
        }
        // How many equal values start at each position: most of a drawing's alpha is runs of fully
        // opaque or fully transparent pixels.
        run[length - 1] = 1;
        for (int position = length - 2; position >= 0; --position) {
            run[position] = line[position + 1] == line[position] ? run[position + 1] + 1 : 1;
        }
        bool known = false;
        double knownValue = 0;
        double knownSum = 0;
        for (int position = 0; position < length; ++position) {
            const int first = std::max(position - radius, 0);
            const int last = std::min(position + radius, length - 1);
            const bool uniform = position - radius >= 0 && position + radius < length && run[first] >= span;
            if (uniform && known && line[first] == knownValue) {
                // A whole window of one value sums, term by term in the same order, to the same as the
                // last such window of that value.
                base[position] = static_cast<float>(knownSum);
                continue;
            }
            double sum = 0;
            for (int source = first; source <= last; ++source) {
                sum += line[source] * kernel[source - position + radius];
            }
            if (uniform) {
                known = true;
                knownValue = line[first];
                knownSum = sum;
            }
            base[position] = static_cast<float>(sum);
        }
    }
}

// One pass of an exact Gaussian kernel along lines, for blurs too small for boxes to match.
void kernelBlur(std::vector<float>& values, int length, int stride, int lines, int lineStride, double sigma) {
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel(static_cast<size_t>(2 * radius + 1));
    double total = 0;
    for (int offset = -radius; offset <= radius; ++offset) {
        total += kernel[offset + radius] = std::exp(-0.5 * offset * offset / (sigma * sigma));
    }
    for (double& weight : kernel) {
        weight /= total;
    }
    if (stride == 1 && lineStride == length) {
        kernelBlurLines(values.data(), length, lines, kernel, radius);
        return;
    }
    if (lineStride == 1 && stride == lines) {
        // Down the columns: blurred as rows of a transposed copy, read in the order memory holds it.
        std::vector<float> columns(static_cast<size_t>(length) * lines);
        for (int row = 0; row < length; ++row) {
            for (int column = 0; column < lines; ++column) {
                columns[static_cast<size_t>(column) * length + row] =
                    values[static_cast<size_t>(row) * lines + column];
            }
        }
        kernelBlurLines(columns.data(), length, lines, kernel, radius);
        for (int row = 0; row < length; ++row) {
            for (int column = 0; column < lines; ++column) {
                values[static_cast<size_t>(row) * lines + column] =
                    columns[static_cast<size_t>(column) * length + row];
            }
        }
        return;
    }
    std::vector<double> line(static_cast<size_t>(length));
    for (int index = 0; index < lines; ++index) {
        float* base = values.data() + static_cast<ptrdiff_t>(index) * lineStride;
        for (int position = 0; position < length; ++position) {
            line[position] = base[static_cast<ptrdiff_t>(position) * stride];
        }
        for (int position = 0; position < length; ++position) {
            double sum = 0;
            const int first = std::max(position - radius, 0);
            const int last = std::min(position + radius, length - 1);
            for (int source = first; source <= last; ++source) {
                sum += line[source] * kernel[source - position + radius];
            }
            base[static_cast<ptrdiff_t>(position) * stride] = static_cast<float>(sum);
        }
    }
}

// Below this deviation in pixels an exact kernel is cheap and three boxes would be too coarse.
constexpr double smallestBoxSigma = 4.0;

} // namespace

void blurAlpha(std::vector<float>& alpha, int width, int height, double sigma) {
    if (!(sigma >= 0.3) || width <= 0 || height <= 0) {
        return;
    }
    if (sigma < smallestBoxSigma) {
        kernelBlur(alpha, width, 1, height, width, sigma);
        kernelBlur(alpha, height, width, width, 1, sigma);
        return;
    }
    for (int boxWidth : boxWidths(sigma)) {
        boxBlur(alpha, width, 1, height, width, boxWidth);
        boxBlur(alpha, height, width, width, 1, boxWidth);
    }
}

namespace {

// A wide blur loses nothing when computed on a coarser grid, so the alpha is averaged down until the
// blur spans at most this many of its pixels.
constexpr double largestGridSigma = 12.0;

} // namespace

namespace {

// Rounds a value of 0 to 255 as std::lround does (halves away from zero), without a call: the
// difference from the truncated value is exact in double.
int roundedByte(double value) {
    const int whole = static_cast<int>(value);
    return whole + (value - whole >= 0.5 ? 1 : 0);
}

// The blurred, tinted alpha of the layer and where it goes.
OstrelShadowCache::Shadow makeShadow(const OstrelLayer& layer, const OstrelShadow& shadow) {
    const QImage& source = layer.image();
    const double radius = std::isfinite(shadow.radius) ? std::max(shadow.radius, 0.0) : 0.0;
    const double sigma = radius / 2.0 * layer.scale();
    const int step = std::max(1, static_cast<int>(std::floor(sigma / largestGridSigma)));
    const int width = (source.width() + step - 1) / step;
    const int height = (source.height() + step - 1) / step;
    std::vector<float> alpha(static_cast<size_t>(width) * height, 0.0f);
    for (int y = 0; y < source.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        float* cells = alpha.data() + static_cast<ptrdiff_t>(y / step) * width;
        for (int x = 0; x < source.width(); ++x) {
            cells[x / step] += static_cast<float>(qAlpha(row[x]));
        }
    }
    const float cellArea = static_cast<float>(step * step);
    for (float& value : alpha) {
        value /= cellArea;
    }
    blurAlpha(alpha, width, height, sigma / step);

    QImage tinted(width, height, QImage::Format_ARGB32_Premultiplied);
    if (tinted.isNull()) {
        return {};
    }
    const double opacity = shadow.color.alphaF() / 255.0;
    const double red = shadow.color.redF();
    const double green = shadow.color.greenF();
    const double blue = shadow.color.blueF();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double a = std::clamp(alpha[static_cast<size_t>(y) * width + x] * opacity, 0.0, 1.0);
            row[x] = qRgba(roundedByte(red * a * 255), roundedByte(green * a * 255),
                           roundedByte(blue * a * 255), roundedByte(a * 255));
        }
    }
    const QPointF offset =
        std::isfinite(shadow.offset.x()) && std::isfinite(shadow.offset.y()) ? shadow.offset : QPointF();
    // The coarse grid covers whole cells, a little beyond the layer when its size is not a multiple.
    const QRectF bounds = layer.bounds();
    const QSizeF covered(bounds.width() * width * step / source.width(),
                         bounds.height() * height * step / source.height());
    return {std::move(tinted), QRectF(bounds.topLeft() + offset, covered), step > 1};
}

// The layer's alpha, one byte a pixel: all that the shadow depends on besides where and how it is cast.
std::vector<unsigned char> alphaOf(const QImage& image) {
    std::vector<unsigned char> alpha(static_cast<size_t>(image.width()) * image.height());
    unsigned char* out = alpha.data();
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            *out++ = static_cast<unsigned char>(qAlpha(row[x]));
        }
    }
    return alpha;
}

void draw(QPainter& target, const OstrelShadowCache::Shadow& shadow) {
    if (shadow.image.isNull()) {
        return;
    }
    target.save();
    target.setRenderHint(QPainter::SmoothPixmapTransform, shadow.smooth);
    target.drawImage(shadow.rect, shadow.image);
    target.restore();
}

} // namespace

void drawShadow(QPainter& target, const OstrelLayer& layer, const OstrelShadow& shadow) {
    if (layer.isEmpty() || shadow.isInvisible()) {
        return;
    }
    OstrelShadowCache* cache = OstrelShadowCache::of(target);
    if (cache == nullptr) {
        draw(target, makeShadow(layer, shadow));
        return;
    }
    const OstrelShadowCache::Key key{layer.bounds(),        layer.image().size(), layer.scale(),
                                     shadow.color.rgba64(), shadow.radius,        shadow.offset};
    std::vector<unsigned char> alpha = alphaOf(layer.image());
    if (const OstrelShadowCache::Shadow* cached = cache->find(key, alpha)) {
        draw(target, *cached);
        return;
    }
    OstrelShadowCache::Shadow made = makeShadow(layer, shadow);
    draw(target, made);
    cache->store(key, std::move(alpha), std::move(made));
}

void paintWithShadow(QPainter& target, const QRectF& contentBounds, const OstrelShadow& shadow,
                     const std::function<void(QPainter&)>& paint) {
    if (shadow.isInvisible()) {
        target.save();
        paint(target);
        target.restore();
        return;
    }
    const double reach = shadow.reach();
    const double blur = std::isfinite(shadow.radius) ? std::max(shadow.radius, 0.0) * 1.5 : 0.0;
    OstrelLayer layer(target, contentBounds.adjusted(-blur, -blur, blur, blur), reach);
    layer.paint(paint);
    drawShadow(target, layer, shadow);
    layer.drawInto(target);
}

} // namespace OstrelShadows
