/*
 * Holds the shadow code to two checks. First, the blur of a buffer of alpha values must equal, bit
 * for bit, a plain two-pass Gaussian blur written out here. The buffers are noise, runs, a ramp,
 * zeros, a single row or column and one narrower than the kernel, each at several deviations.
 * Second, a shadow laid by paintWithShadow, which leaves out what its opaque layer hides, must
 * give the same pixels as the whole shadow drawn under the same layer. That holds under
 * transforms, clips, a doubled pixel ratio and half opacity.
 */
#include "Style/OstrelLayer.h"
#include "Style/OstrelShadow.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelVisualStyle.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// The blur written out plainly: along the rows, then down the columns, each value the sum from zero,
// in the kernel's order, of the values of its window inside the buffer times their weights. Shadows
// drawn before and after any change to the blur must come out the same to the last bit, so the
// blur is held to this.
std::vector<float> plainBlur(std::vector<float> values, int width, int height, double sigma) {
    // Three deviations each side: σ = 2.14 gives ceil(6.42) = 7, so 15 weights; 3.75 and 3.99 both
    // give 12.
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel(static_cast<size_t>(2 * radius + 1));
    double total = 0;
    for (int offset = -radius; offset <= radius; ++offset) {
        // Weights are summed in double as they are made, then each is divided by the total so the
        // whole kernel sums to one.
        total += kernel[offset + radius] = std::exp(-0.5 * offset * offset / (sigma * sigma));
    }
    for (double& weight : kernel) {
        weight /= total;
    }
    const auto pass = [&](int length, int lines, const std::function<float&(int line, int position)>& at) {
        // Each line is copied out first, in double, so results written back never feed the sums of
        // later positions in the same line.
        std::vector<double> line(static_cast<size_t>(length));
        for (int index = 0; index < lines; ++index) {
            for (int position = 0; position < length; ++position) {
                line[position] = at(index, position);
            }
            for (int position = 0; position < length; ++position) {
                double sum = 0;
                // The window is cut at both ends of the line with no padding. Near an edge the
                // weights summed come to less than one, so values there fall; in a 5-wide line
                // every window is cut.
                for (int source = std::max(position - radius, 0);
                     source <= std::min(position + radius, length - 1); ++source) {
                    sum += line[source] * kernel[source - position + radius];
                }
                // Rounding to float after each pass, before the next pass reads it, is part of
                // what the blur must match.
                at(index, position) = static_cast<float>(sum);
            }
        }
    };
    // Rows first, then columns: each column is a line of height values, stepping by width through
    // the buffer.
    pass(width, height,
         [&](int row, int column) -> float& { return values[static_cast<size_t>(row) * width + column]; });
    pass(height, width,
         [&](int column, int row) -> float& { return values[static_cast<size_t>(row) * width + column]; });
    return values;
}

TEST(ShadowBlur, SmallBlursGiveThePlainSumsToTheLastBit) {
    struct Buffer {
        const char* name;
        int width;
        int height;
        std::function<float(int x, int y)> value;
    };
    // A fixed seed gives the same noise on every run; the noise lambda draws a second byte only
    // for the values it keeps.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    const Buffer buffers[] = {
        {"noise", 61, 47,
         [&](int, int) { return static_cast<float>(byte(random) % 4 == 0 ? 0 : byte(random)); }},
        {"a bar with equal rows and runs", 90, 120,
         [](int x, int y) { return x > 10 && x < 80 && y > 40 ? 82.0f : 0.0f; }},
        {"a ramp", 33, 70, [](int x, int y) { return static_cast<float>((x * 7 + y * 3) % 256); }},
        {"all zero", 20, 20, [](int, int) { return 0.0f; }},
        {"one column", 1, 40, [](int, int y) { return y % 5 == 0 ? 255.0f : 0.0f; }},
        {"one row", 40, 1, [](int x, int) { return x % 3 == 0 ? 255.0f : 0.0f; }},
        {"narrower than the kernel", 5, 9, [](int x, int y) { return static_cast<float>(x * 40 + y); }},
    };
    for (const Buffer& buffer : buffers) {
        std::vector<float> values(static_cast<size_t>(buffer.width) * buffer.height);
        for (int y = 0; y < buffer.height; ++y) {
            for (int x = 0; x < buffer.width; ++x) {
                values[static_cast<size_t>(y) * buffer.width + x] = buffer.value(x, y);
            }
        }
        // 0.6 gives a radius of 2; the other three give radii of 7, 12 and 12, whose windows are
        // longer than either side of the 5 by 9 buffer.
        for (double sigma : {0.6, 2.14, 3.75, 3.99}) {
            const std::vector<float> expected = plainBlur(values, buffer.width, buffer.height, sigma);
            std::vector<float> blurred = values;
            OstrelShadows::blurAlpha(blurred, buffer.width, buffer.height, sigma);
            // Vector equality compares each float exactly, so results one rounding apart fail.
            EXPECT_TRUE(blurred == expected) << buffer.name << ", deviation " << sigma;
        }
    }
}

