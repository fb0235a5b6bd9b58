/*
 * Checks that StandardFolders::system takes the application data folder from XDG_DATA_HOME and
 * gives an absolute documents folder. EnvironmentScope sets one variable for a test, then restores
 * or removes it.
 */
#include "Storage/StandardFolders.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for one test.
class EnvironmentScope {
public:
    // The earlier value is copied because the string getenv points to may change once setenv runs.
    EnvironmentScope(const char* name, const char* value) : m_name(name) {
        if (const char* previous = std::getenv(name)) {
            m_previous = previous;
        }
        ::setenv(name, value, 1);
    }
    // Restores the earlier value, or removes a variable that did not exist before.
    ~EnvironmentScope() {
        if (m_previous) {
            ::setenv(m_name.c_str(), m_previous->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

} // namespace

TEST(StandardFolders, TheApplicationDataFolderIsTheUsersDataHome) {
    const EnvironmentScope dataHome("XDG_DATA_HOME", "/srv/musician/data");
    const StandardFolders folders = StandardFolders::system();
    EXPECT_EQ(folders.applicationSupport, "/srv/musician/data");
    EXPECT_TRUE(folders.documents.is_absolute()) << folders.documents;
}
