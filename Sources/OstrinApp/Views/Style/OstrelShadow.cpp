#include "Style/OstrelShadow.h"

#include "Style/OstrelBlurScratch.h"
#include "Style/OstrelLayer.h"
#include "Style/OstrelShadowCache.h"
#include "Style/OstrelStrips.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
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

// The two passes of an exact Gaussian kernel. Each value becomes the sum of the values in its window
// that lie inside the buffer, each times its weight, added in the kernel's order starting from zero.
// The sums of many values are formed side by side, weight after weight, so that each is still added up
// in that order while the processor works on several at once. Where a window holds one value (or one
// row) throughout, its sum is the same as that of any other such window, and is copied.
//
// With `wanted` (a flag per value), only the values flagged are sure to be right afterwards; the others
// may be left as they are or half done.
//
// The loops that form the sums are also built for processors with AVX2, picked when the program
// starts. That set has no fused multiply-add, so each product is still rounded before it is added and
// the sums are the same to the last bit.

// Adds `weight` times the values of `source` to the sums that lie `offset` places before them.
[[gnu::target_clones("avx2", "default")]] void
addWeighted(double* __restrict sums, const double* __restrict source, int length, int offset, double weight) {
    const int first = std::max(0, -offset);
    const int last = std::min(length, length - offset);
    for (int position = first; position < last; ++position) {
        sums[position] += source[position + offset] * weight;
    }
}

// Along each row of `width` values.
[[gnu::target_clones("avx2", "default")]] void kernelBlurRows(std::vector<float>& values, int width,
                                                              int height, const std::vector<double>& kernel,
                                                              int radius, const std::vector<char>* wanted) {
    constexpr int block = 8;
    const int span = 2 * radius + 1;
    // Zeros around the row, as far as a window reaches beyond it, and a block more at the end.
    std::vector<double> line(static_cast<size_t>(width) + 2 * static_cast<size_t>(radius) + block, 0.0);
    std::vector<int> run(static_cast<size_t>(width));
    double* padded = line.data() + radius;
    // The row before, as it was and as it became, when all it became is known.
    const char* previousFlags = nullptr;
    bool previousKnown = false;
    for (int row = 0; row < height; ++row) {
        float* base = values.data() + static_cast<ptrdiff_t>(row) * width;
        const char* flags =
            wanted != nullptr ? wanted->data() + static_cast<ptrdiff_t>(row) * width : nullptr;
        if (flags != nullptr && std::none_of(flags, flags + width, [](char flag) { return flag != 0; })) {
            previousKnown = false;
            continue;
        }
        if (std::all_of(base, base + width, [](float value) { return value == 0.0f; })) {
            // All zero: so are its sums.
            previousKnown = false;
            continue;
        }
        // A row like the one before, wanted in the same places, sums the same.
        const bool sameFlags =
            flags == nullptr || (previousFlags != nullptr && std::equal(flags, flags + width, previousFlags));
        if (previousKnown && sameFlags && std::equal(base, base + width, padded)) {
            std::copy(base - width, base, base);
            continue;
        }
        previousFlags = flags;
        previousKnown = true;
        std::copy(base, base + width, padded);
        // How many equal values start at each position.
        run[width - 1] = 1;
        for (int position = width - 2; position >= 0; --position) {
            run[position] = padded[position + 1] == padded[position] ? run[position + 1] + 1 : 1;
        }
        bool known = false;
        double knownValue = 0;
        double knownSum = 0;
        for (int start = 0; start < width; start += block) {
            const int count = std::min(block, width - start);
            if (flags != nullptr &&
                std::none_of(flags + start, flags + start + count, [](char flag) { return flag != 0; })) {
                continue;
            }
            const int first = start - radius;
            const bool inside = first >= 0 && start + count - 1 + radius < width;
            const bool uniform = inside && run[first] >= span + count - 1;
            if (uniform && known && padded[first] == knownValue) {
                std::fill(base + start, base + start + count, static_cast<float>(knownSum));
                continue;
            }
            // Near the ends the window's terms outside the line are the padding's zeros, each adding a
            // zero, which leaves a sum as it is to the last bit: they count as left out.
            std::array<double, block> sums{};
            for (int tap = 0; tap < span; ++tap) {
                const double weight = kernel[tap];
                const double* source = padded + first + tap;
                for (int index = 0; index < block; ++index) {
                    sums[index] += source[index] * weight;
                }
            }
            if (uniform) {
                known = true;
                knownValue = padded[first];
                knownSum = sums[0];
            }
            std::copy(sums.begin(), sums.begin() + count, base + start);
        }
    }
}

