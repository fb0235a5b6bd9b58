// The storage banner and the error banners of both layouts, over a model whose library lives in a
// temporary folder (so that reads, saves and Documents copies really fail) and whose service is
// scripted (so that it asks for an update).
#include "Main/MainWindowTestSupport.h"
#include "Model/Persistence/LibraryTestSupport.h"
#include "Style/OstrelFonts.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

using librarytest::LibraryFixture;
using storage_testing::writeFile;

// Looks up the child label named "bannerText" and gives its text, or an empty string when the
// banner has no such label, so a missing label fails the text comparisons that follow.
QString bannerText(QWidget* banner) {
    auto* label = banner->findChild<QLabel*>("bannerText");
    return label ? label->text() : QString();
}

// Collects the titles of the banner's visible buttons in the order findChildren gives them. Hidden
// buttons are left out, so the list holds only the actions the banner offers now, and the
// comparisons against the expected lists also check their order.
QStringList buttonTitles(QWidget* banner) {
    QStringList titles;
    for (QPushButton* button : banner->findChildren<QPushButton*>()) {
        if (!button->isHidden()) {
            titles << button->text();
        }
    }
    return titles;
}

// Gives the first visible button with this title. When there is none it records a non-fatal test
// failure and returns nullptr, so a caller that must go on checks the result first, as the update
// test does.
QPushButton* bannerButton(QWidget* banner, const QString& title) {
    for (QPushButton* button : banner->findChildren<QPushButton*>()) {
        if (button->text() == title && !button->isHidden()) {
            return button;
        }
    }
    ADD_FAILURE() << "no button " << title.toStdString();
    return nullptr;
}

// The predicate for library.files.failWhen. It fails only writes whose file name is
// library.ostllib, so the library still loads and other files still save, but every library save
// fails.
bool failLibraryWrites(LibraryFileOperation operation, const std::filesystem::path& path) {
    return operation == LibraryFileOperation::write && path.filename() == "library.ostllib";
}

// Names the one content a case expects in both storage banners; a storage error and a Documents
// warning never show together.
enum class Shown { nothing, storageError, documentsWarning };

// One row of the storage table. The steps before and after may be empty, and the loop checks both
// before calling them. buttons holds the visible titles in their expected order.
struct StorageCase {
    const char* shows;
    // Files laid out before the model starts.
    std::function<void(LibraryFixture&)> before;
    // What happens once the window shows.
    std::function<void(LibraryFixture&, MainWindowFixture&)> after;
    Shown shown;
    QStringList buttons;
};

