/*
 * Tests the live MIDI monitor. An OstrelMonitorPanel puts a header (toggle button, event count,
 * clear button) above a body holding a MidiMonitorView, which draws the lines held in an
 * OstrelLiveState. Each test fills the state in one of three ways: setEvents, addEvent with a
 * limit, or a ModelHarness fed telemetry. It then checks the panel's visibility, texts and
 * accessible names, or the view's rows, colours and rendered pixels. Views are built over the
 * state and follow its later changes without being called, so clearing through one panel empties
 * the list for every view. Animation tests move the QVariantAnimation's current time by hand
 * instead of waiting on an event loop.
 */
#include "Main/MidiMonitorView.h"
#include "Main/OstrelMonitorPanel.h"
#include "Model/UUIDSource.h"
#include "ModelTestSupport.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/PixelProbe.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

using namespace modeltest;

namespace {

// The number picks the event's identifier through SequentialUUIDSource::identifier. The tests give
// every line its own number, so two lines with the same text are still separate events. A line
// with no color has no switch colour and is drawn grey.
OstrelMonitorEvent line(std::uint64_t number, std::string text,
                        std::optional<ZI3SwitchColor> color = std::nullopt) {
    return {SequentialUUIDSource::identifier(number), std::move(text), color};
}

// Returns the label texts in the order lineLabels gives them. The tests compare this with the
// state's order, which puts the newest event first.
QStringList lineTexts(const MidiMonitorView& view) {
    QStringList texts;
    for (const QLabel* label : view.lineLabels()) {
        texts << label->text();
    }
    return texts;
}

TEST(MonitorPanel, ClosedShowsOnlyTheHeaderWhateverTheLines) {
    OstrelLiveState state;
    state.setEvents({line(1, "[14:00:01] MIDI ch1 CC20 = 127"), line(2, "[14:00:00] MIDI ch1 CC20 = 0")});
    // The second argument false builds the panel closed. The body and header extras stay hidden
    // even though two events exist.
    OstrelMonitorPanel panel(state, false);
    EXPECT_FALSE(panel.isExpanded());
    EXPECT_TRUE(panel.body()->isHidden());
    EXPECT_TRUE(panel.countLabel()->isHidden());
    EXPECT_TRUE(panel.clearButton()->isHidden());
    // The title is the same open or closed. Only the accessible name names what a click will do:
    // Expand here, Collapse once open.
    EXPECT_EQ(panel.toggleButton()->text(), "Live MIDI Monitor");
    EXPECT_EQ(panel.toggleButton()->accessibleName(), "Expand Live MIDI Monitor");
}

TEST(MonitorPanel, OpenWithoutLinesShowsThePlaceholderAndNoCount) {
    OstrelLiveState state;
    OstrelMonitorPanel panel(state, true);
    EXPECT_FALSE(panel.body()->isHidden());
    EXPECT_TRUE(panel.countLabel()->isHidden());
    EXPECT_TRUE(panel.clearButton()->isHidden());
    EXPECT_TRUE(panel.monitor()->showsPlaceholder());
    // Even with no lines, the open body asks for at least 120 pixels so the placeholder has room.
    EXPECT_GE(panel.monitor()->minimumSizeHint().height(), 120);
    EXPECT_EQ(panel.toggleButton()->accessibleName(), "Collapse Live MIDI Monitor");

    // Changing the state after the panel is built updates it. The count reads "events" even for
    // one line.
    state.setEvents({line(1, "[14:00:01] MIDI ch1 CC20 = 127")});
    EXPECT_FALSE(panel.monitor()->showsPlaceholder());
    EXPECT_EQ(panel.monitor()->sizeHint().height(), 180);
    EXPECT_FALSE(panel.countLabel()->isHidden());
    EXPECT_EQ(panel.countLabel()->text(), "1 events");
    EXPECT_FALSE(panel.clearButton()->isHidden());
    EXPECT_EQ(panel.clearButton()->text(), "Clear log");
    EXPECT_EQ(panel.clearButton()->accessibleName(), "Clear MIDI log");
}

TEST(MonitorPanel, TheHeaderButtonOpensAndClosesAndTellsTheOwner) {
    OstrelLiveState state;
    state.setEvents({line(1, "a"), line(2, "b"), line(3, "c")});
    OstrelMonitorPanel panel(state, false);
    // The spy records each expandedChanged emission with its bool argument, so the order
    // open-then-close can be checked.
    QSignalSpy changes(&panel, &OstrelMonitorPanel::expandedChanged);
    // The gap between the chevron and the title is part of the button.
    QTest::mouseClick(panel.toggleButton(), Qt::LeftButton, {}, QPoint(14, 12));
    EXPECT_TRUE(panel.isExpanded());
    EXPECT_EQ(panel.countLabel()->text(), "3 events");
    EXPECT_FALSE(panel.countLabel()->isHidden());
    EXPECT_EQ(panel.toggleButton()->accessibleName(), "Collapse Live MIDI Monitor");
    // click() goes through the same toggle as the mouse click above.
    panel.toggleButton()->click();
    EXPECT_FALSE(panel.isExpanded());
    EXPECT_TRUE(panel.countLabel()->isHidden());
    // Two emissions, one per toggle: building the panel emitted none.
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(0).at(0).toBool(), true);
    EXPECT_EQ(changes.at(1).at(0).toBool(), false);
}

