/*
 * Drives the help window's manual browser against a temporary resource folder. It checks which
 * page loads first, what each kind of clicked link does, which pictures the page may pull in, and
 * what the window shows when there is no manual. The fixture places pages, pictures and symbolic
 * links inside and outside the folder and records each address the view hands to its open
 * callback. Each call to open replaces the view, so every click case starts again from the
 * manual's first page.
 */
#include "Support/TemporaryTree.h"
#include "Windows/ContentUnavailableManual.h"
#include "Windows/OstrelHelpView.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Encodes a 4 by 4 picture of one colour as PNG bytes in memory, so the fixture can write real
// image files.
QByteArray pngOf(const QColor& color) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A loaded image resource may come back as a QPixmap or a QImage, so both are tried.
bool isPicture(const QVariant& resource) {
    return !resource.value<QPixmap>().isNull() || !resource.value<QImage>().isNull();
}

// A resource folder whose manual links and pulls in pictures inside and outside it; the addresses that
// the browser hands to the desktop are recorded.
class ManualBrowser : public ::testing::Test {
protected:
    ManualBrowser() {
        // The four pictures are one inside, one reached by climbing out with parent steps, one
        // through a link leading out, and one that does not exist.
        tree.write("tambrook-midi/Documentation/user-manual.html",
                   "<html><body><h1>Tambrook manual</h1>"
                   "<p><img src=\"inside.png\"><img src=\"../../outside.png\"><img src=\"escape.png\">"
                   "<img src=\"missing.png\"></p>"
                   "<p><a href=\"second-page.html\">Second</a></p></body></html>");
        tree.write("tambrook-midi/Documentation/second-page.html", "<p>Second page</p>");
        tree.write("tambrook-midi/Documentation/notes.md", "# Notes");
        tree.write("tambrook-midi/Documentation/inside.png", pngOf(Qt::green));
        tree.write("outside.png", pngOf(Qt::red));
        tree.write("outside.html", "<p>Outside</p>");
        // These two links sit inside Documentation by name but point at files outside the resource
        // folder.
        tree.link("tambrook-midi/Documentation/escape.png", tree.path("outside.png"));
        tree.link("tambrook-midi/Documentation/escape.html", tree.path("outside.html"));
    }

    OstrelHelpView& open() {
        // The callback stands in for the desktop opener and captures this. Members are destroyed
        // in reverse order, so view goes before opened and tree.
        view = std::make_unique<OstrelHelpView>(tree.path("tambrook-midi"),
                                                [this](const QUrl& url) { opened.push_back(url); });
        view->resize(OstrelHelpView::idealContentSize);
        return *view;
    }

    QUrl documentation(const QString& name) const {
        return QUrl::fromLocalFile(tree.path("tambrook-midi/Documentation/" + name));
    }

    TemporaryTree tree;
    std::vector<QUrl> opened;
    std::unique_ptr<OstrelHelpView> view;
};

TEST_F(ManualBrowser, LoadsTheManualOfTheResourceFolderFirst) {
    OstrelManualBrowser* browser = open().browser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->source(), documentation("user-manual.html"));
    EXPECT_TRUE(browser->toPlainText().contains("Tambrook manual"));
    // The browser does not follow links itself; a click only raises anchorClicked, and the view
    // decides what happens.
    EXPECT_FALSE(browser->openLinks());
    EXPECT_EQ(view->windowTitle(), "Tambrook MIDI User Manual");
    EXPECT_EQ(view->minimumSize(), QSize(650, 480));
    EXPECT_EQ(view->sizeHint(), QSize(850, 700));
    EXPECT_TRUE(opened.empty());
}

// The result of emitting one link. expectedOpened is the single address handed to the opener, or
// none. A non-empty expectedFragment is added to the expected page's address.
struct ClickCase {
    const char* name;
    QString link;         // as written in the page
    QString expectedPage; // the page shown afterwards, in the Documentation folder
    std::optional<QUrl> expectedOpened;
    QString expectedFragment = {};
};

