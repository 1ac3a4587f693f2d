/*
 * Checks how SplitName cuts a control name into a family prefix, which ends at the last
 * underscore, and a numeric index. It also checks that InFamily matches a name against a prefix
 * without regard to case.
 */
#include "app/notify_names.h"

#include <gtest/gtest.h>

namespace nurak::app {
namespace {

TEST(SplitName, FamiliesSplitAtTheLastUnderscore) {
    struct Case {
        const char* name;
        const char* prefix;
        int index;
    };
    // An index of -1 means there is no usable number: no underscore, a tail that is not digits, or
    // digits too big for an int. An empty tail gives 0, and "light_0_3" splits at its second
    // underscore.
    const Case cases[] = {
        {"DPI_slider_3", "DPI_slider_", 3},
        {"DPI_slider_", "DPI_slider_", 0},  // no number: index 0
        {"closebtn", "", -1},               // no underscore: no family
        {"DPI_slider_x", "DPI_slider_", -1},
        {"DPI_slider_99999999999", "DPI_slider_", -1},
        {"key_12", "key_", 12},
        {"light_0_3", "light_0_", 3},
    };
    for (const Case& c : cases) {
        const SplitControlName split = SplitName(c.name);
        EXPECT_EQ(split.prefix, c.prefix) << c.name;
        EXPECT_EQ(split.index, c.index) << c.name;
    }
}

TEST(SplitName, FamilyMembershipIgnoresCase) {
    int index = -1;
    // A match also writes the parsed index into the out parameter.
    EXPECT_TRUE(InFamily("dpi_SLIDER_2", "DPI_slider_", index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(InFamily("DPI_edit_2", "DPI_slider_", index));
    EXPECT_FALSE(InFamily("DPI_slider_x", "DPI_slider_", index));
}

}  // namespace
}  // namespace nurak::app
