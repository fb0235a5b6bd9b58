// ostrin-artwork RESOURCE_FOLDER ICON_THEME_FOLDER: draws the application's artwork from the drawn parts
// and the palette: Tambrook-Wordmark.png (1648 x 400, the wordmark line's 4.12 ratio) and
// Tambrook-Icon.png (1024 x 1024) into the resource folder, and the icon at the sizes of the desktop's
// icon theme as hicolor/<size>x<size>/apps/tambrook-midi.png in the icon theme folder. The pictures in
// Resources/ and Packaging/icons/ are its output; run it again when the look changes.
#include "Style/OstrelFonts.h"
#include "Style/OstrelMatteTexture.h"
#include "Style/OstrelMetalSwitch.h"
#include "Style/OstrelShadow.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelStatusLight.h"
#include "Style/OstrelVisualStyle.h"

#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <cstdio>

namespace {

constexpr int wordmarkWidth = 1648;
constexpr int wordmarkHeight = 400;
constexpr int iconSide = 1024;
// The sizes that launchers, menus and task bars look for in the hicolor theme.
constexpr std::array<int, 9> themeIconSides{16, 22, 24, 32, 48, 64, 128, 256, 512};

QImage transparentImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The name as outlines: "T" mirrored, "am" and "brook", the last in the accent colour.
struct NameOutlines {
    QPainterPath light;
    QPainterPath accent;
};

NameOutlines nameOutlines(const QFont& font, double tracking, QPointF baseline) {
    const QFontMetricsF metrics(font);
    NameOutlines outlines;
    double x = baseline.x();
    auto addRun = [&](const QString& text, QPainterPath& into, bool mirrored) {
        QPainterPath run;
        run.addText(QPointF(0, 0), font, text);
        const double width = metrics.horizontalAdvance(text);
        QTransform place;
        if (mirrored) {
            place.translate(x + width, baseline.y());
            place.scale(-1, 1);
        } else {
            place.translate(x, baseline.y());
        }
        into.addPath(place.map(run));
        x += width + tracking;
    };
    addRun("T", outlines.light, true);
    addRun("am", outlines.light, false);
    addRun("brook", outlines.accent, false);
    return outlines;
}

QImage drawWordmark() {
    QImage image = transparentImage(wordmarkWidth, wordmarkHeight);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // Letters between x 24 and 1474 (just inside the byline's trailing edge at 3.683 of the height),
    // standing on a baseline at 0.66 of the height, so the byline fits under them. At these sizes whole
    // pixel sizes are fine.
    auto fontOfSize = [](int pixels) {
        QFont font(OstrelFonts::wordmarkFamily);
        font.setBold(true);
        font.setPixelSize(pixels);
        font.setLetterSpacing(QFont::AbsoluteSpacing, -0.02 * pixels);
        return font;
    };
    const double widthAt100 = QFontMetricsF(fontOfSize(100)).horizontalAdvance("Tambrook");
    const QFont font = fontOfSize(static_cast<int>(100 * 1450 / widthAt100));
    const NameOutlines name = nameOutlines(font, 0, QPointF(24, 0.66 * wordmarkHeight));

    const QRectF letters = name.light.boundingRect().united(name.accent.boundingRect());
    QLinearGradient light(letters.topLeft(), letters.bottomLeft());
    light.setColorAt(0, Qt::white);
    light.setColorAt(1, ostrelGrey(0.80));
    QLinearGradient accent(letters.topLeft(), letters.bottomLeft());
    accent.setColorAt(0, ostrelColor(0.62, 0.92, 1.0));
    accent.setColorAt(1, OstrelVisualStyle::cyan());

    const OstrelShadow glow{withOpacity(OstrelVisualStyle::cyan(), 0.45), 18, QPointF()};
    OstrelShadows::paintWithShadow(painter, name.accent.boundingRect(), glow,
                                   [&](QPainter& layer) { layer.fillPath(name.accent, accent); });
    painter.fillPath(name.light, light);

    // A lit lamp closes the line, level with the middle of the small letters.
    const double lampDiameter = 54;
    OstrelStatusLight::paint(painter, QPointF(1566, 0.66 * wordmarkHeight - lampDiameter / 2 - 20),
                             lampDiameter, OstrelVisualStyle::cyan(), 1.0);
    return image;
}

QImage drawIcon() {
    QImage image = transparentImage(iconSide, iconSide);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF plate(72, 72, iconSide - 144, iconSide - 144);
    const QPainterPath shape = OstrelShapes::roundedRectangle(plate, 190);
    OstrelShadows::paintWithShadow(painter, plate, {ostrelGrey(0, 0.55), 28, QPointF(0, 18)},
                                   [&](QPainter& layer) {
                                       layer.fillPath(shape, OstrelVisualStyle::hardwareGradient());
                                       layer.save();
                                       layer.setClipPath(shape);
                                       OstrelMatteTexture::paint(layer, plate, 0.6);
                                       layer.restore();
                                       layer.strokePath(shape, QPen(ostrelGrey(1, 0.16), 6));
                                   });
    OstrelMetalSwitch::paint(painter, plate.center() + QPointF(0, -6),
                             {500, false, OstrelVisualStyle::cyan(), false, 1.0});
    return image;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: ostrin-artwork RESOURCE_FOLDER ICON_THEME_FOLDER\n");
        return 2;
    }
    const QDir resources(QString::fromLocal8Bit(argv[1]));
    const QImage icon = drawIcon();
    if (!drawWordmark().save(resources.filePath("Tambrook-Wordmark.png"), "PNG") ||
        !icon.save(resources.filePath("Tambrook-Icon.png"), "PNG")) {
        std::fprintf(stderr, "ostrin-artwork: cannot write into %s\n", argv[1]);
        return 1;
    }
    // The drawn parts' shadows and textures are laid out for sizes of a point and more, so the smaller
    // icons are the large one averaged down rather than drawn again at a fraction of a point.
    const QDir theme(QString::fromLocal8Bit(argv[2]));
    for (const int side : themeIconSides) {
        const QString folder = QStringLiteral("hicolor/%1x%1/apps").arg(side);
        const QImage sized = icon.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!theme.mkpath(folder) ||
            !sized.save(theme.filePath(folder + QStringLiteral("/tambrook-midi.png")), "PNG")) {
            std::fprintf(stderr, "ostrin-artwork: cannot write into %s\n", argv[2]);
            return 1;
        }
    }
    return 0;
}