// Each stretch of non-zero flags among `count`, as the positions of its first and one past its last.
template <typename Visit>
void forEachFlaggedRun(const char* flags, int count, Visit visit) {
    for (int position = 0; position < count;) {
        while (position < count && flags[position] == 0) {
            ++position;
        }
        const int from = position;
        while (position < count && flags[position] != 0) {
            ++position;
        }
        if (position > from) {
            visit(from, position);
        }
    }
}

// Down each column of `height` values: a row of sums at a time, from the rows around it.
void kernelBlurColumns(std::vector<float>& values, int width, int height, const std::vector<double>& kernel,
                       int radius, const std::vector<char>* wanted, OstrelBlurScratch& scratch) {
    std::vector<double>& rows = scratch.rows;
    rows.assign(values.begin(), values.begin() + static_cast<ptrdiff_t>(width) * height);
    const auto rowAt = [&rows, width](int row) { return rows.data() + static_cast<ptrdiff_t>(row) * width; };
    // Whether each row equals the one before it, and whether it is all zero.
    std::vector<char> repeats(static_cast<size_t>(height), 0);
    std::vector<char> zero(static_cast<size_t>(height), 0);
    for (int row = 0; row < height; ++row) {
        const double* values = rowAt(row);
        zero[row] = std::all_of(values, values + width, [](double value) { return value == 0.0; });
        repeats[row] = row > 0 && std::equal(values, values + width, rowAt(row - 1));
    }
    std::vector<double> sums(static_cast<size_t>(width));
    int knownRow = -1; // a row whose window held copies of one row throughout, and its sums
    std::vector<double> knownSums(static_cast<size_t>(width));
    std::vector<std::pair<int, int>> runs;
    for (int row = 0; row < height; ++row) {
        const int first = std::max(row - radius, 0);
        const int last = std::min(row + radius, height - 1);
        float* out = values.data() + static_cast<ptrdiff_t>(row) * width;
        if (std::all_of(zero.begin() + first, zero.begin() + last + 1, [](char flag) { return flag != 0; })) {
            std::fill(out, out + width, 0.0f);
            continue;
        }
        const bool inside = row - radius >= 0 && row + radius < height;
        const bool uniform = inside && std::all_of(repeats.begin() + first + 1, repeats.begin() + last + 1,
                                                   [](char flag) { return flag != 0; });
        if (uniform && knownRow >= 0 && std::equal(rowAt(first), rowAt(first) + width, rowAt(knownRow))) {
            std::copy(knownSums.begin(), knownSums.end(), out);
            continue;
        }
        // The stretches of the row to sum: all of it for a window of one row throughout, whose sums
        // are kept for the next such window.
        runs.clear();
        if (wanted == nullptr || uniform) {
            runs.emplace_back(0, width);
        } else {
            forEachFlaggedRun(wanted->data() + static_cast<ptrdiff_t>(row) * width, width,
                              [&runs](int from, int to) { runs.emplace_back(from, to); });
        }
        for (const auto& [from, to] : runs) {
            std::fill(sums.begin() + from, sums.begin() + to, 0.0);
            for (int source = first; source <= last; ++source) {
                addWeighted(sums.data() + from, rowAt(source) + from, to - from, 0,
                            kernel[source - row + radius]);
            }
            std::copy(sums.begin() + from, sums.begin() + to, out + from);
        }
        if (uniform) {
            knownRow = first;
            knownSums = sums;
        }
    }
}