// Each row gets a fresh temporary library and a fresh window, so no row sees the files or saves of
// another.
TEST(StorageBanner, ShowsTheStorageErrorOverTheDocumentsWarningWithTheActionsTheLockAllows) {
    const QStringList locked{"Restore Library…", "Retry Access", "Open Storage"};
    const QStringList unlocked{"Retry Save", "Open Storage"};
    // A plain file put where the Documents presets folder should go, so that Documents copies
    // cannot be written.
    const auto blockCopies = [](LibraryFixture& library) {
        writeFile(library.folder / "Documents/Presets", "in the way");
    };
    // Waits for the saves begun at startup, then turns Documents copies on, so the only failure
    // left is the copy into the blocked folder.
    const auto turnOnCopies = [](LibraryFixture&, MainWindowFixture& window) {
        window.finishSaves();
        window.harness.model().configurePresetStorage(true);
    };
    const StorageCase cases[] = {
        {"nothing to report", {}, {}, Shown::nothing, {}},
        {"an unreadable library locks it",
         [](LibraryFixture& library) { writeFile(library.libraryFile(), "{"); },
         {},
         Shown::storageError,
         locked},
        {"a failed save leaves it unlocked",
         {},
         [](LibraryFixture& library, MainWindowFixture& window) {
             // Lets the startup saves finish while writes still work, so only the save of the new
             // preset meets the failing write.
             window.finishSaves();
             library.files.failWhen(failLibraryWrites);
             // Creating a preset asks for a library write, which failLibraryWrites makes fail, so
             // finishSaves reports false.
             window.harness.model().createNewPreset(std::string("Verse"), ZI3PresetGroup::staticGroup);
             EXPECT_FALSE(window.finishSaves());
         },
         Shown::storageError,
         unlocked},
        {"Documents copies that cannot be written", blockCopies, turnOnCopies, Shown::documentsWarning,
         unlocked},
        {"a storage error hides the Documents warning",
         [&](LibraryFixture& library) {
             // Blocks the Storage presets folder as well as the Documents one; the error this
             // causes must outrank the Documents warning.
             blockCopies(library);
             writeFile(library.folder / "Storage/Presets", "in the way");
         },
         turnOnCopies, Shown::storageError, unlocked},
    };
    for (const StorageCase& row : cases) {
        SCOPED_TRACE(row.shows);
        // The library files are laid out before the window, and with it the model, is made,
        // because the model reads them as it starts.
        LibraryFixture library;
        if (row.before) {
            row.before(library);
        }
        MainWindowFixture window(library.options());
        auto view = window.makeView();
        if (row.after) {
            row.after(library, window);
        }
        const OstrinViewModel& model = window.harness.model();
        // Checks that the rows expecting a storage error with the unlocked buttons really leave
        // storage unlocked.
        if (row.shown == Shown::storageError && row.buttons == unlocked) {
            // The case holds what it says.
            EXPECT_FALSE(model.storageLocked());
        }
        // expected stays empty for the nothing row, so no text is checked there.
        std::optional<std::string> expected;
        if (row.shown == Shown::storageError) {
            expected = model.storageError();
            ASSERT_TRUE(expected);
        } else if (row.shown == Shown::documentsWarning) {
            // The model must hold no storage error here, or the warning would be hidden and the
            // row would not test it.
            ASSERT_FALSE(model.storageError());
            expected = model.documentsWarning();
            ASSERT_TRUE(expected);
        }
        // The live and edit layouts each have a storage banner, and both must show the same state.
        for (QWidget* banner : {view->liveStorageBanner(), view->editStorageBanner()}) {
            EXPECT_EQ(banner->isHidden(), row.shown == Shown::nothing);
            if (expected) {
                // endsWith allows text ahead of the model's message; only its end is pinned.
                EXPECT_TRUE(bannerText(banner).endsWith(QString::fromStdString(*expected)))
                    << bannerText(banner).toStdString();
            }
            EXPECT_EQ(buttonTitles(banner), row.buttons);
        }
    }
}

TEST(StorageBanner, LockedButtonsRestoreRetryAccessAndOpenTheFolder) {
    LibraryFixture library;
    // Writes a library file the model cannot read, which puts storage in the locked, recovery
    // state.
    writeFile(library.libraryFile(), "{");
    MainWindowFixture window(library.options());
    auto view = window.makeView();
    ASSERT_TRUE(window.harness.model().storageLocked());

    int restores = 0;
    int opened = 0;
    // Both banners call the same StorageCommands counters, which keep counting across the loop, so
    // ++restores and ++opened expect exactly one call per click.
    for (QWidget* banner : {view->liveStorageBanner(), view->editStorageBanner()}) {
        bannerButton(banner, "Restore Library…")->click();
        EXPECT_EQ(window.restoreLibraryCalls, ++restores);
        bannerButton(banner, "Open Storage")->click();
        EXPECT_EQ(window.openFolderCalls, ++opened);
    }
    // Restoring and opening the folder only call their commands; they do not unlock storage.
    EXPECT_TRUE(window.harness.model().storageLocked());

    // The file mended, a retry reads it again and leaves recovery mode.
    library.storeLibrary({staticPreset("Mended", 1)});
    bannerButton(view->liveStorageBanner(), "Retry Access")->click();
    // Processes deferred deletions, as the event loop would right after the click, before the
    // state is checked.
    deleteClosed();
    EXPECT_FALSE(window.harness.model().storageLocked());
    EXPECT_FALSE(window.harness.model().storageError());
    EXPECT_TRUE(view->liveStorageBanner()->isHidden());
    EXPECT_TRUE(view->editStorageBanner()->isHidden());
}

