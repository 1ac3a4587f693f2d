// The light record's words and the rules for values that come from files,
// devices and edits.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "devices/light_state.h"

namespace nurak::devices {
namespace {

// The first word holds mode, brightness, speed and direction from the low byte up, so 4, 3, 2, 1
// give 0x01020304.
TEST(LightState, WordsRoundTripThroughThePanelRecord) {
    const LightState state{4, 3, 2, 1, 1, 0x12, 0x34, 0x56, {7, 8, 9}};
    EXPECT_EQ(state.FirstWord(), 0x01020304u);
    // The next word holds the colourful flag in its low byte, then red, green and blue: 1, 0x12,
    // 0x34, 0x56 give 0x56341201.
    EXPECT_EQ(state.NextWord(), 0x56341201u);
    // The low three bytes of the third word are the spare bytes in order, so 0x090807 gives 7, 8,
    // 9 and the state comes back equal.
    EXPECT_EQ(LightState::FromWords(state.FirstWord(), state.NextWord(), 0x090807u), state);
}

TEST(LightState, WithinTablesCutsLevelsAndSwitchesButKeepsColourAndMode) {
    const LightState wild{200, 9, 250, 7, 3, 1, 2, 3, {4, 5, 6}};
    const LightState cut = WithinTables(wild);
    // Brightness 9 and speed 250 become 4, and direction 7 and the colourful flag 3 become 1; mode
    // 200, the colour and the spare bytes are kept.
    EXPECT_EQ(cut, (LightState{200, 4, 4, 1, 1, 1, 2, 3, {4, 5, 6}}));
    const LightState fine{2, 4, 0, 0, 1, 255, 0, 9, {}};
    EXPECT_EQ(WithinTables(fine), fine);
}

TEST(LightState, ColourByteFromTypedText) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<uint8_t> expected;
    };
    // Decimal digits with blanks around are read, values past 255 saturate at 255 and empty or
    // blank text reads 0; a sign, a prefix or any other character gives no value.
    const Case cases[] = {
        {"plain", "128", 128},
        {"zero", "0", 0},
        {"largest", "255", 255},
        {"above 255 becomes 255", "300", 255},
        {"far above becomes 255", "99999999999999999999", 255},
        {"empty becomes 0", "", 0},
        {"blanks around", " 17 ", 17},
        {"only blanks becomes 0", "   ", 0},
        {"letters", "abc", std::nullopt},
        {"trailing letters", "12x", std::nullopt},
        {"negative", "-5", std::nullopt},
        {"hexadecimal", "0x10", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ColourByteFromText(c.text), c.expected) << c.name;
}

}  // namespace
}  // namespace nurak::devices
