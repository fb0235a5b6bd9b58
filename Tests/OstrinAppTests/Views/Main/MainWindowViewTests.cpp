/*
 * Tests for the main window view and its preset bar. Each test builds a fresh MainWindowFixture
 * and view, then drives a change through the harness model, the harness client's telemetry, the
 * service manager or the view's own setters. It reads the outcome back from widgets, accessibility
 * interfaces, alerts or rendered pixels. Where geometry matters, a test delivers posted layout
 * requests or processes events itself, for a set number of rounds, before it measures. Several
 * tests feed every entry of PlainTextProbe::hostileNames through texts that come from files or
 * from another program, and check that they are shown exactly as written.
 */
#include "Editor/CalibrationWizardView.h"
#include "Editor/RigKontrolVisualizerView.h"
#include "Live/PerformancePedalView.h"
#include "Main/MIDIConnectionLight.h"
#include "Main/MainWindowTestSupport.h"
#include "Main/MainWindowText.h"
#include "Main/MainWindowView.h"
#include "Main/OstrelMonitorPanel.h"
#include "Main/OstrelPresetBar.h"
#include "Main/OstrelServiceControl.h"
#include "Model/OstrinViewModel.h"
#include "Model/QtTimerScheduler.h"
#include "Model/ZI3PresetGroup.h"
#include "ModelTestSupport.h"
#include "Service/InMemoryServiceProbes.h"
#include "Service/MIDIServiceManager.h"
#include "Shell/OstrelAlwaysOnTopSetting.h"
#include "Shell/RigWindowConfiguration.h"
#include "Style/OstrelCastShadow.h"
#include "Style/OstrelPanel.h"
#include "Style/OstrelStatusLight.h"
#include "Support/PlainTextProbe.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <cmath>
#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

// The cases bracket each edge: 640 and 639 for the wide and compact toolbars, 440 and 439 for the
// short switch title. The last row, 700 x 269, keeps the wide toolbar but makes the pedal compact,
// so the pedal also follows the height.
TEST(MainWindowView, LiveToolbarFollowsTheWidthOfferedToIt) {
    MainWindowFixture fixture;
    fixture.harness.model().setEditing(false);
    auto view = fixture.makeView();
    view->show();
    struct Case {
        QSize size;
        bool wide;
        QString switchTitle;
        bool compactPedal;
    };
    const Case cases[] = {
        {{640, 400}, true, "Always on Top", false},  {{639, 400}, false, "Always on Top", false},
        {{440, 400}, false, "Always on Top", false}, {{439, 400}, false, "Top", true},
        {{700, 269}, true, "Always on Top", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.size.width());
        // No event is processed after the resize, so the toolbars must already have switched
        // inside resize itself.
        view->resize(row.size);
        EXPECT_EQ(view->wideToolbar()->isVisibleTo(view.get()), row.wide);
        EXPECT_EQ(view->compactToolbar()->isVisibleTo(view.get()), !row.wide);
        EXPECT_EQ(view->compactAlwaysOnTop()->text(), row.switchTitle);
        // Even when the title is cut to "Top", the tooltip keeps the full title.
        EXPECT_EQ(view->compactAlwaysOnTop()->toolTip(), "Always on Top");
        EXPECT_EQ(view->pedal()->isCompact(), row.compactPedal);
    }
}