TEST(StorageBanner, RetrySaveWritesTheLibraryAgain) {
    LibraryFixture library;
    MainWindowFixture window(library.options());
    auto view = window.makeView();
    window.finishSaves();
    // Failing starts only after the startup saves, so the first failed write is the one for the
    // new preset.
    library.files.failWhen(failLibraryWrites);
    window.harness.model().createNewPreset(std::string("Verse"), ZI3PresetGroup::staticGroup);
    ASSERT_FALSE(window.finishSaves());
    ASSERT_FALSE(view->editStorageBanner()->isHidden());

    // Lets writes succeed again so that the retry can work.
    library.files.failNothing();
    bannerButton(view->editStorageBanner(), "Retry Save")->click();
    // finishSaves gives true only if the click asked for a new write and that write succeeded.
    EXPECT_TRUE(window.finishSaves());
    deleteClosed();
    EXPECT_FALSE(window.harness.model().storageError());
    EXPECT_TRUE(view->editStorageBanner()->isHidden());
    EXPECT_TRUE(view->liveStorageBanner()->isHidden());
    // The stored library holds as many presets as the model, new one included.
    EXPECT_EQ(library.storedLibrary().presets().size(), window.harness.model().userPresets().size());
}

// A service that refuses the toggle requests of this version: the model asks for an update of the
// service and says so in its service error.
void connectToAnOutdatedService(ModelHarness& harness) {
    // Answers every request normally except the two toggle requests, which get an error payload
    // that the model takes as a sign that the service needs an update.
    harness.client->setResponder([](const ZI3IPCRequest& request) -> std::optional<ZI3IPCResponse> {
        if (std::holds_alternative<ZI3IPCRequest::RestoreToggleDefaults>(request.value) ||
            std::holds_alternative<ZI3IPCRequest::ResetCurrentToggles>(request.value)) {
            return ZI3IPCResponse::error("Invalid request payload");
        }
        return ScriptedServiceLinkClient::standardAnswer(request);
    });
    harness.connect();
    // These are fatal assertions inside a void helper: a failure ends only this helper, not the
    // calling test.
    ASSERT_TRUE(harness.model().midiServiceNeedsUpdate());
    ASSERT_TRUE(harness.model().serviceError());
}

// Pairs each error banner with a name, so that SCOPED_TRACE shows which layout failed.
struct ErrorBanners {
    QWidget* banner;
    const char* name;
};

TEST(ErrorBanner, ShownOnlyWithAnOperationErrorAndDismissClearsAllThreeTexts) {
    MainWindowFixture window;
    auto view = window.makeView();
    OstrinViewModel& model = window.harness.model();
    const ErrorBanners banners[] = {{view->liveErrorBanner(), "live"}, {view->editErrorBanner(), "edit"}};
    // When shown is false, only the hidden state is checked. Otherwise the text must match
    // exactly, and a needed update puts "Update MIDI" before "Dismiss".
    const auto expectShown = [&](bool shown, bool update, const QString& text) {
        for (const ErrorBanners& each : banners) {
            SCOPED_TRACE(each.name);
            EXPECT_EQ(!each.banner->isHidden(), shown);
            if (!shown) {
                continue;
            }
            EXPECT_EQ(bannerText(each.banner), text);
            const QStringList expected =
                update ? QStringList{"Update MIDI", "Dismiss"} : QStringList{"Dismiss"};
            EXPECT_EQ(buttonTitles(each.banner), expected);
        }
    };
    expectShown(false, false, {});

    connectToAnOutdatedService(window.harness);
    // Three separate sources are filled in turn: the outdated service gives the service error, the
    // telemetry event gives the MIDI output error once settle has handled it, and setLastError
    // gives the app error.
    window.harness.client->emitTelemetry(ZI3TelemetryEvent::OperationFailed{"MIDI port lost"});
    window.harness.settle();
    model.setLastError(std::string("Calibration needs two readings"));
    ASSERT_TRUE(model.midiOutputError());
    // The banner joins the three texts with newlines in this order: service, MIDI output, app.
    expectShown(true, true,
                QString::fromStdString(*model.serviceError()) +
                    "\nMIDI port lost\nCalibration needs two readings");

    // One Dismiss, here on the edit banner, clears all three errors, and both banners hide.
    bannerButton(view->editErrorBanner(), "Dismiss")->click();
    EXPECT_FALSE(model.serviceError());
    EXPECT_FALSE(model.midiOutputError());
    EXPECT_FALSE(model.appError());
    // The service still needs its update, but with nothing to report there is no banner.
    ASSERT_TRUE(model.midiServiceNeedsUpdate());
    expectShown(false, false, {});

    // The update is still needed, so a new app error brings back "Update MIDI" next to "Dismiss".
    model.setLastError(std::string("Saved calibration is invalid"));
    expectShown(true, true, "Saved calibration is invalid");
    bannerButton(view->liveErrorBanner(), "Dismiss")->click();
    expectShown(false, false, {});
}

