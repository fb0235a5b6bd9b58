#pragma once

#include <filesystem>
#include <string_view>

namespace zi3 {

// The temporary file of an atomic write: prefix, a new random UUID in its upper-case form, suffix, in
// the target's folder. A process that dies between creating and renaming it leaves it behind.
inline constexpr std::string_view atomicWriteTemporaryPrefix = ".write-";
inline constexpr std::string_view atomicWriteTemporarySuffix = ".tmp";

// Puts the bytes at `location` whole: they go to a new temporary file in the location's folder
// (created exclusively, with the permissions of the regular file it replaces, else 0644 less the
// umask), which is flushed to the disk, renamed over the location, and the folder flushed too. After
// a crash or a power loss the location holds the old bytes or the new ones, never a mix or nothing.
// On a failure before the rename the temporary file is removed and the location is unchanged.
// Failures are std::system_error carrying errno (EIO when there is none) and the location's path.
void writeFileAtomically(std::string_view bytes, const std::filesystem::path& location);

} // namespace zi3
