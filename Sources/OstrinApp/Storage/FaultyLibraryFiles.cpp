/*
 * Wraps an OstrelLibraryFiles so that chosen operations throw instead of running. The four
 * wrappers share one immutable fault list through a shared_ptr. Each checks that list with
 * raiseIfNamed before calling the original operation it captured, and forwards to it only when no
 * fault matched.
 */
#include "Storage/FaultyLibraryFiles.h"

#include <memory>
#include <system_error>

namespace {

using Faults = std::shared_ptr<const std::vector<LibraryFileFault>>;

// Faults are tried in list order and the first match is rethrown; for replace, a fault matches
// when its predicate accepts either path. An empty appliesTo matches any path.
void raiseIfNamed(const Faults& faults, LibraryFileOperation operation,
                  std::initializer_list<const std::filesystem::path*> paths) {
    for (const LibraryFileFault& fault : *faults) {
        if (fault.operation != operation) {
            continue;
        }
        for (const std::filesystem::path* path : paths) {
            if (!fault.appliesTo || fault.appliesTo(*path)) {
                std::rethrow_exception(fault.error);
            }
        }
    }
}

} // namespace

std::function<bool(const std::filesystem::path&)> LibraryFileFault::fileNameStartsWith(std::string prefix) {
    // The prefix is moved into the lambda so that it outlives the argument. Only the file name is
    // compared, never the directories above it.
    return [prefix = std::move(prefix)](const std::filesystem::path& path) {
        return path.filename().string().starts_with(prefix);
    };
}

std::exception_ptr LibraryFileFault::systemError(int error) {
    return std::make_exception_ptr(std::system_error(error, std::generic_category(), "injected fault"));
}

OstrelLibraryFiles libraryFilesWithFaults(const OstrelLibraryFiles& files,
                                          std::vector<LibraryFileFault> faults) {
    // One shared list serves all four lambdas, so copying the returned object does not copy the
    // faults.
    const Faults shared = std::make_shared<const std::vector<LibraryFileFault>>(std::move(faults));
    return {
        [shared, read = files.read](const std::filesystem::path& location) {
            // The check comes before the call, so a matching fault leaves the file untouched.
            raiseIfNamed(shared, LibraryFileOperation::read, {&location});
            return read(location);
        },
        [shared, write = files.write](std::string_view bytes, const std::filesystem::path& location) {
            raiseIfNamed(shared, LibraryFileOperation::write, {&location});
            write(bytes, location);
        },
        [shared, makeDirectory = files.makeDirectory](const std::filesystem::path& location) {
            raiseIfNamed(shared, LibraryFileOperation::makeDirectory, {&location});
            makeDirectory(location);
        },
        [shared, replace = files.replace](const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
            raiseIfNamed(shared, LibraryFileOperation::replace, {&from, &to});
            replace(from, to);
        },
    };
}
