#include "Service/ServiceTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace servicetest;

namespace {

const std::string prefix = TAMBROOK_INSTALL_PREFIX;

TEST(ApplicationPackaging, InstallLaysOutTheProgramTheServiceAndTheResourcesUnderThePrefix) {
    const TemporaryFolder staging;
    const ProgramResult result = runProgram({"/usr/bin/env", "DESTDIR=" + staging.path(), MIDI_SERVICE_CMAKE,
                                             "--install", MIDI_SERVICE_BUILD_DIR});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;

    const std::string root = staging.path() + prefix;
    for (const char* program : {"/bin/tambrook-midi", "/libexec/tambrook-midi/footlink"}) {
        struct stat status {};
        ASSERT_EQ(::stat((root + program).c_str(), &status), 0) << program;
        EXPECT_EQ(status.st_mode & 0777, 0755u) << program;
    }
    for (const char* file :
         {"/share/tambrook-midi/Tambrook-Icon.png", "/share/tambrook-midi/Tambrook-Wordmark.png",
          "/share/applications/tambrook-midi.desktop", "/share/mime/packages/tambrook-midi-documents.xml"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(root + file)) << file;
    }
}

TEST(ApplicationPackaging, LauncherOpensTheThreeDocumentKinds) {
    const TemporaryFolder staging;
    const ProgramResult result =
        runProgram({"/usr/bin/env", "DESTDIR=" + staging.path(), MIDI_SERVICE_CMAKE, "--install",
                    MIDI_SERVICE_BUILD_DIR, "--component", "Application"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;

    const std::string launcher =
        readFile(staging.path() + prefix + "/share/applications/tambrook-midi.desktop").value_or("");
    for (const std::string& line :
         std::vector<std::string>{"Exec=tambrook-midi %F\n", "Name=Tambrook MIDI\n",
                                  "Icon=" + prefix + "/share/tambrook-midi/Tambrook-Icon.png\n",
                                  "MimeType=application/vnd.kestrova.ostrel.preset+json;application/"
                                  "vnd.kestrova.ostrel.setlist+json;"
                                  "application/vnd.kestrova.ostrel.library+json;\n"}) {
        EXPECT_NE(launcher.find("\n" + line), std::string::npos) << line << launcher;
    }
    const std::string types =
        readFile(staging.path() + prefix + "/share/mime/packages/tambrook-midi-documents.xml").value_or("");
    for (const auto& [type, pattern] : std::vector<std::pair<std::string, std::string>>{
             {"application/vnd.kestrova.ostrel.preset+json", "*.ostlpres"},
             {"application/vnd.kestrova.ostrel.setlist+json", "*.ostlset"},
             {"application/vnd.kestrova.ostrel.library+json", "*.ostllib"}}) {
        const std::size_t entry = types.find("<mime-type type=\"" + type + "\">");
        ASSERT_NE(entry, std::string::npos) << type;
        const std::size_t end = types.find("</mime-type>", entry);
        const std::string body = types.substr(entry, end - entry);
        EXPECT_NE(body.find("<glob pattern=\"" + pattern + "\"/>"), std::string::npos) << type;
        EXPECT_NE(body.find("<sub-class-of type=\"application/json\"/>"), std::string::npos) << type;
    }
}

} // namespace
