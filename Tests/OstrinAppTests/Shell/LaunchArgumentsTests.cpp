/*
 * Tests the two static helpers of LaunchArguments: deciding whether the command line asks for
 * build information, and picking the file paths out of the arguments, resolved against a given
 * working folder.
 */
#include "Shell/LaunchArguments.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(LaunchArguments, BuildInformationOnlyAsTheSingleArgument) {
    struct Case {
        const char* shows;
        std::vector<const char*> argv;
        bool request;
    };
    const std::vector<Case> cases = {
        {"the one argument", {"tambrook-midi", "--build-info"}, true},
        {"with a further argument", {"tambrook-midi", "--build-info", "--foo"}, false},
        {"after another argument", {"tambrook-midi", "x.ostlpres", "--build-info"}, false},
        {"a prefix of it", {"tambrook-midi", "--build-inf"}, false},
        {"no argument", {"tambrook-midi"}, false},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(LaunchArguments::isBuildInformationRequest(static_cast<int>(entry.argv.size()),
                                                             entry.argv.data()),
                  entry.request)
            << entry.shows;
    }
}

TEST(LaunchArguments, FilesAreTheArgumentsThatAreNotOptionsAndEverythingAfterTheDoubleDash) {
    struct Case {
        const char* shows;
        QStringList arguments;
        QStringList files;
    };
    const std::vector<Case> cases = {
        {"options are ignored", {"tambrook-midi", "--build-info", "--foo", "-x"}, {}},
        {"absolute and relative files",
         {"tambrook-midi", "/a/b.ostlpres", "c.ostlset", "../d.ostllib"},
         {"/a/b.ostlpres", "/work/here/c.ostlset", "/work/d.ostllib"}},
        {"after --, a dash is a file",
         {"tambrook-midi", "-v", "--", "-x.ostlpres", "--", "e"},
         {"/work/here/-x.ostlpres", "/work/here/--", "/work/here/e"}},
        {"empty arguments name nothing", {"tambrook-midi", "", "--", ""}, {}},
        {"odd names stay as they are",
         {"tambrook-midi", "A B/\u00e9 \"x\".ostlpres"},
         {"/work/here/A B/\u00e9 \"x\".ostlpres"}},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(LaunchArguments::files(entry.arguments, "/work/here"), entry.files) << entry.shows;
    }
}

} // namespace