TEST_F(ManualBrowser, ClickedLinksFollowThePolicy) {
    const ClickCase cases[] = {
        {"another page inside", "second-page.html", "second-page.html", std::nullopt},
        {"an anchor of the page shown", "#pedal", "user-manual.html", std::nullopt, "pedal"},
        {"an anchor of another page", "second-page.html#top", "second-page.html", std::nullopt, "top"},
        {"a Markdown file goes to its editor", "notes.md", "user-manual.html", documentation("notes.md")},
        {"a web page goes to the browser", "https://tambrook.example/help", "user-manual.html",
         QUrl("https://tambrook.example/help")},
        {"mail goes to the mail program", "mailto:help@tambrook.example", "user-manual.html",
         QUrl("mailto:help@tambrook.example")},
        {"another scheme does nothing", "ftp://tambrook.example/manual.pdf", "user-manual.html",
         std::nullopt},
        {"climbing out does nothing", "../../outside.html", "user-manual.html", std::nullopt},
        {"a link leading out does nothing", "escape.html", "user-manual.html", std::nullopt},
        {"a missing page does nothing", "missing.html", "user-manual.html", std::nullopt},
    };
    for (const ClickCase& row : cases) {
        opened.clear();
        OstrelManualBrowser* browser = open().browser();
        ASSERT_NE(browser, nullptr);
        // Emitting the signal directly stands for a user click, without laying the link out on
        // screen.
        emit browser->anchorClicked(QUrl(row.link));
        QUrl expectedSource = documentation(row.expectedPage);
        // For anchors, the fragment sits on the source address. For example, a click on #pedal
        // keeps user-manual.html and adds only the fragment.
        if (!row.expectedFragment.isEmpty()) {
            expectedSource.setFragment(row.expectedFragment);
        }
        EXPECT_EQ(browser->source(), expectedSource) << row.name;
        if (row.expectedOpened) {
            ASSERT_EQ(opened.size(), 1u) << row.name;
            EXPECT_EQ(opened.front(), *row.expectedOpened) << row.name;
        } else {
            EXPECT_TRUE(opened.empty()) << row.name;
        }
    }
}

TEST_F(ManualBrowser, PicturesLoadOnlyFromInsideTheResourceFolder) {
    OstrelManualBrowser* browser = open().browser();
    ASSERT_NE(browser, nullptr);
    // Laying the page out asks for its pictures.
    QImage canvas(view->size(), QImage::Format_ARGB32_Premultiplied);
    // Rendering into an offscreen image is enough to make the page request its pictures without
    // showing the window.
    view->render(&canvas);
    QTextDocument* document = browser->document();
    EXPECT_TRUE(isPicture(document->resource(QTextDocument::ImageResource, QUrl("inside.png"))));
    for (const char* name : {"../../outside.png", "escape.png", "missing.png"}) {
        EXPECT_FALSE(isPicture(document->resource(QTextDocument::ImageResource, QUrl(name)))) << name;
    }
    // Asked directly, by any name, the browser gives nothing of a file outside.
    EXPECT_TRUE(
        browser->loadResource(QTextDocument::ImageResource, QUrl::fromLocalFile(tree.path("outside.png")))
            .toByteArray()
            .isEmpty());
    // A file inside still loads by its absolute address, whatever the resource type, and its bytes
    // come back exactly as written.
    EXPECT_EQ(browser->loadResource(QTextDocument::StyleSheetResource, documentation("second-page.html"))
                  .toByteArray(),
              "<p>Second page</p>");
}

TEST_F(ManualBrowser, WithoutTheManualTheWindowSaysSoAtItsSmallestSize) {
    tree.makeFolder("empty-resources");
    // Runs once with a folder that exists but holds no manual and once with no folder at all; both
    // must give the placeholder and no browser.
    for (const std::optional<QString>& folder :
         {std::optional<QString>(tree.path("empty-resources")), std::optional<QString>()}) {
        OstrelHelpView missing(folder, [](const QUrl&) {});
        EXPECT_EQ(missing.browser(), nullptr);
        ASSERT_NE(missing.findChild<ContentUnavailableManual*>(), nullptr);
        missing.resize(missing.minimumSize());
        EXPECT_EQ(missing.size(), QSize(650, 480));
        missing.show();
        QStringList texts;
        for (QLabel* label : missing.findChildren<QLabel*>()) {
            texts << label->text();
            // A label's geometry is relative to its parent, so it is shifted by the parent's
            // position before being checked against the window's rectangle.
            EXPECT_TRUE(missing.rect().contains(label->geometry().translated(label->parentWidget()->pos())))
                << qPrintable(label->text());
        }
        EXPECT_EQ(texts,
                  QStringList({"User Manual is missing from this app.",
                               "Reinstall a complete Tambrook MIDI package to read the offline manual."}));
    }
}

} // namespace
