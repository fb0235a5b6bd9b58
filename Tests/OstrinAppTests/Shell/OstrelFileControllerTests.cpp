/*
 * Tests OstrelFileController over a model whose library store lives in a temporary folder, with
 * every alert and panel answered by ScriptedDialogs. A test queues button and checkbox answers and
 * the paths for open and save panels, then calls the controller. It reads back the recorded
 * requests through alerts(), panels() and errors(). An alert or panel with no queued answer counts
 * as cancelled, as the cancel tests rely on. The model must be started, through start or
 * startWithStorageChoice, before files() is used, because the controller is created there.
 */
#include "../Model/Persistence/LibraryTestSupport.h"
#include "Shell/OstrelFileController.h"
#include "Shell/ScriptedDialogs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace librarytest;

namespace {

// The file controller over a model with a library store in a temporary folder, answering through
// scripted dialogs.
class FileControllerFixture {
public:
    // Stores the given presets before start, so the model loads them when it starts. An empty list
    // stores nothing beforehand.
    explicit FileControllerFixture(const std::vector<ZI3MIDIPreset>& library = {}) {
        if (!library.empty()) {
            libraries.storeLibrary(library);
        }
    }

    OstrinViewModel& start() { return start(libraries.options()); }
    OstrinViewModel& start(OstrinModelOptions options) {
        OstrinViewModel& model = libraries.start(std::move(options));
        // The controller is created only here, over the started model, so files() dereferences
        // nothing until a start. A second start replaces it.
        controller = std::make_unique<OstrelFileController>(model, libraries.harness.preferences, dialogs);
        return model;
    }
    // As after the first run: the storage question answered.
    OstrinViewModel& startWithStorageChoice() {
        // Written before start, so the model starts with the first-run question already answered
        // and the opening and saving tests see only their own alerts.
        libraries.harness.preferences->setValue("Ostrel_StorageSetupV2", true);
        return start();
    }

    OstrinViewModel& model() { return libraries.model(); }
    OstrelFileController& files() { return *controller; }

    void selectPresetNamed(const std::string& name) {
        // The first preset with that name wins. FAIL inside this void helper ends only the helper,
        // so the calling test goes on and reports the failure.
        for (const ZI3MIDIPreset& preset : model().availablePresets()) {
            if (preset.name == name) {
                model().selectPreset(ZI3MIDIPreset(preset));
                return;
            }
        }
        FAIL() << "no preset " << name;
    }

    // file("") is the Files folder itself, which the open test uses to create it.
    std::filesystem::path file(const std::string& name) const { return libraries.folder / "Files" / name; }
    std::filesystem::path writeDocument(const std::string& name, const OstrelDocument& document) const {
        const std::filesystem::path path = file(name);
        writeFile(path, document.encoded());
        return path;
    }

    // The error alerts' texts, in order.
    std::vector<std::string> errors() const {
        std::vector<std::string> texts;
        for (const AlertRequest& alert : dialogs.alerts()) {
            // Only alerts with this exact title count, so import and restore questions are left
            // out.
            if (alert.message == "Tambrook MIDI file operation failed") {
                texts.push_back(alert.informativeText.toStdString());
            }
        }
        return texts;
    }