TEST(MainWindowView, AlwaysOnTopFromTheContextMenuIsOneStoredFlag) {
    MainWindowFixture fixture;
    fixture.harness.model().setEditing(false);
    auto view = fixture.makeView();
    std::unique_ptr<QMenu> menu = view->makeContextMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Edit Mode");
    EXPECT_EQ(menu->actions()[1]->text(), "Always on Top");
    // One trigger must reach the stored setting, the wide and header switches, and the window
    // configuration's floating input, so all of them follow a single flag.
    menu->actions()[1]->trigger();
    EXPECT_TRUE(fixture.alwaysOnTop->value());
    EXPECT_TRUE(view->wideAlwaysOnTop()->isChecked());
    EXPECT_TRUE(view->headerAlwaysOnTop()->isChecked());
    EXPECT_TRUE(view->windowConfiguration().inputs().floating);

    // Built again from the stored preferences, as after a relaunch.
    view.reset();
    // The old view is destroyed first, so the relaunched setting and the new view can only learn
    // the flag from the stored preferences.
    OstrelAlwaysOnTopSetting relaunched(fixture.harness.preferences);
    EXPECT_TRUE(relaunched.value());
    view = fixture.makeView();
    EXPECT_TRUE(view->compactAlwaysOnTop()->isChecked());

    // The new menu comes from the rebuilt view. Its first action puts the model into editing.
    menu = view->makeContextMenu();
    menu->actions()[0]->trigger();
    EXPECT_TRUE(fixture.harness.model().isEditing());
}

TEST(MainWindowView, ANewServiceErrorOpensTheAlertAndTheTriangleReopensIt) {
    MainWindowFixture fixture;
    auto view = fixture.makeView();
    // Before any error, the header control's triangle is hidden.
    EXPECT_FALSE(view->headerServiceControl()->errorButton()->isVisibleTo(view->headerServiceControl()));
    // Setting an error opens the alert at once, with no event processed. Its title is "MIDI" and
    // its text is the message.
    fixture.service->setErrorMessage(QString("The installer failed."));
    ASSERT_TRUE(view->serviceErrorAlert());
    EXPECT_EQ(view->serviceErrorAlert()->windowTitle(), "MIDI");
    EXPECT_EQ(view->serviceErrorAlert()->text(), "The installer failed.");
    view->serviceErrorAlert()->accept();
    // The accepted alert is only deleted once deferred deletions are delivered. After that, the
    // view no longer reports an alert.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view->serviceErrorAlert());
    QToolButton* triangle = view->headerServiceControl()->errorButton();
    EXPECT_TRUE(triangle->isVisibleTo(view->headerServiceControl()));
    EXPECT_EQ(triangle->toolTip(), "Show MIDI error");
    // Clicking the triangle opens the alert again for the same message.
    triangle->click();
    ASSERT_TRUE(view->serviceErrorAlert());
    view->serviceErrorAlert()->accept();

    // Clearing the message with std::nullopt hides the triangle again.
    fixture.service->setErrorMessage(std::nullopt);
    EXPECT_FALSE(triangle->isVisibleTo(view->headerServiceControl()));
}

TEST(MainWindowView, EditLayoutFollowsTheAvailableHeightAndIgnoresSmallMeasures) {
    MainWindowFixture fixture;
    auto view = fixture.makeView();
    EXPECT_FALSE(view->editLayout().compact);
    // An available height of 700 gives a compact layout with an editor fixed at 536. At 900 there
    // is no fixed height, and the editor is not compact.
    view->setAvailableEditHeight(700);
    EXPECT_EQ(view->editLayout().editorHeight, 536);
    EXPECT_TRUE(view->editor()->compact());
    EXPECT_EQ(view->editor()->height(), 536);
    view->setAvailableEditHeight(900);
    EXPECT_FALSE(view->editLayout().editorHeight);
    EXPECT_FALSE(view->editor()->compact());

    view->setMeasuredEditHeight(700);
    EXPECT_EQ(view->editContentHeight(), 700);
    // A measure that differs by 1 from the kept 700 is ignored. A difference of 1.5 is taken, and
    // it also reaches the window configuration.
    view->setMeasuredEditHeight(701);
    EXPECT_EQ(view->editContentHeight(), 700);
    view->setMeasuredEditHeight(701.5);
    EXPECT_EQ(view->editContentHeight(), 701.5);
    EXPECT_EQ(view->windowConfiguration().inputs().editContentHeight, 701.5);
}

