// Keys name macros by their place in the list: a deleted macro's keys get
// their default function back and later macros' keys follow them down.

#include <gtest/gtest.h>

#include <vector>

#include "devices/key_names.h"
#include "devices/macro_keys.h"

namespace nurak::devices {
namespace {

// Builds a key whose current function comes from type and macro, while its defaults differ, so a
// reset to defaults shows up as a change the comparison can see.
profile::KeyAssignmentRecord Key(uint16_t index, uint8_t type, uint8_t macro) {
    const profile::KeyCode defaults{index, 0x01, 0x00, static_cast<uint8_t>(index)};
    return {{index, type, macro, 0}, defaults};
}

TEST(MacroKeys, ForgettingAMacroMovesTheKeysThatFollowIt) {
    struct Case {
        const char* name;
        int deleted;
        std::vector<profile::KeyAssignmentRecord> before;
        std::vector<profile::KeyAssignmentRecord> after;
        bool changed;
    };
    const profile::KeyAssignmentRecord plainKey = Key(2, 0x20, 0x04);  // a keyboard key, not a macro
    // The expected state of key 0 once its own macro is deleted: the current function is
    // overwritten with the defaults.
    profile::KeyAssignmentRecord defaulted = Key(0, kKeyTypeMacro, 1);
    defaulted.current = defaulted.defaults;
    // In each case, keys that played a macro after the deleted one drop by one, for example macro
    // 2 becomes 1 when 1 goes; a deleted index of -1 leaves every key as it was.
    const Case cases[] = {
        {"the deleted macro's key gets its default, a later one moves down",
         1,
         {Key(0, kKeyTypeMacro, 1), Key(1, kKeyTypeMacroRepeat, 2), plainKey},
         {defaulted, Key(1, kKeyTypeMacroRepeat, 1), plainKey},
         true},
        {"earlier macros stay", 3, {Key(0, kKeyTypeMacro, 1), plainKey}, {Key(0, kKeyTypeMacro, 1), plainKey}, false},
        {"a key's own code is no macro index", 4, {plainKey}, {plainKey}, false},
        {"nothing deleted", -1, {Key(0, kKeyTypeMacro, 0)}, {Key(0, kKeyTypeMacro, 0)}, false},
        {"macro 0 deleted moves every macro key", 0,
         {Key(0, kKeyTypeMacro, 0), Key(1, kKeyTypeMacro, 5)},
         {[] {
              // Key 0 plays macro 0 itself, so deleting macro 0 resets it rather than moving it.
              profile::KeyAssignmentRecord k = Key(0, kKeyTypeMacro, 0);
              k.current = k.defaults;
              return k;
          }(),
          Key(1, kKeyTypeMacro, 4)},
         true},
    };
    for (const Case& c : cases) {
        // ForgetMacro edits the copy in place; its result says whether any key changed.
        std::vector<profile::KeyAssignmentRecord> keys = c.before;
        EXPECT_EQ(ForgetMacro(keys, c.deleted), c.changed) << c.name;
        EXPECT_EQ(keys, c.after) << c.name;
    }
}

TEST(MacroKeys, AnyKeyPlaysMacroLooksAtTheCurrentFunctionOnly) {
    // Key 1 holds 3 in the macro byte but its type 0x20 is not a macro type.
    std::vector<profile::KeyAssignmentRecord> keys = {Key(0, kKeyTypeMacro, 2), Key(1, 0x20, 3)};
    EXPECT_TRUE(AnyKeyPlaysMacro(keys, 2));
    EXPECT_FALSE(AnyKeyPlaysMacro(keys, 3)) << "a keyboard key whose code is 3";
    EXPECT_FALSE(AnyKeyPlaysMacro(keys, 0));
}

}  // namespace
}  // namespace nurak::devices