// The two passes for the values flagged in `wanted`.
void kernelBlurWanted(std::vector<float>& values, int width, int height, const std::vector<double>& kernel,
                      int radius, const std::vector<char>& wanted, OstrelBlurScratch& scratch) {
    // The second pass reads the first's results up to the kernel's radius above and below what it
    // must get right: the rows since the last wanted value above, and until the next below, column by
    // column, tell which.
    const int far = radius + 1;
    std::vector<int> above(static_cast<size_t>(width), far);
    std::vector<int>& below = scratch.below;
    below.resize(static_cast<size_t>(width) * height);
    for (int row = height - 1; row >= 0; --row) {
        const char* flags = wanted.data() + static_cast<size_t>(row) * width;
        int* distances = below.data() + static_cast<size_t>(row) * width;
        const int* next = row + 1 < height ? distances + width : nullptr;
        for (int column = 0; column < width; ++column) {
            distances[column] =
                flags[column] != 0 ? 0 : std::min(next != nullptr ? next[column] + 1 : far, far);
        }
    }
    std::vector<char>& read = scratch.read;
    read.resize(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        const char* flags = wanted.data() + static_cast<size_t>(row) * width;
        const int* distances = below.data() + static_cast<size_t>(row) * width;
        char* reads = read.data() + static_cast<size_t>(row) * width;
        for (int column = 0; column < width; ++column) {
            above[column] = flags[column] != 0 ? 0 : std::min(above[column] + 1, far);
            reads[column] = above[column] <= radius || distances[column] <= radius ? 1 : 0;
        }
    }
    kernelBlurRows(values, width, height, kernel, radius, &read);
    kernelBlurColumns(values, width, height, kernel, radius, &wanted, scratch);
}

// The bands of columns that hold wanted values, each widened by the kernel's radius (what the first
// pass reads around them), joined where they meet.
std::vector<std::pair<int, int>> wantedColumns(const std::vector<char>& wanted, int width, int height,
                                               int radius) {
    std::vector<char> columns(static_cast<size_t>(width), 0);
    for (int row = 0; row < height; ++row) {
        const char* flags = wanted.data() + static_cast<size_t>(row) * width;
        for (int column = 0; column < width; ++column) {
            columns[column] |= flags[column];
        }
    }
    std::vector<std::pair<int, int>> bands;
    forEachFlaggedRun(columns.data(), width, [&bands, radius, width](int from, int to) {
        const int first = std::max(from - radius, 0);
        const int end = std::min(to + radius, width);
        if (!bands.empty() && first <= bands.back().second) {
            bands.back().second = end;
        } else {
            bands.emplace_back(first, end);
        }
    });
    return bands;
}

// An exact Gaussian kernel of `sigma`, along the rows and then down the columns, for blurs too small for
// boxes to match.
//
// With `wanted`, the columns far from any wanted value are left alone: each band of columns that holds
// some is blurred on its own. A wanted value's window lies inside its band, whose ends are the
// buffer's where the buffer ends, so its sums take the same terms in the same order as over the
// whole buffer.
void kernelBlur(std::vector<float>& values, int width, int height, double sigma,
                const std::vector<char>* wanted, OstrelBlurScratch& scratch) {
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel(static_cast<size_t>(2 * radius + 1));
    double total = 0;
    for (int offset = -radius; offset <= radius; ++offset) {
        total += kernel[offset + radius] = std::exp(-0.5 * offset * offset / (sigma * sigma));
    }
    for (double& weight : kernel) {
        weight /= total;
    }
    // Where nearly all is wanted, working out what the passes may leave out costs more than it saves.
    if (wanted == nullptr ||
        static_cast<size_t>(std::count(wanted->begin(), wanted->end(), 1)) * 4 >= wanted->size() * 3) {
        kernelBlurRows(values, width, height, kernel, radius, nullptr);
        kernelBlurColumns(values, width, height, kernel, radius, nullptr, scratch);
        return;
    }
    const std::vector<std::pair<int, int>> bands = wantedColumns(*wanted, width, height, radius);
    if (bands.size() == 1 && bands.front() == std::pair(0, width)) {
        kernelBlurWanted(values, width, height, kernel, radius, *wanted, scratch);
        return;
    }
    for (const auto& [from, to] : bands) {
        const int bandWidth = to - from;
        const size_t size = static_cast<size_t>(bandWidth) * height;
        scratch.slice.resize(size);
        scratch.sliceWanted.resize(size);
        for (int row = 0; row < height; ++row) {
            const size_t source = static_cast<size_t>(row) * width + from;
            const size_t band = static_cast<size_t>(row) * bandWidth;
            std::copy_n(values.begin() + source, bandWidth, scratch.slice.begin() + band);
            std::copy_n(wanted->begin() + source, bandWidth, scratch.sliceWanted.begin() + band);
        }
        kernelBlurWanted(scratch.slice, bandWidth, height, kernel, radius, scratch.sliceWanted, scratch);
        for (int row = 0; row < height; ++row) {
            const size_t band = static_cast<size_t>(row) * bandWidth;
            float* out = values.data() + static_cast<size_t>(row) * width + from;
            for (int column = 0; column < bandWidth; ++column) {
                if (scratch.sliceWanted[band + column] != 0) {
                    out[column] = scratch.slice[band + column];
                }
            }
        }
    }
}

