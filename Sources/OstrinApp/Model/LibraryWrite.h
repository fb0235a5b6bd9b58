#pragma once

#include "Documents/OstrelDocument.h"
#include "Storage/OstrelLibraryStore.h"

#include <filesystem>
#include <optional>
#include <string>

// What a save or a restore shows about the files it wrote besides the library file; absent texts mean
// that everything was written.
struct LibraryWriteTexts {
    // About the preset files or the backup under the storage root.
    std::optional<std::string> storage;
    // About the copies under the Documents root.
    std::optional<std::string> documents;
};

// The files that follow the library file under a storage root: one preset document per user and per
// factory preset, and the daily backup; the same again under the Documents root when copies are kept
// there. Values only, taken when the write is asked for, so that it may run on the library writer's
// thread without touching the model.
struct LibraryCompanionFiles {
    OstrelDocument library;
    OstrelDocument factory;
    OstrelDocument backup;
    std::filesystem::path storageRoot;
    std::optional<std::filesystem::path> documentsRoot;

    // Writes the preset files of the library and of the factory presets and the daily backup, first
    // under the storage root and then under the Documents root, whatever happened under the first.
    // Under each root the first failure skips the rest there and becomes that root's text. Never
    // throws.
    LibraryWriteTexts write() const;
};

// One library save, captured whole when the save is asked for.
struct LibraryWrite {
    OstrelLibraryStore store;
    OstrelDocument library;
    // Absent without a storage root: then only the library file is written.
    std::optional<LibraryCompanionFiles> companions;

    // Writes the library file through the store (its failure is thrown), then the companion files.
    LibraryWriteTexts write() const;
};
