#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace zi3 {

// The largest file that any part of the system reads whole.
inline constexpr std::size_t maximumFileBytes = 10'000'000;

// The bytes of a regular file, read whole; a link to a regular file is followed.
// - Anything else (a folder, FIFO, device or socket, or a link to one) fails with the ZI3PresetError
//   "Choose a regular Tambrook preset, setlist or library file." before a byte is read, so a FIFO
//   without a writer or an endless device cannot hang the caller.
// - A file of more than maximumFileBytes fails with the ZI3PresetError "File exceeds the 10 MB limit."
//   and gives no bytes.
// - Every other failure (no such file, no permission, a read error) is a std::system_error carrying
//   errno and the path.
std::string readRegularFile(const std::filesystem::path& path);

} // namespace zi3