// Below this deviation in pixels an exact kernel is cheap and three boxes would be too coarse.
constexpr double smallestBoxSigma = 4.0;

// Blurs as blurAlpha does; with `wanted`, only the values flagged there are sure to be right.
void blur(std::vector<float>& alpha, int width, int height, double sigma, const std::vector<char>* wanted,
          OstrelBlurScratch& scratch) {
    if (!(sigma >= 0.3) || width <= 0 || height <= 0) {
        return;
    }
    if (sigma < smallestBoxSigma) {
        kernelBlur(alpha, width, height, sigma, wanted, scratch);
        return;
    }
    for (int boxWidth : boxWidths(sigma)) {
        boxBlur(alpha, width, 1, height, width, boxWidth);
        boxBlur(alpha, height, width, width, 1, boxWidth);
    }
}

} // namespace

void blurAlpha(std::vector<float>& alpha, int width, int height, double sigma) {
    OstrelBlurScratch scratch;
    blur(alpha, width, height, sigma, nullptr, scratch);
}

namespace {

// A wide blur loses nothing when computed on a coarser grid, so the alpha is averaged down until the
// blur spans at most this many of its pixels.
constexpr double largestGridSigma = 12.0;

} // namespace

double pixelReach(const OstrelShadow& shadow, double pixelsPerPoint) {
    const double radius = std::isfinite(shadow.radius) ? std::max(shadow.radius, 0.0) : 0.0;
    const double ratio = std::isfinite(pixelsPerPoint) && pixelsPerPoint > 0 ? pixelsPerPoint : 1.0;
    const double sigma = radius / 2.0 * ratio;
    const int step = std::max(1, static_cast<int>(std::floor(sigma / largestGridSigma)));
    const double gridSigma = sigma / step;
    // The blur's own spread, in pixels of its grid: the kernel's radius, or the boxes' radii added up.
    int spread = 0;
    if (gridSigma >= 0.3 && gridSigma < smallestBoxSigma) {
        spread = static_cast<int>(std::ceil(3 * gridSigma));
    } else if (gridSigma >= smallestBoxSigma) {
        for (int boxWidth : boxWidths(gridSigma)) {
            spread += (boxWidth - 1) / 2;
        }
    }
    // On a coarser grid a pixel counts for its whole cell, and the smooth scaling reaches a cell further.
    const int pixels = step > 1 ? (spread + 2) * step : spread;
    const double shift = std::isfinite(shadow.offset.x()) && std::isfinite(shadow.offset.y())
                             ? std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y()))
                             : 0.0;
    return pixels / ratio + shift;
}

