// ostrin-gallery: renders every registered view in its named states to PNG files, without a display.
//
//   ostrin-gallery OUTPUT_FOLDER [NAME...]   writes <component>-<state>.png for every entry (or only
//                                            those whose file name contains one of the NAMEs)
//   ostrin-gallery --check OUTPUT_FOLDER     the same, and fails when an entry draws nothing or the
//                                            resource folder has no wordmark picture
//   ostrin-gallery --list                    prints the file names
#include "Gallery/GalleryRegistry.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelWordmarkView.h"
#include "Support/OstrelResourceFolder.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <algorithm>
#include <cstdio>

namespace {

// True when the picture has something on it besides its background.
bool drawsSomething(const QImage& image) {
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        return false;
    }
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) {
                return true;
            }
        }
    }
    return false;
}

int usage() {
    std::fprintf(stderr, "usage: ostrin-gallery [--check] OUTPUT_FOLDER [NAME...] | ostrin-gallery --list\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    // The pictures must not depend on the desktop they are made on.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);

    GalleryRegistry registry;
    registerGalleryEntries(registry);

    if (arguments == QStringList{"--list"}) {
        for (const GalleryEntry& entry : registry.entries()) {
            std::printf("%s\n", qPrintable(entry.fileName()));
        }
        return 0;
    }
    const bool check = !arguments.isEmpty() && arguments.first() == "--check";
    if (check) {
        arguments.removeFirst();
    }
    if (arguments.isEmpty() || arguments.first().startsWith("--")) {
        return usage();
    }
    const QString folder = arguments.takeFirst();

    // Pin the fonts: every picture is drawn in DejaVu, and a machine without it would draw others.
    const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    for (OstrelFonts::Design design : {OstrelFonts::Design::standard, OstrelFonts::Design::monospaced}) {
        const QFont font = OstrelFonts::system(13, QFont::Normal, device, design);
        if (QFontInfo(font).family() != font.family()) {
            std::fprintf(stderr, "ostrin-gallery: the font %s is missing (install fonts-dejavu-core)\n",
                         qPrintable(font.family()));
            return 1;
        }
    }
    QApplication::setFont(OstrelFonts::system(13, QFont::Normal, device));

    // The build tree lays out the resources as an installation does; a check run proves it.
    if (check && OstrelWordmarkView::bundledWordmark().isNull()) {
        std::fprintf(stderr, "ostrin-gallery: no readable Tambrook-Wordmark.png in %s\n",
                     qPrintable(OstrelResourceFolder::path()));
        return 1;
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "ostrin-gallery: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    int failures = 0;
    int written = 0;
    for (const GalleryEntry& entry : registry.entries()) {
        const QString name = entry.fileName();
        if (!arguments.isEmpty() && std::none_of(arguments.begin(), arguments.end(),
                                                 [&](const QString& part) { return name.contains(part); })) {
            continue;
        }
        const QImage image = entry.render();
        if (check && !drawsSomething(image)) {
            std::fprintf(stderr, "ostrin-gallery: %s draws nothing\n", qPrintable(name));
            ++failures;
            continue;
        }
        const QString path = QDir(folder).filePath(name);
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "ostrin-gallery: cannot write %s\n", qPrintable(path));
            ++failures;
            continue;
        }
        ++written;
    }
    std::printf("ostrin-gallery: %d pictures in %s\n", written, qPrintable(folder));
    return failures == 0 ? 0 : 1;
}
