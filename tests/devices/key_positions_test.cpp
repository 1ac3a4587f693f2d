/*
 * Checks how a mouse's key table, packed as three bytes per entry, is matched against the factory
 * functions of its logical keys. MouseFactoryFunctions gives ten functions in a fixed order.
 * FindKeyPositions returns, for each logical key, the first entry position holding that key's
 * function, or kKeyAbsent. An optional third argument names the functions to look for. The cases
 * cover reordering, reassignment, duplicates, empty and short tables, a trailing partial entry,
 * functions shared by two keys, and a position past which matches are not reported.
 */
#include "devices/key_positions.h"

#include <gtest/gtest.h>

#include <vector>

namespace nurak::devices {
namespace {

using Table = std::vector<uint8_t>;

// Entry i fills bytes i*3 to i*3+2 in the order type, byte3, byte4, which is the layout
// FindKeyPositions reads.
Table TableOf(std::initializer_list<KeyFunction> functions) {
    Table t;
    for (const KeyFunction& f : functions) {
        t.push_back(f.type);
        t.push_back(f.byte3);
        t.push_back(f.byte4);
    }
    return t;
}

constexpr KeyFunction kLeft{0x10, 0x01, 0x02};
constexpr KeyFunction kRight{0x10, 0x02, 0x01};
constexpr KeyFunction kMiddle{0x10, 0x04, 0x04};
constexpr KeyFunction kForward{0x10, 0x10, 0x00};
constexpr KeyFunction kBack{0x10, 0x08, 0x00};
constexpr KeyFunction kDpiUp{0x13, 0x01, 0x00};
constexpr KeyFunction kDpiDown{0x13, 0x02, 0x00};
constexpr KeyFunction kA0{0xA0, 0x02, 0x00};
constexpr KeyFunction kDpiLoop{0x13, 0x03, 0x00};
constexpr KeyFunction k16{0x16, 0x1B, 0x00};
// kOther matches none of the ten factory functions, so it stands for a button given some other
// job.
constexpr KeyFunction kOther{0x20, 0x04, 0x00};

TEST(KeyPositions, FactoryFunctionsOfTheTenLogicalKeys) {
    const std::vector<KeyFunction> expected = {kLeft,  kRight,   kMiddle, kForward, kBack,
                                               kDpiUp, kDpiDown, kA0,     kDpiLoop, k16};
    const auto factory = MouseFactoryFunctions();
    EXPECT_EQ(std::vector<KeyFunction>(factory.begin(), factory.end()), expected);
}

// Traced on the shuffled case: kLeft sits at position 2, so logical key 0 maps to 2, and kDpiLoop
// at position 0 gives logical key 8 the value 0. The expected vectors hold ten values whenever
// keyCount is ten or less, and twelve for keyCount 12.
TEST(KeyPositions, EachLogicalKeyFindsTheFirstPositionHoldingItsFunction) {
    struct Case {
        const char* name;
        Table table;
        int keyCount;
        std::vector<int> positions;
    };
    constexpr int A = kKeyAbsent;
    const Case cases[] = {
        {"factory order of eight keys",
         TableOf({kLeft, kRight, kMiddle, kForward, kBack, kDpiUp, kDpiDown, kDpiLoop}),
         8,
         {0, 1, 2, 3, 4, 5, 6, A, 7, A}},
        {"shuffled seven keys",
         TableOf({kDpiLoop, kBack, kLeft, kMiddle, kRight, kForward, kDpiUp}),
         7,
         {2, 4, 3, 5, 1, 6, A, A, 0, A}},
        // No position holds DPI down (0x13, 0x02, 0x00): logical key 6 is absent.
        {"DPI down reassigned",
         TableOf({kLeft, kRight, kMiddle, kForward, kBack, kDpiUp, kOther, kDpiLoop}),
         8,
         {0, 1, 2, 3, 4, 5, A, A, 7, A}},
        // The left function twice (another button assigned to it): the first position wins.
        {"left function twice",
         TableOf({kLeft, kRight, kMiddle, kLeft, kBack, kDpiUp, kDpiDown, kDpiLoop}),
         8,
         {0, 1, 2, A, 4, 5, 6, A, 7, A}},
        {"empty table", {}, 8, {A, A, A, A, A, A, A, A, A, A}},
        // A device with more keys than factory rows: keys past the rows stay absent.
        {"twelve keys", TableOf({kLeft, kRight}), 12, {0, 1, A, A, A, A, A, A, A, A, A, A}},
        // Bytes after the last whole entry are not an entry.
        {"partial last entry", Table{0x10, 0x01, 0x02, 0x10, 0x02}, 2, {0, A, A, A, A, A, A, A, A, A}},
    };
    for (const auto& c : cases) EXPECT_EQ(FindKeyPositions(c.table, c.keyCount), c.positions) << c.name;
}

// Keys 1 and 3 share kRight, and successive copies of it go to successive keys. When it is held
// three times, key 1 takes position 0, key 3 takes position 1, and the third copy at 2 is left
// unnamed.
TEST(KeyPositions, NoTwoLogicalKeysShareAPosition) {
    constexpr int A = kKeyAbsent;
    // Keys 1 and 3 share a factory function.
    const KeyFunction shared[] = {kLeft, kRight, kMiddle, kRight};
    struct Case {
        const char* name;
        Table table;
        std::vector<int> positions;
    };
    const Case cases[] = {
        {"shared function held once", TableOf({kRight, kLeft, kMiddle}), {1, 0, 2, A}},
        {"shared function held twice", TableOf({kRight, kLeft, kMiddle, kRight}), {1, 0, 2, 3}},
        {"shared function held three times", TableOf({kRight, kRight, kRight, kLeft}), {3, 0, A, 1}},
    };
    for (const auto& c : cases) {
        const std::vector<int> positions = FindKeyPositions(c.table, 4, shared);
        EXPECT_EQ(positions, c.positions) << c.name;
        // Pairs are skipped when the first position is absent, since two absent keys would compare
        // equal.
        for (size_t a = 0; a < positions.size(); ++a) {
            for (size_t b = a + 1; b < positions.size(); ++b) {
                if (positions[a] != A) {
                    EXPECT_NE(positions[a], positions[b]) << c.name << ": keys " << a << ", " << b;
                }
            }
        }
    }
}

TEST(KeyPositions, PositionsFromTheAbsentMarkerOnAreNotNamed) {
    // A key table of 170 entries (510 bytes) with the left function only at
    // position 126 and the right one at 125.
    Table table(170 * 3, 0);
    table[125 * 3] = kRight.type;
    table[125 * 3 + 1] = kRight.byte3;
    table[125 * 3 + 2] = kRight.byte4;
    table[126 * 3] = kLeft.type;
    table[126 * 3 + 1] = kLeft.byte3;
    table[126 * 3 + 2] = kLeft.byte4;
    // Right at 125 is found, but left at 126 reads as absent.
    const auto positions = FindKeyPositions(table, 8);
    EXPECT_EQ(positions[0], kKeyAbsent);
    EXPECT_EQ(positions[1], 125);
}

}  // namespace
}  // namespace nurak::devices
