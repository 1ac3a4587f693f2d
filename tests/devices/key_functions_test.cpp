/*
 * Checks the key-function layer, which turns a button's three function bytes (type, byte3, byte4)
 * into panel controls and back, and into command-line words and back. The table tests fix the
 * sizes and selected rows of the key name, capture, label and item tables. The KeyPanel tests
 * drive BuildRecord from a KeyPanelState and ShowRecord from a KeyCode, and check that each undoes
 * the other, that out-of-range selections keep the current record, and that numbers that do not
 * fit are clamped and reported. Further tests cover CaptureKey, EditNumber, locating keys in a
 * device table, and DescribeKeyFunction against ParseKeyFunction. Helpers build records for one
 * fixed key index and a prefilled panel state.
 */
#include "devices/key_functions.h"
#include "devices/key_positions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace nurak::devices {

// gtest finds this PrintTo by argument-dependent lookup, so it has to sit in KeyFunction's own
// namespace; a failing EXPECT_EQ then prints the three bytes in hex, for example {20 01 06},
// instead of a raw object dump.
void PrintTo(const KeyFunction& f, std::ostream* os) {
    // "{xx xx xx}" needs 10 characters plus the terminator, because %02x of a value up to 255
    // prints exactly two digits; 32 leaves spare room.
    char text[32];
    // unsigned{} widens each uint8_t without narrowing, so the argument matches what %02x expects
    // instead of the int that default promotion would pass.
    std::snprintf(text, sizeof text, "{%02x %02x %02x}", unsigned{f.type}, unsigned{f.byte3},
                  unsigned{f.byte4});
    *os << text;
}

}  // namespace nurak::devices

namespace nurak::profile {

// Same printer for KeyCode, in its own namespace for the same lookup reason; the key index is
// printed in decimal ahead of the three bytes.
void PrintTo(const KeyCode& k, std::ostream* os) {
    // The widest output is "{key 65535: xx xx xx}" at 21 characters plus the terminator, well
    // within 48.
    char text[48];
    // The bytes are printed from byte2 down to byte0, the reverse of their names' order.
    std::snprintf(text, sizeof text, "{key %u: %02x %02x %02x}", unsigned{k.keyIndex}, unsigned{k.byte2},
                  unsigned{k.byte1}, unsigned{k.byte0});
    *os << text;
}

}  // namespace nurak::profile

namespace nurak::devices {
namespace {

using profile::KeyCode;

// Key index used by every record the tests build, unless a test passes another.
constexpr uint16_t kKey = 7;
// The key's factory function (logical key 3 of a mouse: forward).
const KeyCode kDefault = {kKey, 0x10, 0x10, 0x00};

// Builds the record a function should give by running it through WithFunction from a zeroed
// record, so the tests never assume which KeyCode byte holds which function byte.
KeyCode Record(KeyFunction f, uint16_t key = kKey) {
    return WithFunction(KeyCode{key, 0, 0, 0}, f);
}

// Same hex text as PrintTo without the braces, for SCOPED_TRACE and failure messages; 8 characters
// plus the terminator fit in 16.
std::string Bytes(const KeyFunction& f) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x %02x %02x", unsigned{f.type}, unsigned{f.byte3},
                  unsigned{f.byte4});
    return text;
}

// A panel that has shown something before, so "left as it was" is visible.
KeyPanelState Before() {
    // Fields set here are nonzero, so a ShowRecord that resets a control it should leave alone, or
    // a BuildRecord that reads a control of another family, shows up as a mismatch against a fresh
    // Before().
    KeyPanelState s;
    s.family = kFamilyMedia;
    s.mediaItem = 3;
    s.mouseButtonItem = 2;
    s.tiltCount = 9;
    s.modifierOption = 2;
    s.keyRow = 20;
    // Three macro items, matching kMacroNames, so macro items 0-2 are in range and item 3 is not.
    s.macroItemCount = 3;
    return s;
}

// Splits on whitespace only, with no quoting, so "combo move" turns into two words; the
// spaced-name test builds its one-word argument by hand.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Index in this list is the macro number; "Combo Move" has a space and capitals and "build" is
// lowercase, so parsing is tested for spaced names and for matching in either case.
const std::vector<std::string> kMacroNames = {"rapid", "Combo Move", "build"};

// --- tables ---

TEST(KeyNameTable, CaptureRowsAreFoundByTheirOwnScanCodeAndKeysByUsage) {
    // The capture rows come first in KeyNameTable: the first KeyCaptureTable().size() rows are the
    // keyboard rows reachable by a keystroke.
    const auto table = KeyNameTable();
    // 141 rows in all, 113 of them capture rows; rows 113 onward hold media, system and other
    // non-keyboard functions.
    ASSERT_EQ(table.size(), 141u);
    ASSERT_EQ(KeyCaptureTable().size(), 113u);
    std::set<uint8_t> usages;
    for (size_t i = 0; i < KeyCaptureTable().size(); ++i) {
        const KeyNameRow& row = table[i];
        SCOPED_TRACE(row.nameKey);
        EXPECT_EQ(row.function.type, kKeyTypeKeyboard);
        // Each keystroke turns into its own row, not an earlier one.
        EXPECT_EQ(FindCaptureRow(row.scanCode, row.extended), static_cast<int>(i));
        // Modifier rows carry only a bit in byte3, row i giving 1 << i, so row 7 (right Win) gives
        // 0x80 and no usage.
        if (i < kModifierRows) {
            EXPECT_EQ(row.function.byte3, 1u << i);
            EXPECT_EQ(row.function.byte4, 0);
            continue;
        }
        // Every other capture row has no modifier, a usage found in no earlier row, and
        // FindKeyboardKeyRow maps that usage back to exactly this row.
        EXPECT_EQ(row.function.byte3, 0);
        EXPECT_TRUE(usages.insert(row.function.byte4).second) << "usage used twice";
        EXPECT_EQ(FindKeyboardKeyRow(row.function.byte4), static_cast<int>(i));
    }
    // 105 distinct usages plus the 8 modifier rows account for all 113 capture rows.
    EXPECT_EQ(usages.size(), 105u);
    // Usages and scan codes that no row holds give -1 instead of a nearby row.
    EXPECT_EQ(FindKeyboardKeyRow(0x32), -1) << "usage 0x32 has no row";
    EXPECT_EQ(FindKeyboardKeyRow(0), -1);
    EXPECT_EQ(FindCaptureRow(0x7F, false), -1);
}

