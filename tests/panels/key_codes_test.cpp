// The key-code table: Linux input key codes to the virtual keys, scan codes
// and extended flags the receiving code expects, and back.

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <map>
#include <set>
#include <utility>

#include "panels/key_codes.h"

namespace nurak::panels {
namespace {

// One expected row: the Linux key code and the virtual key, scan code and extended flag the table
// must give for it.
struct KeyRow {
    uint32_t evdev;
    uint32_t vk;
    uint32_t scan;
    bool extended;
};

// clang-format off
const KeyRow kFullKeyboard[] = {
    {KEY_ESC, 0x1B, 0x01, false}, {KEY_A, 0x41, 0x1E, false}, {KEY_Z, 0x5A, 0x2C, false},
    {KEY_Q, 0x51, 0x10, false}, {KEY_M, 0x4D, 0x32, false}, {KEY_1, 0x31, 0x02, false}, {KEY_0, 0x30, 0x0B, false},
    {KEY_F1, 0x70, 0x3B, false}, {KEY_F10, 0x79, 0x44, false}, {KEY_F11, 0x7A, 0x57, false},
    {KEY_F12, 0x7B, 0x58, false}, {KEY_F13, 0x7C, 0x64, false}, {KEY_F24, 0x87, 0x76, false},
    {KEY_TAB, 0x09, 0x0F, false}, {KEY_CAPSLOCK, 0x14, 0x3A, false},
    {KEY_LEFTSHIFT, 0xA0, 0x2A, false}, {KEY_RIGHTSHIFT, 0xA1, 0x36, false},
    {KEY_LEFTCTRL, 0xA2, 0x1D, false}, {KEY_RIGHTCTRL, 0xA3, 0x1D, true},
    {KEY_LEFTALT, 0xA4, 0x38, false}, {KEY_RIGHTALT, 0xA5, 0x38, true},
    {KEY_LEFTMETA, 0x5B, 0x5B, true}, {KEY_RIGHTMETA, 0x5C, 0x5C, true}, {KEY_COMPOSE, 0x5D, 0x5D, true},
    {KEY_SPACE, 0x20, 0x39, false}, {KEY_ENTER, 0x0D, 0x1C, false}, {KEY_BACKSPACE, 0x08, 0x0E, false},
    {KEY_INSERT, 0x2D, 0x52, true}, {KEY_DELETE, 0x2E, 0x53, true}, {KEY_HOME, 0x24, 0x47, true},
    {KEY_END, 0x23, 0x4F, true}, {KEY_PAGEUP, 0x21, 0x49, true}, {KEY_PAGEDOWN, 0x22, 0x51, true},
    {KEY_LEFT, 0x25, 0x4B, true}, {KEY_UP, 0x26, 0x48, true}, {KEY_RIGHT, 0x27, 0x4D, true},
    {KEY_DOWN, 0x28, 0x50, true},
    {KEY_SYSRQ, 0x2C, 0x37, true}, {KEY_SCROLLLOCK, 0x91, 0x46, false}, {KEY_PAUSE, 0x13, 0x45, false},
    {KEY_NUMLOCK, 0x90, 0x45, true},
    {KEY_KP0, 0x60, 0x52, false}, {KEY_KP5, 0x65, 0x4C, false}, {KEY_KP9, 0x69, 0x49, false},
    {KEY_KPASTERISK, 0x6A, 0x37, false}, {KEY_KPPLUS, 0x6B, 0x4E, false}, {KEY_KPMINUS, 0x6D, 0x4A, false},
    {KEY_KPDOT, 0x6E, 0x53, false}, {KEY_KPSLASH, 0x6F, 0x35, true}, {KEY_KPENTER, 0x0D, 0x1C, true},
    {KEY_SEMICOLON, 0xBA, 0x27, false}, {KEY_EQUAL, 0xBB, 0x0D, false}, {KEY_COMMA, 0xBC, 0x33, false},
    {KEY_MINUS, 0xBD, 0x0C, false}, {KEY_DOT, 0xBE, 0x34, false}, {KEY_SLASH, 0xBF, 0x35, false},
    {KEY_GRAVE, 0xC0, 0x29, false}, {KEY_LEFTBRACE, 0xDB, 0x1A, false}, {KEY_BACKSLASH, 0xDC, 0x2B, false},
    {KEY_RIGHTBRACE, 0xDD, 0x1B, false}, {KEY_APOSTROPHE, 0xDE, 0x28, false}, {KEY_102ND, 0xE2, 0x56, false},
    {KEY_MUTE, 0xAD, 0x20, true}, {KEY_PLAYPAUSE, 0xB3, 0x22, true},
};
// clang-format on

TEST(KeyCodeTable, EveryKeyOfAFullKeyboardHasItsCodes) {
    // Each row is checked by forward lookup; ASSERT_NE ends the row before a null entry would be
    // dereferenced.
    for (const KeyRow& row : kFullKeyboard) {
        SCOPED_TRACE("evdev " + std::to_string(row.evdev));
        const KeyCodeEntry* key = LookupEvdevKey(row.evdev);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->vk, row.vk);
        EXPECT_EQ(key->scan, row.scan);
        EXPECT_EQ(key->extended, row.extended);
    }
}

TEST(KeyCodeTable, LettersDigitsAndFunctionKeysFollowTheirVirtualKeys) {
    const uint32_t letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    // Letters must map to 'A' + i in alphabet order, but the KEY_ constants follow keyboard rows,
    // not the alphabet, hence the explicit list.
    for (uint32_t i = 0; i < 26; ++i) {
        ASSERT_NE(LookupEvdevKey(letters[i]), nullptr);
        EXPECT_EQ(LookupEvdevKey(letters[i])->vk, 'A' + i);
    }
    // KEY_1 to KEY_9 are consecutive, so KEY_1 + digit - 1 reaches each. KEY_0 comes after KEY_9
    // in the header, so it is checked in the full-keyboard table instead.
    for (uint32_t digit = 1; digit <= 9; ++digit)
        EXPECT_EQ(LookupEvdevKey(KEY_1 + digit - 1)->vk, '0' + digit);
    const uint32_t functionKeys[] = {KEY_F1,  KEY_F2,  KEY_F3,  KEY_F4,  KEY_F5,  KEY_F6,  KEY_F7,  KEY_F8,
                                     KEY_F9,  KEY_F10, KEY_F11, KEY_F12, KEY_F13, KEY_F14, KEY_F15, KEY_F16,
                                     KEY_F17, KEY_F18, KEY_F19, KEY_F20, KEY_F21, KEY_F22, KEY_F23, KEY_F24};
    // F1 to F24 must give 0x70 + i. The table rows show the scan codes jump after F10 (0x44 to
    // 0x57), so only the virtual keys run in order.
    for (uint32_t i = 0; i < 24; ++i) {
        ASSERT_NE(LookupEvdevKey(functionKeys[i]), nullptr) << "F" << i + 1;
        EXPECT_EQ(LookupEvdevKey(functionKeys[i])->vk, 0x70 + i);
    }
}

// A keyboard never sends the same scan code for two keys, and only Enter
// and the Yen key share their virtual key with another key.
TEST(KeyCodeTable, ScanCodesAreUniqueAndVirtualKeysNearlySo) {
    // Scan codes are unique per (scan, extended) pair, not per scan alone: right Ctrl shares 0x1D
    // with left Ctrl and differs only by the extended flag.
    std::set<std::pair<uint32_t, bool>> scans;
    std::map<uint32_t, int> vkUses;
    for (const KeyCodeEntry& key : KeyCodeTable()) {
        // insert(...).second is false when the pair was already seen. Unary plus promotes the scan
        // code to int, so it prints as a number even if the field is a character type.
        EXPECT_TRUE(scans.insert({key.scan, key.extended}).second)
            << "scan 0x" << std::hex << +key.scan << " twice (evdev " << std::dec << key.evdev << ")";
        ++vkUses[key.vk];
    }
    for (const auto& [vk, uses] : vkUses) {
        // Per the table above, 0x0D is shared by Enter and keypad Enter; 0xDC is the only other
        // virtual key allowed two uses.
        if (vk == 0x0D || vk == 0xDC)
            EXPECT_EQ(uses, 2) << "vk 0x" << std::hex << vk;
        else
            EXPECT_EQ(uses, 1) << "vk 0x" << std::hex << vk;
    }
}

TEST(KeyCodeTable, EveryVirtualKeyLeadsBackToItsKey) {
    for (const KeyCodeEntry& key : KeyCodeTable()) {
        SCOPED_TRACE("evdev " + std::to_string(key.evdev));
        // Reverse by virtual key and extended flag, then forward again. The round trip must land
        // on a key with the same virtual key and flag, though not necessarily the same Linux code.
        const uint32_t evdev = EvdevKeyOfVirtualKey(key.vk, key.extended);
        const KeyCodeEntry* back = LookupEvdevKey(evdev);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->vk, key.vk);
        EXPECT_EQ(back->extended, key.extended);
        // Without the flag argument, every virtual key in the table must still resolve to some
        // key.
        EXPECT_NE(EvdevKeyOfVirtualKey(key.vk), 0u);
    }
}

