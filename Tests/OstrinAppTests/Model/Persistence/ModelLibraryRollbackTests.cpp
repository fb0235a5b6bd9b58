/*
 * Checks what the model keeps when a save fails, in four tests. Each test starts a LibraryFixture,
 * sometimes connected to the controller. It takes a ModelState snapshot, then makes library writes
 * fail through fixture.files.failWhen and applies a change. It then compares the model, its
 * preferences, the controller requests and the library bytes against the snapshot. The list from
 * backgroundChanges is shared by the two background-save tests, so both exercise the same five
 * changes. finishSaves waits for the background writer and reports whether its last write
 * succeeded. That result shows whether a failed change is still pending.
 */
#include "LibraryTestSupport.h"
#include "Model/ModelText.h"

#include <gtest/gtest.h>

using namespace librarytest;

// What the model keeps when a change cannot be saved: a change whose save waits for its write is taken
// back when the write fails; a change saved in the background is taken back only when the library
// document cannot even be made, and otherwise stays in memory with a message until a later save.

namespace {

// Predicate for failWhen that fails only writes of the file named library.ostllib. Reads of it
// still succeed, and so do writes of every other file, such as preset files and backups.
bool failLibraryWrites(LibraryFileOperation operation, const std::filesystem::path& path) {
    return operation == LibraryFileOperation::write && path.filename() == "library.ostllib";
}

// What a user sees of the model and what it keeps in its preferences.
struct ModelState {
    std::vector<ZI3MIDIPreset> userPresets;
    std::vector<std::string> availableIDs;
    ZI3MIDIPreset currentPreset;
    ZI3CalibrationSettings calibration;
    bool documentsCopiesEnabled;
    std::optional<std::string> documentsWarning;
    // Compared as a whole map, so any preference the change writes shows up, for example a new
    // Ostrin_PresetOrder.
    QVariantMap preferences;

    // Copies every value out of the model, so a later snapshot can be compared with it after the
    // model has changed. Available presets are kept as their ids only.
    static ModelState of(LibraryFixture& fixture) {
        OstrinViewModel& model = fixture.model();
        return {model.userPresets(),
                ids(model.availablePresets()),
                model.currentPreset(),
                model.calibration(),
                model.documentsCopiesEnabled(),
                model.documentsWarning(),
                fixture.harness.preferences->values()};
    }
};

void expectSameState(const ModelState& now, const ModelState& before) {
    // The names give a readable difference when the lists disagree. The identical check on the
    // next line also catches a difference in any other field of a preset with the same name.
    EXPECT_EQ(names(now.userPresets), names(before.userPresets));
    EXPECT_TRUE(ostrin_detail::identical(now.userPresets, before.userPresets));
    EXPECT_EQ(now.availableIDs, before.availableIDs);
    EXPECT_TRUE(ostrin_detail::identical(now.currentPreset, before.currentPreset));
    EXPECT_EQ(now.calibration, before.calibration);
    EXPECT_EQ(now.documentsCopiesEnabled, before.documentsCopiesEnabled);
    EXPECT_EQ(now.documentsWarning, before.documentsWarning);
    EXPECT_TRUE(now.preferences == before.preferences) << "the preferences changed";
}

// Connected, with the controller there, so that a change the service follows shows in its requests;
// the requests of the start-up are forgotten.
OstrinViewModel& startConnected(LibraryFixture& fixture) {
    OstrinViewModel& model = fixture.start();
    // The order matters: connect, report the connected state, then settle so queued handlers run.
    // Only then does takeRequests drop what start-up sent, so later checks see only the requests a
    // change causes.
    fixture.harness.connect();
    fixture.harness.client->emitTelemetry(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::connected(13)});
    fixture.harness.settle();
    fixture.harness.takeRequests();
    return model;
}

std::vector<std::string> requestsNow(LibraryFixture& fixture) {
    // Settling first lets queued work post its requests before they are taken. Without it, a
    // request sent late would be counted by the next check instead.
    fixture.harness.settle();
    return fixture.harness.takeRequests();
}