TEST(KeyNameTable, RowsAsListed) {
    struct Row {
        size_t index;
        const char* nameKey;
        uint16_t vk;
        KeyFunction function;
        uint8_t scan;
        bool extended;
    };
    // Rows 73 and 88 share scan code 0x37 and differ only by the extended flag, as do the two
    // Enter keys; rows from 113 onward have scan code 0 and are never captured.
    const Row rows[] = {
        {0, "keyboard_key_LCtrl", 0xA2, {0x20, 0x01, 0}, 0x1D, false},
        {7, "keyboard_key_RWin", 0x5C, {0x20, 0x80, 0}, 0x5C, true},
        {8, "keyboard_key_A", 0x41, {0x20, 0, 0x04}, 0x1E, false},
        {33, "keyboard_key_Z", 0x5A, {0x20, 0, 0x1D}, 0x2C, false},
        {43, "keyboard_key_0", 0x30, {0x20, 0, 0x27}, 0x0B, false},
        {53, "keyboard_key_xiegang", 0xDC, {0x20, 0, 0x31}, 0x2B, false},
        {73, "keyboard_key_Print Scr", 0x2C, {0x20, 0, 0x46}, 0x37, true},
        {88, "keyboard_key_Num *", 0x6A, {0x20, 0, 0x55}, 0x37, false},
        {91, "keyboard_key_Num Enter", 0x101, {0x20, 0, 0x58}, 0x1C, true},
        {112, "keyboard_key_K151", 0xFF, {0x20, 0, 0x90}, 0x72, false},
        {113, "keyboard_key_Launch App2", 0xB7, {0x30, 0x92, 0x01}, 0, false},
        {129, "wed_stop", 0xA9, {0x30, 0x26, 0x02}, 0, false},
        {133, "keyboard_key_Wakeup", 0x105, {0x40, 0x04, 0}, 0, false},
        {138, "keyboard_key_M5", 0, {0xD0, 0xA2, 5}, 0, false},
        {140, "keyboard_key_GM", 0, {0xA0, 0x1B, 0}, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.nameKey);
        // Each spot check reads a row by index, so inserting a row anywhere in front of one shifts
        // it and fails here.
        const KeyNameRow& row = KeyNameTable()[r.index];
        EXPECT_STREQ(row.nameKey, r.nameKey);
        EXPECT_EQ(row.virtualKey, r.vk);
        EXPECT_EQ(row.function, r.function);
        EXPECT_EQ(row.scanCode, r.scan);
        EXPECT_EQ(row.extended, r.extended);
    }
}

TEST(KeyNameTable, LabelKeysContinuePastTheTable) {
    const auto labels = KeyLabelKeys();
    // 176 labels = the 141 table names, one colour label, mouse labels up to index 157, then the
    // 18 media item names from 158 to 175.
    ASSERT_EQ(labels.size(), 176u);
    for (size_t i = 0; i < KeyNameTable().size(); ++i) EXPECT_STREQ(labels[i], KeyNameTable()[i].nameKey);
    EXPECT_STREQ(labels[141], "keyboard_key_COLOR");
    EXPECT_STREQ(labels[142], "mouse_key_left");
    EXPECT_STREQ(labels[151], "mouse_key_back");
    EXPECT_STREQ(labels[157], "mouse_text");
    for (size_t i = 0; i < MediaItems().size(); ++i) EXPECT_STREQ(labels[158 + i], MediaItems()[i].nameKey);
}

// Rows 113 through 130 are the 18 media keys; byte3 | byte4 << 8 makes one number per function,
// for example {0x30, 0x83, 0x01} gives 0x0183, and comparing sets ignores order.
TEST(KeyNameTable, MediaKeysAreTheMediaItems) {
    std::set<uint32_t> keys, items;
    for (size_t i = 113; i <= 130; ++i)
        keys.insert(KeyNameTable()[i].function.byte3 | KeyNameTable()[i].function.byte4 << 8);
    for (const KeyItem& item : MediaItems()) items.insert(item.function.byte3 | item.function.byte4 << 8);
    EXPECT_EQ(keys, items);
    EXPECT_EQ(items.size(), 18u);
}

TEST(KeyNameTable, ModifierRowsGiveOneOptionForLeftAndRight) {
    // Left and right versions of a modifier share one option, so rows 0-3 and rows 4-7 both map to
    // options 1-4, and row 8, the first plain key, has none.
    const int expected[] = {1, 2, 3, 4, 1, 2, 3, 4};
    for (int row = 0; row < 8; ++row) EXPECT_EQ(ModifierOptionOfRow(row), expected[row]) << "row " << row;
    EXPECT_EQ(ModifierOptionOfRow(8), -1);
    // Option n > 0 stands for the left bit 1 << (n - 1), option 0 for no bit; ModifierOptionOfBits
    // reverses this only for a single left bit.
    const uint8_t bits[] = {0, 0x01, 0x02, 0x04, 0x08};
    for (int option = 0; option < 5; ++option) {
        EXPECT_EQ(ModifierBitOfOption(option), bits[option]) << "option " << option;
        if (option > 0) {
            EXPECT_EQ(ModifierOptionOfBits(bits[option]), option);
        }
    }
    EXPECT_EQ(ModifierBitOfOption(-1), 0);
    // A right-hand bit or two bits together match no option and give -1, which sends such records
    // to the raw family.
    EXPECT_EQ(ModifierOptionOfBits(0x10), -1) << "right Ctrl";
    EXPECT_EQ(ModifierOptionOfBits(0x03), -1) << "two modifiers";
}

// --- BuildRecord and ShowRecord ---

