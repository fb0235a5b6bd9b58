// The toolbars at the main window's default and smallest widths: every status of the service control
// reads whole, nothing is pushed out of the window, and the toolbar comes out the same whatever order
// the status and the window's size arrive in.
#include "Controls/OstrelResetControl.h"
#include "Main/MainWindowTestSupport.h"
#include "Main/MainWindowText.h"
#include "Main/MainWindowView.h"
#include "Main/OstrelPresetBar.h"
#include "Main/OstrelServiceControl.h"
#include "ModelTestSupport.h"
#include "Service/ServiceTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

// Lays out what the last changes left stale, as the event loop does before it paints; each pass
// reaches one level of nesting further out.
void settleLayouts() {
    QApplication::processEvents();
    for (int pass = 0; pass < 16; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    QApplication::processEvents();
}

// Makes the probes find the service in `status` and waits for the manager to say so.
void findService(MainWindowFixture& fixture, MIDIServiceStatus status) {
    using Kind = ServiceFileEntry::Kind;
    switch (status) {
    case MIDIServiceStatus::missing:
        fixture.probes->removeFile(fixture.layout.bundleExecutable);
        break;
    case MIDIServiceStatus::disabled:
        fixture.probes->removeFile(fixture.layout.unitPath);
        break;
    case MIDIServiceStatus::updateAvailable:
        break;
    case MIDIServiceStatus::enabled:
    case MIDIServiceStatus::unavailable:
        fixture.probes->setFile(fixture.layout.installedExecutable,
                                rootFile(Kind::regular, 0755, "footlink"));
        fixture.probes->setFile(fixture.layout.bundleStartScript, rootFile(Kind::regular, 0755, "start"));
        fixture.probes->setFile(fixture.layout.installedStartScript, rootFile(Kind::regular, 0755, "start"));
        fixture.probes->setPingAnswer(status == MIDIServiceStatus::enabled);
        break;
    }
    fixture.service->refresh();
    ASSERT_TRUE(servicetest::processEventsUntil([&] { return fixture.service->status() == status; }));
}

// Gives the service manager an error text (whose button joins the status), without its alert.
void showServiceError(MainWindowFixture& fixture, MainWindowView& view) {
    fixture.service->setErrorMessage(QStringLiteral("The MIDI service could not be installed."));
    if (QMessageBox* alert = view.serviceErrorAlert()) {
        alert->close();
    }
    deleteClosed();
}

struct Window {
    const char* name;
    bool editing;
    QSize size;
};

// The default and the smallest content of each layout: the live window opens 686 points wide and
// goes down to 360 x 230; the edit window is 1120 wide at most and at least, 820 or 620 high.
const Window windows[] = {{"live, default", false, {686, 430}},
                          {"live, smallest", false, {360, 230}},
                          {"edit, default", true, {1120, 820}},
                          {"edit, smallest", true, {1120, 620}}};

// The toolbar on show: the live one that the width chooses, or the edit layout's header.
QWidget* shownToolbar(const MainWindowView& view, bool editing) {
    if (editing) {
        return view.headerServiceControl()->parentWidget();
    }
    return view.wideToolbar()->isVisibleTo(&view) ? view.wideToolbar() : view.compactToolbar();
}

OstrelServiceControl* shownServiceControl(const MainWindowView& view, bool editing) {
    if (editing) {
        return view.headerServiceControl();
    }
    return view.wideToolbar()->isVisibleTo(&view) ? view.wideServiceControl() : view.compactServiceControl();
}

// The words the service control shows, as far as its width lets them be read: a button narrower
// than its title cuts the title, a label ends in an ellipsis.
QString readableStatus(OstrelServiceControl& control) {
    if (control.button()->isVisible()) {
        const QPushButton& button = *control.button();
        return button.width() >= button.sizeHint().width() ? button.text() : QStringLiteral("(cut)");
    }
    if (control.label()->isVisible()) {
        const QLabel& label = *control.label();
        return QFontMetrics(label.font())
            .elidedText(label.text(), Qt::ElideRight, label.contentsRect().width());
    }
    return {};
}

// The controls of a toolbar that a user acts on or reads, each as a rectangle in the view.
std::vector<std::pair<QString, QRect>> toolbarParts(const MainWindowView& view, QWidget& toolbar) {
    std::vector<std::pair<QString, QRect>> parts;
    const auto add = [&](QWidget* part, const QString& name) {
        if (part->isVisible()) {
            parts.emplace_back(name, QRect(part->mapTo(&view, QPoint()), part->size()));
        }
    };
    for (QAbstractButton* button : toolbar.findChildren<QAbstractButton*>()) {
        add(button, button->text().isEmpty() ? button->accessibleName() : button->text());
    }
    for (QLabel* label : toolbar.findChildren<QLabel*>()) {
        add(label, label->text());
    }
    return parts;
}

// Every part inside the window, none over another, and every button as wide as its title needs.
void expectPartsWholeInsideAndApart(const MainWindowView& view, QWidget& toolbar) {
    for (QAbstractButton* button : toolbar.findChildren<QAbstractButton*>()) {
        // The active preset's name is the one part made to shrink (and be cut) for the others.
        if (button->isVisible() && button->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored) {
            EXPECT_GE(button->width(), button->sizeHint().width())
                << button->text().toStdString() << " is cut";
        }
    }
    const std::vector<std::pair<QString, QRect>> parts = toolbarParts(view, toolbar);
    EXPECT_FALSE(parts.empty());
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const auto& [name, rect] = parts[index];
        EXPECT_TRUE(view.rect().contains(rect)) << name.toStdString() << " leaves the window";
        for (std::size_t other = index + 1; other < parts.size(); ++other) {
            // A label inside a button (the wordmark's, the connection light's) is a part of it.
            if (rect.contains(parts[other].second) || parts[other].second.contains(rect)) {
                continue;
            }
            EXPECT_FALSE(rect.intersects(parts[other].second))
                << name.toStdString() << " lies over " << parts[other].first.toStdString();
        }
    }
}

