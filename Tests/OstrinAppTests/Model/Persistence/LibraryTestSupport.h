#pragma once

#include "../../Storage/StorageTestSupport.h"
#include "../ModelTestSupport.h"
#include "Documents/OstrelDocument.h"
#include "Storage/FaultyLibraryFiles.h"
#include "Storage/OstrelLibraryFiles.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace librarytest {

using namespace modeltest;
using storage_testing::contents;
using storage_testing::fileNames;
using storage_testing::TemporaryFolder;
using storage_testing::writeFile;

// The library store's file operations for a model under test: the real ones, except where the test's
// rule says that an operation fails (with EIO, "Input/output error"). The rule may change while the
// model runs; it is consulted on whichever thread the operation runs.
class ControlledLibraryFiles {
public:
    // True when the operation on the path must fail.
    using Rule = std::function<bool(LibraryFileOperation, const std::filesystem::path&)>;

    ControlledLibraryFiles();

    OstrelLibraryFiles files() const;
    void failWhen(Rule rule);
    void failNothing() { failWhen({}); }
    // Runs after every operation that succeeded, with the lock released.
    void afterEach(std::function<void(LibraryFileOperation, const std::filesystem::path&)> observer);

private:
    struct State {
        std::mutex lock;
        Rule rule;                                                                        // guarded by lock
        std::function<void(LibraryFileOperation, const std::filesystem::path&)> observer; // guarded by lock
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A model over a library store in a temporary folder: the storage root is <folder>/Storage, the
// Documents root <folder>/Documents, and the standard folders <folder>/data and <folder>/home-documents.
class LibraryFixture {
public:
    LibraryFixture();

    // The options of a model over the temporary storage root that does not connect.
    OstrinModelOptions options() const;
    OstrinViewModel& start() { return harness.start(options()); }
    OstrinViewModel& start(OstrinModelOptions options) { return harness.start(std::move(options)); }
    OstrinViewModel& model() { return harness.model(); }

    std::filesystem::path storageRoot() const { return folder / "Storage"; }
    std::filesystem::path documentsRoot() const { return folder / "Documents"; }
    std::filesystem::path libraryFile() const { return storageRoot() / "Library" / "library.ostllib"; }
    std::filesystem::path libraryFolder() const { return libraryFile().parent_path(); }

    // Writes a library document with these presets to the library file; gives its bytes.
    std::string storeLibrary(const std::vector<ZI3MIDIPreset>& presets,
                             const std::optional<nlohmann::json>& base = std::nullopt);
    // Writes a library that one preset more takes past the 10 MB limit of a document (an "appOrder"
    // that lists its presets and the factory presets included); gives its presets.
    std::vector<ZI3MIDIPreset> storeFullLibrary();
    // The library file as read now.
    OstrelDocument storedLibrary() const;

    // Waits for the pending library writes and the results they hand back; gives the last write's result.
    bool finishSaves();

    TemporaryFolder folder;
    ModelHarness harness;
    ControlledLibraryFiles files;
};

// The names of the presets, in order.
std::vector<std::string> names(const std::vector<ZI3MIDIPreset>& presets);
// The ids of the presets as text, in order.
std::vector<std::string> ids(const std::vector<ZI3MIDIPreset>& presets);
std::vector<std::string> texts(const std::vector<ZI3UUID>& ids);

// "Tambrook-<today>.ostllib" for the local date now.
std::string todaysBackupName();

// The error text of the failing operations: EIO's description.
inline const std::string ioErrorText = "Input/output error";

// The ids of the four factory presets, in their fixed order.
inline const std::vector<std::string> factoryIDs{
    "00000000-0000-0000-0000-00000000000C", "00000000-0000-0000-0000-00000000000E",
    "00000000-0000-0000-0000-00000000000D", "00000000-0000-0000-0000-00000000000F"};

} // namespace librarytest