    LibraryFixture libraries;
    ScriptedDialogs dialogs;
    std::unique_ptr<OstrelFileController> controller;
};

std::vector<ZI3MIDIPreset> numberedPresets(int count) {
    std::vector<ZI3MIDIPreset> presets;
    // Names run from "Song 1" to "Song count", and each gets 100 + index as its second argument:
    // for count 3 that is Song 1/101, Song 2/102 and Song 3/103.
    for (int index = 1; index <= count; ++index) {
        presets.push_back(
            dynamicPreset("Song " + std::to_string(index), static_cast<std::uint64_t>(100 + index)));
    }
    return presets;
}

OstrelDocument makeDocument(OstrelFileKind kind, const std::vector<ZI3MIDIPreset>& presets,
                            const std::optional<nlohmann::json>& base = std::nullopt) {
    // Every document is titled "Shared", with an empty fourth argument. base carries extra keys
    // into the document, as the setlist save test checks with futureKey.
    return OstrelDocument::make(kind, "Shared", presets, {}, base);
}

const QString storageQuestion = "Where would you like to keep your presets?";

// ---- The storage question ----

TEST(OstrelFileController, FirstRunAsksWithoutCancelAndContinueRecordsTheChoiceWithDocumentsCopies) {
    FileControllerFixture fixture;
    // The standard Documents root, so that the copies land where the user looks for them.
    OstrinModelOptions options = fixture.libraries.options();
    options.documentsRootURL.reset();
    fixture.start(options);

    // An answer pairs the button with the checkbox state. Here the box is ticked, which turns on
    // Documents copies.
    fixture.dialogs.alertAnswers.push_back({"Continue", true});
    fixture.files().offerStorageSetupIfNeeded();

    const std::vector<AlertRequest> alerts = fixture.dialogs.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, storageQuestion);
    EXPECT_EQ(alerts[0].buttons, (QStringList{"Continue", "Import Existing Library\u2026"}));
    ASSERT_TRUE(alerts[0].checkbox);
    EXPECT_EQ(alerts[0].checkbox->title, "Also keep preset files and backups in Documents");
    EXPECT_FALSE(alerts[0].checkbox->checked);
    EXPECT_TRUE(alerts[0].informativeText.startsWith("Tambrook MIDI always saves your presets"));

    EXPECT_TRUE(fixture.libraries.harness.preferences->value("Ostrel_StorageSetupV2").toBool());
    EXPECT_TRUE(fixture.libraries.harness.preferences->value("Ostrel_DocumentsCopies").toBool());
    const std::filesystem::path userPresets =
        fixture.libraries.folder / "home-documents" / "Ostrel" / "Presets" / "User";
    // With copies on, the library's preset is written into the Documents preset folder right away.
    EXPECT_EQ(fileNames(userPresets), std::vector<std::string>{"Default Dynamic.ostlpres"});
    EXPECT_FALSE(fixture.files().showingStorageSetup());

    // Asked once: the choice is recorded.
    fixture.files().offerStorageSetupIfNeeded();
    EXPECT_EQ(fixture.dialogs.alerts().size(), 1u);
}

TEST(OstrelFileController, TheQuestionIsOfferedOnlyWhenItIsDue) {
    struct Case {
        const char* what;
        bool storageRoot;
        bool choiceRecorded;
        bool recovery;
        bool asked;
    };
    // Without storageRoot the model gets the harness's plain options, with no library store.
    // Recovery is forced by an unreadable library file, which locks storage. The question is asked
    // only in the first case.
    const Case cases[] = {
        {"first run", true, false, false, true},
        {"choice recorded", true, true, false, false},
        {"no app storage", false, false, false, false},
        {"library in recovery", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileControllerFixture fixture;
        if (c.recovery) {
            writeFile(fixture.libraries.libraryFile(), "not a library");
        }
        // Set in every case, so each fixture starts from a known answer.
        fixture.libraries.harness.preferences->setValue("Ostrel_StorageSetupV2", c.choiceRecorded);
        fixture.start(c.storageRoot ? fixture.libraries.options() : ModelHarness::options());
        ASSERT_EQ(fixture.model().storageLocked(), c.recovery);

        fixture.files().offerStorageSetupIfNeeded();
        EXPECT_EQ(fixture.dialogs.alerts().size(), c.asked ? 1u : 0u);
    }
}

TEST(OstrelFileController, PresetStorageOffersCancelOnceTheChoiceIsRecordedAndCancelRecordsNothing) {
    FileControllerFixture fixture;
    fixture.startWithStorageChoice();
    fixture.libraries.harness.preferences->setValue("Ostrel_DocumentsCopies", false);

    // The checkbox is ticked, but Cancel must still record nothing. Cancel appears only once the
    // first-run choice is recorded.
    fixture.dialogs.alertAnswers.push_back({"Cancel", true});
    fixture.files().configureStorage();

    ASSERT_EQ(fixture.dialogs.alerts().size(), 1u);
    EXPECT_EQ(fixture.dialogs.alerts()[0].buttons,
              (QStringList{"Continue", "Import Existing Library\u2026", "Cancel"}));
    EXPECT_FALSE(fixture.libraries.harness.preferences->value("Ostrel_DocumentsCopies").toBool());
    EXPECT_FALSE(fixture.model().documentsCopiesEnabled());
}

TEST(OstrelFileController, ImportExistingOnFirstRunAdoptsTheEarlierLibraryAndAsksAgain) {
    FileControllerFixture fixture;
    fixture.start();
    const std::filesystem::path earlier =
        fixture.writeDocument("library.ostllib", storage_testing::library({dynamicPreset("Earlier", 7)}));

    fixture.dialogs.alertAnswers.push_back({"Import Existing Library\u2026", true});
    // The import panel receives the earlier library file. The second answer gives no checkbox
    // state, so the box stays ticked from the first answer and copies end up enabled.
    fixture.dialogs.openPanelAnswers.push_back(earlier);
    // The second showing keeps the box as the user left it.
    fixture.dialogs.alertAnswers.push_back({"Continue", std::nullopt});
    fixture.files().offerStorageSetupIfNeeded();

    const std::vector<FilePanelRequest> panels = fixture.dialogs.panels();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].title, "Import your earlier Tambrook library");
    // The import panel starts in the Library folder under the Documents root and accepts only
    // .ostllib files.
    EXPECT_EQ(panels[0].startFolder, fixture.libraries.documentsRoot() / "Library");
    ASSERT_EQ(panels[0].allowedTypes.size(), 1u);
    EXPECT_EQ(panels[0].allowedTypes[0].fileExtension, "ostllib");

    const std::vector<AlertRequest> alerts = fixture.dialogs.alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].message, storageQuestion);
    EXPECT_TRUE(alerts[1].checkbox->checked);
    EXPECT_EQ(names(fixture.model().userPresets()), std::vector<std::string>{"Earlier"});
    EXPECT_TRUE(fixture.libraries.harness.preferences->value("Ostrel_DocumentsCopies").toBool());
}

