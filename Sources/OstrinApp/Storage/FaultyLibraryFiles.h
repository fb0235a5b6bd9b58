#pragma once

#include "Storage/OstrelLibraryFiles.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Test double: file operations that fail where a test says, so that failures of the disk can be shown
// without permissions (tests may run as root, for whom permissions fail nothing).

enum class LibraryFileOperation { read, write, makeDirectory, replace };

struct LibraryFileFault {
    LibraryFileOperation operation;
    // The error thrown instead of the operation.
    std::exception_ptr error;
    // The paths the fault applies to (for replace, either of its two); every path when empty.
    std::function<bool(const std::filesystem::path&)> appliesTo = {};

    // A std::system_error with the errno, as the real operations throw it.
    static std::exception_ptr systemError(int error);
    // Applies to paths whose file name starts with `prefix`.
    static std::function<bool(const std::filesystem::path&)> fileNameStartsWith(std::string prefix);
};

// `files` with the faults injected: an operation on a path that a fault names throws that fault's
// error without touching anything; every other call goes to `files`.
OstrelLibraryFiles libraryFilesWithFaults(const OstrelLibraryFiles& files,
                                          std::vector<LibraryFileFault> faults);
