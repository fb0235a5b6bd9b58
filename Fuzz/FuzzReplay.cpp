// Feeds files to a fuzz target once each, without libFuzzer, so that the normal build replays every seed
// and every regression input under its own sanitizers. Arguments are files or folders; a folder
// stands for the files directly inside it, hidden ones (".gitkeep") left out.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> inputFiles(int argumentCount, char** arguments) {
    std::vector<std::filesystem::path> files;
    for (int position = 1; position < argumentCount; ++position) {
        const std::filesystem::path argument = arguments[position];
        if (!std::filesystem::is_directory(argument)) {
            files.push_back(argument);
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(argument)) {
            if (entry.is_regular_file() && !entry.path().filename().string().starts_with('.')) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argumentCount, char** arguments) {
    const auto files = inputFiles(argumentCount, arguments);
    if (files.empty()) {
        // A wrong folder must not pass as an empty replay.
        std::fprintf(stderr, "no input files\n");
        return 1;
    }
    for (const auto& file : files) {
        std::ifstream stream(file, std::ios::binary);
        if (!stream) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        // A buffer of exactly the file's size, so that the sanitizer sees any read past its end.
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(stream), {}};
        std::fprintf(stderr, "%s\n", file.c_str());
        std::fflush(stderr);
        LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs replayed\n", files.size());
    return 0;
}