TEST(OstrelFileController, ImportExistingAfterTheChoiceOpensTheGeneralOpenPanel) {
    FileControllerFixture fixture;
    fixture.startWithStorageChoice();
    fixture.dialogs.alertAnswers.push_back({"Import Existing Library\u2026", std::nullopt});
    // No open answer is queued, so the general panel is cancelled and the question returns. The
    // second Cancel ends it.
    fixture.dialogs.alertAnswers.push_back({"Cancel", std::nullopt});
    fixture.files().configureStorage();

    const std::vector<FilePanelRequest> panels = fixture.dialogs.panels();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].title, "Open Tambrook MIDI Preset, Setlist or Library");
    EXPECT_EQ(panels[0].allowedTypes.size(), 3u);
    EXPECT_EQ(fixture.dialogs.alerts().size(), 2u) << "asked again after the cancelled panel";
}

TEST(OstrelFileController, ASecondRequestWhileTheQuestionIsUpDoesNothing) {
    FileControllerFixture fixture;
    fixture.start();
    int nested = 0;
    // Runs while the first alert is up. The counter lets only that first call try both entry
    // points again, and neither may show a second alert.
    fixture.dialogs.duringAlert = [&](const AlertRequest&) {
        if (nested++ == 0) {
            EXPECT_TRUE(fixture.files().showingStorageSetup());
            fixture.files().configureStorage();
            fixture.files().offerStorageSetupIfNeeded();
        }
    };
    fixture.dialogs.alertAnswers.push_back({"Continue", false});
    fixture.files().offerStorageSetupIfNeeded();
    EXPECT_EQ(fixture.dialogs.alerts().size(), 1u);
}

// ---- Opening documents ----

TEST(OstrelFileController, NinePresetsAreAskedAboutWithEightNamesAndAnEllipsis) {
    FileControllerFixture fixture;
    fixture.startWithStorageChoice();
    const std::size_t before = fixture.model().userPresets().size();
    const std::filesystem::path path =
        fixture.writeDocument("nine.ostlset", makeDocument(OstrelFileKind::setlist, numberedPresets(9)));

    // All nine are listed with the first eight names, an ellipsis, a blank line, and then the
    // count of existing presets with different settings. Import as Copies adds all nine.
    fixture.dialogs.alertAnswers.push_back({"Import as Copies", std::nullopt});
    fixture.files().open(path);

    const std::vector<AlertRequest> alerts = fixture.dialogs.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Import 9 presets?");
    EXPECT_TRUE(alerts[0].informativeText.startsWith(
        "Song 1\nSong 2\nSong 3\nSong 4\nSong 5\nSong 6\nSong 7\nSong 8\n\u2026\n\n0 existing"));
    EXPECT_EQ(alerts[0].buttons, (QStringList{"Import as Copies", "Cancel"}));
    EXPECT_EQ(fixture.model().userPresets().size(), before + 9);
    EXPECT_EQ(fixture.errors(), std::vector<std::string>{});
}