void deliver(LibraryFixture& fixture, const ZI3TelemetryEvent& event) {
    // Settles after emitting, so the model has handled the event before the caller reads its
    // state.
    fixture.harness.client->emitTelemetry(event);
    fixture.harness.settle();
}

// The changes that are saved in the background, with what each leaves in the model when it stays.
struct BackgroundChange {
    const char* what;
    // Applies the change to the model.
    std::function<void(OstrinViewModel&)> make;
    // True when the change is visible in memory. It is used where a failed write must leave the
    // change in place.
    std::function<bool(OstrinViewModel&)> madeIt;
};

// second is the id used by delete and move. Each test stores it behind another preset, so deleting
// it leaves one user preset. Moving it up by one puts it first in the navigation order.
std::vector<BackgroundChange> backgroundChanges(const ZI3MIDIPreset& second) {
    return {
        {"a switch edit", [](OstrinViewModel& model) { model.setDefaultChannel(9); },
         [](OstrinViewModel& model) { return model.currentPreset().defaultChannel == 9; }},
        {"create", [](OstrinViewModel& model) { model.createNewPreset("Created", ZI3PresetGroup::dynamic); },
         [](OstrinViewModel& model) { return model.currentPreset().name == "Created"; }},
        {"duplicate", [](OstrinViewModel& model) { model.duplicateCurrentPreset(); },
         [](OstrinViewModel& model) { return model.userPresets().back().name.starts_with("Copy of "); }},
        {"delete", [second](OstrinViewModel& model) { model.deletePreset(second.id); },
         [](OstrinViewModel& model) { return model.userPresets().size() == 1; }},
        {"move", [second](OstrinViewModel& model) { model.movePreset(second.id, -1); },
         [second](OstrinViewModel& model) { return model.navigationPresets().front().id == second.id; }},
    };
}

} // namespace

// Each case gets a fresh fixture, so a failure in one case cannot leak into the next.
TEST(ModelLibraryRollback, WaitingSavesWhoseWriteFailsLeaveTheModelAsItWas) {
    const std::string failed = "Could not save presets: " + ioErrorText;
    struct Case {
        // Label shown by SCOPED_TRACE.
        const char* what;
        // Brings the model to where the change starts; the state is taken after it.
        std::function<void(LibraryFixture&)> prepare;
        // Makes the change while library writes fail.
        std::function<void(LibraryFixture&)> change;
        // The text the change leaves in storageError; absent when it throws it to its caller instead.
        std::optional<std::string> storageText;
    };
    // The import case has no storageText because it reports the failure by throwing. It leaves
    // storageError unset.
    const Case cases[] = {
        {"Save Preset with a changed toggle",
         [](LibraryFixture& fixture) { deliver(fixture, switchEvent(1, false, true)); },
         [](LibraryFixture& fixture) { EXPECT_FALSE(fixture.model().saveCurrentPreset()); }, failed},
        {"the pedal calibration",
         [](LibraryFixture& fixture) {
             // Heel and toe are captured after two different pedal readings are delivered, so the
             // change itself only has to apply the calibration.
             fixture.model().startCalibration();
             deliver(fixture, pedalEvent(120));
             fixture.model().captureHeel();
             deliver(fixture, pedalEvent(880));
             fixture.model().captureToe();
         },
         [](LibraryFixture& fixture) {
             fixture.model().applyCalibration();
             // The wizard stays open for another try.
             EXPECT_TRUE(fixture.model().isCalibrating());
         },
         failed},
        {"a document import", [](LibraryFixture&) {},
         [](LibraryFixture& fixture) {
             const OstrelDocument document = storage_testing::presetDocument(dynamicPreset("Imported", 7));
             // importDocument reports the failed write by throwing, so the test catches it and
             // compares the error's text with ioErrorText.
             try {
                 fixture.model().importDocument(document, false);
                 ADD_FAILURE() << "the import went through";
             } catch (const std::exception& error) {
                 EXPECT_EQ(ModelText::errorText(error), ioErrorText);
             }
         },
         std::nullopt},
        {"the storage choice", [](LibraryFixture&) {},
         [](LibraryFixture& fixture) { fixture.model().configurePresetStorage(true); }, failed},
    };
    // The snapshot is taken after prepare and after requestsNow. That way, what prepare changed
    // and the requests it sent count as the starting point.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture fixture;
        fixture.storeLibrary({dynamicPreset("First", 1), staticPreset("Second", 2)});
        startConnected(fixture);
        c.prepare(fixture);
        requestsNow(fixture);
        const ModelState before = ModelState::of(fixture);
        // Read before failures are injected. The prepare steps could save, and their saves must
        // succeed.
        const std::string stored = *contents(fixture.libraryFile());

        fixture.files.failWhen(failLibraryWrites);
        c.change(fixture);

        expectSameState(ModelState::of(fixture), before);
        EXPECT_EQ(fixture.model().storageError(), c.storageText);
        // A change that is taken back sends nothing to the controller, not even the request that
        // would have gone with it.
        EXPECT_EQ(requestsNow(fixture), std::vector<std::string>{});
        EXPECT_EQ(contents(fixture.libraryFile()), stored);
        // Also holds for the storage choice with copies turned on: the Documents folder is not
        // even created when the library write fails.
        EXPECT_FALSE(std::filesystem::exists(fixture.documentsRoot()));
        // Nothing was left for the background writer, and its last result stands.
        EXPECT_TRUE(fixture.finishSaves());
    }
}

