#include "Support/PixelProbe.h"
#include "Windows/OstrelAboutView.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <gtest/gtest.h>

namespace {

// An image lookup that gives a null QImage; it is passed for both picture parameters of every
// view.
const OstrelAboutView::ImageLookup noPicture = [] { return QImage(); };

struct TextsCase {
    const char* name;
    ApplicationInfo info;
    QString version;
    QString build;
    QString copyright;
};

TEST(About, TextsComeFromTheInfoTableWhenTheyAreText) {
    const QString dash = QString::fromUtf8("\u2014");
    const QString fallback = OstrelAboutTexts::defaultCopyright;
    const TextsCase cases[] = {
        {"all three as text",
         {{"CFBundleShortVersionString", std::string("1.2")},
          {"CFBundleVersion", std::string("45")},
          {"NSHumanReadableCopyright", std::string("\u00A9 2031 Kestrova Labs")}},
         "1.2",
         "45",
         QString::fromUtf8("\u00A9 2031 Kestrova Labs")},
        {"all missing", {}, dash, dash, fallback},
        {"numbers and flags are not text",
         {{"CFBundleShortVersionString", std::int64_t{12}},
          {"CFBundleVersion", std::int64_t{45}},
          {"NSHumanReadableCopyright", true}},
         dash,
         dash,
         fallback},
        {"empty text is text", {{"CFBundleShortVersionString", std::string()}}, "", dash, fallback},
    };
    for (const TextsCase& row : cases) {
        const OstrelAboutTexts texts = OstrelAboutTexts::from(row.info);
        EXPECT_EQ(texts.version, row.version) << row.name;
        EXPECT_EQ(texts.build, row.build) << row.name;
        EXPECT_EQ(texts.copyright, row.copyright) << row.name;
    }
    EXPECT_FALSE(fallback.isEmpty());
}

// Collects the text of every QLabel under the view at any depth, since findChildren searches
// recursively.
QStringList labelTexts(const QWidget& view) {
    QStringList texts;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        texts << label->text();
    }
    return texts;
}

TEST(About, ShowsVersionAndBuildInAColumn420Wide) {
    OstrelAboutView released(
        {{"CFBundleShortVersionString", std::string("1.2")}, {"CFBundleVersion", std::string("45")}},
        noPicture, noPicture);
    EXPECT_EQ(released.width(), 420);
    const QStringList texts = labelTexts(released);
    EXPECT_TRUE(texts.contains("Version 1.2")) << qPrintable(texts.join('|'));
    EXPECT_TRUE(texts.contains("Build 45"));
    EXPECT_TRUE(texts.contains("by Kestrova Labs"));
    EXPECT_TRUE(texts.contains("MIDI control for Rig Kontrol 3"));

    // A boolean build entry is not text, so both the version and the build line show the dash.
    OstrelAboutView development({{"CFBundleVersion", true}}, noPicture, noPicture);
    EXPECT_TRUE(labelTexts(development).contains(QString::fromUtf8("Version \u2014")));
    EXPECT_TRUE(labelTexts(development).contains(QString::fromUtf8("Build \u2014")));
}

TEST(About, ALongCopyrightMakesTheWindowTallerNotWider) {
    OstrelAboutView oneLine({{"NSHumanReadableCopyright", std::string("Kestrova Labs")}}, noPicture,
                            noPicture);
    const std::string notice =
        "Copyright \u00A9 2031 Kestrova Labs.\nAll rights reserved.\nA third line that is "
        "long enough to wrap inside the column at least once more.";
    OstrelAboutView severalLines({{"NSHumanReadableCopyright", notice}}, noPicture, noPicture);
    EXPECT_EQ(severalLines.width(), 420);
    // The width stays at 420, so the extra lines and wrapping of the long notice must all appear
    // as added height.
    EXPECT_GT(severalLines.height(), oneLine.height() + 3 * 11);
    EXPECT_TRUE(labelTexts(severalLines).contains(QString::fromStdString(notice)));
}

TEST(About, StaysDarkUnderALightDesktopTheme) {
    const QPalette desktop = QApplication::palette();
    // Switches to the style's standard palette, which the assertion below requires to be light.
    // The view lives in the inner scope, so it is destroyed before the desktop palette is restored
    // at the end.
    QApplication::setPalette(QApplication::style()->standardPalette());
    ASSERT_GT(QApplication::palette().color(QPalette::Window).lightness(), 200) << "a light theme";
    {
        OstrelAboutView view({{"CFBundleShortVersionString", std::string("1.2")}}, noPicture, noPicture);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        // Magenta shows wherever the view paints nothing, and its lightness is above 40, so an
        // unpainted spot fails the darkness check.
        image.fill(Qt::magenta);
        view.render(&image);
        for (const QPointF point : {QPointF(4, 4), QPointF(410, view.height() - 4.0), QPointF(210, 60)}) {
            EXPECT_LT(PixelProbe::at(image, point).lightness(), 40) << point.x() << ", " << point.y();
        }
        for (const QLabel* label : view.findChildren<QLabel*>()) {
            EXPECT_GT(label->palette().color(QPalette::WindowText).lightness(), 120)
                << qPrintable(label->text());
        }
    }
    QApplication::setPalette(desktop);
}

} // namespace
