#pragma once

#include <filesystem>

namespace quicklook {

// The previewer's images are installed in share/tambrook-midi/quicklook of the prefix whose bin/ holds
// the program; the build tree keeps the same layout.
std::filesystem::path resourceFolderBeside(const std::filesystem::path& executable);

// The resource folder of the running program, from its own location in /proc/self/exe. Fails with
// std::system_error when that cannot be read.
std::filesystem::path ownResourceFolder();

} // namespace quicklook