// Every row of every item table builds its bytes and shows as the same item.
TEST(KeyPanel, EveryItemOfTheItemTablesRoundTrips) {
    // The member pointer picks which KeyPanelState field holds the item index, so one loop drives
    // all five item tables.
    struct Family {
        int family;
        int KeyPanelState::*item;
    };
    const Family families[] = {
        {kFamilyMouseButton, &KeyPanelState::mouseButtonItem},
        {kFamilyDpi, &KeyPanelState::dpiItem},
        {kFamilyMedia, &KeyPanelState::mediaItem},
        {kFamilySystem, &KeyPanelState::systemItem},
        {kFamilyCombination, &KeyPanelState::combinationItem},
    };
    // An unrelated fire record as the current one: nothing from it may leak into a built record.
    const KeyCode current = {kKey, 0x14, 1, 1};
    const KeyCode defaults = {kKey, 0x13, 0x03, 0x00};  // DPI loop: shows as family 0
    for (const Family& family : families) {
        const auto items = FamilyItems(family.family);
        ASSERT_FALSE(items.empty());
        for (size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(std::string(KeyFamilies()[family.family].word) + " item " + std::to_string(i) + " " +
                         items[i].word);
            KeyPanelState state = Before();
            state.family = family.family;
            // Writes item index i into the field the family uses, leaving the other families'
            // items as Before() set them.
            state.*family.item = static_cast<int>(i);
            const KeyBuildResult built = BuildRecord(state, current, defaults);
            EXPECT_EQ(built.record, Record(items[i].function));
            EXPECT_FALSE(built.clamped);
            // Shown onto a fresh Before(), so a change to any control outside the family shows up
            // in the comparisons below.
            const KeyPanelState shown = ShowRecord(built.record, defaults, Before());
            // An item whose function equals the defaults' function shows as the default family
            // instead of its own, as the DPI loop {0x13, 0x03, 0x00} does here.
            if (items[i].function == FunctionOf(defaults)) {
                EXPECT_EQ(shown.family, kFamilyDefault);
                continue;
            }
            // A combination is an ordinary keyboard record with Ctrl.
            if (family.family == kFamilyCombination) {
                EXPECT_EQ(shown.family, kFamilyKeyboard);
                EXPECT_EQ(shown.modifierOption, 1);
                // The combination item and the keyboard row it shows as share a name key, so the
                // combination shows up as that key with option 1, Ctrl.
                EXPECT_EQ(KeyNameTable()[static_cast<size_t>(shown.keyRow)].nameKey,
                          std::string(items[i].nameKey));
            } else {
                EXPECT_EQ(shown.family, family.family);
                EXPECT_EQ(shown.*family.item, static_cast<int>(i));
            }
            // Building from the shown state, with the built record as the current one, has to give
            // the same record back: the full cycle closes.
            EXPECT_EQ(BuildRecord(shown, built.record, defaults).record, built.record);
        }
    }
    // Mouse item order is left {1,2}, middle {4,4}, right {2,1}, then {0x10,0} (the forward
    // function kDefault uses) and back {8,0}, the bytes the word tests also expect.
    const uint8_t mouse[][2] = {{1, 2}, {4, 4}, {2, 1}, {0x10, 0}, {8, 0}};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(MouseButtonItems()[i].function, (KeyFunction{0x10, mouse[i][0], mouse[i][1]}));
    EXPECT_EQ(MediaItems()[0].function, (KeyFunction{0x30, 0x83, 0x01}));
    // Combination item 10 is the keyboard type with the Ctrl bit 0x01 in byte3 and usage 0x2E.
    EXPECT_EQ(CombinationItems()[10].function, (KeyFunction{0x20, 0x01, 0x2E}));
}

