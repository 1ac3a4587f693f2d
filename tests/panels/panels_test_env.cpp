// Every test program of the feature panels builds layouts that use them.

#include <gtest/gtest.h>

#include "panels/register_panels.h"

namespace {

class RegisterPanels : public ::testing::Environment {
  public:
    void SetUp() override { nurak::panels::RegisterPanelControls(); }
};

[[maybe_unused]] ::testing::Environment* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new RegisterPanels);

}  // namespace
