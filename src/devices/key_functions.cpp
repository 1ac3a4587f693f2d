/*
 * Converts mouse-key assignments between three forms: the three function bytes of a profile key
 * record, the key panel's state, and nurakctl's command words. BuildRecord turns a panel state
 * into a record and clamps values into their ranges. ShowRecord reads a record back into a panel
 * state, falling to the raw family when no family can rebuild it exactly. DescribeKeyFunction
 * writes the words that ParseKeyFunction reads back. All four share the item tables, the modifier
 * words and the tilt and wheel byte layout defined at the top. CaptureKey fills a keyboard record
 * from a pressed key, and FindAssignedKeyPositions finds changed keys in a device key table.
 */
#include "devices/key_functions.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

namespace nurak::devices {

namespace {

// Splits a 16-bit media usage across the record, low byte into byte3 and high byte into byte4, so
// Media(0x0183) gives {media, 0x83, 0x01}.
constexpr KeyFunction Media(uint16_t usage) {
    return {kKeyTypeMedia, static_cast<uint8_t>(usage & 0xFF), static_cast<uint8_t>(usage >> 8)};
}
// A keyboard record whose modifier byte is 0x01, the bit kModifierWords names ctrl, with `usage`
// as the key byte.
constexpr KeyFunction CtrlKey(uint8_t usage) {
    return {kKeyTypeKeyboard, 0x01, usage};
}

// Each item pairs a language key for the skin, the lowercase word nurakctl reads and writes, and
// the exact three function bytes. RowOf and ShowRecord match records against these bytes, so a
// record whose bytes differ from every row shows as raw.
constexpr KeyItem kMouseButtons[] = {
    {"mouse_key_left", "left", {kKeyTypeMouseButton, 0x01, 0x02}},
    {"mouse_key_middle", "middle", {kKeyTypeMouseButton, 0x04, 0x04}},
    {"mouse_key_right", "right", {kKeyTypeMouseButton, 0x02, 0x01}},
    {"mouse_key_forward", "forward", {kKeyTypeMouseButton, 0x10, 0x00}},
    {"mouse_key_back", "back", {kKeyTypeMouseButton, 0x08, 0x00}},
};

constexpr KeyItem kDpi[] = {
    {"mouse_key_DPI_add", "up", {kKeyTypeDpi, 1, 0}},
    {"mouse_key_DPI_sub", "down", {kKeyTypeDpi, 2, 0}},
    {"mouse_key_DPI_loop", "loop", {kKeyTypeDpi, 3, 0}},
};

// The words are single tokens joined by hyphens, because ItemOf accepts exactly one word after the
// family name.
constexpr KeyItem kMedia[] = {
    {"media_text", "player", Media(0x0183)},       {"media_play", "play", Media(0x00CD)},
    {"media_stop", "stop", Media(0x00B7)},         {"media_prev", "prev", Media(0x00B6)},
    {"media_next", "next", Media(0x00B5)},         {"media_vol_sub", "volume-down", Media(0x00EA)},
    {"media_vol_add", "volume-up", Media(0x00E9)}, {"media_mute", "mute", Media(0x00E2)},
    {"web_text", "web-home", Media(0x0223)},       {"web_refresh", "web-refresh", Media(0x0227)},
    {"wed_stop", "web-stop", Media(0x0226)},       {"wed_back", "web-back", Media(0x0224)},
    {"wed_forward", "web-forward", Media(0x0225)}, {"wed_favorite", "web-favorites", Media(0x022A)},
    {"web_search", "web-search", Media(0x0221)},   {"media_mypc", "computer", Media(0x0194)},
    {"media_calc", "calculator", Media(0x0192)},   {"media_mail", "mail", Media(0x018A)},
};

constexpr KeyItem kSystem[] = {
    {"system_power", "power", {kKeyTypeSystem, 0x01, 0}},
    {"system_sleep", "sleep", {kKeyTypeSystem, 0x02, 0}},
    {"system_wake_up", "wake", {kKeyTypeSystem, 0x04, 0}},
};

// Labelled by the letter's key name; the skin puts "Ctrl +" before it.
constexpr KeyItem kCombinations[] = {
    {"keyboard_key_O", "ctrl+o", CtrlKey(0x12)}, {"keyboard_key_N", "ctrl+n", CtrlKey(0x11)},
    {"keyboard_key_Z", "ctrl+z", CtrlKey(0x1D)}, {"keyboard_key_S", "ctrl+s", CtrlKey(0x16)},
    {"keyboard_key_C", "ctrl+c", CtrlKey(0x06)}, {"keyboard_key_X", "ctrl+x", CtrlKey(0x1B)},
    {"keyboard_key_V", "ctrl+v", CtrlKey(0x19)}, {"keyboard_key_F", "ctrl+f", CtrlKey(0x09)},
    {"keyboard_key_A", "ctrl+a", CtrlKey(0x04)}, {"keyboard_key_-", "ctrl+-", CtrlKey(0x2D)},
    {"keyboard_key_=", "ctrl+=", CtrlKey(0x2E)},
};

// Listed in the order of the family constants; the static_assert ties the entry count to
// kKeyFamilyCount.
constexpr KeyFamilyInfo kFamilies[] = {
    {kFamilyDefault, "default", "default function"},
    {kFamilyMouseButton, "mouse", "mouse button"},
    {kFamilyTilt, "tilt", "tilt left/right"},
    {kFamilyWheel, "wheel", "wheel up/down"},
    {kFamilyDpi, "dpi", "DPI"},
    {kFamilyFire, "fire", "fire key"},
    {kFamilyKeyboard, "keyboard", "keyboard key"},
    {kFamilyMedia, "media", "media / web"},
    {kFamilySystem, "system", "system"},
    {kFamilyMacro, "macro", "macro"},
    {kFamilyGun, "gun", "gun key"},
    {kFamilyCombination, "combo", "key combination"},
    {kFamilyRaw, "raw", "raw bytes"},
};
static_assert(std::size(kFamilies) == kKeyFamilyCount);

// Indexed by the 0-based gun item stored in byte3; GunItemNameKey gives nullptr outside the range.
constexpr const char* kGunNameKeys[kGunItems] = {"gun_1_txt", "gun_2_txt", "gun_3_txt", "gun_4_txt"};

// The delay and speed halves of byte3 are each one nibble, 0-15.
constexpr int kNibble = 0x0F;
// Tilt and wheel counts live below the direction bit 0x80 of byte4.
constexpr int kSevenBits = 0x7F;
constexpr int kByte = 0xFF;
// A downward wheel count is stored as (128 - count) with 0x80 set, so count 3 becomes 0x7D | 0x80
// = 0xFD, count 1 becomes 0xFF and count 128 becomes 0x80. Reading subtracts the low seven bits
// from 128 again, which is why down counts run 1-128 while up and tilt counts run 0-127.
constexpr int kWheelDownMax = 128;

// A linear search by equality of all three bytes; the first matching row wins, and -1 means none.
int RowOf(std::span<const KeyItem> items, const KeyFunction& f) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].function == f) return static_cast<int>(i);
    return -1;
}