TEST(KeyPanel, NumberFamiliesBuildAndShowTheirBytes) {
    struct Case {
        const char* name;
        int family;
        int direction, count, delay, speed;  // fire: count = interval, delay = count
        KeyFunction bytes;
    };
    // Tilt and wheel pack delay into the high nibble of byte3 and speed into the low one: delay 2,
    // speed 3 gives 0x23. Tilt byte4 is the count with 0x80 set for right, so right 5 is 0x85.
    // Wheel up stores the count, wheel down stores 256 - count, so 1 is 0xFF, 10 is 0xF6 and 128
    // is 0x80. Fire puts interval in byte3 and count in byte4.
    const Case cases[] = {
        {"tilt left", kFamilyTilt, 0, 5, 2, 3, {0x11, 0x23, 0x05}},
        {"tilt right 5 is 0x85", kFamilyTilt, 1, 5, 0, 0, {0x11, 0x00, 0x85}},
        {"tilt right 127", kFamilyTilt, 1, 127, 15, 15, {0x11, 0xFF, 0xFF}},
        {"tilt left 0", kFamilyTilt, 0, 0, 0, 0, {0x11, 0x00, 0x00}},
        {"wheel up 3", kFamilyWheel, 0, 3, 1, 4, {0x12, 0x14, 0x03}},
        {"wheel up 127", kFamilyWheel, 0, 127, 0, 0, {0x12, 0x00, 0x7F}},
        {"wheel down 1 is 0xff", kFamilyWheel, 1, 1, 0, 0, {0x12, 0x00, 0xFF}},
        {"wheel down 128 is 0x80", kFamilyWheel, 1, 128, 0, 0, {0x12, 0x00, 0x80}},
        {"wheel down 10", kFamilyWheel, 1, 10, 15, 0, {0x12, 0xF0, 0xF6}},
        {"fire", kFamilyFire, 0, 40, 3, 0, {0x14, 40, 3}},
        {"fire 255 255", kFamilyFire, 0, 255, 255, 0, {0x14, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyPanelState state = Before();
        state.family = c.family;
        if (c.family == kFamilyTilt) {
            state.tiltDirection = c.direction;
            state.tiltCount = c.count, state.tiltDelay = c.delay, state.tiltSpeed = c.speed;
        } else if (c.family == kFamilyWheel) {
            state.wheelDirection = c.direction;
            state.wheelCount = c.count, state.wheelDelay = c.delay, state.wheelSpeed = c.speed;
        } else {
            state.fireInterval = c.count, state.fireCount = c.delay;
        }
        // The current record is a mouse-left record, which these families overwrite completely.
        const KeyBuildResult built = BuildRecord(state, Record({0x10, 1, 2}), kDefault);
        EXPECT_EQ(FunctionOf(built.record), c.bytes);
        EXPECT_FALSE(built.clamped);
        // With every number in range, the state handed back for the controls equals the one given.
        EXPECT_EQ(built.shown, state);
        // Shown again, the controls are what they were.
        EXPECT_EQ(ShowRecord(built.record, kDefault, Before()), state);
    }
}

TEST(KeyPanel, KeyboardKeysWithEachModifierOptionRoundTrip) {
    // Loops over every plain capture row, skipping the modifier rows, and every option from -1
    // (nothing selected) up to the last option.
    for (size_t row = kModifierRows; row < kKeyCaptureRows; ++row) {
        for (int option = -1; option < kModifierOptionCount; ++option) {
            SCOPED_TRACE(std::string(KeyNameTable()[row].nameKey) + " option " + std::to_string(option));
            KeyPanelState state = Before();
            state.family = kFamilyKeyboard;
            state.modifierOption = option;
            state.keyRow = static_cast<int>(row);
            const KeyCode built = BuildRecord(state, Record({0x10, 1, 2}), kDefault).record;
            // Options -1 and 0 both give no bit; option n gives 1 << (n - 1), so option 3 gives
            // 0x04.
            const uint8_t bit = option > 0 ? static_cast<uint8_t>(1u << (option - 1)) : 0;
            EXPECT_EQ(FunctionOf(built), (KeyFunction{0x20, bit, KeyNameTable()[row].function.byte4}));
            const KeyPanelState shown = ShowRecord(built, kDefault, Before());
            EXPECT_EQ(shown.family, kFamilyKeyboard);
            // A key built with no option selected shows back as option 0, no modifier: only the
            // option changes on the way round.
            EXPECT_EQ(shown.modifierOption, option == -1 ? 0 : option);
            EXPECT_EQ(shown.keyRow, static_cast<int>(row));
        }
    }
    // A modifier alone, and nothing at all.
    KeyPanelState state = Before();
    // With no key row, the record carries the modifier bit alone and usage 0: option 3 gives
    // {0x20, 0x04, 0}.
    state.family = kFamilyKeyboard;
    state.modifierOption = 3;
    state.keyRow = -1;
    EXPECT_EQ(FunctionOf(BuildRecord(state, Record({0x20, 0, 4}), kDefault).record),
              (KeyFunction{0x20, 0x04, 0}));
    // With neither option nor key, the record is empty, and unlike a key with option -1 it shows
    // back with option -1 and key row -1.
    state.modifierOption = -1;
    const KeyCode none = BuildRecord(state, Record({0x20, 0, 4}), kDefault).record;
    EXPECT_EQ(FunctionOf(none), (KeyFunction{0x20, 0, 0}));
    const KeyPanelState shown = ShowRecord(none, kDefault, Before());
    EXPECT_EQ(shown.family, kFamilyKeyboard);
    EXPECT_EQ(shown.modifierOption, -1);
    EXPECT_EQ(shown.keyRow, -1);
}

TEST(KeyPanel, MacroAndGunItemsRoundTrip) {
    for (int macro = 0; macro < 3; ++macro) {
        // Mode 4 writes type 0x71 with the repeat count in byte4; every other mode writes 0x70
        // with the mode in byte4. The macro index is in byte3 either way.
        for (int mode = 0; mode < kMacroEndModes; ++mode) {
            SCOPED_TRACE("macro " + std::to_string(macro) + " end mode " + std::to_string(mode));
            KeyPanelState state = Before();
            state.family = kFamilyMacro;
            state.macroItem = macro;
            state.macroEndMode = mode;
            state.macroRepeatCount = 9;
            // Set as ShowRecord would set it, so the whole state can be compared after showing.
            state.repeatCountShown = mode == kMacroRepeatEndMode;
            const KeyCode built = BuildRecord(state, Record({0x10, 1, 2}), kDefault).record;
            const KeyFunction expected =
                mode == 4 ? KeyFunction{0x71, static_cast<uint8_t>(macro), 9}
                          : KeyFunction{0x70, static_cast<uint8_t>(macro), static_cast<uint8_t>(mode)};
            EXPECT_EQ(FunctionOf(built), expected);
            KeyPanelState shown = ShowRecord(built, kDefault, Before());
            if (mode != 4) shown.macroRepeatCount = 9;  // the repeat edit is not touched
            EXPECT_EQ(shown, state);
        }
    }
    // Gun items are written zero-based in byte3, while the word form counts guns from 1 ("gun 2"
    // gives byte3 1).
    for (int gun = 0; gun < kGunItems; ++gun) {
        KeyPanelState state = Before();
        state.family = kFamilyGun;
        state.gunItem = gun;
        const KeyCode built = BuildRecord(state, Record({0x10, 1, 2}), kDefault).record;
        EXPECT_EQ(FunctionOf(built), (KeyFunction{0x72, static_cast<uint8_t>(gun), 0}));
        const KeyPanelState shown = ShowRecord(built, kDefault, Before());
        EXPECT_EQ(shown.family, kFamilyGun);
        EXPECT_EQ(shown.gunItem, gun);
    }
    EXPECT_STREQ(GunItemNameKey(0), "gun_1_txt");
    // There is no name key past the last gun, matching "gun 4" being outside the table in the
    // selection test.
    EXPECT_EQ(GunItemNameKey(4), nullptr);
}

TEST(KeyPanel, DefaultFamilyGivesTheDefaultRecordAndOthersKeepTheKeyIndex) {
    KeyPanelState state = Before();
    state.family = kFamilyDefault;
    // Different key indexes for current and defaults show which record each result takes its index
    // from.
    const KeyCode current = {3, 0x20, 0, 4};
    const KeyCode defaults = {9, 0x10, 0x10, 0};
    // The default family returns the default record whole, including its key index 9, not the
    // current index 3.
    EXPECT_EQ(BuildRecord(state, current, defaults).record, defaults);
    state.family = kFamilyDpi;
    state.dpiItem = 2;
    // Other families keep the current record's key index 3 and write only the function: DPI item 2
    // gives {3, 0x13, 3, 0}.
    EXPECT_EQ(BuildRecord(state, current, defaults).record, (KeyCode{3, 0x13, 3, 0}));
    // A record equal by function to the default shows family 0, type 0x10 or not.
    const KeyPanelState shown = ShowRecord({5, 0x10, 0x10, 0}, defaults, Before());
    EXPECT_EQ(shown.family, kFamilyDefault);
    // Showing the default family leaves the mouse item as it was.
    EXPECT_EQ(shown.mouseButtonItem, Before().mouseButtonItem);
}

// Whatever a record holds, showing it and building it back gives it again:
// showing never changes a record.
TEST(KeyPanel, ShowingAnyRecordAndBuildingItBackKeepsIt) {
    // The types the families use plus several that none uses, so the raw family is reached as
    // well.
    const uint8_t types[] = {0x00, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x20, 0x30,
                             0x40, 0x70, 0x71, 0x72, 0xA0, 0xB0, 0xD0, 0xFF};
    const KeyCode defaults = {kKey, 0x10, 0x10, 0x00};
    // Counts how often each family is shown, to prove the sweep reaches them all.
    int families[kKeyFamilyCount] = {};
    // 17 types times 256 times 256 gives 1,114,112 records; ASSERT stops at the first failure
    // instead of flooding the log.
    for (uint8_t type : types) {
        for (int b3 = 0; b3 < 256; ++b3) {
            for (int b4 = 0; b4 < 256; ++b4) {
                const KeyCode record = Record({type, static_cast<uint8_t>(b3), static_cast<uint8_t>(b4)});
                const KeyPanelState shown = ShowRecord(record, defaults, Before());
                const KeyBuildResult built = BuildRecord(shown, record, defaults);
                ASSERT_EQ(built.record, record) << "family " << shown.family;
                // A shown state always holds numbers that fit, so building it back never needs
                // clamping.
                ASSERT_FALSE(built.clamped) << Bytes(FunctionOf(record));
                ASSERT_TRUE(shown.family >= 0 && shown.family < kKeyFamilyCount);
                ++families[shown.family];
                // The raw family carries the record's three bytes exactly, which is what lets it
                // build them back.
                if (shown.family == kFamilyRaw) {
                    ASSERT_EQ(shown.raw, FunctionOf(record));
                }
            }
        }
    }
    // Every family, raw and default included, must be the result for at least one record.
    for (int f = 0; f < kKeyFamilyCount; ++f) EXPECT_GT(families[f], 0) << "family " << f << " never shown";
}

TEST(KeyPanel, RecordsNoFamilyShowsExactlyAreShownRawAndKept) {
    struct Case {
        const char* name;
        KeyFunction bytes;
    };
    const Case cases[] = {
        {"keyboard usage without a row", {0x20, 0x00, 0x32}},
        {"right Ctrl + A", {0x20, 0x10, 0x04}},
        {"two modifiers + A", {0x20, 0x03, 0x04}},
        {"several modifiers with the top bit", {0x20, 0x81, 0x06}},
        {"Ctrl + usage without a row", {0x20, 0x01, 0x32}},
        {"FN", {0xA0, 0x01, 0x00}},
        {"factory key 7", {0xA0, 0x02, 0x00}},
        {"M1", {0xD0, 0xA2, 0x01}},
        {"factory key 9", {0x16, 0x1B, 0x00}},
        {"mouse bytes without a row", {0x10, 0x01, 0x01}},
        {"DPI 4", {0x13, 0x04, 0x00}},
        {"media usage without a row", {0x30, 0x00, 0x01}},
        {"system 8", {0x40, 0x08, 0x00}},
        {"gun 5", {0x72, 0x04, 0x00}},
        {"macro end mode 4 with type 0x70", {0x70, 0x00, 0x04}},
        {"type 0", {0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyCode record = Record(c.bytes);
        // The expected state differs from Before() only in family and raw bytes: showing a raw
        // record touches no other control.
        KeyPanelState expected = Before();
        expected.family = kFamilyRaw;
        expected.raw = c.bytes;
        const KeyPanelState shown = ShowRecord(record, kDefault, Before());
        EXPECT_EQ(shown, expected) << "only the family and the bytes change";
        // Building a raw state writes its bytes back unchanged.
        const KeyBuildResult built = BuildRecord(shown, record, kDefault);
        EXPECT_EQ(built.record, record);
    }
}

TEST(KeyPanel, SelectionsOutsideTheirTablesKeepTheCurrentRecord) {
    struct Case {
        const char* name;
        int family;
        void (*set)(KeyPanelState&);
    };
    const Case cases[] = {
        {"no function", -1, [](KeyPanelState&) {}},
        {"family 13", 13, [](KeyPanelState&) {}},
        {"raw", kFamilyRaw, [](KeyPanelState&) {}},
        {"mouse -1", kFamilyMouseButton, [](KeyPanelState& s) { s.mouseButtonItem = -1; }},
        {"mouse 5", kFamilyMouseButton, [](KeyPanelState& s) { s.mouseButtonItem = 5; }},
        {"dpi 3", kFamilyDpi, [](KeyPanelState& s) { s.dpiItem = 3; }},
        {"media 18", kFamilyMedia, [](KeyPanelState& s) { s.mediaItem = 18; }},
        {"system -1", kFamilySystem, [](KeyPanelState& s) { s.systemItem = -1; }},
        {"combination 11", kFamilyCombination, [](KeyPanelState& s) { s.combinationItem = 11; }},
        {"tilt direction 2", kFamilyTilt, [](KeyPanelState& s) { s.tiltDirection = 2; }},
        {"wheel direction -1", kFamilyWheel, [](KeyPanelState& s) { s.wheelDirection = -1; }},
        {"modifier option 5", kFamilyKeyboard, [](KeyPanelState& s) { s.modifierOption = 5; }},
        {"key row of a modifier", kFamilyKeyboard, [](KeyPanelState& s) { s.keyRow = 3; }},
        {"key row of a media key", kFamilyKeyboard, [](KeyPanelState& s) { s.keyRow = 120; }},
        {"key row 500", kFamilyKeyboard, [](KeyPanelState& s) { s.keyRow = 500; }},
        {"macro -1", kFamilyMacro, [](KeyPanelState& s) { s.macroItem = -1, s.macroEndMode = 0; }},
        {"macro beyond the names", kFamilyMacro,
         [](KeyPanelState& s) { s.macroItem = 3, s.macroEndMode = 0; }},
        {"no macro names", kFamilyMacro,
         [](KeyPanelState& s) { s.macroItemCount = 0, s.macroItem = 0, s.macroEndMode = 0; }},
        {"end mode 5", kFamilyMacro, [](KeyPanelState& s) { s.macroItem = 0, s.macroEndMode = 5; }},
        {"end mode -1", kFamilyMacro, [](KeyPanelState& s) { s.macroItem = 0, s.macroEndMode = -1; }},
        {"gun 4", kFamilyGun, [](KeyPanelState& s) { s.gunItem = 4; }},
    };
    // A current record unlike kDefault, so the test can tell whether the current or the default
    // record came back.
    const KeyCode current = {kKey, 0x20, 0x01, 0x06};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyPanelState state = Before();
        state.family = c.family;
        // Valid directions with counts of 500: if BuildRecord built anything from these, the
        // counts would be clamped and reported, so no clamping and an unchanged state show that it
        // returned before reading them.
        state.tiltDirection = 0;
        state.wheelDirection = 0;
        state.tiltCount = 500;  // would be clamped if anything were built
        state.wheelCount = 500;
        c.set(state);
        const KeyBuildResult built = BuildRecord(state, current, kDefault);
        EXPECT_EQ(built.record, current);
        EXPECT_FALSE(built.clamped);
        // The state comes back unchanged too, so nothing the user selected is reset.
        EXPECT_EQ(built.shown, state);
    }
}

TEST(KeyPanel, NumbersAreClampedToTheRecordAndReportedBack) {
    struct Case {
        const char* name;
        int family;
        int direction;
        int value;  // the typed number
        int KeyPanelState::*field;
        int shown;  // what the edit shows after building
        KeyFunction bytes;
    };
    // Each typed number is cut to the nearest value the record can hold: wheel down 500 becomes
    // 128 (byte4 0x80), wheel down 0 becomes 1 (0xFF), tilt right 300 becomes 127 (0x7F | 0x80 =
    // 0xFF), and fire count INT_MAX becomes 255.
    const Case cases[] = {
        {"wheel up 200", kFamilyWheel, 0, 200, &KeyPanelState::wheelCount, 127, {0x12, 0x00, 0x7F}},
        {"wheel down 0", kFamilyWheel, 1, 0, &KeyPanelState::wheelCount, 1, {0x12, 0x00, 0xFF}},
        {"wheel down 500", kFamilyWheel, 1, 500, &KeyPanelState::wheelCount, 128, {0x12, 0x00, 0x80}},
        {"wheel delay 16", kFamilyWheel, 0, 16, &KeyPanelState::wheelDelay, 15, {0x12, 0xF0, 0x01}},
        {"wheel speed -3", kFamilyWheel, 0, -3, &KeyPanelState::wheelSpeed, 0, {0x12, 0x00, 0x01}},
        {"tilt count 300", kFamilyTilt, 1, 300, &KeyPanelState::tiltCount, 127, {0x11, 0x00, 0xFF}},
        {"tilt speed 99", kFamilyTilt, 0, 99, &KeyPanelState::tiltSpeed, 15, {0x11, 0x0F, 0x01}},
        {"fire interval 256", kFamilyFire, 0, 256, &KeyPanelState::fireInterval, 255, {0x14, 0xFF, 0x01}},
        {"fire count INT_MAX", kFamilyFire, 0, INT_MAX, &KeyPanelState::fireCount, 255, {0x14, 0x01, 0xFF}},
        {"repeat 1000", kFamilyMacro, 0, 1000, &KeyPanelState::macroRepeatCount, 255, {0x71, 0x01, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyPanelState state = Before();
        state.family = c.family;
        // Every other number is set in range, so only the field under test can be clamped.
        state.tiltDirection = state.wheelDirection = c.direction;
        state.tiltCount = state.wheelCount = 1;
        state.tiltDelay = state.tiltSpeed = state.wheelDelay = state.wheelSpeed = 0;
        state.fireInterval = state.fireCount = 1;
        state.macroItem = 1;
        // The repeat end mode makes the macro case write type 0x71 with its repeat count, here
        // clamped from 1000 to 255.
        state.macroEndMode = kMacroRepeatEndMode;
        state.*c.field = c.value;
        const KeyBuildResult built = BuildRecord(state, Record({0x10, 1, 2}), kDefault);
        EXPECT_EQ(FunctionOf(built.record), c.bytes);
        EXPECT_TRUE(built.clamped);
        KeyPanelState expected = state;
        // The clamped value goes back into the edit that held it, and every other field stays as
        // typed.
        expected.*c.field = c.shown;
        EXPECT_EQ(built.shown, expected) << "only the number that did not fit changes";
        // What the edit shows now builds the same record, without clamping.
        const KeyBuildResult again = BuildRecord(built.shown, Record({0x10, 1, 2}), kDefault);
        EXPECT_EQ(again.record, built.record);
        EXPECT_FALSE(again.clamped);
    }
}

TEST(KeyPanel, MacrosTheListDoesNotHaveShowNoSelectionAndAreKept) {
    // Macro indexes 3 and 7 are outside the three-name list, for the mode form and the repeat
    // form.
    for (const KeyFunction bytes : {KeyFunction{0x70, 3, 1}, KeyFunction{0x71, 7, 5}}) {
        SCOPED_TRACE(Bytes(bytes));
        KeyPanelState before = Before();
        before.macroItem = 1;
        before.macroEndMode = 2;
        before.repeatCountShown = true;
        // The prior state has a macro and mode selected, so the test can see that showing clears
        // them.
        const KeyPanelState shown = ShowRecord(Record(bytes), kDefault, before);
        EXPECT_EQ(shown.family, kFamilyMacro);
        EXPECT_EQ(shown.macroItem, -1);
        EXPECT_EQ(shown.macroEndMode, -1);
        EXPECT_FALSE(shown.repeatCountShown);
        // With nothing selected, building keeps the current record, so these macros are not lost.
        EXPECT_EQ(BuildRecord(shown, Record(bytes), kDefault).record, Record(bytes));
    }
    // The device's read form of a combination: family 11, nothing selected.
    const KeyPanelState combination = ShowRecord(Record({0xB0, 0x01, 0x06}), kDefault, Before());
    EXPECT_EQ(combination.family, kFamilyCombination);
    EXPECT_EQ(combination.combinationItem, -1);
}

TEST(KeyPanel, SingleKeyCapture) {
    KeyPanelState state = Before();
    state.family = kFamilyKeyboard;
    state.modifierOption = -1;
    state.keyRow = -1;
    const KeyCode current = {kKey, 0x10, 1, 2};

    // A key with no option selected selects "no modifier".
    auto a = CaptureKey(state, current, 0x1E, 0);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->state.modifierOption, 0);
    EXPECT_EQ(a->state.keyRow, 8);
    EXPECT_EQ(a->current, (KeyCode{kKey, 0x20, 0, 0x04}));
    EXPECT_EQ(BuildRecord(a->state, a->current, kDefault).record, a->current);

    // Right Ctrl: option Ctrl, empty text; Apply writes the left bit.
    auto ctrl = CaptureKey(a->state, a->current, 0x1D, 1);
    ASSERT_TRUE(ctrl.has_value());
    EXPECT_EQ(ctrl->state.modifierOption, 1);
    EXPECT_EQ(ctrl->state.keyRow, -1);
    EXPECT_EQ(ctrl->current, (KeyCode{kKey, 0x20, 0x10, 0}));
    EXPECT_EQ(BuildRecord(ctrl->state, ctrl->current, kDefault).record, (KeyCode{kKey, 0x20, 0x01, 0}));

    // Then C keeps the option.
    auto c = CaptureKey(ctrl->state, ctrl->current, 0x2E, 0);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->current, (KeyCode{kKey, 0x20, 0x01, 0x06}));

    // The extended flag tells keypad / from /.
    EXPECT_EQ(KeyNameTable()[static_cast<size_t>(CaptureKey(state, current, 0x35, 1)->state.keyRow)].nameKey,
              std::string("keyboard_key_Num /"));
    EXPECT_EQ(KeyNameTable()[static_cast<size_t>(CaptureKey(state, current, 0x35, 0)->state.keyRow)].nameKey,
              std::string("keyboard_key_/"));
    // An unknown scan code gives no result, so the caller keeps its state and record.
    EXPECT_FALSE(CaptureKey(state, current, 0x7F, 0).has_value()) << "a key the table lacks changes nothing";
}

TEST(KeyPanel, EditNumbersAreTheirLeadingDigits) {
    // Leading blanks are skipped and reading stops at the first non-digit; a minus sign gives 0
    // and a number too large for int gives INT_MAX.
    const std::pair<const char*, int> cases[] = {
        {"", 0}, {"abc", 0}, {"12abc", 12}, {" 7", 7}, {"-5", 0}, {"0042", 42}, {"99999999999999", INT_MAX},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(EditNumber(text), value) << '"' << text << '"';
}


// --- where keys are ---

TEST(KeyPositionsAgain, KeysAssignedEarlierAreFoundByTheirCurrentFunction) {
    // Positions 0-4 hold: left, ctrl+c (key 3, assigned), right, ctrl+c (key 4, assigned), DPI up.
    const std::vector<uint8_t> table = {0x10, 0x01, 0x02, 0x20, 0x01, 0x06, 0x10, 0x02,
                                        0x01, 0x20, 0x01, 0x06, 0x13, 0x01, 0x00};
    std::vector<int> positions = FindKeyPositions(table, 5);
    // Before the assigned pass, only keys whose factory function is in the table are found: key 0
    // at position 0, key 1 at 2, key 5 at 4.
    ASSERT_EQ(positions, (std::vector<int>{0, 2, kKeyAbsent, kKeyAbsent, kKeyAbsent, 4, kKeyAbsent,
                                           kKeyAbsent, kKeyAbsent, kKeyAbsent}));
    std::vector<profile::KeyAssignmentRecord> list;
    const auto factory = MouseFactoryFunctions();
    // Ten keys, each starting with its factory function as both default and current.
    for (uint16_t k = 0; k < 10; ++k) {
        const KeyCode d = Record(factory[k], k);
        list.push_back({d, d});
    }
    list[3].current = Record({0x20, 0x01, 0x06}, 3);
    list[4].current = Record({0x20, 0x01, 0x06}, 4);
    list[2].current = Record({0x10, 0x01, 0x02}, 2);  // left, held by key 0 already
    // Key 3 and key 4 share the Ctrl+C function, which the table holds twice; key 3 takes position
    // 1 and key 4 position 3, so each position goes to only one key.
    FindAssignedKeyPositions(table, list, positions);
    EXPECT_EQ(positions,
              (std::vector<int>{0, 2, kKeyAbsent, 1, 3, 4, kKeyAbsent, kKeyAbsent, kKeyAbsent, kKeyAbsent}))
        << "keys at their default and functions already held stay absent";
}

// --- nurakctl's words ---

TEST(KeyWords, DescribeNamesEachFunction) {
    // Tilt {0x11, 0x23, 0x85} reads as right, count 5, delay 2, speed 3; keyboard byte3 0x13 reads
    // as ctrl+shift+rctrl, one name per bit; usages with no row, and types with no family, fall
    // back to raw; guns are named from 1; a macro index past the names says so.
    const std::pair<KeyFunction, const char*> cases[] = {
        {{0x10, 0x01, 0x02}, "left button"},
        {{0x10, 0x08, 0x00}, "back button"},
        {{0x11, 0x23, 0x85}, "tilt right count 5 delay 2 speed 3"},
        {{0x12, 0x00, 0xFF}, "wheel down count 1 delay 0 speed 0"},
        {{0x12, 0x00, 0x80}, "wheel down count 128 delay 0 speed 0"},
        {{0x13, 0x03, 0x00}, "dpi loop"},
        {{0x14, 0x0A, 0x03}, "fire interval 10 count 3"},
        {{0x20, 0x01, 0x06}, "keyboard ctrl+c"},
        {{0x20, 0x13, 0x3A}, "keyboard ctrl+shift+rctrl+f1"},
        {{0x20, 0x04, 0x00}, "keyboard alt"},
        {{0x20, 0x00, 0x00}, "keyboard none"},
        {{0x20, 0x00, 0x57}, "keyboard num+"},
        {{0x20, 0x00, 0x32}, "raw 0x20 0x00 0x32"},
        {{0xB0, 0x01, 0x06}, "combo ctrl+c"},
        {{0x30, 0xE9, 0x00}, "media volume-up"},
        {{0x40, 0x02, 0x00}, "system sleep"},
        {{0x70, 0x01, 0x02}, "macro 1 (Combo Move) mode 2"},
        {{0x71, 0x00, 0x05}, "macro 0 (rapid) repeat 5"},
        {{0x70, 0x07, 0x00}, "macro 7 (not in the library) mode 0"},
        {{0x72, 0x03, 0x00}, "gun 4"},
        {{0x16, 0x1B, 0x00}, "raw 0x16 0x1b 0x00"},
        {{0xA0, 0x02, 0x00}, "raw 0xa0 0x02 0x00"},
    };
    for (const auto& [f, text] : cases) EXPECT_EQ(DescribeKeyFunction(f, kMacroNames), text) << Bytes(f);
    // Without a name list, a macro is described with no name in parentheses.
    EXPECT_EQ(DescribeKeyFunction({0x70, 0x01, 0x02}), "macro 1 mode 2") << "without the names";
}

TEST(KeyWords, ParseTakesWhatTheHelpShows) {
    // Names match in either case, number options come in any order, numbers may be hex, modifier
    // and key may be split by spaced plus signs, and options left out take defaults: "tilt left"
    // gives count 1, and "combo" writes the plain keyboard type 0x20.
    const std::pair<const char*, KeyFunction> cases[] = {
        {"mouse back", {0x10, 0x08, 0x00}},
        {"mouse LEFT", {0x10, 0x01, 0x02}},
        {"middle button", {0x10, 0x04, 0x04}},
        {"tilt left", {0x11, 0x00, 0x01}},
        {"tilt right speed 3 count 5", {0x11, 0x03, 0x85}},
        {"wheel down", {0x12, 0x00, 0xFF}},
        {"wheel up count 0 delay 15", {0x12, 0xF0, 0x00}},
        {"dpi loop", {0x13, 0x03, 0x00}},
        {"fire count 3 interval 0x10", {0x14, 0x10, 0x03}},
        {"keyboard ctrl+c", {0x20, 0x01, 0x06}},
        {"keyboard Ctrl + Shift + Escape", {0x20, 0x03, 0x29}},
        {"keyboard lwin+rwin", {0x20, 0x88, 0x00}},
        {"keyboard ctrl+num+", {0x20, 0x01, 0x57}},
        {"keyboard ctrl+-", {0x20, 0x01, 0x2D}},
        {"keyboard f12", {0x20, 0x00, 0x45}},
        {"keyboard none", {0x20, 0x00, 0x00}},
        {"combo ctrl+v", {0x20, 0x01, 0x19}},
        {"media play", {0x30, 0xCD, 0x00}},
        {"system wake", {0x40, 0x04, 0x00}},
        {"macro rapid", {0x70, 0x00, 0x00}},
        {"macro BUILD mode 3", {0x70, 0x02, 0x03}},
        {"macro 1 repeat 200", {0x71, 0x01, 200}},
        {"macro 1 (Combo Move) mode 1", {0x70, 0x01, 0x01}},
        {"gun 2", {0x72, 0x01, 0x00}},
        {"raw 0xa0 2 0", {0xA0, 0x02, 0x00}},
    };
    for (const auto& [text, f] : cases) {
        SCOPED_TRACE(text);
        const auto parsed = ParseKeyFunction(Words(text), kMacroNames);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        // None of these asks for the default, so useDefault is false and the function holds the
        // bytes.
        EXPECT_EQ(*parsed, (ParsedKeyFunction{false, f}));
    }
    // "default" sets useDefault instead of giving bytes.
    const auto fallback = ParseKeyFunction(Words("default"));
    ASSERT_TRUE(fallback.ok());
    EXPECT_TRUE(fallback->useDefault);
    // A name with spaces as one shell word.
    const std::vector<std::string> spaced = {"macro", "combo move"};
    // A single word "combo move" matches "Combo Move", ignoring case.
    EXPECT_EQ(ParseKeyFunction(spaced, kMacroNames)->function, (KeyFunction{0x70, 0x01, 0x00}));
}

TEST(KeyWords, ParseErrorsSayWhatWasExpected) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "a function is needed: default, mouse,"},
        {"frobnicate", "unknown function 'frobnicate': expected default, mouse"},
        {"default now", "default expects nothing after it"},
        {"mouse up", "mouse expects one of left, middle, right, forward or back, not 'up'"},
        {"mouse", "mouse expects one of left"},
        {"tilt up", "tilt expects left or right, not 'up'"},
        {"tilt left count 128", "tilt left count must be a number 0-127, not '128'"},
        {"wheel down count 0", "wheel down count must be a number 1-128, not '0'"},
        {"wheel up delay", "wheel up: delay needs a number"},
        {"wheel up pace 3", "wheel up: expected count, delay, speed and a number, not 'pace'"},
        {"wheel up count 1 count 2", "count is given twice"},
        {"dpi max", "dpi expects one of up, down or loop, not 'max'"},
        {"fire interval 3", "fire expects interval 0-255 count 0-255"},
        {"fire interval 3 count 256", "fire count must be a number 0-255"},
        {"keyboard", "keyboard expects [MODIFIER+]KEY"},
        {"keyboard ctrl+", "ends with +"},
        {"keyboard hyper+a", "keyboard: unknown key 'hyper+a'"},
        {"combo ctrl+q", "combo expects one of ctrl+o, ctrl+n"},
        {"combo shift+c", "combo expects one of"},
        {"media louder", "media expects one of player, play"},
        {"system reboot", "system expects one of power, sleep or wake"},
        {"macro", "macro expects a macro name or index 0-2"},
        {"macro nope", "no macro 'nope' in the library (0 rapid, 1 Combo Move, 2 build)"},
        {"macro 3", "no macro '3'"},
        {"macro 1 (rapid)", "macro 1 is 'Combo Move', not 'rapid'"},
        {"macro 1 (Combo", "'(' without ')'"},
        {"macro rapid mode 4", "macro mode must be a number 0-3"},
        {"macro rapid repeat 256", "macro repeat count must be a number 0-255"},
        {"macro rapid forever", "expects nothing more, mode 0-3 or repeat 0-255"},
        {"gun 5", "gun must be a number 1-4, not '5'"},
        {"gun", "gun expects 1-4"},
        {"raw 0x20 0", "raw expects three bytes"},
        {"raw 0x20 0 256", "raw byte 4 must be a number 0-255"},
    };
    // Each message only needs to contain the expected text, so wording around it can grow without
    // breaking these checks.
    for (const auto& [text, says] : cases) {
        SCOPED_TRACE(text);
        const auto parsed = ParseKeyFunction(Words(text), kMacroNames);
        ASSERT_FALSE(parsed.ok());
        EXPECT_NE(parsed.error().find(says), std::string::npos) << parsed.error();
    }
    // Without a name list, a macro cannot be parsed at all, and the message says the library is
    // empty.
    const auto none = ParseKeyFunction(Words("macro rapid"));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "macro: the macro library holds no macros");
}