// storeFullLibrary fills the library to the size limit, so any change makes a document too big to
// build. The change is then undone before anything is handed to the writer.
TEST(ModelLibraryRollback, BackgroundChangesAreTakenBackOnlyWhenTheLibraryCannotBeMade) {
    const ZI3MIDIPreset second = dynamicPreset("Second", 2);
    // One model for every change: each is taken back whole, so the next starts where the first did.
    // (A library at the size limit is slow to make, and it is made again for every change.)
    LibraryFixture fixture;
    fixture.storeFullLibrary({second});
    OstrinViewModel& model = startConnected(fixture);
    // The full library itself still loads; only documents that grow beyond it are refused.
    ASSERT_FALSE(model.storageLocked());
    ASSERT_EQ(model.currentPreset().name, "Big");
    const ModelState before = ModelState::of(fixture);
    // Read through OstrelLibraryFiles so the file can be compared as an optional at the end, after
    // every change has been tried.
    const std::optional<std::string> stored = OstrelLibraryFiles::readFile(fixture.libraryFile());

    for (const BackgroundChange& change : backgroundChanges(second)) {
        SCOPED_TRACE(change.what);
        change.make(model);

        // Every change must leave the exact starting state, because the next change in the loop
        // reuses this model and this snapshot.
        expectSameState(ModelState::of(fixture), before);
        EXPECT_EQ(model.storageError(), "Could not save presets: File exceeds the 10 MB limit.");
        EXPECT_EQ(requestsNow(fixture), std::vector<std::string>{});
        // True because no write was attempted; the writer's earlier successful result still
        // stands.
        EXPECT_TRUE(fixture.finishSaves());
    }
    EXPECT_TRUE(OstrelLibraryFiles::readFile(fixture.libraryFile()) == stored);
    // No previous copy and no temporary file were made beside the library.
    EXPECT_EQ(fileNames(fixture.libraryFolder()), std::vector<std::string>{"library.ostllib"});
}