TEST(KeyCodeTable, SharedVirtualKeysPreferTheMainBlockUnlessTheExtendedFlagSays) {
    // Both Enter keys share 0x0D, so the flag picks: no flag gives the main-block Enter, the
    // extended flag the keypad Enter.
    EXPECT_EQ(EvdevKeyOfVirtualKey(0x0D), static_cast<uint32_t>(KEY_ENTER));
    EXPECT_EQ(EvdevKeyOfVirtualKey(0x0D, true), static_cast<uint32_t>(KEY_KPENTER));
    EXPECT_EQ(EvdevKeyOfVirtualKey(0xDC), static_cast<uint32_t>(KEY_BACKSLASH));
    // A flag no key of that virtual key has falls back to the main key.
    EXPECT_EQ(EvdevKeyOfVirtualKey(0x41, true), static_cast<uint32_t>(KEY_A));
}

TEST(KeyCodeTable, UnknownCodesFindNothing) {
    // Code 0, a key the table lacks, and a code past its keys all give null. Reverse lookups that
    // miss give 0, the no-key answer.
    EXPECT_EQ(LookupEvdevKey(0), nullptr);
    EXPECT_EQ(LookupEvdevKey(KEY_POWER), nullptr);
    EXPECT_EQ(LookupEvdevKey(0x2FF), nullptr);
    EXPECT_EQ(EvdevKeyOfVirtualKey(0), 0u);
    EXPECT_EQ(EvdevKeyOfVirtualKey(0xFF), 0u);
}

}  // namespace
}  // namespace nurak::panels