// No service is connected, so no update is needed, and a multi-line error is shown as given.
TEST(ErrorBanner, WithoutANeededUpdateOffersOnlyDismiss) {
    MainWindowFixture window;
    auto view = window.makeView();
    window.harness.model().setLastError(std::string("Line one\nLine two\nLine three"));
    for (QWidget* banner : {view->liveErrorBanner(), view->editErrorBanner()}) {
        EXPECT_FALSE(banner->isHidden());
        EXPECT_EQ(bannerText(banner), "Line one\nLine two\nLine three");
        EXPECT_EQ(buttonTitles(banner), QStringList{"Dismiss"});
    }
}

TEST(ErrorBanner, UpdateMIDIInstallsWithEnableAndWaitsWhileTheInstallerRuns) {
    MainWindowFixture window;
    auto view = window.makeView();
    connectToAnOutdatedService(window.harness);
    // The run log is never cleared, so the expected list grows by one entry for each banner the
    // loop visits.
    std::vector<std::string> expectedRuns;
    for (QWidget* banner : {view->liveErrorBanner(), view->editErrorBanner()}) {
        QPushButton* update = bannerButton(banner, "Update MIDI");
        ASSERT_TRUE(update);
        ASSERT_TRUE(update->isEnabled());
        update->click();
        // While the installer runs, the update buttons of both banners are disabled, not only the
        // one that was clicked.
        ASSERT_TRUE(window.service->isBusy());
        for (QWidget* each : {view->liveErrorBanner(), view->editErrorBanner()}) {
            EXPECT_FALSE(bannerButton(each, "Update MIDI")->isEnabled());
        }
        window.finishRun();
        // installerRuns keeps the last word of each logged command line, so an update must run the
        // installer in its enable mode.
        expectedRuns.push_back("enable");
        EXPECT_EQ(window.installerRuns(), expectedRuns);
        EXPECT_TRUE(update->isEnabled());
    }
}

// The storage banner reads in the caption font as a whole, the live error banner's text in the caption
// font, the edit error banner in the callout font as a whole, buttons included.
TEST(Banners, TakeTheDesktopsCaptionAndCalloutStyles) {
    MainWindowFixture fixture;
    auto view = fixture.makeView();
    // The expected sizes come from the same font call the view can use, so the test checks which
    // role each banner takes rather than fixed point sizes.
    const double caption = OstrelFonts::system(10, QFont::Normal, *view).pointSizeF();
    const double callout = OstrelFonts::system(12, QFont::Normal, *view).pointSizeF();
    const auto textOf = [](QWidget* banner) { return banner->findChild<QLabel*>("bannerText"); };
    for (QWidget* banner : {view->liveStorageBanner(), view->editStorageBanner()}) {
        EXPECT_DOUBLE_EQ(banner->font().pointSizeF(), caption);
        EXPECT_DOUBLE_EQ(textOf(banner)->font().pointSizeF(), caption);
    }
    EXPECT_DOUBLE_EQ(textOf(view->liveErrorBanner())->font().pointSizeF(), caption);
    EXPECT_DOUBLE_EQ(textOf(view->editErrorBanner())->font().pointSizeF(), callout);
    // Every button of the edit error banner is checked, hidden ones included, so that "Update
    // MIDI" also has the callout size before it appears.
    const QList<QPushButton*> editButtons = view->editErrorBanner()->findChildren<QPushButton*>();
    ASSERT_FALSE(editButtons.isEmpty());
    for (QPushButton* button : editButtons) {
        EXPECT_DOUBLE_EQ(button->font().pointSizeF(), callout) << button->text().toStdString();
    }
}

} // namespace
