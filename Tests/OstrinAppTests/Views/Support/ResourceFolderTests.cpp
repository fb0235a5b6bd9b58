/*
 * Checks how the resource folder is found from the folder that holds the program. A table maps
 * program folders to expected results, and a second test checks that the live path and file
 * lookups use the running program's own folder.
 */
#include "Support/OstrelResourceFolder.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

TEST(ResourceFolder, IsShareTambrookMidiBesideTheProgramsFolder) {
    // Each pair is a program folder and its expected result. The parent folder gains a share
    // subfolder, and the second row shows that a trailing slash changes nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin", "/usr/share/tambrook-midi"},
        {"/usr/local/bin/", "/usr/local/share/tambrook-midi"},
        {"/opt/tambrook/bin", "/opt/tambrook/share/tambrook-midi"},
        {"/work/build/debug/bin", "/work/build/debug/share/tambrook-midi"},
    };
    for (const auto& [programFolder, expected] : cases) {
        EXPECT_EQ(OstrelResourceFolder::forProgramFolder(programFolder), expected) << programFolder;
    }
}

TEST(ResourceFolder, IsFoundFromTheRunningProgramsOwnLocation) {
    EXPECT_EQ(OstrelResourceFolder::path(),
              OstrelResourceFolder::forProgramFolder(QCoreApplication::applicationDirPath()));
    EXPECT_EQ(OstrelResourceFolder::file("Tambrook-Wordmark.png"),
              OstrelResourceFolder::path() + "/Tambrook-Wordmark.png");
}

} // namespace