// What DescribeKeyFunction writes, ParseKeyFunction reads back as the same
// bytes, for every record but the device's read form of a combination
// (0xB0), which nurakctl writes as the keyboard record it stands for.
TEST(KeyWords, DescribeAndParseRoundTrip) {
    // 0xB0 is left out, as the comment above explains.
    const uint8_t types[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x20, 0x30, 0x40, 0x70, 0x71, 0x72, 0x00, 0xA0};
    // Every byte 4 with a spread of byte 3 values; keyboard records with every
    // modifier pattern and a spread of keys.
    for (uint8_t type : types) {
        const bool keyboard = type == 0x20;
        // Keyboard records step byte3 by 1 to cover every modifier pattern and byte4 by 11 (24
        // keys); other types step byte3 by 7 (37 values) and cover every byte4.
        for (int b3 = 0; b3 < 256; b3 += keyboard ? 1 : 7) {
            for (int b4 = 0; b4 < 256; b4 += keyboard ? 11 : 1) {
                const KeyFunction f{type, static_cast<uint8_t>(b3), static_cast<uint8_t>(b4)};
                const std::string text = DescribeKeyFunction(f, kMacroNames);
                const auto parsed = ParseKeyFunction(Words(text), kMacroNames);
                // Macro indexes 3 and up are described as not in the library, and with only three
                // names they cannot be parsed back, so they must fail instead.
                if (text.starts_with("macro") && b3 >= 3) {
                    ASSERT_FALSE(parsed.ok()) << text;
                    continue;
                }
                ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
                // Any other text parses back to exactly the bytes it was written from.
                ASSERT_EQ(parsed->function, f) << text;
            }
        }
    }
}

}  // namespace
}  // namespace nurak::devices