TEST(OstrelFileController, AnUnchangedPresetIsAskedAboutInTheSingularWithoutReplace) {
    const ZI3MIDIPreset mine = dynamicPreset("Mine", 1);
    FileControllerFixture fixture({mine, staticPreset("Other", 2)});
    fixture.startWithStorageChoice();
    const std::filesystem::path path =
        fixture.writeDocument("mine.ostlpres", storage_testing::presetDocument(mine));

    // An identical preset has no settings to replace, so Replace is not offered. The cancel leaves
    // the library as it was.
    fixture.files().open(path); // the script cancels
    const std::vector<AlertRequest> alerts = fixture.dialogs.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Import 1 preset?");
    EXPECT_EQ(
        alerts[0].informativeText,
        "Mine\n\n0 existing preset(s) have different settings. Unrelated presets are kept. The imported "
        "order is placed first.");
    EXPECT_EQ(alerts[0].buttons, (QStringList{"Import as Copies", "Cancel"}));
    EXPECT_EQ(names(fixture.model().userPresets()), (std::vector<std::string>{"Mine", "Other"}));
}

TEST(OstrelFileController, AChangedPresetCanReplaceTheOneInTheLibraryWhichIsThenSelectedAndTiedToTheFile) {
    const ZI3MIDIPreset mine = dynamicPreset("Mine", 1);
    FileControllerFixture fixture({mine, staticPreset("Other", 2)});
    fixture.startWithStorageChoice();
    fixture.selectPresetNamed("Other");
    ZI3MIDIPreset theirs = mine;
    // Picks whichever of 3 or 4 differs from the current channel, so the file holds the same
    // preset with changed settings.
    theirs.defaultChannel = mine.defaultChannel == 3 ? 4 : 3;
    const std::filesystem::path path =
        fixture.writeDocument("theirs.ostlpres", storage_testing::presetDocument(theirs));

    // Replace keeps the library preset's id but takes the file's settings. It also selects that
    // preset over "Other" and ties it to the file.
    fixture.dialogs.alertAnswers.push_back({"Replace Matching Presets", std::nullopt});
    fixture.files().open(path);

    const std::vector<AlertRequest> alerts = fixture.dialogs.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].buttons, (QStringList{"Import as Copies", "Replace Matching Presets", "Cancel"}));
    EXPECT_TRUE(alerts[0].informativeText.contains("\n\n1 existing preset(s)"));
    EXPECT_EQ(fixture.model().currentPreset().id, mine.id);
    EXPECT_EQ(fixture.model().currentPreset().defaultChannel, theirs.defaultChannel);

    // Save Preset now writes back to the opened file.
    std::filesystem::remove(path);
    fixture.files().savePreset(false);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(OstrelDocument(*contents(path)).presets().at(0).id, mine.id);
}

TEST(OstrelFileController, APresetImportedAsACopyIsSelectedButNotTiedToTheFile) {
    const ZI3MIDIPreset mine = dynamicPreset("Mine", 1);
    FileControllerFixture fixture({mine});
    fixture.startWithStorageChoice();
    ZI3MIDIPreset theirs = mine;
    theirs.defaultChannel = mine.defaultChannel == 3 ? 4 : 3;
    const std::filesystem::path path =
        fixture.writeDocument("theirs.ostlpres", storage_testing::presetDocument(theirs));
    const std::string before = *contents(path);

    fixture.dialogs.alertAnswers.push_back({"Import as Copies", std::nullopt});
    fixture.files().open(path);
    // A copy gets a new id and the name with " Imported" added. It is selected but not tied to the
    // file.
    EXPECT_NE(fixture.model().currentPreset().id, mine.id);
    EXPECT_EQ(fixture.model().currentPreset().name, "Mine Imported");

    // With nothing tied, Save Preset saves only the library: the file keeps its bytes and no panel
    // opens.
    fixture.files().savePreset(false);
    EXPECT_EQ(*contents(path), before) << "the copy has no file of its own";
    EXPECT_EQ(fixture.dialogs.panels().size(), 0u);
}

