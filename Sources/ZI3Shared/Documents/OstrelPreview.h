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

// Reads the document in a file through zi3::readRegularFile, whose refusals (anything but a regular
// file, more than maximumBytes) and std::system_error failures pass unchanged, as do the reader's.
OstrelDocument read(const std::filesystem::path& path);

// The page title: the preset's name for a preset file, otherwise the data object's "name" when it is a
// string, else "Tambrook Setlist" or "Tambrook Library"; at most 512 characters.
std::string title(const OstrelDocument& document);

// The whole page, UTF-8. Never fails.
std::string html(const OstrelDocument& document);

} // namespace OstrelPreview
