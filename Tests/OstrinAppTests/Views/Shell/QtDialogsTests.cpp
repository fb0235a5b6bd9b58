/*
 * Checks how the dialog layer turns an alert request into a QMessageBox and how a run alert
 * answers, along with the panel name filter and the drawn menu icon. makeAlert is called directly
 * so the built box can be inspected. runAlert is driven by a zero-delay timer that fires once its
 * modal loop is running and acts on the active modal widget. Buttons are told apart by their
 * "alertIndex" property, and the tests expect a run to answer 1000 plus the index of the chosen
 * button.
 */
#include "Shell/OstrelMenuIcon.h"
#include "Shell/QtDialogs.h"
#include "Shell/ShellTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace shelltest;

namespace {

// QMessageBox::buttons() promises no order, so the pairs are sorted by each button's "alertIndex"
// property to recover the request's order; equal indices would fall back to sorting by text.
QStringList buttonTexts(const QMessageBox& box) {
    QStringList texts;
    // In the order they were added, which is the order the alert answers by.
    std::vector<std::pair<int, QString>> indexed;
    for (QAbstractButton* button : box.buttons()) {
        indexed.emplace_back(button->property("alertIndex").toInt(), button->text());
    }
    std::sort(indexed.begin(), indexed.end());
    for (const auto& [index, text] : indexed) {
        texts.append(text);
    }
    return texts;
}

AlertRequest storageQuestion() {
    return {.style = AlertStyle::informational,
            .message = "Where would you like to keep your presets?",
            .informativeText = "details",
            .buttons = {"Continue", "Import Existing Library\u2026"},
            .checkbox = AlertCheckbox{"Also keep preset files and backups in Documents", false}};
}

// The cases put Cancel first, last and nowhere. In each, the default is the first button listed,
// and an escape button exists only when a Cancel button does, wherever it sits.
TEST(QtDialogs, AlertsDefaultToTheirFirstButtonAndEscapeOnlyToCancel) {
    struct Case {
        const char* shows;
        QStringList buttons;
        QString escape;
    };
    const std::vector<Case> cases = {
        {"restore: Cancel first", {"Cancel", "Restore Library"}, "Cancel"},
        {"import: Cancel last", {"Import as Copies", "Cancel"}, "Cancel"},
        {"first-run storage question", {"Continue", "Import Existing Library\u2026"}, ""},
    };
    for (const Case& entry : cases) {
        AlertRequest request = storageQuestion();
        request.buttons = entry.buttons;
        const std::unique_ptr<QMessageBox> box(QtDialogs::makeAlert(request, nullptr));
        EXPECT_EQ(buttonTexts(*box), entry.buttons) << entry.shows;
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), entry.buttons.front()) << entry.shows;
        // A missing escape button compares as an empty string, so the third case expects none.
        EXPECT_EQ(box->escapeButton() ? box->escapeButton()->text() : QString(), entry.escape) << entry.shows;
    }
}

TEST(QtDialogs, WithoutCancelEscapeAndClosingLeaveTheAlertUp) {
    QtDialogs dialogs([] { return nullptr; });
    bool escapeKept = false;
    bool closeKept = false;
    // Zero delay runs the lambda only after runAlert has entered its modal loop, so by then the
    // alert is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, Qt::Key_Escape);
        escapeKept = box->isVisible();
        box->close();
        closeKept = box->isVisible();
        // The checkbox is ticked before the closing click, so the answer must carry its state.
        box->checkBox()->setChecked(true);
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == "Import Existing Library\u2026") {
                button->click();
            }
        }
    });
    const AlertAnswer answer = dialogs.runAlert(storageQuestion());
    EXPECT_TRUE(escapeKept);
    EXPECT_TRUE(closeKept);
    // The clicked button is second in the request, index 1, so the answer is 1001.
    EXPECT_EQ(answer.button, 1001);
    EXPECT_TRUE(answer.checkboxChecked);
}