TEST(OstrelFileController, FilesThatAreNoDocumentsEndInTheErrorAlertWithoutHanging) {
    FileControllerFixture fixture;
    fixture.startWithStorageChoice();
    const std::vector<ZI3MIDIPreset> before = fixture.model().userPresets();
    const std::filesystem::path files = fixture.file("");
    std::filesystem::create_directories(files);

    const std::filesystem::path fifo = files / "pipe.ostlpres";
    // A FIFO with no writer would block a plain open, so it must be refused before it is read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path folder = files / "folder.ostlset";
    std::filesystem::create_directories(folder);
    const std::filesystem::path huge = files / "huge.ostllib";
    writeFile(huge, "");
    // One byte over 10,000,000, the smallest size the limit refuses.
    std::filesystem::resize_file(huge, 10'000'001);
    const std::filesystem::path garbage = files / "garbage.ostlpres";
    // Truncated JSON: the reader's own error is expected, not one of the fixed texts.
    writeFile(garbage, "{\"kind\": \"preset\"");

    struct Case {
        const char* what;
        std::filesystem::path path;
        std::string error;
    };
    const Case cases[] = {
        {"a FIFO without a writer", fifo, "Choose a regular Tambrook preset, setlist or library file."},
        {"a folder", folder, "Choose a regular Tambrook preset, setlist or library file."},
        {"a file past the size limit", huge, "File exceeds the 10 MB limit."},
        {"a file that vanished", files / "gone.ostlpres",
         (files / "gone.ostlpres").string() + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so errors() and alerts() see only this open.
        fixture.dialogs.events.clear();
        fixture.files().open(c.path);
        // Each bad path gives exactly one warning alert with OK and never reaches the import
        // question.
        EXPECT_EQ(fixture.errors(), std::vector<std::string>{c.error});
        const std::vector<AlertRequest> alerts = fixture.dialogs.alerts();
        ASSERT_EQ(alerts.size(), 1u) << "no import question";
        EXPECT_EQ(alerts[0].style, AlertStyle::warning);
        EXPECT_EQ(alerts[0].buttons, QStringList{"OK"});
    }

    fixture.dialogs.events.clear();
    fixture.files().open(garbage);
    ASSERT_EQ(fixture.errors().size(), 1u) << "the reader's own text";
    EXPECT_FALSE(fixture.errors()[0].empty());
    EXPECT_EQ(names(fixture.model().userPresets()), names(before));
}

TEST(OstrelFileController, OddFileNamesOpenLikeAnyOther) {
    FileControllerFixture fixture;
    fixture.startWithStorageChoice();
    // The name holds dashes, quotes, a line feed and non-ASCII characters, and must open like any
    // other.
    const std::filesystem::path path = fixture.writeDocument(
        "-- \"odd\"\nname \u00e9\u2026 .ostlpres", storage_testing::presetDocument(dynamicPreset("Odd", 3)));
    fixture.dialogs.alertAnswers.push_back({"Import as Copies", std::nullopt});
    fixture.files().open(path);
    EXPECT_EQ(fixture.errors(), std::vector<std::string>{});
    EXPECT_EQ(fixture.model().currentPreset().name, "Odd");
}

// ---- Saving ----

TEST(OstrelFileController, SavePresetAsProposesTheNameWithoutSlashesAndSavePresetRewritesItAfterDeletion) {
    FileControllerFixture fixture({dynamicPreset("A/B", 1)});
    fixture.startWithStorageChoice();
    fixture.selectPresetNamed("A/B");

    // Never saved to a file: Save Preset only saves the library.
    fixture.files().savePreset(false);
    EXPECT_EQ(fixture.dialogs.panels().size(), 0u);

    const std::filesystem::path chosen = fixture.file("Chosen.ostlpres");
    std::filesystem::create_directories(chosen.parent_path());
    fixture.dialogs.savePanelAnswers.push_back(chosen);
    fixture.files().savePreset(true);

    const std::vector<FilePanelRequest> panels = fixture.dialogs.panels();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].title, "Save Preset As");
    // The slash is replaced by a dash in the proposed file name, while the written preset keeps
    // its name "A/B".
    EXPECT_EQ(panels[0].proposedName, "A-B.ostlpres");
    EXPECT_EQ(panels[0].startFolder, fixture.model().presetFolder());
    const OstrelDocument written(*contents(chosen));
    EXPECT_EQ(written.kind(), OstrelFileKind::preset);
    EXPECT_EQ(written.presets().at(0).name, "A/B");

    std::filesystem::remove(chosen);
    // Save As tied the preset to the chosen file, so after deletion Save Preset writes it again
    // with no panel. The bytes match because the remembered document is the base.
    fixture.files().savePreset(false);
    EXPECT_EQ(fixture.dialogs.panels().size(), 1u) << "no second panel";
    ASSERT_TRUE(std::filesystem::exists(chosen));
    EXPECT_EQ(*contents(chosen), written.encoded()) << "the remembered document is the base";
    EXPECT_EQ(fixture.errors(), std::vector<std::string>{});
}

