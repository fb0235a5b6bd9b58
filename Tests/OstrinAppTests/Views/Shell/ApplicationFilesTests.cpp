/*
 * Drives the application shell through ShellHarness with scripted dialogs to check its file
 * handling. It covers the storage question when the main window shows, the queue of files passed
 * at launch or handed over later, the cap on files per launch, each File menu command, and
 * retrying a damaged library. ScriptedDialogs records every dialog as an event, and asked()
 * reduces these to short strings so a test can compare the whole sequence at once. Most steps call
 * drainEvents() after acting, because the shell's reaction is only seen once queued events have
 * run.
 */
#include "Model/OstrinViewModel.h"
#include "Shell/OstrelMainWindow.h"
#include "Shell/ShellTestSupport.h"
#include "Storage/StorageTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace shelltest;

namespace {

const QString storageQuestion = "Where would you like to keep your presets?";
// Alerts with exactly this message are errors; asked() reports their informative text, which
// carries the specific reason.
const QString errorMessage = "Tambrook MIDI file operation failed";

// A model over a library store in a temporary folder that has never been asked where to keep presets.
class StoredLibrary {
public:
    // Starts from the model harness's options and moves storage and documents under this object's
    // temporary folder, so each test begins with an empty store.
    OstrinModelOptions options() const {
        OstrinModelOptions options = modeltest::ModelHarness::options();
        options.storageRootURL = folder / "Storage";
        options.documentsRootURL = folder / "Documents";
        return options;
    }
    // Where the store keeps its library file; tests write to it directly to stand for a damaged or
    // a repaired library.
    std::filesystem::path libraryFile() const { return folder / "Storage" / "Library" / "library.ostllib"; }

