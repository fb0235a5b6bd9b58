#pragma once

#include <filesystem>

// The per-user folders under which the application keeps its files. The application takes them from
// the platform once at start-up and hands them to whatever derives storage locations from them, so
// that tests can put every location under a temporary folder.
struct StandardFolders {
    // The user's data folder for applications (on Linux, $XDG_DATA_HOME or ~/.local/share).
    std::filesystem::path applicationSupport;
    // The user's Documents folder.
    std::filesystem::path documents;

    // The platform's folders for the user running the application. Never fails.
    static StandardFolders system();
};