struct StatusCase {
    const char* shows;
    MIDIServiceStatus status;
    bool restarting;
    // Wide (live toolbar and header) and compact.
    QString wide;
    QString compact;
};

TEST(MainWindowToolbar, EveryStatusReadsWholeAtTheDefaultAndSmallestWidthsOfBothLayouts) {
    using namespace MainWindowText;
    const StatusCase cases[] = {
        {"not installed", MIDIServiceStatus::disabled, false, enableMIDI, enableMIDI},
        {"running", MIDIServiceStatus::enabled, false, resetMIDI, resetMIDI},
        {"restarting", MIDIServiceStatus::enabled, true, resettingMIDI, resettingMIDI},
        {"update available", MIDIServiceStatus::updateAvailable, false, updateMIDI, updateMIDI},
        {"not answering", MIDIServiceStatus::unavailable, false, repairMIDIEllipsis, repairMIDIEllipsis},
        {"missing", MIDIServiceStatus::missing, false, midiUnavailable, noMIDI},
    };
    for (const StatusCase& row : cases) {
        MainWindowFixture fixture;
        if (row.restarting) {
            fixture.harness.connect();
            // The service's answer is never let through: the restart stays awaited.
            fixture.harness.model().restartMIDIService();
            ASSERT_TRUE(fixture.harness.model().restartingMIDI());
        }
        auto view = fixture.makeView();
        view->show();
        findService(fixture, row.status);
        // The error's button joins the status, which then needs more room.
        for (const bool withError : {false, true}) {
            SCOPED_TRACE(std::string(row.shows) + (withError ? ", with an error" : ""));
            if (withError) {
                showServiceError(fixture, *view);
            }
            for (const Window& window : windows) {
                SCOPED_TRACE(window.name);
                fixture.harness.model().setEditing(window.editing);
                view->resize(window.size);
                settleLayouts();
                const bool compact = !window.editing && window.size.width() < 640;
                OstrelServiceControl* control = shownServiceControl(*view, window.editing);
                EXPECT_EQ(readableStatus(*control), compact ? row.compact : row.wide);
                EXPECT_EQ(control->errorButton()->isVisible(), withError);
                expectPartsWholeInsideAndApart(*view, *shownToolbar(*view, window.editing));
            }
        }
    }
}

// The geometry of every widget of the three toolbars, and the switches' titles.
std::vector<std::pair<QString, QRect>> toolbarGeometry(const MainWindowView& view) {
    std::vector<std::pair<QString, QRect>> geometry;
    for (QWidget* toolbar : {view.wideToolbar(), view.compactToolbar(), shownToolbar(view, true)}) {
        geometry.emplace_back(QStringLiteral("toolbar"), toolbar->geometry());
        for (QWidget* part : toolbar->findChildren<QWidget*>()) {
            geometry.emplace_back(QString::fromLatin1(part->metaObject()->className()),
                                  part->isVisibleTo(&view) ? QRect(part->mapTo(&view, QPoint()), part->size())
                                                           : QRect());
        }
    }
    for (QCheckBox* box : {view.wideAlwaysOnTop(), view.compactAlwaysOnTop()}) {
        geometry.emplace_back(box->text(), QRect());
    }
    return geometry;
}