TEST(OstrelFileController, ASetlistOverAPresetFileIsRefusedAndOverASetlistKeepsItsUnknownKeys) {
    FileControllerFixture fixture({dynamicPreset("Song", 1)});
    fixture.startWithStorageChoice();
    const std::filesystem::path presetFile =
        fixture.writeDocument("preset.ostlpres", storage_testing::presetDocument(dynamicPreset("Else", 2)));
    const std::string presetBytes = *contents(presetFile);

    fixture.dialogs.savePanelAnswers.push_back(presetFile);
    // The panel answer points at a preset file. Saving a setlist over it is refused and the file
    // keeps its bytes.
    fixture.files().save(OstrelFileKind::setlist);
    EXPECT_EQ(fixture.errors(),
              std::vector<std::string>{"The selected file contains a different document type."});
    EXPECT_EQ(*contents(presetFile), presetBytes);
    EXPECT_EQ(fixture.dialogs.panels().at(0).title, "Save Setlist As");
    EXPECT_EQ(fixture.dialogs.panels().at(0).proposedName, "Tambrook Setlist.ostlset");

    nlohmann::json base;
    base["futureKey"] = "kept";
    const std::filesystem::path setlistFile = fixture.writeDocument(
        "set.ostlset", makeDocument(OstrelFileKind::setlist, {dynamicPreset("Old", 3)}, base));
    bool completed = false;
    // With a target given, no panel opens and the callback receives the target. The file's base
    // keeps futureKey, while the presets come from the library, with "Song" first. The count stays
    // at 1 because only the first save failed.
    fixture.files().save(OstrelFileKind::setlist, setlistFile,
                         [&](const std::filesystem::path& target) { completed = target == setlistFile; });
    EXPECT_TRUE(completed);
    const OstrelDocument written(*contents(setlistFile));
    EXPECT_EQ(written.raw.value("futureKey", ""), "kept");
    EXPECT_EQ(names(written.presets()).at(0), "Song");
    EXPECT_EQ(fixture.errors().size(), 1u);
}

TEST(OstrelFileController, SaveFailuresEndInTheErrorAlertAndLeaveNoFile) {
    FileControllerFixture fixture({dynamicPreset("Song", 1)});
    fixture.startWithStorageChoice();
    const std::filesystem::path fifo = fixture.file("pipe.ostllib");
    std::filesystem::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* what;
        std::filesystem::path target;
        std::string error;
    };
    const Case cases[] = {
        {"a FIFO where the base is read", fifo, "Choose a regular Tambrook preset, setlist or library file."},
        {"a folder that does not exist", fixture.file("missing/x.ostllib"),
         "" /* the operating system's text */},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture.dialogs.events.clear();
        fixture.dialogs.savePanelAnswers.push_back(c.target);
        bool completed = false;
        fixture.files().save(OstrelFileKind::library, std::nullopt,
                             [&](const std::filesystem::path&) { completed = true; });
        const std::vector<std::string> errors = fixture.errors();
        ASSERT_EQ(errors.size(), 1u);
        if (!c.error.empty()) {
            EXPECT_EQ(errors[0], c.error);
        }
        EXPECT_FALSE(completed);
    }
    // The failed save must not have created the missing folder.
    EXPECT_FALSE(std::filesystem::exists(fixture.file("missing")));
}

