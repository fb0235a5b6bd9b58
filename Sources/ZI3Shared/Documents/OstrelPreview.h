#pragma once

#include "Documents/OstrelDocument.h"

#include <cstddef>
#include <filesystem>
#include <string>

// The read-only HTML page of a preset, setlist or library file: one card per preset with the role, MIDI
// message, channel and output of each of the nine switches and the pedal's assignment. The page loads
// nothing; its two header images are referenced by the content ids "Tambrook-Icon" and
// "Tambrook-Wordmark", which the host attaches.
namespace OstrelPreview {

inline constexpr std::size_t maximumBytes = OstrelDocument::maximumBytes;
inline constexpr std::size_t maximumDisplayedPresets = 32;

// Reads the document in a file. Anything but a regular file (a folder, a FIFO, a device) fails with the
// ZI3PresetError "Choose a regular Tambrook preset, setlist or library file." without a byte being read;
// at most maximumBytes + 1 bytes are read, so a larger file fails in the reader with its size message.
// Failures to inspect, open or read the file are std::system_error; the reader's failures pass unchanged.
OstrelDocument read(const std::filesystem::path& path);

// The page title: the preset's name for a preset file, otherwise the data object's "name" when it is a
// string, else "Tambrook Setlist" or "Tambrook Library"; at most 512 characters.
std::string title(const OstrelDocument& document);

// The whole page, UTF-8. Never fails.
std::string html(const OstrelDocument& document);

} // namespace OstrelPreview