TEST(MainWindowView, CalibrationWizardFollowsTheModel) {
    MainWindowFixture fixture;
    auto view = fixture.makeView();
    view->show();
    EXPECT_EQ(view->calibration().wizard(), nullptr);
    // The wizard only exists between startCalibration and cancelCalibration, and it is
    // window-modal over the view.
    fixture.harness.model().startCalibration();
    ASSERT_NE(view->calibration().wizard(), nullptr);
    EXPECT_EQ(view->calibration().wizard()->windowModality(), Qt::WindowModal);
    fixture.harness.model().cancelCalibration();
    EXPECT_EQ(view->calibration().wizard(), nullptr);
}

// The lamp and its caption are one element, named "MIDI", whose value is the connection.
TEST(MainWindowView, WideToolbarsLightIsOneElementNamedMIDI) {
    MainWindowFixture fixture;
    auto view = fixture.makeView();
    MIDIConnectionLight* light = view->connectionLight();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->parentWidget(), view->wideToolbar());
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(light);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), "MIDI");
    EXPECT_EQ(element->text(QAccessible::Value), "Disconnected");
    EXPECT_EQ(element->childCount(), 0) << "neither the lamp nor the caption is an element of its own";
    EXPECT_EQ(element->indexOfChild(QAccessible::queryAccessibleInterface(light->lamp())), -1);
    EXPECT_EQ(light->caption()->text(), "MIDI");
    EXPECT_FALSE(light->lamp()->isActive());

    // The light's accessible value and its lamp only change after the telemetry has been let
    // through by settle.
    fixture.harness.connect();
    fixture.harness.client->emitTelemetry(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::connected(13)});
    fixture.harness.settle();
    EXPECT_EQ(element->text(QAccessible::Value), "Connected");
    EXPECT_TRUE(light->lamp()->isActive());
    // The Linux accessibility bridge passes on no text value of an indicator: the description says it.
    EXPECT_EQ(light->accessibleDescription(), "Connected");
}

// The service's texts come from another program: the lamps' tooltips and the "MIDI" alert show them
// as written, never as markup.
TEST(MainWindowView, TextsOfTheServiceShowWordForWord) {
    // Each name gets a fresh fixture and view, so every alert opened below is the first one of its
    // fixture.
    for (const QString& text : PlainTextProbe::hostileNames) {
        SCOPED_TRACE(text.toStdString());
        MainWindowFixture fixture;
        auto view = fixture.makeView();
        view->show();
        fixture.harness.connect();
        fixture.harness.client->emitTelemetry(
            ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::error(text.toStdString())});
        fixture.harness.settle();
        QList<QWidget*> lamps;
        // Only the status lights that carry a tooltip are collected. With the wide toolbar's light
        // added, there must be exactly three.
        for (OstrelStatusLight* lamp : view->findChildren<OstrelStatusLight*>()) {
            if (!lamp->toolTip().isEmpty()) {
                lamps << lamp;
            }
        }
        lamps << view->connectionLight();
        ASSERT_EQ(lamps.size(), 3);
        for (QWidget* lamp : lamps) {
            EXPECT_EQ(lamp->toolTip(), "Error: " + text);
            // The stored tooltip and the tooltip actually shown must both read as "Error: "
            // followed by the text, with nothing interpreted.
            EXPECT_TRUE(
                PlainTextProbe::readsWordForWord(PlainTextProbe::shownToolTip(*lamp), "Error: " + text))
                << lamp->accessibleName().toStdString();
        }

        fixture.service->setErrorMessage(text);
        ASSERT_TRUE(view->serviceErrorAlert());
        // The alert is set to plain text, so a message that looks like markup is shown as
        // characters.
        EXPECT_EQ(view->serviceErrorAlert()->textFormat(), Qt::PlainText);
        EXPECT_EQ(view->serviceErrorAlert()->text(), text);
        view->serviceErrorAlert()->accept();
    }
}