TEST(MainWindowToolbar, ComesOutTheSameWhicheverOfStatusAndSizeArrivesFirst) {
    struct Case {
        const char* shows;
        MIDIServiceStatus status;
        bool withError;
        QSize size;
    };
    const Case cases[] = {
        {"missing at the default width", MIDIServiceStatus::missing, false, {686, 430}},
        {"missing with an error at the default width", MIDIServiceStatus::missing, true, {686, 430}},
        {"missing with an error at the wide toolbar's edge", MIDIServiceStatus::missing, true, {640, 400}},
        {"not answering at the smallest width", MIDIServiceStatus::unavailable, true, {360, 230}},
        {"not installed at the short labels' edge", MIDIServiceStatus::disabled, false, {440, 300}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.shows);
        // First the status, then the size; then the size (coming from another one), then the status.
        MainWindowFixture statusFirst;
        auto first = statusFirst.makeView();
        first->show();
        findService(statusFirst, row.status);
        if (row.withError) {
            showServiceError(statusFirst, *first);
        }
        settleLayouts();
        first->resize(row.size);
        settleLayouts();

        MainWindowFixture sizeFirst;
        auto second = sizeFirst.makeView();
        second->show();
        second->resize(row.size.width() < 500 ? QSize(900, 500) : QSize(360, 230));
        settleLayouts();
        second->resize(row.size);
        settleLayouts();
        findService(sizeFirst, row.status);
        if (row.withError) {
            showServiceError(sizeFirst, *second);
        }
        settleLayouts();

        EXPECT_EQ(toolbarGeometry(*first), toolbarGeometry(*second));
        EXPECT_EQ(first->wideToolbarArrangement(), second->wideToolbarArrangement());
        EXPECT_EQ(first->compactToolbarArrangement(), second->compactToolbarArrangement());
    }
}

// Words that come from files and from other programs: a preset's name and the service's error text,
// 300 characters long, with spaces and without.
TEST(MainWindowToolbar, LongNamesAndErrorTextsKeepEveryButtonInTheWindow) {
    std::string spaced;
    while (spaced.size() < 300) {
        spaced += "Encore ";
    }
    spaced.resize(300);
    const std::string unbroken(300, 'W');
    for (const std::string& text : {spaced, unbroken}) {
        SCOPED_TRACE(text.substr(0, 12));
        MainWindowFixture fixture({dynamicPreset(text, 1), dynamicPreset("Verse", 2)});
        fixture.harness.client->setResponder(
            [text](const ZI3IPCRequest& request) -> std::optional<ZI3IPCResponse> {
                if (std::holds_alternative<ZI3IPCRequest::RestoreToggleDefaults>(request.value)) {
                    return ZI3IPCResponse::error(text);
                }
                return ScriptedServiceLinkClient::standardAnswer(request);
            });
        fixture.harness.connect();
        OstrinViewModel& model = fixture.harness.model();
        model.selectPreset(model.availablePresets().front());
        model.recallSaved();
        fixture.harness.settle();
        ASSERT_EQ(model.currentPreset().name, text);
        ASSERT_EQ(model.serviceError(), text);
        auto view = fixture.makeView();
        view->show();
        for (const Window& window : windows) {
            SCOPED_TRACE(window.name);
            model.setEditing(window.editing);
            view->resize(window.size);
            settleLayouts();
            expectPartsWholeInsideAndApart(*view, *shownToolbar(*view, window.editing));
            if (window.editing) {
                // The edit column scrolls only downwards: nothing makes it wider than the window.
                auto* scroll = qobject_cast<QScrollArea*>(view->editContent());
                ASSERT_TRUE(scroll);
                EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
                expectPartsWholeInsideAndApart(*view, *view->presetBar());
            }
            QWidget* banner = window.editing ? view->editErrorBanner() : view->liveErrorBanner();
            ASSERT_TRUE(banner->isVisible());
            for (QPushButton* button : banner->findChildren<QPushButton*>()) {
                if (button->isVisible()) {
                    EXPECT_TRUE(
                        view->rect().contains(QRect(button->mapTo(view.get(), QPoint()), button->size())))
                        << button->text().toStdString() << " leaves the window";
                }
            }
        }
    }
}

} // namespace
