// The preset files and the daily backup of the library store: copies written beside the library,
// through the real file system.
#include "Files/RegularFile.h"
#include "Storage/FileError.h"
#include "Storage/OstrelLibraryStore.h"
#include "Text/UnicodeText.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utf8proc.h>

namespace {

constexpr std::size_t maximumStemBytes = 160;
const char* const presetExtension = ".ostlpres";

// Unicode category Cc: U+0000 to U+001F and U+007F to U+009F.
bool isControlCharacter(utf8proc_int32_t codePoint) {
    return codePoint >= 0 && utf8proc_category(codePoint) == UTF8PROC_CATEGORY_CC;
}

// Anything at the path, a dangling link included.
bool somethingExists(const std::filesystem::path& path) {
    struct stat metadata {};
    return ::lstat(path.c_str(), &metadata) == 0;
}

std::optional<std::string> readOrNothing(const std::filesystem::path& path) {
    try {
        return zi3::readRegularFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// One entry of the folder: its name as on disk and that name as names are compared.
struct ListedEntry {
    std::string name;
    std::string folded;
};

// A file of the folder that holds a preset document, with what it held when it was read.
struct KnownPresetFile {
    std::string name;
    OstrelDocument document;
    std::string bytes;

    bool holds(const ZI3UUID& id) const { return document.presets().front().id == id; }
};

class PresetFolder {
public:
    explicit PresetFolder(std::filesystem::path folder) : m_folder(std::move(folder)) {
        OstrelLibraryFiles::makeDirectories(m_folder);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
            names.push_back(entry.path().filename().string());
        }
        // The file system lists entries in no fixed order; sorting makes the first of two entries whose
        // names compare equal the same one on every run.
        std::sort(names.begin(), names.end());
        for (std::string& name : names) {
            if (std::filesystem::path(name).extension() == presetExtension) {
                readKnownFile(name);
            }
            std::string folded = zi3::unicode::foldedForComparison(name);
            m_listing.push_back({std::move(name), std::move(folded)});
        }
    }

    std::filesystem::path location(const std::string& name) const { return m_folder / name; }

    // The name the preset is written under: the first candidate that is free or that already holds it.
    std::string target(const ZI3MIDIPreset& preset) const {
        const std::string stem = OstrelLibraryStore::presetFilenameStem(preset.name);
        for (int number = 1;; ++number) {
            std::string candidate = number == 1
                                        ? stem + presetExtension
                                        : stem + " (" + std::to_string(number) + ")" + presetExtension;
            const std::string folded = zi3::unicode::foldedForComparison(candidate);
            const auto entry =
                std::find_if(m_listing.begin(), m_listing.end(),
                             [&](const ListedEntry& listed) { return listed.folded == folded; });
            if (entry == m_listing.end()) {
                return candidate;
            }
            const KnownPresetFile* known = knownFile(entry->name);
            if (known != nullptr && known->holds(preset.id)) {
                return entry->name;
            }
        }
    }

    // The preset's file as listed: the one at the target if it holds the preset, else the first that does.
    std::optional<KnownPresetFile> previousFile(const ZI3UUID& id, const std::string& target) const {
        const auto atTarget = std::find_if(m_known.begin(), m_known.end(), [&](const KnownPresetFile& known) {
            return known.name == target && known.holds(id);
        });
        if (atTarget != m_known.end()) {
            return *atTarget;
        }
        const auto anywhere = std::find_if(m_known.begin(), m_known.end(),
                                           [&](const KnownPresetFile& known) { return known.holds(id); });
        if (anywhere != m_known.end()) {
            return *anywhere;
        }
        return std::nullopt;
    }

    void forget(const std::string& name) {
        std::erase_if(m_listing, [&](const ListedEntry& listed) { return listed.name == name; });
        std::erase_if(m_known, [&](const KnownPresetFile& known) { return known.name == name; });
    }

    void remember(const std::string& name, OstrelDocument document, std::string bytes) {
        const bool listed = std::any_of(m_listing.begin(), m_listing.end(),
                                        [&](const ListedEntry& entry) { return entry.name == name; });
        if (!listed) {
            m_listing.push_back({name, zi3::unicode::foldedForComparison(name)});
        }
        std::erase_if(m_known, [&](const KnownPresetFile& known) { return known.name == name; });
        m_known.push_back({name, std::move(document), std::move(bytes)});
    }

private:
    // Only regular files are read (anything else is refused before a byte is read, so a FIFO cannot
    // hang the writer); a file that cannot be read or is no preset document is left out, but its name
    // stays taken.
    void readKnownFile(const std::string& name) {
        try {
            std::string bytes = zi3::readRegularFile(location(name));
            OstrelDocument document(bytes);
            if (document.kind() == OstrelFileKind::preset && !document.presets().empty()) {
                m_known.push_back({name, std::move(document), std::move(bytes)});
            }
        } catch (const std::exception&) {
        }
    }

    const KnownPresetFile* knownFile(const std::string& name) const {
        const auto found = std::find_if(m_known.begin(), m_known.end(),
                                        [&](const KnownPresetFile& known) { return known.name == name; });
        return found == m_known.end() ? nullptr : &*found;
    }

    std::filesystem::path m_folder;
    std::vector<ListedEntry> m_listing;   // in listing order, entries added at the end
    std::vector<KnownPresetFile> m_known; // in listing order, files written at the end
};

std::string localDate(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

} // namespace

std::string OstrelLibraryStore::presetFilenameStem(std::string_view name) {
    std::string split;
    split.reserve(name.size());
    std::size_t offset = 0;
    while (offset < name.size()) {
        utf8proc_int32_t codePoint = -1;
        const utf8proc_ssize_t length =
            utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(name.data() + offset),
                             static_cast<utf8proc_ssize_t>(name.size() - offset), &codePoint);
        // An ill-formed byte is kept as it is, one at a time.
        const std::size_t consumed = length > 0 ? static_cast<std::size_t>(length) : 1;
        if (length > 0 && (isControlCharacter(codePoint) || codePoint == '/' || codePoint == ':')) {
            split += '-';
        } else {
            split.append(name.substr(offset, consumed));
        }
        offset += consumed;
    }
    std::string stem = zi3::unicode::prefixWithinBytes(
        zi3::unicode::trimmingWhitespaceAndNewlines(split, U"."), maximumStemBytes);
    return stem.empty() ? "Preset" : stem;
}

void OstrelLibraryStore::writePresetFiles(const OstrelDocument& document, const std::filesystem::path& folder,
                                          const std::function<void()>& afterListing) {
    PresetFolder presetFolder(folder);
    if (afterListing) {
        afterListing();
    }
    const std::vector<nlohmann::json> presetObjects = document.presetObjects();
    for (std::size_t position = 0; position < document.presets().size(); ++position) {
        const ZI3MIDIPreset& preset = document.presets()[position];
        const std::string target = presetFolder.target(preset);
        const std::filesystem::path targetLocation = presetFolder.location(target);
        const std::optional<KnownPresetFile> previous = presetFolder.previousFile(preset.id, target);

        // The preset's own object keeps the keys this version does not know; its file's envelope keeps
        // the document identity and the other keys.
        std::map<ZI3UUID, nlohmann::json> originals;
        if (position < presetObjects.size()) {
            originals.emplace(preset.id, presetObjects[position]);
        }
        const std::optional<nlohmann::json> base =
            previous ? std::optional<nlohmann::json>(previous->document.raw) : std::nullopt;
        OstrelDocument made =
            OstrelDocument::make(OstrelFileKind::preset, preset.name, {preset}, originals, base);
        std::string bytes = made.encoded();

        // What is at the target must be what was listed there: the preset's own file unchanged, or
        // nothing at all.
        const bool previousAtTarget = previous && previous->name == target;
        if (previousAtTarget) {
            if (zi3::readRegularFile(targetLocation) != previous->bytes) {
                throw FileError(FileErrorKind::fileExists, targetLocation);
            }
        } else if (somethingExists(targetLocation)) {
            throw FileError(FileErrorKind::fileExists, targetLocation);
        }

        if (readOrNothing(targetLocation) != bytes) {
            OstrelLibraryFiles::writeAtomically(bytes, targetLocation);
        }

        // A renamed preset leaves its old file, unless that file changed after it was listed.
        if (previous && !previousAtTarget) {
            const std::filesystem::path previousLocation = presetFolder.location(previous->name);
            if (readOrNothing(previousLocation) == previous->bytes) {
                if (::unlink(previousLocation.c_str()) != 0) {
                    throw std::system_error(errno, std::generic_category(), previousLocation.string());
                }
                presetFolder.forget(previous->name);
            }
        }
        presetFolder.remember(target, std::move(made), std::move(bytes));
    }
}

void OstrelLibraryStore::dailyBackup(const OstrelDocument& document, const std::filesystem::path& root,
                                     std::chrono::system_clock::time_point now) {
    const std::filesystem::path folder = backupsFolder(root);
    OstrelLibraryFiles::makeDirectories(folder);
    const std::filesystem::path location = folder / ("Tambrook-" + localDate(now) + ".ostllib");
    if (somethingExists(location)) {
        return;
    }
    OstrelLibraryFiles::writeAtomically(document.encoded(), location);
}