// The editor surface lies on the edit column, which draws the surface's shadow on its neighbours.
TEST(MainWindowView, EditColumnDrawsTheEditorsShadow) {
    MainWindowFixture fixture;
    auto view = fixture.makeView();
    auto* shadow = view->editor()->findChild<OstrelCastShadow*>();
    ASSERT_NE(shadow, nullptr);
    bool hosted = false;
    // The walk climbs from the editor's parent to the top, and stops at the first OstrelPanelHost
    // it finds.
    for (QWidget* ancestor = view->editor()->parentWidget(); ancestor != nullptr && !hosted;
         ancestor = ancestor->parentWidget()) {
        hosted = qobject_cast<OstrelPanelHost*>(ancestor) != nullptr;
    }
    EXPECT_TRUE(hosted);
    // A height of 700 replaces the editor with a compact one, so the shadow is looked for again on
    // the new editor.
    view->setAvailableEditHeight(700);
    ASSERT_TRUE(view->editor()->compact());
    EXPECT_NE(view->editor()->findChild<OstrelCastShadow*>(), nullptr) << "the compact editor casts it too";
}

// The editor that takes the old one's place on a shown window is there at once, in every order of
// events: the column is never measured, nor the window sized, without it.
TEST(MainWindowView, AReplacedEditorShowsAtOnce) {
    MainWindowFixture fixture;
    auto view = fixture.makeView();
    view->resize(1120, 900);
    view->show();
    // The view starts roomy, so 700 and then 900 each change the layout, and each change replaces
    // the editor.
    for (const double available : {700.0, 900.0}) {
        SCOPED_TRACE(available);
        RigKontrolVisualizerView* before = view->editor();
        view->setAvailableEditHeight(available);
        ASSERT_NE(view->editor(), before);
        // The new editor is visible right away, before any event runs.
        EXPECT_TRUE(view->editor()->isVisible());
        // Only the layouts settle; nothing else that is posted runs.
        for (int round = 0; round < 4; ++round) {
            // Four rounds deliver only layout requests, each reaching one level further out.
            // Timers and other posted work do not run, so the content height must already make
            // room for the new editor.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
        EXPECT_GE(view->editContentHeight(), view->editor()->sizeHint().height());
    }
}

TEST(PresetBar, DeleteAlertNamesThePresetAndReturnCancels) {
    MainWindowFixture fixture;
    OstrinViewModel& model = fixture.harness.model();
    // Creating the preset makes it current, so the delete and rename alerts below are about
    // "Verse".
    model.createNewPreset(std::string("Verse"), ZI3PresetGroup::staticGroup);
    ASSERT_EQ(model.currentPreset().name, "Verse");
    const std::size_t before = model.fullPresets().size();
    OstrelPresetBar bar(model);
    bar.showDelete();
    ASSERT_TRUE(bar.deleteAlert());
    EXPECT_EQ(bar.deleteAlert()->informativeText(),
              "Delete \u2018Verse\u2019? Existing backup files are kept.");
    EXPECT_EQ(bar.deleteAlert()->defaultButton()->text(), "Cancel");
    // The default button stands for Return. Clicking it must leave the preset count taken before
    // unchanged, and leave "Verse" current.
    bar.deleteAlert()->defaultButton()->click();
    EXPECT_EQ(model.fullPresets().size(), before);
    EXPECT_EQ(model.currentPreset().name, "Verse");

    bar.showRename();
    ASSERT_TRUE(bar.renameAlert());
    // The rename alert opens with the current name already in its field.
    EXPECT_EQ(bar.renameAlert()->textValue(), "Verse");
}

// The alert's title says what it is: no message line repeats it above the field, and the field shows
// "Preset name" when it is empty.
TEST(PresetBar, RenameAlertHasThePlaceholderAndNoMessageLine) {
    MainWindowFixture fixture;
    OstrinViewModel& model = fixture.harness.model();
    model.createNewPreset(std::string("Verse"), ZI3PresetGroup::staticGroup);
    OstrelPresetBar bar(model);
    bar.showRename();
    QInputDialog* alert = bar.renameAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), "Rename Preset");
    auto* field = alert->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText(), "Preset name");
    EXPECT_EQ(field->text(), "Verse");
    // No shown label may carry text, so the title alone says what the alert is for.
    for (QLabel* label : alert->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->isVisibleTo(alert) && !label->text().isEmpty()) << label->text().toStdString();
    }
    // Nothing is left above the field.
    EXPECT_LT(field->mapTo(alert, QPoint(0, 0)).y(), field->height());

    // Accepting with a new text renames the current preset through the model.
    field->setText("Bridge");
    alert->accept();
    EXPECT_EQ(model.currentPreset().name, "Bridge");
}

