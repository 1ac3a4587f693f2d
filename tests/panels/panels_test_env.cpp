// Every test program of the feature panels builds layouts that use them.

#include <gtest/gtest.h>

#include "controls/register_controls.h"
#include "panels/register_panels.h"

namespace {

class RegisterPanels : public ::testing::Environment {
  public:
    void SetUp() override {
        // The panels' layouts use the program's own controls too.
        nurak::controls::RegisterSystemControls();
        nurak::panels::RegisterPanelControls();
    }
};

[[maybe_unused]] ::testing::Environment* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new RegisterPanels);

}  // namespace