namespace {

// Rounds a value of 0 to 255 as std::lround does (halves away from zero), without a call: the
// difference from the truncated value is exact in double.
int roundedByte(double value) {
    const int whole = static_cast<int>(value);
    return whole + (value - whole >= 0.5 ? 1 : 0);
}

// Where the shadow of `layer` is laid down on whole pixels of its target, `shift` pixels from the
// layer (its offset), the part of the shadow's pixels that can land inside what the target can paint:
// a pixel lands on one of the target's pixels around its place, and those beyond the clip stay as they
// are. All of the shadow for a shadow laid down otherwise.
QRect landingArea(const OstrelLayer& layer, const QPointF& shift, bool pixelForPixel) {
    const QRect all(QPoint(0, 0), layer.image().size());
    if (!pixelForPixel) {
        return all;
    }
    const QRect& visible = layer.visiblePixels();
    const QPoint lowest(static_cast<int>(std::floor(shift.x())), static_cast<int>(std::floor(shift.y())));
    const QPoint highest(static_cast<int>(std::ceil(shift.x())), static_cast<int>(std::ceil(shift.y())));
    const QRect landing(visible.topLeft() - highest, visible.bottomRight() - lowest);
    return landing.intersected(all);
}

// Whether the shift of a shadow can be taken to whole pixels of the layer (no larger than any layer).
bool isSmallShift(const QPointF& shift) {
    constexpr double largest = OstrelLayer::maximumSide * 2.0;
    return std::abs(shift.x()) < largest && std::abs(shift.y()) < largest;
}

// The pixels of a shadow cast by `source` that can be seen once the layer is laid over it: those inside
// `landing` that land on a pixel of the layer that is not fully opaque, or beyond the layer. The shadow
// lies `shift` pixels from the layer and is laid down on whole pixels, so each of its pixels lands on one
// of the layer's pixels around that place; a pixel is left out only when all of those are opaque.
void seenPixels(const QImage& source, const QPointF& shift, const QRect& landing,
                OstrelBlurScratch& scratch) {
    const int width = source.width();
    const int height = source.height();
    const int left = static_cast<int>(std::floor(shift.x()));
    const int right = static_cast<int>(std::ceil(shift.x()));
    const int top = static_cast<int>(std::floor(shift.y()));
    const int bottom = static_cast<int>(std::ceil(shift.y()));
    // Per row: whether the layer's pixels at both places across are opaque (none beyond the layer is).
    std::vector<char> opaque(static_cast<size_t>(width));
    std::vector<char>& across = scratch.opaqueAcross;
    across.assign(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            opaque[x] = qAlpha(row[x]) == 255 ? 1 : 0;
        }
        char* flags = across.data() + static_cast<size_t>(y) * width;
        const int from = std::max(0, -left);
        const int to = std::min(width, width - right);
        for (int x = from; x < to; ++x) {
            flags[x] = static_cast<char>(opaque[x + left] & opaque[x + right]);
        }
    }
    std::vector<char>& seen = scratch.seen;
    seen.assign(static_cast<size_t>(width) * height, 0);
    for (int y = landing.top(); y <= landing.bottom(); ++y) {
        char* flags = seen.data() + static_cast<size_t>(y) * width;
        if (y + top < 0 || y + bottom >= height) {
            std::fill(flags + landing.left(), flags + landing.right() + 1, 1);
            continue;
        }
        const char* upper = across.data() + static_cast<size_t>(y + top) * width;
        const char* lower = across.data() + static_cast<size_t>(y + bottom) * width;
        for (int x = landing.left(); x <= landing.right(); ++x) {
            flags[x] = static_cast<char>(1 - (upper[x] & lower[x]));
        }
    }
}

// The blur's deviation in pixels of the layer.
double pixelSigma(const OstrelLayer& layer, const OstrelShadow& shadow) {
    const double radius = std::isfinite(shadow.radius) ? std::max(shadow.radius, 0.0) : 0.0;
    return radius / 2.0 * layer.scale();
}

// The side, in pixels of the layer, of the cells of the grid the shadow is made on.
int gridStep(double sigma) {
    return std::max(1, static_cast<int>(std::floor(sigma / largestGridSigma)));
}

// The shadow's offset in pixels of the layer.
QPointF pixelShift(const OstrelLayer& layer, const OstrelShadow& shadow) {
    const bool finite = std::isfinite(shadow.offset.x()) && std::isfinite(shadow.offset.y());
    return finite ? shadow.offset * layer.scale() : QPointF();
}

// Whether the pixels of the layer's shadow that its layer hides, or that land beyond the clip, are
// left out: for a shadow beneath its layer laid down pixel for pixel (not made on a coarser grid).
bool leavesOutHidden(const OstrelLayer& layer, const OstrelShadow& shadow, bool beneath) {
    return beneath && gridStep(pixelSigma(layer, shadow)) == 1 && isSmallShift(pixelShift(layer, shadow));
}