TEST(MonitorPanel, OnScreenTheLinesOpenAndCloseOverAnEaseOutAnimation) {
    OstrelLiveState state;
    state.setEvents({line(1, "a")});
    OstrelMonitorPanel panel(state, false);
    // The panel is sized to its own hint and shown, so the body has a real height to animate
    // towards.
    panel.resize(600, panel.sizeHint().height());
    panel.show();
    auto* animation = panel.findChild<QVariantAnimation*>();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 160);

    panel.toggleButton()->click();
    EXPECT_TRUE(panel.isExpanded());
    EXPECT_FALSE(panel.countLabel()->isHidden()) << "the header changes at once";
    // Setting the time by hand moves the animation without an event loop. At 80 of 160 ms, an
    // ease-out curve is already past half the distance. So maximumHeight lies between half the
    // body's size hint and the full hint.
    animation->setCurrentTime(80);
    EXPECT_FALSE(panel.body()->isHidden());
    const int halfway = panel.body()->maximumHeight();
    EXPECT_GT(halfway, panel.body()->sizeHint().height() / 2) << "ease-out: past half at half time";
    EXPECT_LT(halfway, panel.body()->sizeHint().height());
    animation->setCurrentTime(160);
    EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
    // At the end the height cap is lifted to QWIDGETSIZE_MAX, so the body can grow with later
    // lines rather than keep the animated height.
    EXPECT_EQ(panel.body()->maximumHeight(), QWIDGETSIZE_MAX);

    panel.toggleButton()->click();
    // The body is hidden only once the animation reaches its end at 160 ms.
    EXPECT_FALSE(panel.body()->isHidden()) << "the lines close animated";
    animation->setCurrentTime(160);
    EXPECT_TRUE(panel.body()->isHidden());
}