// The code is cyan with a faint cyan glow around its letters.
TEST(PresetBar, DisplayCodeGlowsInCyan) {
    MainWindowFixture fixture;
    OstrelPresetBar bar(fixture.harness.model());
    // The bar is given a width and its layout is activated, so the code label has its final size
    // (at least 65 wide) before it is rendered.
    bar.resize(1080, bar.sizeHint().height());
    bar.layout()->activate();
    QLabel* code = bar.codeLabel();
    ASSERT_FALSE(code->text().isEmpty());
    EXPECT_EQ(code->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_GE(code->width(), 65);
    QImage image(code->size(), QImage::Format_ARGB32_Premultiplied);
    // A black background means any colour read afterwards was drawn by the label or its children.
    image.fill(Qt::black);
    code->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

    const QFontMetricsF metrics(code->font(), code);
    const double width = metrics.horizontalAdvance(code->text());
    // The text line is assumed to be centred vertically, and the top of its capitals is top +
    // ascent − capHeight. For example, a height of 30, a metrics height of 20, an ascent of 16 and
    // a cap height of 12 give top 5 and capTop 9, so rows 9 to 20 are scanned.
    const double top = code->height() / 2.0 - metrics.height() / 2;
    const int capTop = static_cast<int>(std::floor(top + metrics.ascent() - metrics.capHeight()));
    // The horizontal centring checked above places the text. With a label 100 wide and text 40
    // wide, left is 30 and columns 30 to 69 are scanned.
    const int left = static_cast<int>(std::floor(code->width() / 2.0 - width / 2));
    int brightestLetter = 0;
    for (int y = capTop; y < static_cast<int>(top + metrics.ascent()); ++y) {
        for (int x = left; x < left + static_cast<int>(width); ++x) {
            // Only the blue channel is compared here. A brightest blue above 200 shows the letters
            // themselves are drawn in a strong cyan.
            brightestLetter = std::max(brightestLetter, qBlue(image.pixel(x, y)));
        }
    }
    EXPECT_GT(brightestLetter, 200) << "the letters themselves are cyan";
    // Two pixels above the letters, beyond their edges, only the glow is drawn: faint and cyan.
    QColor glow(Qt::black);
    for (int x = left; x < left + static_cast<int>(width); ++x) {
        // Row capTop − 2 lies above the capitals, so whatever is drawn there comes from the glow.
        // The pixel with the most blue is kept.
        const QColor pixel = image.pixelColor(x, capTop - 2);
        if (pixel.blue() > glow.blue()) {
            glow = pixel;
        }
    }
    EXPECT_GE(glow.blue(), 5) << glow;
    EXPECT_LT(glow.blue(), 60) << glow;
    // Blue between 5 and 59, with red below blue, means a glow that is present, faint and cyan
    // rather than grey or white.
    EXPECT_LT(glow.red(), glow.blue()) << glow;
}

// Preset names come from files: the delete alert's message and the active preset's tooltip show them
// as written, never as markup, pictures or links.
TEST(PresetBar, NamesThatLookLikeMarkupShowWordForWord) {
    for (const QString& name : PlainTextProbe::hostileNames) {
        SCOPED_TRACE(name.toStdString());
        MainWindowFixture fixture;
        OstrinViewModel& model = fixture.harness.model();
        model.createNewPreset(name.toStdString(), ZI3PresetGroup::staticGroup);
        ASSERT_EQ(QString::fromStdString(model.currentPreset().name), name);
        OstrelPresetBar bar(model);
        bar.show();

        bar.showDelete();
        ASSERT_TRUE(bar.deleteAlert());
        // The informative label is found by the object name that QMessageBox gives it.
        auto* message = bar.deleteAlert()->findChild<QLabel*>("qt_msgbox_informativelabel");
        ASSERT_TRUE(message);
        EXPECT_EQ(message->textFormat(), Qt::PlainText);
        EXPECT_FALSE(message->openExternalLinks());
        // The expected text is built with the same deleteMessage, so only the way it is shown is
        // being tested.
        EXPECT_EQ(message->text(), MainWindowText::deleteMessage(name));
        // Rejecting closes the alert without deleting anything before the tooltip is checked.
        bar.deleteAlert()->reject();

        EXPECT_EQ(bar.activePresetButton()->toolTip(), name);
        EXPECT_TRUE(
            PlainTextProbe::readsWordForWord(PlainTextProbe::shownToolTip(*bar.activePresetButton()), name));
    }
}

// The order list's arrows in row order: "Move <name> earlier" and "Move <name> later" alternate.
std::vector<QToolButton*> orderArrows(const OstrelPresetBar& bar) {
    std::vector<QToolButton*> arrows;
    for (QToolButton* button : bar.orderList()->findChildren<QToolButton*>()) {
        // A button counts only if it has a parent and a grandparent widget and is shown within the
        // list. Hidden buttons are skipped.
        if (button->parentWidget() && button->parentWidget()->parentWidget() &&
            button->isVisibleTo(bar.orderList())) {
            // The name filter keeps the arrows and drops any other tool button in the list.
            if (button->accessibleName().startsWith("Move ")) {
                arrows.push_back(button);
            }
        }
    }
    return arrows;
}

TEST(PresetBar, OrderListDisablesTheEndsAndStaysOpenWhileMoving) {
    MainWindowFixture fixture;
    OstrinViewModel& model = fixture.harness.model();
    model.createNewPreset(std::string("Verse"), ZI3PresetGroup::dynamic);
    model.createNewPreset(std::string("Chorus"), ZI3PresetGroup::dynamic);
    OstrelPresetBar bar(model);
    bar.toggleOrderList();
    ASSERT_TRUE(bar.orderList());
    QLabel* hint = bar.orderList()->findChild<QLabel*>("orderHint");
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isVisibleTo(bar.orderList()));
    // The hint is shown while the list holds only dynamic presets.
    EXPECT_EQ(hint->text(), "PREV / NEXT follows this order and wraps around.");

    std::vector<QToolButton*> arrows = orderArrows(bar);
    const std::size_t rows = model.navigationPresets().size();
    // Each row has two arrows, so arrows[0] is the first row's "earlier" and the last entry is the
    // last row's "later". Both ends must be disabled.
    ASSERT_EQ(arrows.size(), rows * 2);
    ASSERT_GE(rows, 2u);
    EXPECT_FALSE(arrows.front()->isEnabled());
    EXPECT_FALSE(arrows.back()->isEnabled());
    EXPECT_TRUE(arrows[1]->isEnabled());

    const std::string first = model.navigationPresets().front().name;
    // Clicking the first row's "later" arrow moves that preset to index 1. Deferred deletions are
    // delivered before the list is checked, and it must still be open.
    arrows[1]->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(model.navigationPresets()[1].name, first);
    ASSERT_TRUE(bar.orderList());
    // The arrows are fetched again after the move, not reused from before it.
    arrows = orderArrows(bar);
    ASSERT_EQ(arrows.size(), rows * 2);
    // With rows A, B, …, clicking "Move A later" gives B, A, …, so arrows[2], the second row's
    // "earlier", must now read "Move A earlier".
    EXPECT_EQ(arrows[2]->accessibleName(), QString::fromStdString("Move " + first + " earlier"));

    // After a static-group preset is created, the same hint widget must no longer be shown within
    // the list.
    model.createNewPreset(std::string("Pad"), ZI3PresetGroup::staticGroup);
    EXPECT_FALSE(hint->isVisibleTo(bar.orderList()));
}

} // namespace

