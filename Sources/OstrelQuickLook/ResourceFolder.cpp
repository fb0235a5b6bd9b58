#include "ResourceFolder.h"

#include <system_error>

namespace quicklook {

std::filesystem::path resourceFolderBeside(const std::filesystem::path& executable) {
    return (executable.parent_path() / ".." / "share" / "tambrook-midi" / "quicklook").lexically_normal();
}

std::filesystem::path ownResourceFolder() {
    std::error_code error;
    // The link names the program file itself, with every symbolic link on the way resolved, so a link
    // to the program elsewhere still finds the images of the prefix it was installed in.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw std::system_error(error, "/proc/self/exe");
    }
    return resourceFolderBeside(executable);
}

} // namespace quicklook