// The parts of a grid of `width` x `height` pixels that hold all the pixels flagged in `seen`: each
// stretch of columns holding some (those fewer than a few columns apart taken together), from the first
// row to the last that holds some there. The whole grid in one part when the parts would cover most of
// it; none when nothing is flagged.
std::vector<QRect> seenAreas(const std::vector<char>& seen, int width, int height) {
    std::vector<int> first(static_cast<size_t>(width), height);
    std::vector<int> last(static_cast<size_t>(width), -1);
    for (int y = 0; y < height; ++y) {
        const char* flags = seen.data() + static_cast<size_t>(y) * width;
        int x = 0;
        // Eight flags at a time where none is set (beneath an opaque drawing, most of a row).
        for (; x + 8 <= width; x += 8) {
            std::uint64_t eight = 0;
            std::memcpy(&eight, flags + x, sizeof(eight));
            if (eight == 0) {
                continue;
            }
            for (int column = x; column < x + 8; ++column) {
                if (flags[column] != 0) {
                    first[column] = std::min(first[column], y);
                    last[column] = y;
                }
            }
        }
        for (; x < width; ++x) {
            if (flags[x] != 0) {
                first[x] = std::min(first[x], y);
                last[x] = y;
            }
        }
    }
    constexpr int joined = 8;
    std::vector<QRect> areas;
    long long covered = 0;
    for (int x = 0; x < width;) {
        while (x < width && last[x] < 0) {
            ++x;
        }
        if (x == width) {
            break;
        }
        const int from = x;
        int top = height;
        int bottom = -1;
        int end = x;
        while (x < width && x - end <= joined) {
            if (last[x] >= 0) {
                top = std::min(top, first[x]);
                bottom = std::max(bottom, last[x]);
                end = x + 1;
            }
            ++x;
        }
        x = end;
        areas.emplace_back(QPoint(from, top), QPoint(end - 1, bottom));
        covered += static_cast<long long>(areas.back().width()) * areas.back().height();
    }
    if (covered * 4 >= static_cast<long long>(width) * height * 3) {
        return {QRect(0, 0, width, height)};
    }
    return areas;
}