// A drawing with its shadow as paintWithShadow lays it, against the shadow drawn whole beneath the
// same layer. paintWithShadow leaves out the part of the shadow its own layer hides where it is
// opaque; nothing of that may show.
TEST(ShadowBlur, AShadowBeneathItsLayerLooksAsTheWholeShadowDoes) {
    // size is in points and ratio is the image's device pixel ratio; place sets the painter's
    // transform, clip or opacity before anything is drawn.
    struct Target {
        const char* name;
        QSize size;
        double ratio;
        std::function<void(QPainter&)> place;
    };
    const Target targets[] = {
        {"pixel for pixel", {160, 140}, 1.0, [](QPainter&) {}},
        {"scaled by a fraction", {170, 150}, 1.0, [](QPainter& painter) { painter.scale(1.07, 1.07); }},
        {"moved by a fraction", {160, 140}, 1.0, [](QPainter& painter) { painter.translate(0.4, 0.3); }},
        {"at twice the pixels", {160, 140}, 2.0, [](QPainter&) {}},
        {"clipped to a band",
         {160, 140},
         1.0,
         [](QPainter& painter) { painter.setClipRect(QRect(0, 45, 160, 30)); }},
        {"clipped to a box narrower than the drawing",
         {160, 140},
         1.0,
         [](QPainter& painter) { painter.setClipRect(QRect(45, 40, 50, 40)); }},
        {"clipped to two boxes",
         {160, 140},
         1.0,
         [](QPainter& painter) {
             painter.setClipRegion(QRegion(20, 30, 30, 20) + QRegion(100, 90, 40, 25));
         }},
        {"clipped a little above where the shadow ends",
         {160, 140},
         1.0,
         [](QPainter& painter) { painter.setClipRect(QRect(0, 60, 160, 50)); }},
        {"clipped to a band at twice the pixels",
         {160, 140},
         2.0,
         [](QPainter& painter) { painter.setClipRect(QRect(0, 45, 160, 30)); }},
        {"half transparent", {160, 140}, 1.0, [](QPainter& painter) { painter.setOpacity(0.5); }},
    };
    struct Shadowed {
        const char* name;
        OstrelShadow shadow;
        QColor fill;
    };
    const Shadowed drawings[] = {
        {"dropped, opaque", {ostrelGrey(0, 0.7), 4, QPointF(0, 4)}, ostrelColor(0.2, 0.3, 0.4)},
        {"dropped by a fraction", {ostrelGrey(0, 0.8), 2, QPointF(0.6, 2.3)}, ostrelColor(0.9, 0.2, 0.1)},
        {"glow, opaque",
         {withOpacity(OstrelVisualStyle::cyan(), 0.4), 7, QPointF()},
         OstrelVisualStyle::cyan()},
        {"translucent", {ostrelGrey(0, 0.7), 4, QPointF(0, 4)}, withOpacity(OstrelVisualStyle::cyan(), 0.5)},
    };
    const QRectF shape(30, 25, 90, 80);
    // The half-point stripe lands on part of a pixel row inside the shape. The layer then holds
    // antialiased coverage within the fill as well as at its rounded rim.
    const auto content = [&shape](const QColor& fill) {
        return [&shape, fill](QPainter& layer) {
            layer.setRenderHint(QPainter::Antialiasing);
            layer.fillPath(OstrelShapes::roundedRectangle(shape, 9), fill);
            layer.fillRect(QRectF(shape.left() + 10, shape.top() + 30, 40, 0.5), ostrelGrey(1, 0.3));
        };
    };
    for (const Target& target : targets) {
        for (const Shadowed& drawing : drawings) {
            const auto draw = [&](bool whole) {
                // The image is size × ratio device pixels, so at ratio 2 the 160 by 140 target is
                // 320 by 280.
                QImage image(target.size * target.ratio, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(target.ratio);
                // An opaque orange beneath lets both the shadow and the translucent fills show
                // against something other than black or clear.
                image.fill(QColor(200, 120, 40));
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                target.place(painter);
                if (!whole) {
                    OstrelShadows::paintWithShadow(painter, shape, drawing.shadow, content(drawing.fill));
                    return image;
                }
                // Layer bounds reach 1.5 radii past the shape: radius 4 gives 6, so (30, 25, 90,
                // 80) becomes (24, 19, 102, 92).
                const double blur = drawing.shadow.radius * 1.5;
                OstrelLayer layer(painter, shape.adjusted(-blur, -blur, blur, blur), drawing.shadow.reach());
                layer.paint(content(drawing.fill));
                // The shadow goes down before the layer's contents are laid over it, so the layer
                // covers it as it does in paintWithShadow.
                OstrelShadows::drawShadow(painter, layer, drawing.shadow);
                layer.drawInto(painter);
                return image;
            };
            EXPECT_TRUE(draw(false) == draw(true)) << target.name << ", " << drawing.name;
        }
    }
}

} // namespace
