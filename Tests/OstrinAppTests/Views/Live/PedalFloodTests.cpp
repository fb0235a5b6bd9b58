#include "Editor/OstrelEditExpressionDisplay.h"
#include "Editor/RigKontrolVisualizerView.h"
#include "Live/PerformancePedalView.h"
#include "LiveViewTestSupport.h"
#include "Main/MainWindowTestSupport.h"
#include "Style/OstrelTreadle.h"
#include "Support/OstrelFrameUpdates.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The positions a treadle shows at each of its paints.
class TreadlePaints final : public QObject {
public:
    TreadlePaints(QWidget& treadle, std::function<double()> position)
        : m_treadle(treadle), m_position(std::move(position)) {
        treadle.installEventFilter(this);
    }

    std::vector<double> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_treadle && event->type() == QEvent::Paint) {
            shown.push_back(m_position());
        }
        return false;
    }

private:
    QWidget& m_treadle;
    std::function<double()> m_position;
};

// The paints each of some widgets gets.
class PaintCounts final : public QObject {
public:
    explicit PaintCounts(const std::vector<QWidget*>& widgets)
        : counts(widgets.size(), 0), m_widgets(widgets) {
        for (QWidget* widget : widgets) {
            widget->installEventFilter(this);
        }
    }

    std::vector<int> counts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            for (std::size_t index = 0; index < m_widgets.size(); ++index) {
                if (watched == m_widgets[index]) {
                    ++counts[index];
                }
            }
        }
        return false;
    }

private:
    std::vector<QWidget*> m_widgets;
};

// Lets the window repaint what waits for the end of a frame.
void finishFrames(QWidget& widget) {
    ASSERT_TRUE(QTest::qWaitFor([&widget] { return !OstrelFrameUpdates::of(widget).isPending(); }));
    QTest::qWait(2 * static_cast<int>(OstrelFrameUpdates::frameInterval(&widget).count()));
}

// The visible button titled `title`: the toolbar's "Edit" in the live layout, the mode segment
// "Live" in the edit layout.
QPushButton* visibleButton(QWidget& view, const QString& title) {
    for (auto* button : view.findChildren<QPushButton*>()) {
        if (button->text() == title && button->isVisibleTo(&view)) {
            return button;
        }
    }
    return nullptr;
}