TEST(ModelLibraryRollback, BackgroundChangesWhoseWriteFailsStayInMemoryAndHoldQuitting) {
    const ZI3MIDIPreset second = dynamicPreset("Second", 2);
    // A fresh fixture for each change, because here a change stays in memory and would alter the
    // start of the next one.
    for (const BackgroundChange& change : backgroundChanges(second)) {
        SCOPED_TRACE(change.what);
        LibraryFixture fixture;
        fixture.storeLibrary({dynamicPreset("First", 1), second});
        OstrinViewModel& model = startConnected(fixture);
        ASSERT_EQ(model.currentPreset().name, "First");
        const std::string stored = *contents(fixture.libraryFile());

        // Injected after start-up, so the stored library is the one the model loaded.
        fixture.files.failWhen(failLibraryWrites);
        change.make(model);

        EXPECT_TRUE(change.madeIt(model));
        // False: the background write failed and nothing has replaced it. That pending failure is
        // what holds quitting.
        EXPECT_FALSE(fixture.finishSaves());
        EXPECT_EQ(model.storageError(), "Changes are still in memory, but could not be saved: " +
                                            ioErrorText + ". Retry Save before quitting.");
        EXPECT_EQ(contents(fixture.libraryFile()), stored);

        // Retry Save writes what is in memory.
        fixture.files.failNothing();
        // A waiting save writes the in-memory presets directly. On success it clears the message
        // and the writer's failed result.
        ASSERT_TRUE(model.saveUserPresets(SaveMode::waiting));
        EXPECT_FALSE(model.storageError());
        EXPECT_TRUE(fixture.finishSaves());
        const OstrelDocument saved = fixture.storedLibrary();
        EXPECT_EQ(ids(saved.presets()), ids(model.userPresets()));
        // The library's appOrder mirrors the Ostrin_PresetOrder preference, stored there as JSON
        // text.
        EXPECT_EQ(saved.raw["data"]["appOrder"],
                  nlohmann::json::parse(
                      fixture.harness.preferences->value("Ostrin_PresetOrder").toString().toStdString()));
    }
}

// An invalid library file puts the model into recovery. Edits of the current preset are refused
// with a text of their own; the other changes leave everything as it was, including the recovery
// text.
TEST(ModelLibraryRollback, InRecoveryModeEditsAreRefusedAndOtherChangesDoNothing) {
    struct Case {
        const char* what;
        std::function<void(OstrinViewModel&)> change;
        std::optional<std::string> storageText;
    };
    const std::string unreadable =
        "Library could not be loaded. Original files are safe. Use Restore Library or Retry Access in File: ";
    // Only the switch edit and the rename set a new storageError. Cases with nullopt expect the
    // recovery text from start-up to remain.
    const Case cases[] = {
        {"a switch edit", [](OstrinViewModel& model) { model.setDefaultChannel(9); },
         "Library is in recovery mode. The original data has been preserved."},
        {"a rename", [](OstrinViewModel& model) { model.renameCurrentPreset("Renamed"); },
         "Library is in recovery mode. The original data has been preserved."},
        {"create", [](OstrinViewModel& model) { model.createNewPreset("Created", ZI3PresetGroup::dynamic); },
         std::nullopt},
        {"duplicate", [](OstrinViewModel& model) { model.duplicateCurrentPreset(); }, std::nullopt},
        {"move",
         [](OstrinViewModel& model) { model.movePreset(ZI3UUID::fromString(factoryIDs[1]).value(), -1); },
         std::nullopt},
        {"the pedal calibration",
         [](OstrinViewModel& model) {
             // Runs the whole wizard without controller events: the toe reading is set directly
             // through setPedalRaw.
             model.startCalibration();
             model.captureHeel();
             model.setPedalRaw(880);
             model.captureToe();
             model.applyCalibration();
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture fixture;
        writeFile(fixture.libraryFile(), "{");
        OstrinViewModel& model = startConnected(fixture);
        ASSERT_TRUE(model.storageLocked());
        const std::optional<std::string> recoveryText = model.storageError();
        ASSERT_TRUE(recoveryText && recoveryText->starts_with(unreadable));
        const ModelState before = ModelState::of(fixture);

        c.change(model);

        expectSameState(ModelState::of(fixture), before);
        // Both sides are optional strings. A case without its own text expects the start-up
        // recovery text unchanged.
        EXPECT_EQ(model.storageError(), c.storageText ? c.storageText : recoveryText);
        EXPECT_TRUE(model.storageLocked());
        EXPECT_EQ(requestsNow(fixture), std::vector<std::string>{});
        EXPECT_TRUE(fixture.finishSaves());
        // The unreadable bytes are never replaced, by a save or by anything else.
        EXPECT_EQ(contents(fixture.libraryFile()), "{");
        EXPECT_EQ(fileNames(fixture.libraryFolder()), std::vector<std::string>{"library.ostllib"});
    }
}