TEST(OstrelFileController, ACancelledPanelEndsWithoutAMessage) {
    FileControllerFixture fixture({dynamicPreset("Song", 1)});
    fixture.startWithStorageChoice();
    // No answers are queued, so all four panels are cancelled. No alert appears and the controller
    // is not left busy.
    fixture.files().open();
    fixture.files().savePreset(true);
    fixture.files().save(OstrelFileKind::library);
    fixture.files().restoreLibrary();
    EXPECT_EQ(fixture.dialogs.panels().size(), 4u);
    EXPECT_EQ(fixture.dialogs.alerts().size(), 0u);
    EXPECT_FALSE(fixture.files().isBusy());
}

// ---- Restoring ----

TEST(OstrelFileController, RestoreAsksWithCancelFirstAndReplacesTheLibraryOnlyWhenConfirmed) {
    FileControllerFixture fixture({dynamicPreset("Current", 1)});
    fixture.startWithStorageChoice();
    // Makes sure the current library has been written, so the restore replaces a saved state.
    ASSERT_TRUE(fixture.libraries.finishSaves());
    const std::filesystem::path backup =
        fixture.writeDocument("backup.ostllib", storage_testing::library(numberedPresets(10)));

    fixture.dialogs.openPanelAnswers.push_back(backup);
    fixture.files().restoreLibrary(); // the script answers Cancel
    std::vector<AlertRequest> alerts = fixture.dialogs.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Restore this library?");
    // Cancel comes first, and with no answer queued it is the one taken, so the library stays as
    // it was. The text lists the source name, the preset count and the names.
    EXPECT_EQ(alerts[0].buttons, (QStringList{"Cancel", "Restore Library"}));
    EXPECT_TRUE(alerts[0].informativeText.startsWith("Source: backup.ostllib\n10 preset(s):\nSong 1\n"));
    EXPECT_EQ(fixture.dialogs.panels().at(0).title, "Restore Library");
    EXPECT_EQ(names(fixture.model().userPresets()), std::vector<std::string>{"Current"});

    fixture.dialogs.openPanelAnswers.push_back(backup);
    fixture.dialogs.alertAnswers.push_back({"Restore Library", std::nullopt});
    fixture.files().restoreLibrary();
    EXPECT_EQ(fixture.model().userPresets().size(), 10u);
    EXPECT_EQ(fixture.errors(), std::vector<std::string>{});
}

TEST(OstrelFileController, RestoreRefusesAnotherKindOfDocument) {
    FileControllerFixture fixture({dynamicPreset("Current", 1)});
    fixture.startWithStorageChoice();
    // The extension says library but the content is a setlist. The content's kind decides, and the
    // error is the only alert.
    fixture.dialogs.openPanelAnswers.push_back(
        fixture.writeDocument("set.ostllib", makeDocument(OstrelFileKind::setlist, numberedPresets(2))));
    fixture.files().restoreLibrary();
    EXPECT_EQ(fixture.errors(), std::vector<std::string>{"Choose a Tambrook library backup."});
    EXPECT_EQ(fixture.dialogs.alerts().size(), 1u) << "no confirmation";
}

// ---- The preset folder ----

TEST(OstrelFileController, OpenFolderCreatesThePresetFolderAndShowsIt) {
    FileControllerFixture fixture;
    fixture.startWithStorageChoice();
    // The folder is removed so that openFolder has to create it before recording a FolderShown
    // event.
    std::filesystem::remove_all(fixture.model().presetFolder());
    fixture.files().openFolder();
    EXPECT_TRUE(std::filesystem::is_directory(fixture.model().presetFolder()));
    ASSERT_EQ(fixture.dialogs.events.size(), 1u);
    EXPECT_EQ(std::get<ScriptedDialogs::FolderShown>(fixture.dialogs.events[0]).folder,
              fixture.model().presetFolder());

    // A file in the folder's place cannot be made a folder.
    std::filesystem::remove_all(fixture.model().presetFolder());
    // A file in its place cannot become a folder. The single event is the error alert, and no
    // FolderShown follows.
    writeFile(fixture.model().presetFolder(), "in the way");
    fixture.dialogs.events.clear();
    fixture.files().openFolder();
    EXPECT_EQ(fixture.errors().size(), 1u);
    EXPECT_EQ(fixture.dialogs.events.size(), 1u) << "not shown";
}

} // namespace
