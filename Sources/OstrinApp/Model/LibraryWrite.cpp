/*
 * Carries out one captured library save. The library file goes through its store, then the preset
 * files and backup go under the storage root and, when it is set, under the Documents root. Each
 * root's first failure becomes text instead of an exception.
 */
#include "Model/LibraryWrite.h"

#include "Model/ModelText.h"

#include <exception>

namespace {

// The preset files and the backup under one root; the first failure ends the work under that root
// and gives its text.
std::optional<std::string> writeUnder(const std::filesystem::path& root, const LibraryCompanionFiles& files,
                                      std::string_view failurePrefix) {
    try {
        OstrelLibraryStore::writePresetFiles(files.library, OstrelLibraryStore::userPresetsFolder(root));
        OstrelLibraryStore::writePresetFiles(files.factory, OstrelLibraryStore::factoryPresetsFolder(root));
        OstrelLibraryStore::dailyBackup(files.backup, root);
    } catch (const std::exception& error) {
        return std::string(failurePrefix) + ModelText::errorText(error);
    }
    return std::nullopt;
}

} // namespace

LibraryWriteTexts LibraryCompanionFiles::write() const {
    LibraryWriteTexts texts;
    // A failure under the storage root is kept but does not stop the Documents copies below.
    texts.storage = writeUnder(storageRoot, *this, ModelText::localCopiesNotUpdated);
    if (documentsRoot) {
        texts.documents = writeUnder(*documentsRoot, *this, ModelText::documentsCopiesNotUpdated);
    }
    return texts;
}

LibraryWriteTexts LibraryWrite::write() const {
    // A failure here throws, and then no companion file is written.
    store.write(library);
    if (!companions) {
        return {};
    }
    return companions->write();
}
