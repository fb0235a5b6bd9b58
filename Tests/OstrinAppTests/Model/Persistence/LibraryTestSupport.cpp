/*
 * Wraps the standard library file operations so that a test can make chosen operations fail and
 * can watch each operation that succeeds. The rule and the observer sit in one State behind a
 * shared_ptr that every returned lambda captures, so the functions stay usable after the
 * ControlledLibraryFiles object is gone, and a rule changed from the test thread reaches
 * operations running on other threads. LibraryFixture points a ModelHarness at a temporary folder,
 * plugs these file operations into its options, writes library files for the model to read, and
 * waits for its saves. The free helpers turn presets and ids into strings for comparisons.
 */
#include "LibraryTestSupport.h"

#include <cerrno>
#include <ctime>
#include <gtest/gtest.h>
#include <system_error>

namespace librarytest {

ControlledLibraryFiles::ControlledLibraryFiles() = default;

OstrelLibraryFiles ControlledLibraryFiles::files() const {
    const OstrelLibraryFiles real = OstrelLibraryFiles::standard();
    // Checks the rule, and after the operation tells the observer; both outside the lock.
    auto guard = [state = m_state](LibraryFileOperation operation, const std::filesystem::path& path) {
        // The rule and the observer are copied under the lock and called without it, so a rule or
        // observer that calls failWhen or afterEach does not block on the mutex it would already
        // hold.
        Rule rule;
        {
            const std::lock_guard lock(state->lock);
            rule = state->rule;
        }
        // An empty rule, as set by failNothing, fails nothing. The throw comes before the real
        // operation, so a failed write or replace leaves the file as it was.
        if (rule && rule(operation, path)) {
            throw std::system_error(EIO, std::generic_category(), path.string());
        }
    };
    auto observe = [state = m_state](LibraryFileOperation operation, const std::filesystem::path& path) {
        std::function<void(LibraryFileOperation, const std::filesystem::path&)> observer;
        {
            const std::lock_guard lock(state->lock);
            observer = state->observer;
        }
        if (observer) {
            observer(operation, path);
        }
    };
    return {
        .read =
            [real, guard, observe](const std::filesystem::path& path) {
                guard(LibraryFileOperation::read, path);
                std::optional<std::string> bytes = real.read(path);
                // Runs only if real.read returned rather than threw; a read that found no file
                // still counts and is observed.
                observe(LibraryFileOperation::read, path);
                return bytes;
            },
        .write =
            [real, guard, observe](std::string_view bytes, const std::filesystem::path& path) {
                guard(LibraryFileOperation::write, path);
                real.write(bytes, path);
                observe(LibraryFileOperation::write, path);
            },
        .makeDirectory =
            [real, guard, observe](const std::filesystem::path& path) {
                guard(LibraryFileOperation::makeDirectory, path);
                real.makeDirectory(path);
                observe(LibraryFileOperation::makeDirectory, path);
            },
        .replace =
            [real, guard, observe](const std::filesystem::path& from, const std::filesystem::path& to) {
                // Rule and observer see the destination of a replace, so a rule matching the
                // library file catches the rename onto it.
                guard(LibraryFileOperation::replace, to);
                real.replace(from, to);
                observe(LibraryFileOperation::replace, to);
            },
    };
}

void ControlledLibraryFiles::failWhen(Rule rule) {
    const std::lock_guard lock(m_state->lock);
    m_state->rule = std::move(rule);
}

void ControlledLibraryFiles::afterEach(
    std::function<void(LibraryFileOperation, const std::filesystem::path&)> observer) {
    const std::lock_guard lock(m_state->lock);
    m_state->observer = std::move(observer);
}

LibraryFixture::LibraryFixture() {
    // The model's standard folders move under the temporary folder; this has to happen before
    // start(), which reads harness.folders through services().
    harness.folders = {folder / "data", folder / "home-documents"};
}

OstrinModelOptions LibraryFixture::options() const {
    // Keeps the harness settings (no connection on init, telemetry applied as it comes) and adds
    // the library store.
    OstrinModelOptions options = ModelHarness::options();
    options.storageRootURL = storageRoot();
    options.documentsRootURL = documentsRoot();
    options.libraryFiles = files.files();
    return options;
}

std::string LibraryFixture::storeLibrary(const std::vector<ZI3MIDIPreset>& presets,
                                         const std::optional<nlohmann::json>& base) {
    const std::string bytes = storage_testing::library(presets, base).encoded();
    writeFile(libraryFile(), bytes);
    return bytes;
}

std::vector<ZI3MIDIPreset> LibraryFixture::storeFullLibrary() {
    const ZI3MIDIPreset big = dynamicPreset("Big", 1);
    // appOrder lists the big preset first and then every factory id, though only the big preset is
    // returned.
    nlohmann::json base;
    base["data"]["appOrder"] = nlohmann::json::array({big.id.string()});
    for (const std::string& id : factoryIDs) {
        base["data"]["appOrder"].push_back(id);
    }
    // A key of another version's preset object takes up the room, which is far quicker to read than as
    // many presets; a preset more does not fit in what is left.
    OstrelDocument library = storage_testing::library({big}, base);
    // The document is encoded once with an empty blob to measure everything else. Example: if that
    // measure is 5,000 bytes, room is maximumBytes − 6,000; an unescaped string of that many 'x'
    // adds that many bytes, so the file ends about 1,000 bytes under maximumBytes.
    library.raw["data"]["presets"][0]["vendorBlob"] = "";
    const std::size_t room = OstrelDocument::maximumBytes - 1000 - library.encoded().size();
    library.raw["data"]["presets"][0]["vendorBlob"] = std::string(room, 'x');
    writeFile(libraryFile(), library.encoded());
    return {big};
}

OstrelDocument LibraryFixture::storedLibrary() const {
    const std::optional<std::string> bytes = contents(libraryFile());
    if (!bytes) {
        // Throwing makes a test that expected a file fail at the read instead of going on with an
        // empty document.
        throw std::runtime_error("no library file");
    }
    return OstrelDocument(*bytes);
}

bool LibraryFixture::finishSaves() {
    std::optional<bool> result;
    harness.model().finishPendingSaves([&result](bool succeeded) { result = succeeded; });
    // On a time-out runUntil has already recorded a failure, and value_or turns the missing result
    // into false.
    harness.runUntil([&result] { return result.has_value(); });
    return result.value_or(false);
}

std::vector<std::string> names(const std::vector<ZI3MIDIPreset>& presets) {
    std::vector<std::string> result;
    for (const ZI3MIDIPreset& preset : presets) {
        result.push_back(preset.name);
    }
    return result;
}

std::vector<std::string> ids(const std::vector<ZI3MIDIPreset>& presets) {
    std::vector<std::string> result;
    for (const ZI3MIDIPreset& preset : presets) {
        result.push_back(preset.id.string());
    }
    return result;
}

std::vector<std::string> texts(const std::vector<ZI3UUID>& ids) {
    std::vector<std::string> result;
    for (const ZI3UUID& id : ids) {
        result.push_back(id.string());
    }
    return result;
}

std::string todaysBackupName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return std::string("Tambrook-") + date + ".ostllib";
}

} // namespace librarytest