TEST(PedalFlood, TenThousandMovesRepaintPerFrameEndOnTheLastAndLeaveTheModeSwitchAnswering) {
    struct Case {
        const char* name;
        bool editing;
        const char* click; // the button clicked after the flood
    };
    const Case cases[] = {
        {"live layout", false, "Edit"},
        {"edit layout", true, "Live"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        mainwindowtest::MainWindowFixture fixture;
        fixture.harness.connect();
        OstrinViewModel& model = fixture.harness.model();
        model.setEditing(row.editing);
        auto view = fixture.makeView();
        view->resize(row.editing ? QSize(1120, 820) : QSize(686, 430));
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QWidget* treadle = row.editing ? static_cast<QWidget*>(view->editor()->expressionDisplay()->treadle())
                                       : static_cast<QWidget*>(view->pedal()->treadleArea());
        const auto shownPosition = [&view, &row] {
            return row.editing ? view->editor()->expressionDisplay()->treadle()->position()
                               : view->pedal()->treadleArea()->position();
        };
        finishFrames(*treadle);
        TreadlePaints paints(*treadle, shownPosition);

        // A sweep up and down, far faster than any display, handled as it comes in batches of a
        // hundred moves with the window's events between them.
        constexpr int moves = 10'000;
        constexpr int batch = 100;
        std::int64_t lastRaw = 0;
        QElapsedTimer flood;
        flood.start();
        for (int move = 0; move < moves; ++move) {
            const int phase = move % 1146;
            lastRaw = 40 + (phase < 573 ? phase : 1146 - phase);
            fixture.harness.client->emitTelemetry(modeltest::pedalEvent(
                lastRaw, (lastRaw - 40) / 573.0, static_cast<std::uint8_t>((lastRaw - 40) * 127 / 573)));
            if (move % batch == batch - 1) {
                fixture.harness.settle();
                QCoreApplication::processEvents();
            }
        }
        const auto frames = flood.elapsed() / OstrelFrameUpdates::frameInterval(treadle).count() + 1;
        ASSERT_EQ(model.liveState().raw(), lastRaw);
        finishFrames(*treadle);

        EXPECT_LE(static_cast<long long>(paints.shown.size()), frames + 1)
            << "repainted per frame, not per batch";
        ASSERT_FALSE(paints.shown.empty());
        EXPECT_EQ(paints.shown.back(), model.liveState().position()) << "the last paint shows the last move";

        // Nothing is left to work off: the click is answered as it is delivered.
        QPushButton* segment = visibleButton(*view, QString::fromLatin1(row.click));
        ASSERT_NE(segment, nullptr);
        QTest::mouseClick(segment, Qt::LeftButton);
        EXPECT_EQ(model.isEditing(), !row.editing);
    }
}

// The treadle and the readout lie beside the switches left of them and over the margin of the toe
// switch's control; a moving pedal repaints none of the eight footswitches, at the window's usual size
// and larger.
TEST(PedalFlood, AMovingPedalRepaintsNoFootswitch) {
    for (const QSize size : {QSize(686, 430), QSize(1000, 620)}) {
        mainwindowtest::MainWindowFixture fixture;
        fixture.harness.connect();
        fixture.harness.model().setEditing(false);
        auto view = fixture.makeView();
        view->resize(size);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        PerformancePedalView& pedal = *view->pedal();
        finishFrames(pedal);
        std::vector<QWidget*> watched;
        for (std::int64_t index = 1; index <= 8; ++index) {
            watched.push_back(pedal.switchControl(index));
            watched.push_back(pedal.switchControl(index)->metalSwitch());
        }
        watched.push_back(pedal.treadleArea());
        PaintCounts paints(watched);
        for (int raw = 40; raw <= 613; raw += 19) {
            fixture.harness.client->emitTelemetry(modeltest::pedalEvent(
                raw, (raw - 40) / 573.0, static_cast<std::uint8_t>((raw - 40) * 127 / 573)));
            fixture.harness.settle();
            finishFrames(pedal);
        }
        EXPECT_GT(paints.counts.back(), 0) << "the treadle repainted";
        for (std::size_t index = 0; index + 1 < watched.size(); ++index) {
            EXPECT_EQ(paints.counts[index], 0)
                << watched[index]->metaObject()->className() << " of switch " << index / 2 + 1 << " at "
                << size.width() << " x " << size.height();
        }
    }
}

// The edit layout as it stands after a sweep, each frame having repainted only the bands where the
// treadle, its number and glow, and the readouts changed, against a window made afresh that paints all
// of itself at once.
TEST(PedalFlood, ASweepRepaintedInBandsEndsOnTheWindowPaintedAnew) {
    mainwindowtest::MainWindowFixture fixture;
    fixture.harness.connect();
    fixture.harness.model().setEditing(true);
    const auto move = [&fixture](int raw) {
        fixture.harness.client->emitTelemetry(modeltest::pedalEvent(
            raw, (raw - 40) / 573.0, static_cast<std::uint8_t>((raw - 40) * 127 / 573)));
        fixture.harness.settle();
    };
    // What the window shows once `sweep` has run: the pixels it has laid down, not a paint made for the
    // picture.
    const auto shown = [&fixture](const std::function<void(QWidget&)>& sweep) {
        auto view = fixture.makeView();
        view->resize(1120, 820);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        finishFrames(*view);
        sweep(*view);
        // The lamps lit by the last moves go dark.
        QTest::qWait(500);
        finishFrames(*view);
        return view->screen()->grabWindow(view->winId()).toImage();
    };
    move(40);
    const QImage swept = shown([&move](QWidget& view) {
        // Up in small steps and down in larger ones, a frame each, to a value in between.
        for (int raw = 40; raw <= 613; raw += 13) {
            move(raw);
            finishFrames(view);
        }
        for (int raw = 613; raw >= 250; raw -= 29) {
            move(raw);
            finishFrames(view);
        }
    });
    const QImage anew = shown([](QWidget&) {});
    ASSERT_FALSE(swept.isNull());
    EXPECT_TRUE(swept == anew);
}

TEST(PedalFlood, PanelRepaintedUnderTheTreadleEqualsTheWholePanelPainted) {
    livetest::LiveViewFixture fixture({livetest::dynamicPreset("Alpha", 1)}, 0, false, QSize(686, 400));
    PerformancePedalView& view = fixture.view();
    for (const double position : {0.15, 0.8}) {
        fixture.harness.client->emitTelemetry(
            modeltest::pedalEvent(403, position, static_cast<std::uint8_t>(position * 127)));
        fixture.settle();
        QImage whole(view.size(), QImage::Format_ARGB32_Premultiplied);
        // Beneath: an opaque colour, which the panel's edge and shadow let through.
        const QColor beneath(200, 120, 40);
        whole.fill(beneath);
        view.render(&whole);
        // The parts over the panel repaint only themselves and what lies beneath them; the panel
        // under them is copied from its drawing for this size and state.
        QImage parts = whole.copy();
        // And a band across the panel's lower edge, where its edge and shadow lie over what is beneath.
        const QRect panel = view.fullLayout().toOffered(view.fullLayout().panel).toAlignedRect();
        const QRect band(0, panel.bottom() - 30, view.width(), 60);
        for (const QRect& area : {view.treadleArea()->geometry(), view.readout()->geometry(), band}) {
            QPainter painter(&parts);
            painter.fillRect(area, beneath);
            painter.end();
            view.render(&parts, area.topLeft(), QRegion(area));
        }
        EXPECT_TRUE(parts == whole) << "at position " << position;
    }
}

} // namespace
