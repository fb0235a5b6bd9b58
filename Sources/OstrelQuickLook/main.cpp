// ostrel-quicklook: the HTML preview of a preset, setlist or library file, on standard output or as a
// folder that a browser opens.

#include "PreviewExport.h"
#include "PreviewProvider.h"
#include "ReasonLine.h"
#include "ResourceFolder.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

constexpr int successStatus = 0;
constexpr int failureStatus = 1;
constexpr int usageStatus = 2;

constexpr std::string_view usageLine = "usage: ostrel-quicklook [--out DIR] FILE\n";

struct Arguments {
    std::string file;
    std::optional<std::string> outputFolder;
};

// Exactly "FILE" or "--out DIR FILE". A file whose name starts with "-" is taken for an option; "./-x"
// names it.
std::optional<Arguments> parseArguments(const std::vector<std::string>& words) {
    const auto isFile = [](const std::string& word) { return !word.empty() && word.front() != '-'; };
    if (words.size() == 1 && isFile(words[0])) {
        return Arguments{words[0], std::nullopt};
    }
    if (words.size() == 3 && words[0] == "--out" && !words[1].empty() && isFile(words[2])) {
        return Arguments{words[2], words[1]};
    }
    return std::nullopt;
}

void writeAll(int descriptor, std::string_view bytes, const char* name) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), name);
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

// The error's own text and nothing else, so that a caller can show it as it is; on one line, and with
// nothing in it that a terminal would act on, whatever the file's name or content put into it.
int fail(const std::exception& error) {
    try {
        writeAll(STDERR_FILENO, quicklook::reasonLine(error.what()) + "\n", "standard error");
    } catch (const std::exception&) {
        // Nowhere is left to report it; the status still tells.
    }
    return failureStatus;
}

} // namespace

int main(int argumentCount, char** argumentValues) {
    const std::vector<std::string> words(argumentValues + std::min(argumentCount, 1),
                                         argumentValues + argumentCount);
    const std::optional<Arguments> arguments = parseArguments(words);
    if (!arguments) {
        try {
            writeAll(STDERR_FILENO, usageLine, "standard error");
        } catch (const std::exception&) {
        }
        return usageStatus;
    }
    try {
        const PreviewProvider provider(quicklook::ownResourceFolder());
        PreviewReply reply = provider.providePreview(arguments->file);
        // Nothing is written, and the folder not even made, unless the whole page could be made.
        const std::string page = reply.createData();
        if (arguments->outputFolder) {
            quicklook::writePreviewFolder(*arguments->outputFolder, page, reply.attachments.value());
        } else {
            writeAll(STDOUT_FILENO, page, "standard output");
        }
    } catch (const std::exception& error) {
        return fail(error);
    }
    return successStatus;
}