TEST(MonitorPanel, ClearLogEmptiesTheModelsListForEveryView) {
    ModelHarness harness;
    harness.start();
    harness.connect();
    // Two telemetry messages go through the harness client. settle lets the model take them into
    // its live state before the views are built.
    harness.client->emitTelemetry(dispatched({0xB0, 20, 127}, "MIDI ch1 CC20 = 127"));
    harness.client->emitTelemetry(dispatched({0xB0, 20, 0}, "MIDI ch1 CC20 = 0"));
    harness.settle();
    OstrelLiveState& state = harness.model().liveState();
    OstrelMonitorPanel panel(state, true);
    MidiMonitorView secondView(harness.model());
    // The second message comes first: newest on top.
    EXPECT_EQ(lineTexts(*panel.monitor()),
              QStringList({"[14:00:00] MIDI ch1 CC20 = 0", "[14:00:00] MIDI ch1 CC20 = 127"}));
    EXPECT_EQ(panel.countLabel()->text(), "2 events");

    // Clearing acts on the shared state, so the second view, built from the model rather than the
    // panel, also falls back to its placeholder.
    panel.clearButton()->click();
    EXPECT_TRUE(state.events().empty());
    EXPECT_TRUE(panel.monitor()->showsPlaceholder());
    EXPECT_TRUE(secondView.showsPlaceholder());
    EXPECT_TRUE(panel.countLabel()->isHidden());
    EXPECT_TRUE(panel.clearButton()->isHidden());
}

TEST(MonitorList, RowsAreTheLinesInOrderInTheirSwitchColoursOrGrey) {
    OstrelLiveState state;
    MidiMonitorView view(state);
    state.setEvents({line(1, "[14:00:02] MIDI ch1 CC20 = 127", ZI3SwitchColor::red),
                     line(2, "[14:00:02] MIDI ch1 CC20 = 127", ZI3SwitchColor::purple),
                     line(3, "[14:00:01] MIDI ch1 CC11 = 64")});
    EXPECT_EQ(lineTexts(view),
              QStringList({"[14:00:02] MIDI ch1 CC20 = 127", "[14:00:02] MIDI ch1 CC20 = 127",
                           "[14:00:01] MIDI ch1 CC11 = 64"}))
        << "two lines with the same text are two rows";
    const std::vector<QLabel*> labels = view.lineLabels();
    // A coloured line uses displayColor of its switch colour. A line without one uses
    // ostrelGrey(0.65), which lineColor(nullopt) gives as the plain 0.65 grey.
    EXPECT_EQ(labels[0]->palette().color(QPalette::WindowText), displayColor(ZI3SwitchColor::red));
    EXPECT_EQ(labels[1]->palette().color(QPalette::WindowText), displayColor(ZI3SwitchColor::purple));
    EXPECT_EQ(labels[2]->palette().color(QPalette::WindowText), ostrelGrey(0.65));
    EXPECT_EQ(MidiMonitorView::lineColor(std::nullopt), QColor::fromRgbF(0.65f, 0.65f, 0.65f));

    // The grey is what a colourless line is drawn in.
    view.resize(500, view.sizeHint().height());
    // The view is rendered at device pixel ratio 2 onto black. The third label's rectangle is
    // mapped into view coordinates, then doubled to index the image pixels.
    QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::black);
    view.render(&image);
    const QRect third = labels[2]->geometry().translated(labels[2]->parentWidget()->mapTo(&view, QPoint()));
    int brightest = 0;
    QColor brightestColour;
    // Antialiased glyph edges blend with the black and come out darker, so the brightest pixel in
    // the row is taken as the text's own colour. A tolerance of 3 allows for rendering rounding.
    for (int y = third.top() * 2; y < third.bottom() * 2; ++y) {
        for (int x = third.left() * 2; x < third.right() * 2; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.lightness() > brightest) {
                brightest = pixel.lightness();
                brightestColour = pixel;
            }
        }
    }
    EXPECT_TRUE(PixelProbe::near(brightestColour, PixelProbe::rgb(0.65, 0.65, 0.65), 3)) << brightestColour;

    // Fewer lines reuse the rows; none brings the placeholder back.
    state.setEvents({line(4, "[14:00:03] MIDI ch2 Program 4 (zero-based)", ZI3SwitchColor::green)});
    EXPECT_EQ(lineTexts(view), QStringList{"[14:00:03] MIDI ch2 Program 4 (zero-based)"});
    EXPECT_EQ(view.lineLabels()[0]->palette().color(QPalette::WindowText),
              displayColor(ZI3SwitchColor::green));
    // An empty list removes every row label and shows the placeholder again.
    state.setEvents({});
    EXPECT_TRUE(view.showsPlaceholder());
    EXPECT_TRUE(view.lineLabels().empty());
}