// The blurred, tinted alpha of the layer and where it goes. For a shadow laid beneath its layer
// (`beneath`), the pixels the layer hides, and those beyond the clip, are left transparent.
OstrelShadowCache::Shadow makeShadow(const OstrelLayer& layer, const OstrelShadow& shadow, bool beneath,
                                     OstrelBlurScratch& scratch) {
    const QImage& source = layer.image();
    const double sigma = pixelSigma(layer, shadow);
    const int step = gridStep(sigma);
    const int width = (source.width() + step - 1) / step;
    const int height = (source.height() + step - 1) / step;
    const QPointF offset =
        std::isfinite(shadow.offset.x()) && std::isfinite(shadow.offset.y()) ? shadow.offset : QPointF();
    std::vector<float>& alpha = scratch.alpha;
    alpha.assign(static_cast<size_t>(width) * height, 0.0f);
    const int sourceWidth = source.width();
    for (int y = 0; y < source.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        float* cells = alpha.data() + static_cast<ptrdiff_t>(y / step) * width;
        if (step == 1) {
            for (int x = 0; x < sourceWidth; ++x) {
                cells[x] = static_cast<float>(qAlpha(row[x]));
            }
            continue;
        }
        for (int x = 0; x < sourceWidth; ++x) {
            cells[x / step] += static_cast<float>(qAlpha(row[x]));
        }
    }
    if (step > 1) {
        const float cellArea = static_cast<float>(step * step);
        for (float& value : alpha) {
            value /= cellArea;
        }
    }
    // On a coarser grid the shadow is laid down smoothly, not pixel for pixel.
    const QPointF shift = pixelShift(layer, shadow);
    const std::vector<char>* seen = nullptr;
    if (leavesOutHidden(layer, shadow, beneath)) {
        seenPixels(source, shift, landingArea(layer, shift, true), scratch);
        seen = &scratch.seen;
    }
    blur(alpha, width, height, sigma / step, seen, scratch);

    // The coarse grid covers whole cells, a little beyond the layer when its size is not a multiple.
    const QRectF bounds = layer.bounds();
    const QSizeF covered(bounds.width() * width * step / source.width(),
                         bounds.height() * height * step / source.height());
    const QRectF whole(bounds.topLeft() + offset, covered);
    // Laid on whole pixels, a shadow of which only what lies beside an opaque drawing can be seen is
    // tinted and kept in those parts alone: the rest of its pixels are transparent, and lay nothing.
    const bool onWholePixels = std::floor(shift.x()) == shift.x() && std::floor(shift.y()) == shift.y();
    const QRect grid(0, 0, width, height);
    const std::vector<QRect> areas =
        seen != nullptr && onWholePixels ? seenAreas(*seen, width, height) : std::vector<QRect>{grid};
    const double opacity = shadow.color.alphaF() / 255.0;
    const double red = shadow.color.redF();
    const double green = shadow.color.greenF();
    const double blue = shadow.color.blueF();
    // The colour of a value, kept for the last few values met (found by the value's bits): a blurred
    // shadow holds the same values again and again, down its columns and along its even stretches.
    struct Tinted {
        std::uint32_t bits = 0; // of a value that is never tinted here (zero)
        QRgb color = 0;
    };
    std::array<Tinted, 256> tints{};
    const auto colorOf = [&](float value) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        Tinted& kept = tints[(bits * 2654435761u) >> 24];
        if (kept.bits != bits) {
            const double a = std::clamp(value * opacity, 0.0, 1.0);
            kept = {bits, qRgba(roundedByte(red * a * 255), roundedByte(green * a * 255),
                                roundedByte(blue * a * 255), roundedByte(a * 255))};
        }
        return kept.color;
    };
    const auto tint = [&](const QRect& area) -> std::optional<QImage> {
        QImage tinted(area.size(), QImage::Format_ARGB32_Premultiplied);
        if (tinted.isNull()) {
            return std::nullopt;
        }
        const auto count = static_cast<size_t>(area.width());
        for (int y = area.top(); y <= area.bottom(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(tinted.scanLine(y - area.top())) - area.left();
            const float* values = alpha.data() + static_cast<size_t>(y) * width;
            const char* flags = seen != nullptr ? seen->data() + static_cast<size_t>(y) * width : nullptr;
            // A row whose values and flags are those of the row above, bit for bit, is tinted alike.
            if (y > area.top() &&
                std::memcmp(values + area.left(), values - width + area.left(), count * sizeof(float)) == 0 &&
                (flags == nullptr ||
                 std::memcmp(flags + area.left(), flags - width + area.left(), count) == 0)) {
                const auto* above = reinterpret_cast<const QRgb*>(tinted.constScanLine(y - 1 - area.top()));
                std::memcpy(row + area.left(), above, count * sizeof(QRgb));
                continue;
            }
            for (int x = area.left(); x <= area.right(); ++x) {
                row[x] = (flags != nullptr && flags[x] == 0) || values[x] == 0.0f ? 0 : colorOf(values[x]);
            }
        }
        return tinted;
    };
    OstrelShadowCache::Shadow made{{}, step > 1};
    const double cellWidth = whole.width() / width;
    const double cellHeight = whole.height() / height;
    for (const QRect& area : areas) {
        std::optional<QImage> tinted = tint(area);
        if (!tinted) {
            return {};
        }
        const QRectF rect = area == grid ? whole
                                         : QRectF(whole.left() + area.left() * cellWidth,
                                                  whole.top() + area.top() * cellHeight,
                                                  area.width() * cellWidth, area.height() * cellHeight);
        made.parts.push_back({std::move(*tinted), rect});
    }
    return made;
}

// The layer's alpha, one byte a pixel: all that the shadow depends on besides where and how it is cast.
std::vector<unsigned char> alphaOf(const QImage& image) {
    std::vector<unsigned char> alpha(static_cast<size_t>(image.width()) * image.height());
    unsigned char* out = alpha.data();
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            *out++ = static_cast<unsigned char>(qAlpha(row[x]));
        }
    }
    return alpha;
}

void draw(QPainter& target, const OstrelShadowCache::Shadow& shadow, int rows) {
    if (shadow.parts.empty()) {
        return;
    }
    target.save();
    target.setRenderHint(QPainter::SmoothPixmapTransform, shadow.smooth);
    for (const OstrelShadowCache::Part& part : shadow.parts) {
        OstrelStrips::drawImage(target, part.rect, part.image, rows);
    }
    target.restore();
}

