// The update engine's libraries are started once for the whole test program, as the application's
// main starts them.
#include "Updates/UpdateLibraries.h"

#include <gtest/gtest.h>

namespace {

class UpdateLibrariesEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { initializeUpdateLibraries(); }
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new UpdateLibrariesEnvironment);

} // namespace
