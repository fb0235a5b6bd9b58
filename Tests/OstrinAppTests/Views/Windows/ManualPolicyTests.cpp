/*
 * Tests the manual's navigation policy on its own, with no view. Given an address, how the
 * navigation came about and an optional resource folder, decide answers allow, cancel or
 * openOutsideAndCancel. The fixture builds a resource folder with pages and Markdown files in both
 * letter cases, plus a picture one level above Documentation. It adds symbolic links that stay in
 * or lead out, and a sibling folder whose name begins with the resource folder's name. The
 * expected answers judge each file by where it really resolves on disk, not by the text of its
 * path.
 */
#include "Support/TemporaryTree.h"
#include "Windows/OstrelManualPolicy.h"

#include <gtest/gtest.h>

namespace {

using Decision = OstrelManualDecision;
using Navigation = OstrelManualNavigation;

// A resource folder with the manual and its neighbours, and things beside it that the manual must not
// reach: a file outside, a sibling folder whose name extends the resource folder's, and links that lead
// out of it.
class ManualPolicy : public ::testing::Test {
protected:
    ManualPolicy() {
        tree.write("tambrook-midi/Documentation/user-manual.html", "<h1>Manual</h1>");
        tree.write("tambrook-midi/Documentation/second-page.html", "<p>Second</p>");
        tree.write("tambrook-midi/Documentation/notes.md", "# Notes");
        tree.write("tambrook-midi/Documentation/LOUD.MD", "# Loud");
        tree.write("tambrook-midi/Tambrook-Wordmark.png", "png");
        tree.write("outside.html", "<p>Outside</p>");
        tree.write("tambrook-midi2/lookalike.html", "<p>Lookalike</p>");
        tree.link("tambrook-midi/Documentation/escape.html", tree.path("outside.html"));
        // Links a whole outside folder, so a path through it names an outside file even though the
        // path text starts inside Documentation.
        tree.link("tambrook-midi/Documentation/escape-folder", tree.path("tambrook-midi2"));
        tree.link("tambrook-midi/Documentation/alias.html",
                  tree.path("tambrook-midi/Documentation/second-page.html"));
        // A second name for the resource folder itself, placed outside it. A page reached through
        // it must count as inside.
        tree.link("resources-by-link", tree.path("tambrook-midi"));
    }

    QString resources() const { return tree.path("tambrook-midi"); }
    QUrl file(const QString& relative) const { return QUrl::fromLocalFile(tree.path(relative)); }