// Draws the shadow of the layer; `beneath` when the layer is laid over it at once.
void drawShadowOf(QPainter& target, const OstrelLayer& layer, const OstrelShadow& shadow, bool beneath,
                  int rows) {
    if (layer.isEmpty() || shadow.isInvisible()) {
        return;
    }
    OstrelShadowCache* cache = OstrelShadowCache::of(target);
    if (cache == nullptr) {
        OstrelBlurScratch scratch;
        draw(target, makeShadow(layer, shadow, beneath, scratch), rows);
        return;
    }
    // What is left out of a shadow beneath its layer depends on what of it can land inside the clip.
    const OstrelShadowCache::Key key{
        layer.bounds(),
        layer.image().size(),
        layer.scale(),
        shadow.color.rgba64(),
        shadow.radius,
        shadow.offset,
        beneath,
        landingArea(layer, pixelShift(layer, shadow), leavesOutHidden(layer, shadow, beneath))};
    // The layer is not drawn on again: a cut one's drawing is kept as it is, shared.
    if (layer.isCut()) {
        if (const OstrelShadowCache::Shadow* cached = cache->findCut(key, layer.image())) {
            draw(target, *cached, rows);
            return;
        }
        OstrelShadowCache::Shadow made = makeShadow(layer, shadow, beneath, cache->scratch());
        draw(target, made, rows);
        cache->storeCut(key, layer.image(), std::move(made));
        return;
    }
    std::vector<unsigned char> alpha = alphaOf(layer.image());
    if (const OstrelShadowCache::Shadow* cached = cache->find(key, alpha)) {
        draw(target, *cached, rows);
        return;
    }
    OstrelShadowCache::Shadow made = makeShadow(layer, shadow, beneath, cache->scratch());
    draw(target, made, rows);
    cache->store(key, std::move(alpha), std::move(made));
}

} // namespace

void drawShadow(QPainter& target, const OstrelLayer& layer, const OstrelShadow& shadow) {
    drawShadowOf(target, layer, shadow, false, OstrelStrips::imageRows);
}

QRectF paintedArea(const QRectF& contentBounds, const OstrelShadow& shadow) {
    const double blur = std::isfinite(shadow.radius) ? std::max(shadow.radius, 0.0) * 1.5 : 0.0;
    const QRectF layer = contentBounds.adjusted(-blur, -blur, blur, blur);
    if (shadow.isInvisible() || !std::isfinite(shadow.offset.x()) || !std::isfinite(shadow.offset.y())) {
        return layer;
    }
    // A shadow made on a coarser grid covers whole cells, up to one more than the layer: a cell is at
    // most a twelfth of the blur's deviation, which is a third of the blur.
    const double cell = blur / 3.0 / largestGridSigma;
    return layer.united(layer.translated(shadow.offset).adjusted(0, 0, cell, cell));
}

void paintWithShadow(QPainter& target, const QRectF& contentBounds, const OstrelShadow& shadow,
                     const std::function<void(QPainter&)>& paint, int rows) {
    if (shadow.isInvisible()) {
        target.save();
        paint(target);
        target.restore();
        return;
    }
    const double reach = shadow.reach();
    const double blur = std::isfinite(shadow.radius) ? std::max(shadow.radius, 0.0) * 1.5 : 0.0;
    // A layer cut short by the area repainted takes in what its blur reaches into that area: the blur's
    // last pixel may lie a pixel beyond its reach in points, and the layer's edges are rounded to whole
    // pixels.
    constexpr double wholePixels = 2;
    OstrelLayer layer(target, contentBounds.adjusted(-blur, -blur, blur, blur), reach + wholePixels);
    layer.paint(paint);
    // The layer is laid over its shadow at once: where it is opaque, nothing of the shadow can be seen,
    // as long as it is laid down pixel for pixel, fully, over what lies beneath.
    const bool beneath = layer.matchesTargetPixels() && target.opacity() == 1.0 &&
                         target.compositionMode() == QPainter::CompositionMode_SourceOver;
    drawShadowOf(target, layer, shadow, beneath, rows);
    layer.drawInto(target, rows);
}

} // namespace OstrelShadows