TEST(MainWindowView, EditLayoutScrollsOnlyWhenTheWindowIsSmallerThanItsColumn) {
    MainWindowFixture fixture;
    auto view = fixture.makeView();
    auto* scroll = qobject_cast<QScrollArea*>(view->editContent());
    ASSERT_NE(scroll, nullptr);
    struct Case {
        const char* name;
        QSize size;
        double availableHeight;
        bool scrolls;
    };
    // The row names place the compact and roomy edge between 835.9 and 836. Only the last row has
    // a window shorter than the column.
    const Case cases[] = {
        {"compact, as the screen gives it", {1120, 700}, 700, false},
        {"compact at the smallest editor", {1120, 650}, 600, false},
        {"compact at the largest editor", {1120, 830}, 835.9, false},
        {"roomy", {1120, 900}, 836, false},
        {"roomy and wider than the column", {1400, 900}, 900, false},
        {"a window shorter than the column", {1120, 560}, 700, true},
    };
    view->show();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The height is set before the resize, so a replaced editor and the new size settle
        // together.
        view->setAvailableEditHeight(row.availableHeight);
        view->resize(row.size);
        // A replaced editor's layout request goes through the column, the canvas and the scroll area,
        // one event round each, before the scroll bars are decided.
        for (int round = 0; round < 4; ++round) {
            // Four rounds of event processing let the replaced editor's layout request travel out
            // to the scroll area.
            QApplication::processEvents();
        }
        // The horizontal bar stays hidden in every row, even at 1400 wide.
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), row.scrolls);
        if (!row.scrolls) {
            // The monitor's header is on screen, inside the window.
            const QRect monitor(view->monitorPanel()->mapTo(view.get(), QPoint(0, 0)),
                                view->monitorPanel()->size());
            EXPECT_TRUE(view->rect().contains(monitor)) << monitor.y() << " + " << monitor.height();
            EXPECT_GT(monitor.height(), 0);
        }
    }
}

