#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

// The file failures that the library storage names itself (its own checks, not the operating system's);
// the values are the codes under which other versions of the application knew them. Failures of the
// operating system are std::system_error with errno instead.
enum class FileErrorKind : int {
    corruptFile = 259,  // a file that is not what it should be
    noSuchFile = 260,   // a file that should be there is not
    writeUnknown = 512, // a write that cannot be trusted to have happened
    fileExists = 516,   // a name that belongs to another file
};

// One such failure; `what()` is its user-facing English description, naming the file when one is given.
class FileError : public std::runtime_error {
public:
    explicit FileError(FileErrorKind kind, const std::filesystem::path& path = {});

    FileErrorKind kind() const noexcept { return m_kind; }
    int code() const noexcept { return static_cast<int>(m_kind); }
    // The file the failure is about; empty when none was named.
    const std::filesystem::path& path() const noexcept { return m_path; }

private:
    FileErrorKind m_kind;
    std::filesystem::path m_path;
};