    // Both paths from options() point into this folder, so they are only meaningful while the
    // object lives.
    storage_testing::TemporaryFolder folder;
};

// Searches only the menu titled "File" and compares item text exactly, ellipsis character
// included. It returns null when there is no such menu or item.
QAction* fileMenuItem(const OstrelMainWindow& window, const QString& text) {
    for (QAction* menu : window.menuBar()->actions()) {
        if (menu->text() == "File") {
            for (QAction* item : menu->menu()->actions()) {
                if (item->text() == text) {
                    return item;
                }
            }
        }
    }
    return nullptr;
}

// What the dialogs were asked, in a few words: the panel's title, the alert's message, or the folder.
std::vector<QString> asked(const ScriptedDialogs& dialogs) {
    std::vector<QString> lines;
    for (const ScriptedDialogs::Event& event : dialogs.events) {
        if (const auto* open = std::get_if<ScriptedDialogs::OpenPanel>(&event)) {
            lines.push_back("open panel " + open->request.title);
        } else if (const auto* save = std::get_if<ScriptedDialogs::SavePanel>(&event)) {
            lines.push_back("save panel " + save->request.title);
        } else if (const auto* alert = std::get_if<ScriptedDialogs::Alert>(&event)) {
            // An error shows its informative text, such as the file's path and reason; any other
            // alert shows its message.
            lines.push_back(alert->request.message == errorMessage ? "error " + alert->request.informativeText
                                                                   : "alert " + alert->request.message);
        } else if (std::holds_alternative<ScriptedDialogs::FolderShown>(event)) {
            lines.push_back("folder shown");
        }
    }
    return lines;
}

// Writes an encoded preset document holding one dynamic preset, and returns the path so a test can
// keep it in a const.
std::filesystem::path writePresetFile(const std::filesystem::path& path, const std::string& name,
                                      std::uint64_t number) {
    storage_testing::writeFile(
        path, storage_testing::presetDocument(modeltest::dynamicPreset(name, number)).encoded());
    return path;
}

TEST(ApplicationFiles, TheStorageQuestionComesOnEachShowOfTheMainWindowUntilAChoiceIsRecorded) {
    StoredLibrary library;
    ShellHarness harness(library.options());
    bool windowWasUp = false;
    // Runs while the alert is up and records whether the main window was already visible, which
    // proves the question comes after the window shows.
    harness.dialogs->duringAlert = [&](const AlertRequest&) {
        windowWasUp = harness.shell().mainWindow() && harness.shell().mainWindow()->isVisible();
    };

    harness.shell().start({});
    EXPECT_TRUE(harness.dialogs->events.empty()) << "not before the window is on screen";
    drainEvents();
    // Unscripted and without Cancel, the question is answered with its first button, "Continue".
    EXPECT_EQ(asked(*harness.dialogs), std::vector<QString>{"alert " + storageQuestion});
    EXPECT_TRUE(windowWasUp);
    // Answering the question records the choice under this preference key.
    EXPECT_TRUE(harness.models.preferences->value("Ostrel_StorageSetupV2").toBool());

    // Closed and shown again without a recorded choice (as after a failed attempt): asked again.
    harness.models.preferences->setValue("Ostrel_StorageSetupV2", false);
    harness.shell().mainWindow()->close();
    drainEvents();
    harness.shell().showMainWindow();
    drainEvents();
    // Exactly two questions: the second show asked again, and a third here would mean a show had
    // asked twice.
    EXPECT_EQ(harness.dialogs->alerts().size(), 2u);

    // Recorded: shown again, not asked.
    harness.shell().mainWindow()->close();
    drainEvents();
    harness.shell().showMainWindow();
    drainEvents();
    EXPECT_EQ(harness.dialogs->alerts().size(), 2u);
}

TEST(ApplicationFiles, FilesOfTheLaunchOpenOneAtATimeOnceTheMainWindowShows) {
    storage_testing::TemporaryFolder folder;
    const std::filesystem::path first = writePresetFile(folder / "First.ostlpres", "First", 1);
    const std::filesystem::path later = writePresetFile(folder / "Later.ostlpres", "Later", 2);
    const std::filesystem::path pipe = folder / "pipe.ostlpres";
    // A named pipe carries a preset extension but is not a regular file, so the shell must refuse
    // it with an error.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // This path is never created, so opening it must fail with the system's not-found reason.
    const std::filesystem::path gone = folder / "gone.ostlset";

    ShellHarness harness;
    int depth = 0;
    int deepest = 0;
    // Tracks how deeply alerts are nested. A file handed over from inside the first import alert
    // must not raise its own alert there.
    harness.dialogs->duringAlert = [&](const AlertRequest& request) {
        ++depth;
        deepest = std::max(deepest, depth);
        // The alert count restricts the handover to the first import question, so the later file's
        // own alert does not hand it over again.
        if (request.message == "Import 1 preset?" && harness.dialogs->alerts().size() == 1) {
            // Handed over by a later launch while the question is up: waits for its turn.
            harness.shell().openFiles({QString::fromStdString(later.string())});
            drainEvents();
        }
        --depth;
    };
    harness.shell().start({QString::fromStdString(first.string()), QString::fromStdString(pipe.string()),
                           QString::fromStdString(gone.string())});
    // All three launch files wait in the queue, and nothing is opened until the main window shows.
    EXPECT_EQ(harness.shell().pendingFiles().size(), 3);
    // Finished once the queue is empty and four alerts have shown: three for the launch files plus
    // one for the handed-over file.
    processUntil(
        [&] { return harness.shell().pendingFiles().isEmpty() && harness.dialogs->alerts().size() >= 4; });
    drainEvents();

    EXPECT_EQ(
        asked(*harness.dialogs),
        (std::vector<QString>{
            "alert Import 1 preset?", "error Choose a regular Tambrook preset, setlist or library file.",
            "error " + QString::fromStdString(gone.string()) + ": No such file or directory",
            "alert Import 1 preset?"}));
    // The fourth alert's informative text begins with the later preset's name, so the handed-over
    // file went behind the launch files.
    EXPECT_EQ(harness.dialogs->alerts()[3].informativeText.section('\n', 0, 0), "Later");
    EXPECT_EQ(deepest, 1) << "no alert inside another";
    EXPECT_EQ(harness.shell().pendingFiles().size(), 0);
}

TEST(ApplicationFiles, ManyFilesAtOnceOpenUpToTheLimitAndSaySo) {
    ShellHarness harness;
    QStringList files;
    for (int index = 0; index < 101; ++index) {
        files.append(QStringLiteral("/nonexistent/many/%1.ostlpres").arg(index));
    }
    harness.shell().start(files);
    // Only 100 of the 101 files enter the queue.
    EXPECT_EQ(harness.shell().pendingFiles().size(), 100);
    drainEvents();
    processUntil([&] { return harness.shell().pendingFiles().isEmpty(); });
    const std::vector<QString> lines = asked(*harness.dialogs);
    EXPECT_EQ(
        std::count(
            lines.begin(), lines.end(),
            "error Only the first 100 of the 101 files were opened. Open the others in smaller groups."),
        1);
    // Since none of the files exist, 100 not-found errors plus the one notice about the limit make
    // 101 lines.
    EXPECT_EQ(lines.size(), 101u);
}

TEST(ApplicationFiles, EachFileMenuItemRunsItsCommand) {
    StoredLibrary library;
    struct Case {
        QString item;
        std::vector<QString> asked;
    };
    // Each item is paired with exactly the dialogs it should raise; "Save Preset" should raise
    // none.
    const std::vector<Case> cases = {
        {"Open\u2026", {"open panel Open Tambrook MIDI Preset, Setlist or Library"}},
        {"Save Preset", {}},
        {"Save Preset As\u2026", {"save panel Save Preset As"}},
        {"Save Dynamic Setlist As\u2026", {"save panel Save Setlist As"}},
        {"Save Entire Library As\u2026", {"save panel Save Library As"}},
        {"Open Tambrook Folder", {"folder shown"}},
        {"Preset Storage\u2026", {"alert " + storageQuestion}},
        {"Restore Library\u2026", {"open panel Restore Library"}},
    };
    ShellHarness harness(library.options());
    // The storage choice is recorded beforehand, so start asks nothing and only the triggered
    // items' dialogs are seen.
    harness.models.preferences->setValue("Ostrel_StorageSetupV2", true);
    harness.shell().start({});
    drainEvents();
    ASSERT_TRUE(harness.dialogs->events.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        QAction* item = fileMenuItem(*harness.shell().mainWindow(), c.item);
        ASSERT_NE(item, nullptr);
        // Events are cleared before each item, so every row is compared only against what its own
        // item asked.
        harness.dialogs->events.clear();
        item->trigger();
        EXPECT_EQ(asked(*harness.dialogs), c.asked);
    }
}

TEST(ApplicationFiles, RetryLibraryAccessReadsTheRepairedLibrary) {
    StoredLibrary library;
    // Content that is not a library leaves the model with its storage locked.
    storage_testing::writeFile(library.libraryFile(), "damaged");
    ShellHarness harness(library.options());
    ASSERT_TRUE(harness.model().storageLocked());
    harness.shell().start({});
    drainEvents();
    EXPECT_TRUE(harness.dialogs->events.empty()) << "no storage question in recovery";

    storage_testing::writeFile(library.libraryFile(),
                               storage_testing::library({modeltest::dynamicPreset("Repaired", 4)}).encoded());
    // Retrying reads the file again within the trigger call, since the model is checked with no
    // events drained in between.
    fileMenuItem(*harness.shell().mainWindow(), "Retry Library Access")->trigger();
    EXPECT_FALSE(harness.model().storageLocked());
    ASSERT_EQ(harness.model().userPresets().size(), 1u);
    EXPECT_EQ(harness.model().userPresets()[0].name, "Repaired");
}

} // namespace