TEST(QtDialogs, EscapeAnswersCancelAndButtonsAnswerByTheirPlace) {
    QtDialogs dialogs([] { return nullptr; });
    AlertRequest request = storageQuestion();
    request.buttons = {"Import as Copies", "Replace Matching Presets", "Cancel"};
    request.checkbox.reset();
    // With Cancel third, Escape answers as that button: index 2, so 1002.
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    EXPECT_EQ(dialogs.runAlert(request).button, 1002);

    QTimer::singleShot(0, [] {
        for (QAbstractButton* button :
             qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->buttons()) {
            if (button->text() == "Replace Matching Presets") {
                button->click();
            }
        }
    });
    EXPECT_EQ(dialogs.runAlert(request).button, 1001);
}

// The informative text holds a link and blank lines. The label must show these characters as
// given, not render them as HTML or open links.
TEST(QtDialogs, TextsFromDocumentsShowAsPlainText) {
    AlertRequest request = storageQuestion();
    request.message = "Import 1 preset?";
    request.informativeText = "<a href=\"https://example.org\">Click</a>\n\n0 existing preset(s)";
    const std::unique_ptr<QMessageBox> box(QtDialogs::makeAlert(request, nullptr));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // Looked up by the object name QMessageBox gives its informative label.
    const auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_FALSE(informative->openExternalLinks());
    EXPECT_EQ(informative->text(), request.informativeText);
}

TEST(QtDialogs, AlertCheckboxStartsAsAsked) {
    AlertRequest request = storageQuestion();
    request.checkbox->checked = true;
    const std::unique_ptr<QMessageBox> box(QtDialogs::makeAlert(request, nullptr));
    ASSERT_NE(box->checkBox(), nullptr);
    EXPECT_EQ(box->checkBox()->text(), "Also keep preset files and backups in Documents");
    EXPECT_TRUE(box->checkBox()->isChecked());
    EXPECT_GE(box->checkBox()->minimumWidth(), 450);
}

// Descriptions are joined with ", ", and all extensions follow in one parenthesis, in the order
// the kinds were given.
TEST(QtDialogs, PanelsFilterByTheKindsExtensions) {
    EXPECT_EQ(QtDialogs::nameFilter({OstrelContentType::forKind(OstrelFileKind::library)}),
              "Tambrook Library (*.ostllib)");
    EXPECT_EQ(QtDialogs::nameFilter({OstrelContentType::forKind(OstrelFileKind::preset),
                                     OstrelContentType::forKind(OstrelFileKind::setlist),
                                     OstrelContentType::forKind(OstrelFileKind::library)}),
              "Tambrook Preset, Tambrook Setlist, Tambrook Library (*.ostlpres *.ostlset *.ostllib)");
}

// The icon is 18 by 18 logical units at each device pixel ratio. at() samples logical coordinates,
// so for ratio 2 the point (9, 5) reads pixel (18, 10).
TEST(OstrelMenuIcon, DrawnInTheGivenColourOnATransparentSquare) {
    const QColor colour(200, 30, 40);
    for (double ratio : {1.0, 2.0}) {
        const QImage image = OstrelMenuIcon::image(colour, ratio);
        ASSERT_EQ(image.size(), QSize(18 * ratio, 18 * ratio));
        auto at = [&](double x, double y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };
        EXPECT_EQ(at(0.2, 0.2).alpha(), 0) << "corner";
        EXPECT_EQ(at(4, 9).alpha(), 0) << "between the ring and the initial";
        for (const QPointF& point :
             {QPointF(9, 1.1), QPointF(9, 5), QPointF(9, 11), QPointF(6.5, 5), QPointF(11.5, 5)}) {
            const QColor pixel = at(point.x(), point.y());
            EXPECT_GT(pixel.alpha(), 100) << point.x() << "," << point.y();
            // With the colour (200, 30, 40), red exceeding green shows the pixel was painted in
            // that colour and not a default one.
            EXPECT_EQ(pixel.toRgb().red() > pixel.toRgb().green(), true) << "in the given colour";
        }
        EXPECT_EQ(at(13, 5).alpha(), 0) << "the bar ends at 12.3";
    }
}

} // namespace