    TemporaryTree tree;
};

struct PolicyCase {
    const char* name;
    QUrl url;
    Navigation navigation;
    Decision expected;
};

TEST_F(ManualPolicy, DecidesEveryNavigationByWhereItsFileReallyIsAndHowItCame) {
    const QString documentation = "tambrook-midi/Documentation/";
    const QUrl manual = file(documentation + "user-manual.html");
    QUrl anchored = file(documentation + "second-page.html");
    anchored.setFragment("pedal");
    // Pages inside are allowed, whether clicked or loaded. Clicked Markdown files, web pages and
    // mail go to the desktop. The same web address without a click, like a redirect, is cancelled.
    // Only a lower-case md extension counts as Markdown, so LOUD.MD is treated as a page. Files
    // that are missing, even with an md extension, are cancelled, and so are files outside, other
    // schemes, and the resource folder itself.
    const PolicyCase cases[] = {
        {"the first load of the manual", manual, Navigation::other, Decision::allow},
        {"a click on another page inside", file(documentation + "second-page.html"), Navigation::linkClick,
         Decision::allow},
        {"a click on an anchor of a page inside", anchored, Navigation::linkClick, Decision::allow},
        {"a click on a Markdown file inside", file(documentation + "notes.md"), Navigation::linkClick,
         Decision::openOutsideAndCancel},
        {"a Markdown file reached without a click", file(documentation + "notes.md"), Navigation::other,
         Decision::allow},
        {"an extension in capitals is not md", file(documentation + "LOUD.MD"), Navigation::linkClick,
         Decision::allow},
        {"a click on https", QUrl("https://tambrook.example/help"), Navigation::linkClick,
         Decision::openOutsideAndCancel},
        {"a click on http", QUrl("http://tambrook.example/help"), Navigation::linkClick,
         Decision::openOutsideAndCancel},
        {"a click on mailto", QUrl("mailto:help@tambrook.example"), Navigation::linkClick,
         Decision::openOutsideAndCancel},
        {"https without a click (a redirect)", QUrl("https://tambrook.example/"), Navigation::other,
         Decision::cancel},
        {"a click on ftp", QUrl("ftp://tambrook.example/manual.pdf"), Navigation::linkClick,
         Decision::cancel},
        {"a click on a script address", QUrl("javascript:alert(1)"), Navigation::linkClick, Decision::cancel},
        {"a click on a data address", QUrl("data:text/html,<p>x</p>"), Navigation::linkClick,
         Decision::cancel},
        {"a click on a file outside", file("outside.html"), Navigation::linkClick, Decision::cancel},
        {"a file outside without a click", file("outside.html"), Navigation::other, Decision::cancel},
        {"parent-folder steps out of the folder", file(documentation + "../../outside.html"),
         Navigation::linkClick, Decision::cancel},
        {"parent-folder steps that stay inside", file(documentation + "../Tambrook-Wordmark.png"),
         Navigation::other, Decision::allow},
        {"a sibling folder whose name extends the folder's", file("tambrook-midi2/lookalike.html"),
         Navigation::linkClick, Decision::cancel},
        {"a symbolic link inside that points outside", file(documentation + "escape.html"),
         Navigation::linkClick, Decision::cancel},
        {"a symbolic link to an outside folder", file(documentation + "escape-folder/lookalike.html"),
         Navigation::other, Decision::cancel},
        {"a symbolic link that stays inside", file(documentation + "alias.html"), Navigation::linkClick,
         Decision::allow},
        {"the folder reached through a link to it", file("resources-by-link/Documentation/second-page.html"),
         Navigation::linkClick, Decision::allow},
        {"a missing file inside", file(documentation + "missing.html"), Navigation::linkClick,
         Decision::cancel},
        {"a missing Markdown file inside", file(documentation + "missing.md"), Navigation::linkClick,
         Decision::cancel},
        {"the resource folder itself", file("tambrook-midi"), Navigation::other, Decision::cancel},
        {"no address at all", QUrl(), Navigation::other, Decision::cancel},
    };
    for (const PolicyCase& row : cases) {
        // decide takes the folder as an optional string; the QString from resources converts to it
        // here.
        EXPECT_EQ(OstrelManualPolicy::decide(row.url, row.navigation, resources()), row.expected) << row.name;
    }
}

TEST_F(ManualPolicy, AFolderNamedWithATrailingSlashOrThroughALinkIsTheSameFolder) {
    const QUrl page = file("tambrook-midi/Documentation/second-page.html");
    // A trailing slash and a link to the folder must both resolve to the same real folder. The
    // same page is then allowed and the outside file still cancelled.
    for (const QString& folder : {resources() + "/", tree.path("resources-by-link")}) {
        EXPECT_EQ(OstrelManualPolicy::decide(page, Navigation::linkClick, folder), Decision::allow)
            << qPrintable(folder);
        EXPECT_EQ(OstrelManualPolicy::decide(file("outside.html"), Navigation::linkClick, folder),
                  Decision::cancel)
            << qPrintable(folder);
    }
}

TEST_F(ManualPolicy, WithoutAResourceFolderOnlyOutsideAddressesAreHandedOn) {
    const QUrl manual = file("tambrook-midi/Documentation/user-manual.html");
    // No folder, an empty path and a path that does not exist all act as having no resource
    // folder. Every local file, the manual included, is cancelled, while a clicked https address
    // is still handed on.
    for (const std::optional<QString>& folder :
         {std::optional<QString>(), std::optional<QString>(""), std::optional<QString>(tree.path("gone"))}) {
        EXPECT_EQ(OstrelManualPolicy::decide(manual, Navigation::other, folder), Decision::cancel);
        EXPECT_EQ(
            OstrelManualPolicy::decide(QUrl("https://tambrook.example/"), Navigation::linkClick, folder),
            Decision::openOutsideAndCancel);
    }
}

} // namespace
