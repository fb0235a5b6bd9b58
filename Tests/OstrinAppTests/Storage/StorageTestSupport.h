/*
 * Helpers shared by the storage tests: a private temporary folder removed with its owner, raw file
 * reads and writes, a sorted folder listing, and builders for presets, library documents and
 * one-preset documents. A missing file or folder comes back as an empty optional or list instead
 * of an error, so tests can compare results directly.
 */
#pragma once

#include "Documents/OstrelDocument.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace storage_testing {

// A private folder for the files of one test, removed afterwards.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder only its owner can
        // enter, so the string's own buffer is passed in to be written.
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrin-storage-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~TemporaryFolder() {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // Copying is deleted so only one object ever removes the folder.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return m_path / relative; }

private:
    std::filesystem::path m_path;
};

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // Parent folders are created first; the file is created or truncated, and a failure to open it
    // is not reported.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The file's bytes, or nothing when there is no file.
inline std::optional<std::string> contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The names in the folder, sorted; none when there is no folder.
inline std::vector<std::string> fileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // An error opening or stepping through the folder ends the loop, so a missing folder gives an
    // empty list.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        names.push_back(entry->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A dynamic preset with a new id.
inline ZI3MIDIPreset preset(const std::string& name, std::optional<ZI3UUID> id = std::nullopt) {
    ZI3MIDIPreset made = ZI3MIDIPreset::defaultDynamic();
    // A given id is kept, which lets a test make a second preset with the same id as an earlier
    // one.
    made.id = id.value_or(ZI3UUID::random());
    made.name = name;
    return made;
}

inline OstrelDocument library(const std::vector<ZI3MIDIPreset>& presets,
                              const std::optional<nlohmann::json>& base = std::nullopt) {
    // base lets a test start the library from existing JSON.
    return OstrelDocument::make(OstrelFileKind::library, "Tambrook Library", presets, {}, base);
}

inline OstrelDocument presetDocument(const ZI3MIDIPreset& preset) {
    return OstrelDocument::make(OstrelFileKind::preset, preset.name, {preset}, {}, std::nullopt);
}

} // namespace storage_testing