TEST(MainWindowView, LampsSayTheConnectionAsTheirAccessibleValue) {
    MainWindowFixture fixture;
    auto view = fixture.makeView();
    // The header's and the compact toolbar's lamps, and the wide toolbar's light.
    const QStringList connectionLamps{"Pedal connection", "MIDI connection"};
    QList<QWidget*> lamps;
    for (OstrelStatusLight* lamp : view->findChildren<OstrelStatusLight*>()) {
        if (connectionLamps.contains(lamp->accessibleName())) {
            lamps << lamp;
        }
    }
    lamps << view->connectionLight();
    ASSERT_EQ(lamps.size(), 3);
    const auto values = [&] {
        QStringList found;
        for (QWidget* lamp : lamps) {
            found << QAccessible::queryAccessibleInterface(lamp)->text(QAccessible::Value);
        }
        // Removing duplicates turns agreeing lamps into a single entry, so a one-element list
        // means every lamp reports the same value.
        found.removeDuplicates();
        return found;
    };
    EXPECT_EQ(values(), QStringList{"Disconnected"});
    fixture.harness.connect();
    // The values only change once settle has let the telemetry through.
    fixture.harness.client->emitTelemetry(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::connected(13)});
    fixture.harness.settle();
    EXPECT_EQ(values(), QStringList{"Connected"});
    // A connecting state reads as "Disconnected" again, not as a third value.
    fixture.harness.client->emitTelemetry(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::connecting()});
    fixture.harness.settle();
    EXPECT_EQ(values(), QStringList{"Disconnected"});
}
