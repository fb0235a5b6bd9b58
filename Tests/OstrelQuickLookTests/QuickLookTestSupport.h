#pragma once

#include "PreviewProvider.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace quicklook::testing {

inline const std::filesystem::path dataFolder = OSTREL_QUICKLOOK_TEST_DATA_DIR;

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string wordmarkBytes() {
    return readFile(dataFolder / "Tambrook-Wordmark.png");
}
inline std::string iconBytes() {
    return readFile(dataFolder / "Tambrook-Icon.png");
}

// The fixture documents of the three kinds, by file name.
inline const std::vector<std::string> fixtureDocuments{"verse.ostlpres", "tour.ostlset", "home.ostllib"};

// A private folder for files made by one test, removed afterwards with everything in it.
class TemporaryFolder final {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-quicklook-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        m_path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Which images a resource folder holds: the fixture image, none, or a folder of that name, which
// exists but cannot be read as a file whoever runs the test.
enum class Image { present, missing, unreadable };

inline void placeImage(const std::filesystem::path& folder, const std::string& name, Image image) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / (name + ".png");
    switch (image) {
    case Image::present:
        std::filesystem::copy_file(dataFolder / (name + ".png"), target);
        break;
    case Image::missing:
        break;
    case Image::unreadable:
        std::filesystem::create_directory(target);
        break;
    }
}

inline void placeImages(const std::filesystem::path& folder, Image wordmark, Image icon) {
    placeImage(folder, "Tambrook-Wordmark", wordmark);
    placeImage(folder, "Tambrook-Icon", icon);
}

} // namespace quicklook::testing