TEST(MonitorList, LinesThatArriveWhileClosedAreShownOnceOpenAsOnAnOpenMonitor) {
    // Two monitors of the same lines in windows of the same size: one stays open, one is closed
    // while the lines change and opened again.
    OstrelLiveState state;
    state.setEvents({line(1, "[14:00:00] MIDI ch1 CC20 = 127", ZI3SwitchColor::red)});
    QWidget openWindow;
    QWidget closedWindow;
    // Both views sit in windows of the same size, so their renders can be compared pixel for
    // pixel.
    auto* open = new MidiMonitorView(state, &openWindow);
    auto* closed = new MidiMonitorView(state, &closedWindow);
    for (QWidget* window : {&openWindow, &closedWindow}) {
        window->resize(500, MidiMonitorView::listHeight);
        window->show();
    }
    open->resize(500, MidiMonitorView::listHeight);
    closed->resize(500, MidiMonitorView::listHeight);
    const auto picture = [](QWidget& view) {
        // New rows are shown, then laid out, by posted events.
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents();
        }
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        view.render(&image);
        return image;
    };
    // Shows the hidden window again, then compares its picture and texts with the view that stayed
    // open throughout.
    const auto reopen = [&] {
        closedWindow.show();
        // Drawn before anything asks the view for its rows: opening it brought them up to date.
        EXPECT_EQ(picture(*closed), picture(*open));
        EXPECT_EQ(lineTexts(*closed), lineTexts(*open));
    };

    closedWindow.hide();
    // More lines than the limit, in two colours and grey.
    for (std::uint64_t number = 2; number <= 30; ++number) {
        // The second argument caps the list. One existing line plus 29 added leaves 25, newest
        // first, so the front is number 30. Every third number is cyan; the rest have no colour.
        state.addEvent(line(number, "[14:00:01] MIDI ch1 CC11 = " + std::to_string(number),
                            number % 3 == 0 ? std::optional(ZI3SwitchColor::cyan) : std::nullopt),
                       25);
    }
    ASSERT_EQ(state.events().size(), 25u);
    EXPECT_EQ(state.events().front().text, "[14:00:01] MIDI ch1 CC11 = 30");
    reopen();
    const std::vector<QLabel*> labels = closed->lineLabels();
    ASSERT_EQ(labels.size(), 25u);
    // Each row's colour matches the event at the same index, so rows follow the state's order.
    for (std::size_t index = 0; index < labels.size(); ++index) {
        EXPECT_EQ(labels[index]->palette().color(QPalette::WindowText),
                  MidiMonitorView::lineColor(state.events()[index].color))
            << index;
    }

    // Fewer rows, then none.
    closedWindow.hide();
    // A limit of 1 trims the list to just the new line.
    state.addEvent(line(31, "[14:00:02] MIDI ch1 CC11 = 0"), 1);
    EXPECT_EQ(state.events().size(), 1u);
    reopen();
    EXPECT_EQ(lineTexts(*closed), QStringList{"[14:00:02] MIDI ch1 CC11 = 0"});
    closedWindow.hide();
    state.setEvents({});
    reopen();
    EXPECT_TRUE(closed->showsPlaceholder());
}

TEST(MonitorList, ShowsThePlaceholderTextWhileEmpty) {
    OstrelLiveState state;
    MidiMonitorView view(state);
    // An empty view holds exactly one label, the placeholder.
    const QList<QLabel*> labels = view.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(),
              "No MIDI messages transmitted yet. Press a footswitch or move the pedal!");
    EXPECT_TRUE(view.showsPlaceholder());
}

} // namespace
