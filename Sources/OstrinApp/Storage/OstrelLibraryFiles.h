#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The four file operations through which the library store touches the library file, its previous
// copy, the recovery archives, the before-import copies and the restore's temporary file. They are
// values, so a test can put failing or scripted operations in place of the real ones.
//
// The real operations are also public on their own: the migration, the preset files and the daily
// backup use them directly. Operating-system failures are std::system_error carrying errno (EIO when
// there is none) and the path.
struct OstrelLibraryFiles {
    // The whole file's bytes, or nothing when there is no file.
    using Read = std::function<std::optional<std::string>(const std::filesystem::path&)>;
    // Puts the bytes at the location atomically.
    using Write = std::function<void(std::string_view bytes, const std::filesystem::path&)>;
    // Creates the folder and every missing parent.
    using MakeDirectory = std::function<void(const std::filesystem::path&)>;
    // Moves `from` onto `to`, replacing `to` in one step.
    using Replace = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;

    Read read;
    Write write;
    MakeDirectory makeDirectory;
    Replace replace;

    // The real operations below.
    static OstrelLibraryFiles standard();

    // Reads a regular file whole (zi3::readRegularFile, with its refusals of other kinds of file and of
    // files over 10 MB). Only ENOENT means that there is no file; every other failure is thrown.
    static std::optional<std::string> readFile(const std::filesystem::path& location);

    // The shared atomic write (zi3::writeFileAtomically): the location holds the old bytes or the new
    // ones after a crash or a power loss, never a mix or nothing.
    static void writeAtomically(std::string_view bytes, const std::filesystem::path& location);

    // Creates the folder with its missing parents; a folder that exists already is no failure, anything
    // else at one of those paths is.
    static void makeDirectories(const std::filesystem::path& location);

    // rename(2) of `from` onto `to`.
    static void renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
};
