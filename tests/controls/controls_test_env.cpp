// Every test program of the system's controls builds layouts that use them.

#include <gtest/gtest.h>

#include "controls/register_controls.h"

namespace {

class RegisterControls : public ::testing::Environment {
  public:
    void SetUp() override { nurak::controls::RegisterSystemControls(); }
};

[[maybe_unused]] ::testing::Environment* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new RegisterControls);

}  // namespace