// Rejects negative indices before the unsigned comparison, so -1 never wraps into range.
bool Within(int index, size_t count) {
    return index >= 0 && static_cast<size_t>(index) < count;
}

// Clamps `value` in place.
int Clamp(int& value, int low, int high) {
    // Also returns the clamped value, so BuildRecord can clamp a shown field and use the result in
    // one expression.
    value = std::clamp(value, low, high);
    return value;
}

// --- words ---

std::string Lower(std::string_view text) {
    // Casts through unsigned char because std::tolower must not receive a negative char value.
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Hex(uint8_t value) {
    // "0x", two hex digits and the terminator fit in eight bytes, since the value is a single
    // byte.
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", unsigned{value});
    return text;
}

// Uses the same form that ParseKeyFunction's raw family reads back, because NumberIn accepts the
// 0x prefix.
std::string RawText(const KeyFunction& f) {
    return "raw " + Hex(f.type) + " " + Hex(f.byte3) + " " + Hex(f.byte4);
}

// Maps a modifier word to its bit in the keyboard record's modifier byte.
struct ModifierWord {
    const char* word;
    uint8_t bit;
};
// The first word of each bit is the one DescribeKeyFunction writes.
constexpr ModifierWord kModifierWords[] = {
    {"ctrl", 0x01},   {"shift", 0x02}, {"alt", 0x04},   {"win", 0x08},     {"rctrl", 0x10},
    {"rshift", 0x20}, {"ralt", 0x40},  {"rwin", 0x80},  {"lctrl", 0x01},   {"lshift", 0x02},
    {"lalt", 0x04},   {"lwin", 0x08},  {"super", 0x08}, {"control", 0x01},
};

// An exact, case-sensitive match, so callers lowercase first. Aliases such as lctrl and control
// give the same bit as ctrl; an unknown word gives -1.
int ModifierBitOfWord(std::string_view word) {
    for (const ModifierWord& m : kModifierWords)
        if (word == m.word) return m.bit;
    return -1;
}

struct KeyAlias {
    const char* alias;
    const char* word;
};
// Maps alternative spellings onto the word the key table uses. Each alias is distinct, so at most
// one can match; a word that is no alias is looked up as it stands.
constexpr KeyAlias kKeyAliases[] = {
    {"escape", "esc"},
    {"return", "enter"},
    {"minus", "-"},
    {"equal", "="},
    {"comma", ","},
    {"period", "."},
    {"dot", "."},
    {"slash", "/"},
    {"backslash", "\\"},
    {"semicolon", ";"},
    {"apostrophe", "'"},
    {"grave", "`"},
    {"caps", "capslock"},
    {"del", "delete"},
    {"ins", "insert"},
    {"pgup", "pageup"},
    {"pgdn", "pagedown"},
    {"app", "menu"},
    {"print", "printscreen"},
    {"leftbracket", "["},
    {"rightbracket", "]"},
};

// The ordinary key (rows 8-112) of a word; -1 when none.
int KeyRowOfWord(std::string_view word) {
    std::string_view wanted = word;
    for (const KeyAlias& a : kKeyAliases)
        if (word == a.alias) wanted = a.word;
    const auto rows = KeyCaptureTable();
    // Starts past the modifier rows so a modifier word never resolves to a key here;
    // ParseKeyboardCombo has already taken those words as bits.
    for (size_t i = kModifierRows; i < rows.size(); ++i)
        if (wanted == rows[i].word) return static_cast<int>(i);
    return -1;
}

// "ctrl+shift+a", "ctrl", "a" or "none"; empty when the usage has no row.
std::string KeyboardCombo(uint8_t bits, uint8_t usage) {
    // Turns a modifier byte and a key usage into combo text such as "ctrl+a".
    std::string combo;
    // Walks the bits from lowest to highest and writes the first word listed for each, so bits
    // 0x03 read "ctrl+shift" and 0x11 read "ctrl+rctrl".
    for (int b = 0; b < 8; ++b) {
        const auto bit = static_cast<uint8_t>(1u << b);
        if ((bits & bit) == 0) continue;
        for (const ModifierWord& m : kModifierWords) {
            if (m.bit != bit) continue;
            combo += std::string(combo.empty() ? "" : "+") + m.word;
            break;
        }
    }
    if (usage != 0) {
        // A usage with no table row makes the whole combo empty, so DescribeKeyFunction falls back
        // to raw text.
        const int row = FindKeyboardKeyRow(usage);
        if (row < 0) return {};
        combo += std::string(combo.empty() ? "" : "+") + KeyNameTable()[static_cast<size_t>(row)].word;
    }
    // With neither bits nor usage the text is "none", which ParseKeyboardCombo reads back as combo
    // 0.
    return combo.empty() ? "none" : combo;
}

std::string JoinWords(std::span<const std::string> words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// Lists the item words as "a, b or c"; a single item is just its word.
std::string Choices(std::span<const KeyItem> items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += std::string(i == 0 ? "" : (i + 1 == items.size() ? " or " : ", ")) + items[i].word;
    return out;
}

// A whole number of words: decimal, or hexadecimal after 0x.
bool ReadNumber(std::string_view text, int& value) {
    int base = 10;
    // The prefix counts only when something follows it, so "0x" alone is read as decimal and fails
    // on the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // At most nine digits keeps v well inside long long. Nine decimal digits always fit an int,
    // but nine hex digits may not, and the INT_MAX check catches those. No sign is read, so
    // negative numbers fail.
    if (text.empty() || text.size() > 9) return false;
    long long v = 0;
    for (char c : text) {
        int digit;
        // std::isxdigit has already limited letters to a-f or A-F, so after tolower they map to
        // 10-15.
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        else
            return false;
        v = v * base + digit;
    }
    if (v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

// The bounds are inclusive; on failure the message names the setting, the range and the text
// given.
Result<int> NumberIn(std::string_view text, const std::string& what, int low, int high) {
    int value = 0;
    if (!ReadNumber(text, value) || value < low || value > high)
        return Fail(what + " must be a number " + std::to_string(low) + "-" + std::to_string(high) +
                    ", not '" + std::string(text) + "'");
    return value;
}

// A named setting with an inclusive range. value starts as the default, and given records whether
// the words set it, so a duplicate name can be caught.
struct Setting {
    const char* name;
    int low;
    int high;
    int value;
    bool given = false;
};

// "name N" pairs in any order; each name at most once.
Result<bool> ReadSettings(std::span<const std::string> words, std::span<Setting> settings,
                          const std::string& function) {
    // Steps two words at a time, a name and then its number. Names are lowercased before the
    // comparison, so setting names must be written in lowercase.
    for (size_t i = 0; i < words.size(); i += 2) {
        const std::string name = Lower(words[i]);
        auto it =
            std::find_if(settings.begin(), settings.end(), [&](const Setting& s) { return name == s.name; });
        // The list of expected names is built on each pass, only for the error text.
        std::string expected;
        for (const Setting& s : settings) expected += std::string(expected.empty() ? "" : ", ") + s.name;
        if (it == settings.end())
            return Fail(function + ": expected " + expected + " and a number, not '" + words[i] + "'");
        // A repeated name is an error; the later value does not win.
        if (it->given) return Fail(function + ": " + name + " is given twice");
        // A trailing name with no number after it.
        if (i + 1 >= words.size()) return Fail(function + ": " + name + " needs a number");
        auto value = NumberIn(words[i + 1], function + " " + name, it->low, it->high);
        if (!value) return Fail(value.error());
        it->value = *value;
        it->given = true;
    }
    return true;
}

// Reads a keyboard combo into 16 bits, with the modifier bits in the high byte and the key usage
// in the low byte.
Result<uint16_t> ParseKeyboardCombo(std::span<const std::string> words, const std::string& function) {
    // Joins the words, lowercases them and drops spaces, so "Ctrl + A" and "ctrl+a" parse alike.
    const std::string combo = Lower(JoinWords(words));
    std::string compact;
    for (char c : combo)
        if (c != ' ') compact += c;
    const std::string expectation =
        function +
        " expects [MODIFIER+]KEY, MODIFIER[+MODIFIER] or none (modifiers ctrl, shift, alt, win, "
        "rctrl, rshift, ralt, rwin; keys such as a, f1, enter, num+)";
    if (compact.empty()) return Fail(expectation);
    if (compact == "none") return uint16_t{0};
    uint8_t bits = 0;
    std::string_view rest = compact;
    // Peels leading "WORD+" segments while WORD is a modifier and stops at the first segment that
    // is not. A key containing + therefore stays whole: "ctrl+num+" gives bits 0x01 and the rest
    // "num+".
    for (;;) {
        const size_t plus = rest.find('+');
        // plus == 0 means the rest starts with +, as for the key "+" itself, which is left for the
        // key lookup.
        if (plus == std::string_view::npos || plus == 0) break;
        const int bit = ModifierBitOfWord(rest.substr(0, plus));
        if (bit < 0) break;
        bits = static_cast<uint8_t>(bits | bit);
        rest.remove_prefix(plus + 1);
    }
    // Reached when a modifier was followed only by "+", as in "ctrl+".
    if (rest.empty()) return Fail(expectation + "; '" + compact + "' ends with +");
    // A final modifier with no key, such as "ctrl+shift", gives 0x0300: the bits in the high byte
    // and no key in the low byte.
    if (const int bit = ModifierBitOfWord(rest); bit >= 0) return static_cast<uint16_t>((bits | bit) << 8);
    const int row = KeyRowOfWord(rest);
    if (row < 0) return Fail(function + ": unknown key '" + std::string(rest) + "'; " + expectation);
    // Otherwise the key's usage byte from its table row fills the low byte; ctrl with a key whose
    // usage is 0x04 gives 0x0104.
    return static_cast<uint16_t>(bits << 8 | KeyNameTable()[static_cast<size_t>(row)].function.byte4);
}

// Undoes that packing: the high byte goes to byte3 (modifiers) and the low byte to byte4 (key).
KeyFunction KeyboardFunction(uint16_t combo) {
    return {kKeyTypeKeyboard, static_cast<uint8_t>(combo >> 8), static_cast<uint8_t>(combo & 0xFF)};
}

// The false first field marks a concrete function; only the "default" family in ParseKeyFunction
// sets it to true.
Result<ParsedKeyFunction> Parsed(KeyFunction f) {
    return ParsedKeyFunction{false, f};
}

Result<ParsedKeyFunction> ItemOf(std::span<const KeyItem> items, std::span<const std::string> words,
                                 const std::string& function) {
    // Exactly one word must follow the family, and it is matched without regard to letter case.
    if (words.size() != 1) return Fail(function + " expects one of " + Choices(items));
    const std::string word = Lower(words[0]);
    for (const KeyItem& item : items)
        if (word == item.word) return Parsed(item.function);
    return Fail(function + " expects one of " + Choices(items) + ", not '" + words[0] + "'");
}

// The macro a word names: a name (exact, then ignoring letter case) or an index.
Result<int> MacroOf(std::string_view word, std::span<const std::string> names) {
    // An exact name wins first, even when the word would also read as an index.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == word) return static_cast<int>(i);
    const std::string lower = Lower(word);
    int found = -1;
    // A case-insensitive match must be unique; two names that differ only in case make the word
    // ambiguous.
    for (size_t i = 0; i < names.size(); ++i) {
        if (Lower(names[i]) != lower) continue;
        if (found >= 0)
            return Fail("macro '" + std::string(word) + "' names several macros; write it as listed");
        found = static_cast<int>(i);
    }
    if (found >= 0) return found;
    // Only after that is the word taken as an index, so "2" means macro 2 unless some macro is
    // named "2".
    int index = 0;
    if (ReadNumber(word, index) && Within(index, names.size())) return index;
    std::string listed;
    for (size_t i = 0; i < names.size(); ++i)
        listed += std::string(i ? ", " : "") + std::to_string(i) + " " + names[i];
    return Fail("no macro '" + std::string(word) + "' in the library (" + listed + ")");
}

// After the name or index, accepts an optional "(NAME)" check, then nothing, "mode N" or "repeat
// N".
Result<ParsedKeyFunction> ParseMacro(std::span<const std::string> words, std::span<const std::string> names) {
    if (names.empty()) return Fail("macro: the macro library holds no macros");
    if (words.empty())
        return Fail("macro expects a macro name or index 0-" + std::to_string(names.size() - 1));
    auto index = MacroOf(words[0], names);
    if (!index) return Fail(index.error());
    // The index travels in byte3, which holds one byte.
    if (*index > kByte) return Fail("macro: index " + std::to_string(*index) + " does not fit a key record");
    words = words.subspan(1);
    // "(NAME)", as DescribeKeyFunction writes it: must be that macro's name.
    if (!words.empty() && words[0].starts_with("(")) {
        std::string name;
        size_t used = 0;
        bool closed = false;
        for (; used < words.size() && !closed; ++used) {
            name += (used ? " " : "") + words[used];
            closed = words[used].ends_with(")");
        }
        if (!closed) return Fail("macro: '(' without ')'");
        // Strips the surrounding parentheses, so "(Reload all)" gives "Reload all".
        name = name.substr(1, name.size() - 2);
        if (name != names[static_cast<size_t>(*index)])
            return Fail("macro " + std::to_string(*index) + " is '" + names[static_cast<size_t>(*index)] +
                        "', not '" + name + "'");
        words = words.subspan(used);
    }
    const auto macro = static_cast<uint8_t>(*index);
    // A bare macro reference takes end mode 0.
    if (words.empty()) return Parsed({kKeyTypeMacro, macro, 0});
    const std::string what = Lower(words[0]);
    if (words.size() == 2 && what == "mode") {
        // Modes run below kMacroRepeatEndMode; that mode itself is written as a repeat record
        // instead.
        auto mode = NumberIn(words[1], "macro mode", 0, kMacroRepeatEndMode - 1);
        if (!mode) return Fail(mode.error());
        return Parsed({kKeyTypeMacro, macro, static_cast<uint8_t>(*mode)});
    }
    if (words.size() == 2 && what == "repeat") {
        // The repeat form uses the MacroRepeat type, with the count in byte4.
        auto count = NumberIn(words[1], "macro repeat count", 0, kByte);
        if (!count) return Fail(count.error());
        return Parsed({kKeyTypeMacroRepeat, macro, static_cast<uint8_t>(*count)});
    }
    return Fail("macro NAME expects nothing more, mode 0-3 or repeat 0-255, not '" + JoinWords(words) + "'");
}

// Shared by tilt and wheel: a direction word comes first, then optional count, delay and speed
// settings in any order.
Result<ParsedKeyFunction> ParseMotion(bool tilt, std::span<const std::string> words) {
    const std::string function = tilt ? "tilt" : "wheel";
    const char* first = tilt ? "left" : "up";
    const char* second = tilt ? "right" : "down";
    const std::string expected = function + " expects " + first + " or " + second;
    if (words.empty()) return Fail(expected);
    const std::string direction = Lower(words[0]);
    if (direction != first && direction != second) return Fail(expected + ", not '" + words[0] + "'");
    // other is the second direction, right for tilt and down for wheel, and it sets 0x80 in byte4.
    const bool other = direction == second;
    // Wheel down counts run 1-128 because of their stored form; every other count runs 0-127.
    const int countLow = !tilt && other ? 1 : 0;
    const int countHigh = !tilt && other ? kWheelDownMax : kSevenBits;
    // When a setting is not given, count defaults to 1 and delay and speed default to 0.
    Setting settings[] = {
        {"count", countLow, countHigh, 1}, {"delay", 0, kNibble, 0}, {"speed", 0, kNibble, 0}};
    if (auto read = ReadSettings(words.subspan(1), settings, function + " " + direction); !read)
        return Fail(read.error());
    const int count = settings[0].value;
    // Delay goes in the high nibble and speed in the low one, so delay 2 and speed 5 give 0x25.
    const auto byte3 = static_cast<uint8_t>(settings[1].value << 4 | settings[2].value);
    uint8_t byte4;
    // Tilt right with count 5 gives 0x85; wheel down with count 3 gives 0xFD, as traced at
    // kWheelDownMax.
    if (tilt)
        byte4 = static_cast<uint8_t>(other ? (count | 0x80) : count);
    else
        byte4 = static_cast<uint8_t>(other ? (((kWheelDownMax - count) | 0x80) & kByte) : count);
    return Parsed({tilt ? kKeyTypeTilt : kKeyTypeWheel, byte3, byte4});
}

}  // namespace

// --- tables ---

std::span<const KeyItem> MouseButtonItems() {
    return kMouseButtons;
}
std::span<const KeyItem> DpiItems() {
    return kDpi;
}
std::span<const KeyItem> MediaItems() {
    return kMedia;
}
std::span<const KeyItem> SystemItems() {
    return kSystem;
}
std::span<const KeyItem> CombinationItems() {
    return kCombinations;
}

// Only families with a fixed item list return items; tilt, wheel, fire, keyboard, macro, gun,
// default and raw get an empty span.
std::span<const KeyItem> FamilyItems(int family) {
    switch (family) {
        case kFamilyMouseButton:
            return kMouseButtons;
        case kFamilyDpi:
            return kDpi;
        case kFamilyMedia:
            return kMedia;
        case kFamilySystem:
            return kSystem;
        case kFamilyCombination:
            return kCombinations;
        default:
            return {};
    }
}

const char* GunItemNameKey(int item) {
    return Within(item, kGunItems) ? kGunNameKeys[item] : nullptr;
}

std::span<const KeyFamilyInfo> KeyFamilies() {
    return kFamilies;
}

// --- records and controls ---

int EditNumber(std::string_view text) {
    // Reads the leading run of decimal digits after spaces and tabs and ignores what follows, so "
    // 12ab" gives 12. No digits, or a leading sign, give 0, and larger values stop at INT_MAX.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(value);
}

// The record keeps the type in byte2, and the function's byte3 and byte4 in byte1 and byte0.
KeyFunction FunctionOf(const profile::KeyCode& record) {
    return {record.byte2, record.byte1, record.byte0};
}

// Only the three function bytes change; any other field is kept from the record passed in.
profile::KeyCode WithFunction(profile::KeyCode record, KeyFunction function) {
    record.byte2 = function.type;
    record.byte1 = function.byte3;
    record.byte0 = function.byte4;
    return record;
}

// Turns the panel's selection into a record. The result carries the new record, the state as shown
// after clamping, and whether any value was clamped.
KeyBuildResult BuildRecord(const KeyPanelState& state, const profile::KeyCode& current,
                           const profile::KeyCode& defaults) {
    // Starts from the unchanged record and the state as given, which is what every incomplete or
    // invalid selection returns, so such a selection never overwrites the record.
    KeyBuildResult out{current, state, false};
    KeyPanelState& s = out.shown;
    // make writes the function into the record and reports a clamp by comparing the edited shown
    // copy with the input state.
    auto make = [&](KeyFunction f) {
        out.record = WithFunction(current, f);
        out.clamped = !(out.shown == state);
        return out;
    };
    switch (state.family) {
        case kFamilyDefault:
            // The whole default record is copied, not only its function bytes.
            out.record = defaults;
            return out;
        case kFamilyMouseButton:
        case kFamilyDpi:
        case kFamilyMedia:
        case kFamilySystem:
        case kFamilyCombination: {
            const int item = state.family == kFamilyMouseButton ? state.mouseButtonItem
                             : state.family == kFamilyDpi       ? state.dpiItem
                             : state.family == kFamilyMedia     ? state.mediaItem
                             : state.family == kFamilySystem    ? state.systemItem
                                                                : state.combinationItem;
            const auto items = FamilyItems(state.family);
            // An item of -1, as after ShowRecord reads a device-reported combination, leaves the
            // record as it was.
            if (!Within(item, items.size())) return out;
            return make(items[static_cast<size_t>(item)].function);
        }
        case kFamilyTilt: {
            if (!Within(state.tiltDirection, kTiltDirections)) return out;
            // Clamps go into the shown copy so the panel can display the corrected value; a tilt
            // count of 200 becomes 127 and sets clamped.
            const int count = Clamp(s.tiltCount, 0, kSevenBits);
            const int byte3 = Clamp(s.tiltDelay, 0, kNibble) << 4 | Clamp(s.tiltSpeed, 0, kNibble);
            // Direction 1 is right and sets the high bit, matching ShowRecord and ParseMotion.
            const int byte4 = state.tiltDirection == 1 ? (count | 0x80) : count;
            return make({kKeyTypeTilt, static_cast<uint8_t>(byte3), static_cast<uint8_t>(byte4)});
        }
        case kFamilyWheel: {
            if (!Within(state.wheelDirection, kWheelDirections)) return out;
            const bool down = state.wheelDirection == 1;
            // Down counts are 1-128 and up counts 0-127, as the stored form at kWheelDownMax
            // requires.
            const int count = Clamp(s.wheelCount, down ? 1 : 0, down ? kWheelDownMax : kSevenBits);
            const int byte3 = Clamp(s.wheelDelay, 0, kNibble) << 4 | Clamp(s.wheelSpeed, 0, kNibble);
            const int byte4 = down ? (((kWheelDownMax - count) | 0x80) & kByte) : count;
            return make({kKeyTypeWheel, static_cast<uint8_t>(byte3), static_cast<uint8_t>(byte4)});
        }
        case kFamilyFire: {
            const int interval = Clamp(s.fireInterval, 0, kByte);
            const int count = Clamp(s.fireCount, 0, kByte);
            return make({kKeyTypeFire, static_cast<uint8_t>(interval), static_cast<uint8_t>(count)});
        }
        case kFamilyKeyboard: {
            // modifierOption -1 is accepted and stands for no option chosen.
            if (state.modifierOption < -1 || state.modifierOption >= kModifierOptionCount) return out;
            uint8_t usage = 0;
            // keyRow -1 builds a modifier-only record, with usage 0.
            if (state.keyRow != -1) {
                // Only an ordinary key can be the key of a keyboard record.
                if (!Within(state.keyRow, kKeyCaptureRows) || state.keyRow < static_cast<int>(kModifierRows))
                    return out;
                const KeyFunction& row = KeyNameTable()[static_cast<size_t>(state.keyRow)].function;
                // The row must be a plain keyboard key with no modifier byte of its own, since the
                // chosen option supplies the modifiers.
                if (row.type != kKeyTypeKeyboard || row.byte3 != 0) return out;
                usage = row.byte4;
            }
            return make({kKeyTypeKeyboard, ModifierBitOfOption(state.modifierOption), usage});
        }
        case kFamilyMacro: {
            // The item must exist in the current macro list and fit in byte3, and the end mode
            // must be one of the combo's modes.
            const bool valid = state.macroItemCount > 0 && Within(state.macroItem, state.macroItemCount) &&
                               state.macroItem <= kByte && Within(state.macroEndMode, kMacroEndModes);
            if (!valid) return out;
            const auto macro = static_cast<uint8_t>(state.macroItem);
            // The repeat end mode becomes a MacroRepeat record with the clamped count in byte4;
            // any other mode goes into byte4 of a Macro record.
            if (state.macroEndMode == kMacroRepeatEndMode)
                return make(
                    {kKeyTypeMacroRepeat, macro, static_cast<uint8_t>(Clamp(s.macroRepeatCount, 0, kByte))});
            return make({kKeyTypeMacro, macro, static_cast<uint8_t>(state.macroEndMode)});
        }
        case kFamilyGun:
            if (!Within(state.gunItem, kGunItems)) return out;
            // The gun item goes in byte3 with byte4 zero, the only form ShowRecord reads back as a
            // gun.
            return make({kKeyTypeGun, static_cast<uint8_t>(state.gunItem), 0});
        default:
            // The raw family, or no family: nothing to build from.
            return out;
    }
}

// Reads a record into the panel state, the reverse of BuildRecord. A record that no family can
// rebuild exactly shows as the raw family with its three bytes.
KeyPanelState ShowRecord(const profile::KeyCode& record, const profile::KeyCode& defaults,
                         const KeyPanelState& before) {
    const KeyFunction f = FunctionOf(record);
    // Starting from before keeps the fields of every other family as they were.
    KeyPanelState s = before;
    auto raw = [&] {
        KeyPanelState r = before;
        r.family = kFamilyRaw;
        r.raw = f;
        return r;
    };
    // A function equal to the defaults reads as the default family first, even when another family
    // could show it. Only the three function bytes are compared.
    if (f == FunctionOf(defaults)) {
        s.family = kFamilyDefault;
        return s;
    }
    switch (f.type) {
        case kKeyTypeMouseButton:
        case kKeyTypeDpi:
        case kKeyTypeMedia:
        case kKeyTypeSystem: {
            const int family = f.type == kKeyTypeMouseButton ? kFamilyMouseButton
                               : f.type == kKeyTypeDpi       ? kFamilyDpi
                               : f.type == kKeyTypeMedia     ? kFamilyMedia
                                                             : kFamilySystem;
            const int row = RowOf(FamilyItems(family), f);
            // Bytes that no item of the family has show as raw, so BuildRecord never rewrites
            // them.
            if (row < 0) return raw();
            s.family = family;
            (family == kFamilyMouseButton ? s.mouseButtonItem
             : family == kFamilyDpi       ? s.dpiItem
             : family == kFamilyMedia     ? s.mediaItem
                                          : s.systemItem) = row;
            return s;
        }
        case kKeyTypeTilt:
            s.family = kFamilyTilt;
            // Decoding mirrors BuildRecord: delay in the high nibble, speed in the low one,
            // direction in bit 0x80 and the count in the low seven bits. Any byte values are
            // accepted.
            s.tiltDelay = f.byte3 >> 4;
            s.tiltSpeed = f.byte3 & kNibble;
            s.tiltDirection = (f.byte4 & 0x80) ? 1 : 0;
            s.tiltCount = f.byte4 & kSevenBits;
            return s;
        case kKeyTypeWheel:
            s.family = kFamilyWheel;
            s.wheelDelay = f.byte3 >> 4;
            s.wheelSpeed = f.byte3 & kNibble;
            s.wheelDirection = (f.byte4 & 0x80) ? 1 : 0;
            // Down undoes the stored form: 0xFD gives 128 - 0x7D = 3, and 0x80 gives 128.
            s.wheelCount = (f.byte4 & 0x80) ? kWheelDownMax - (f.byte4 & kSevenBits) : f.byte4;
            return s;
        case kKeyTypeFire:
            s.family = kFamilyFire;
            s.fireInterval = f.byte3;
            s.fireCount = f.byte4;
            return s;
        case kKeyTypeKeyboard: {
            // option -1 together with row -1 is a record with neither modifier nor key, shown with
            // nothing selected.
            int option = -1;
            if (f.byte3 != 0) {
                // A right-hand modifier or several would be written back as
                // something else.
                option = ModifierOptionOfBits(f.byte3);
                if (option < 0) return raw();
            }
            int row = -1;
            if (f.byte4 != 0) {
                row = FindKeyboardKeyRow(f.byte4);
                if (row < 0) return raw();
                // A key without modifiers shows the explicit none option.
                if (option < 0) option = kModifierOptionNone;
            }
            s.family = kFamilyKeyboard;
            s.modifierOption = option;
            s.keyRow = row;
            return s;
        }
        case kKeyTypeMacro:
        case kKeyTypeMacroRepeat:
            s.family = kFamilyMacro;
            // A negative macroItemCount is treated as an empty list.
            if (!Within(f.byte3, static_cast<size_t>(std::max(before.macroItemCount, 0)))) {
                // A macro the list does not have: nothing selected, so the
                // record stays as it is until one is chosen.
                s.macroItem = -1;
                s.macroEndMode = -1;
                s.repeatCountShown = false;
                if (f.type == kKeyTypeMacroRepeat) s.macroRepeatCount = f.byte4;
                return s;
            }
            if (f.type == kKeyTypeMacro) {
                // A Macro record whose mode byte reaches the repeat end mode would be written back
                // as a repeat record, so it shows as raw.
                if (f.byte4 >= kMacroRepeatEndMode) return raw();
                s.macroItem = f.byte3;
                s.macroEndMode = f.byte4;
                s.repeatCountShown = false;
            } else {
                s.macroItem = f.byte3;
                // A repeat record selects the repeat end mode and shows the count field.
                s.macroEndMode = kMacroRepeatEndMode;
                s.macroRepeatCount = f.byte4;
                s.repeatCountShown = true;
            }
            return s;
        case kKeyTypeGun:
            // Only a gun item in range with byte4 zero shows as a gun; anything else is raw.
            if (!Within(f.byte3, kGunItems) || f.byte4 != 0) return raw();
            s.family = kFamilyGun;
            s.gunItem = f.byte3;
            return s;
        case kKeyTypeCombinationRead:
            // The form the device reports; nothing is selected, so it is kept
            // until the user picks a combination.
            s.family = kFamilyCombination;
            s.combinationItem = -1;
            return s;
        default:
            return raw();
    }
}

// Sets the keyboard record and panel state from a pressed key. It returns nullopt, changing
// nothing, when the key has no capture row or its row is not of keyboard type.
std::optional<KeyCaptureResult> CaptureKey(const KeyPanelState& state, const profile::KeyCode& current,
                                           uint8_t scanCode, uint32_t flags) {
    // Bit 0 of flags goes to FindCaptureRow together with the scan code.
    const int row = FindCaptureRow(scanCode, (flags & 1) != 0);
    if (row < 0) return std::nullopt;
    const KeyFunction& f = KeyNameTable()[static_cast<size_t>(row)].function;
    if (f.type != kKeyTypeKeyboard) return std::nullopt;
    KeyCaptureResult out{state, current};
    uint8_t byte3 = f.byte3;
    // A modifier key selects its modifier option and clears the key, keeping the row's own
    // modifier byte and key byte in the record.
    if (row < static_cast<int>(kModifierRows)) {
        out.state.modifierOption = ModifierOptionOfRow(row);
        out.state.keyRow = -1;
    } else {
        // An ordinary key keeps the chosen modifier option, or none if nothing was chosen, and
        // takes its modifier bits from that option.
        if (out.state.modifierOption == -1) out.state.modifierOption = kModifierOptionNone;
        byte3 = ModifierBitOfOption(out.state.modifierOption);
        out.state.keyRow = row;
    }
    // The record changes here at once, without going through BuildRecord.
    out.current = WithFunction(current, {kKeyTypeKeyboard, byte3, f.byte4});
    return out;
}

// Fills in the positions still marked kKeyAbsent by finding each key's current function in the
// device key table; positions already set are kept.
void FindAssignedKeyPositions(std::span<const uint8_t> keyTable,
                              const std::vector<profile::KeyAssignmentRecord>& keyList,
                              std::vector<int>& positions) {
    // Each slot is three bytes (type, byte3, byte4), and a trailing part short of a full slot is
    // ignored. The slot count stays below kKeyAbsent, so a found position never equals that
    // marker.
    const size_t slots = std::min<size_t>(keyTable.size() / 3, kKeyAbsent);
    std::vector<bool> taken(slots, false);
    // Positions already set mark their slots as taken, so no two keys claim one slot.
    for (int p : positions)
        if (p >= 0 && static_cast<size_t>(p) < slots) taken[static_cast<size_t>(p)] = true;
    // Keys past the shorter of positions and keyList are left alone.
    const size_t keys = std::min(positions.size(), keyList.size());
    for (size_t k = 0; k < keys; ++k) {
        if (positions[k] != kKeyAbsent) continue;
        const KeyFunction current = FunctionOf(keyList[k].current);
        // The factory search already looked for the default.
        if (current == FunctionOf(keyList[k].defaults)) continue;
        // The first free slot with the same function wins. Two keys set to one function, with the
        // table holding it at slots 3 and 7, get 3 and 7 in key order.
        for (size_t p = 0; p < slots; ++p) {
            if (taken[p] || KeyFunction{keyTable[3 * p], keyTable[3 * p + 1], keyTable[3 * p + 2]} != current)
                continue;
            positions[k] = static_cast<int>(p);
            taken[p] = true;
            break;
        }
    }
}

// --- nurakctl's words ---

std::string DescribeKeyFunction(KeyFunction f, std::span<const std::string> macroNames) {
    // Builds the words ParseKeyFunction reads back, such as "left button", "tilt right count 5
    // delay 0 speed 0", "dpi up", "keyboard ctrl+a", "macro 2 (Reload) mode 0" or "gun 1". Bytes
    // that no word covers come out as raw text.
    auto item = [&](std::span<const KeyItem> items, const std::string& before, const std::string& after) {
        const int row = RowOf(items, f);
        return row < 0 ? RawText(f) : before + items[static_cast<size_t>(row)].word + after;
    };
    auto nibbles = [&] {
        return " delay " + std::to_string(f.byte3 >> 4) + " speed " + std::to_string(f.byte3 & kNibble);
    };
    switch (f.type) {
        case kKeyTypeMouseButton:
            return item(kMouseButtons, "", " button");
        case kKeyTypeTilt:
            // The tilt count is the low seven bits; the high bit picks the direction.
            return std::string("tilt ") + ((f.byte4 & 0x80) ? "right" : "left") + " count " +
                   std::to_string(f.byte4 & kSevenBits) + nibbles();
        case kKeyTypeWheel:
            if (f.byte4 & 0x80)
                return "wheel down count " + std::to_string(kWheelDownMax - (f.byte4 & kSevenBits)) +
                       nibbles();
            return "wheel up count " + std::to_string(f.byte4) + nibbles();
        case kKeyTypeDpi:
            return item(kDpi, "dpi ", "");
        case kKeyTypeFire:
            return "fire interval " + std::to_string(f.byte3) + " count " + std::to_string(f.byte4);
        case kKeyTypeKeyboard:
        case kKeyTypeCombinationRead: {
            const std::string combo = KeyboardCombo(f.byte3, f.byte4);
            if (combo.empty()) return RawText(f);
            // The device-reported combination type reads as "combo", the keyboard type as
            // "keyboard".
            return (f.type == kKeyTypeKeyboard ? "keyboard " : "combo ") + combo;
        }
        case kKeyTypeMedia:
            return item(kMedia, "media ", "");
        case kKeyTypeSystem:
            return item(kSystem, "system ", "");
        case kKeyTypeMacro:
        case kKeyTypeMacroRepeat: {
            // Follows the same rule as ShowRecord: a Macro record whose mode reaches the repeat
            // end mode is written as raw.
            if (f.type == kKeyTypeMacro && f.byte4 >= kMacroRepeatEndMode) return RawText(f);
            std::string text = "macro " + std::to_string(f.byte3);
            // The name in parentheses is added only when a library is given; an index past its end
            // reads "(not in the library)".
            if (!macroNames.empty())
                text +=
                    f.byte3 < macroNames.size() ? " (" + macroNames[f.byte3] + ")" : " (not in the library)";
            if (f.type == kKeyTypeMacro) return text + " mode " + std::to_string(f.byte4);
            return text + " repeat " + std::to_string(f.byte4);
        }
        case kKeyTypeGun:
            if (f.byte3 >= kGunItems || f.byte4 != 0) return RawText(f);
            // Gun numbers are 1-based in words and 0-based in byte3.
            return "gun " + std::to_string(f.byte3 + 1);
        default:
            return RawText(f);
    }
}

// Reads nurakctl's words for a key function. The first word picks the family, matched without
// letter case, and the rest belongs to that family.
Result<ParsedKeyFunction> ParseKeyFunction(std::span<const std::string> words,
                                           std::span<const std::string> macroNames) {
    const std::string families =
        "default, mouse, tilt, wheel, dpi, fire, keyboard, combo, media, system, macro, gun or raw";
    if (words.empty()) return Fail("a function is needed: " + families);
    const std::string family = Lower(words[0]);
    const auto rest = words.subspan(1);
    if (family == "default") {
        if (!rest.empty()) return Fail("default expects nothing after it, not '" + JoinWords(rest) + "'");
        // A true first field asks for the key's default; the function bytes are left empty.
        return ParsedKeyFunction{true, {}};
    }
    if (family == "mouse") return ItemOf(kMouseButtons, rest, "mouse");
    // "left button", as DescribeKeyFunction writes it.
    if (words.size() == 2 && Lower(words[1]) == "button") {
        for (const KeyItem& button : kMouseButtons)
            if (family == button.word) return Parsed(button.function);
    }
    if (family == "tilt" || family == "wheel") return ParseMotion(family == "tilt", rest);
    if (family == "dpi") return ItemOf(kDpi, rest, "dpi");
    if (family == "media") return ItemOf(kMedia, rest, "media");
    if (family == "system") return ItemOf(kSystem, rest, "system");
    if (family == "fire") {
        // Both settings must be given, because the zero defaults here do not count.
        Setting settings[] = {{"interval", 0, kByte, 0}, {"count", 0, kByte, 0}};
        if (auto read = ReadSettings(rest, settings, "fire"); !read) return Fail(read.error());
        if (!settings[0].given || !settings[1].given) return Fail("fire expects interval 0-255 count 0-255");
        return Parsed(
            {kKeyTypeFire, static_cast<uint8_t>(settings[0].value), static_cast<uint8_t>(settings[1].value)});
    }
    if (family == "keyboard") {
        auto combo = ParseKeyboardCombo(rest, "keyboard");
        if (!combo) return Fail(combo.error());
        return Parsed(KeyboardFunction(*combo));
    }
    if (family == "combo") {
        const std::string expected = "combo expects one of " + Choices(kCombinations);
        auto combo = ParseKeyboardCombo(rest, "combo");
        // Any parse failure becomes the list of combinations, because only those exist for this
        // family.
        if (!combo) return Fail(expected);
        const KeyFunction f = KeyboardFunction(*combo);
        // The parsed combo must equal a table row, so the result is a keyboard-type record with
        // the ctrl bit, such as "ctrl+c".
        if (RowOf(kCombinations, f) < 0) return Fail(expected + ", not '" + JoinWords(rest) + "'");
        return Parsed(f);
    }
    if (family == "macro") return ParseMacro(rest, macroNames);
    if (family == "gun") {
        if (rest.size() != 1) return Fail("gun expects 1-4");
        // The gun number is read 1-based and stored 0-based.
        auto gun = NumberIn(rest[0], "gun", 1, kGunItems);
        if (!gun) return Fail(gun.error());
        return Parsed({kKeyTypeGun, static_cast<uint8_t>(*gun - 1), 0});
    }
    if (family == "raw") {
        if (rest.size() != 3) return Fail("raw expects three bytes: TYPE BYTE3 BYTE4");
        uint8_t bytes[3] = {};
        const char* names[3] = {"raw type", "raw byte 3", "raw byte 4"};
        for (size_t i = 0; i < 3; ++i) {
            // Each byte is decimal or 0x hex in 0-255, so RawText output reads back to the same
            // bytes.
            auto value = NumberIn(rest[i], names[i], 0, kByte);
            if (!value) return Fail(value.error());
            bytes[i] = static_cast<uint8_t>(*value);
        }
        return Parsed({bytes[0], bytes[1], bytes[2]});
    }
    return Fail("unknown function '" + words[0] + "': expected " + families);
}

}  // namespace nurak::devices
