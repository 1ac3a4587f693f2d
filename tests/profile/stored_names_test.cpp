/*
 * Tests the text helpers for stored names: strict UTF-8 checking, counting and repair, removing
 * control characters, a terminal-safe rendering and JSON escaping. Each test runs a table of byte
 * strings through the helpers and compares against expected results.
 */
#include "profile/stored_names.h"

#include <gtest/gtest.h>

#include <string>

#include "profile/json_file_store.h"

namespace nurak::profile {
namespace {

TEST(StoredNames, Utf8IsCheckedStrictly) {
    struct Case {
        std::string text;
        bool valid;
        std::size_t characters;
        std::string repaired;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // Each invalid byte counts as one character and becomes one U+FFFD, so the three-byte overlong
    // form gives three replacements. U+10FFFF is the last valid code point, and an embedded NUL is
    // valid.
    const Case cases[] = {
        {"", true, 0, ""},
        {"plain", true, 5, "plain"},
        {"Grüße ✓ 😀", true, 9, "Grüße ✓ 😀"},
        {"\xFF", false, 1, fffd},
        {"a\xC3", false, 2, "a" + fffd},                            // cut short
        {"\xC0\xAF", false, 2, fffd + fffd},                        // overlong '/'
        {"\xE0\x80\xAF", false, 3, fffd + fffd + fffd},             // overlong
        {"\xED\xA0\x80", false, 3, fffd + fffd + fffd},             // surrogate
        {"\xF4\x90\x80\x80", false, 4, fffd + fffd + fffd + fffd},  // beyond U+10FFFF
        {"\xF4\x8F\xBF\xBF", true, 1, "\xF4\x8F\xBF\xBF"},          // U+10FFFF
        {"\x80x", false, 2, fffd + "x"},                            // lone continuation
        {std::string("a\0b", 3), true, 3, std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        // Traces go through TerminalText so that raw bytes never reach the test log.
        SCOPED_TRACE(TerminalText(c.text));
        EXPECT_EQ(IsValidUtf8(c.text), c.valid);
        EXPECT_EQ(CountCharacters(c.text), c.characters);
        EXPECT_EQ(RepairUtf8(c.text), c.repaired);
        EXPECT_TRUE(IsValidUtf8(RepairUtf8(c.text)));
    }
}

TEST(StoredNames, ControlCharactersAreFoundAndRemoved) {
    // C0 controls, DEL and C1 (U+0080 to U+009F) are dropped, while U+00A0 stays; an escape
    // sequence loses only its ESC byte.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"\x1b[31mred\x1b[0m", "[31mred[0m"},
        {std::string("nul\0in", 6), "nulin"},
        {"tab\tline\ncr\r", "tablinecr"},
        {"del\x7f", "del"},
        {"c1 \xC2\x80\xC2\x9B\xC2\x9F.", "c1 ."},
        {"\xC2\xA0nbsp stays", "\xC2\xA0nbsp stays"},  // U+00A0 is no control
        {"Grüße", "Grüße"},
    };
    for (const auto& [text, clean] : cases) {
        SCOPED_TRACE(TerminalText(text));
        EXPECT_EQ(RemoveControlCharacters(text), clean);
        EXPECT_EQ(HasControlCharacters(text), text != clean);
        // changed is preset to true so the test sees CleanName clear it for clean input.
        bool changed = true;
        EXPECT_EQ(CleanName(text, changed), clean);
        EXPECT_EQ(changed, text != clean);
    }
    bool changed = false;
    // One CleanName call both repairs the invalid byte to U+FFFD and drops the ESC.
    EXPECT_EQ(CleanName("bad\xFF\x1b", changed), "bad\xEF\xBF\xBD");
    EXPECT_TRUE(changed);
}

TEST(StoredNames, TerminalTextShowsEveryByteHarmlessly) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain ✓", "plain ✓"},          {"\x1b[2J", "\\x1B[2J"},        {std::string("a\0b", 3), "a\\x00b"},
        {"line\nfeed", "line\\x0Afeed"}, {"del\x7f", "del\\x7F"},        {"csi\xC2\x9B", "csi\\u{009B}"},
        {"bad\xFF", "bad\\xFF"},         {"back\\slash", "back\\slash"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(TerminalText(text), shown);
        for (const char c : TerminalText(text)) {
            const auto b = static_cast<unsigned char>(c);
            EXPECT_FALSE(b < 0x20 || b == 0x7F) << shown;
        }
    }
}

// The JSON output must be valid UTF-8 without raw controls and still parse back to the input,
// except that an invalid byte comes back as U+FFFD.
TEST(StoredNames, JsonTextOfAnyBytesParsesBack) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"quote\" back\\", "quote\" back\\"},
        {std::string("nul\0esc\x1b", 8), std::string("nul\0esc\x1b", 8)},
        {"del\x7f c1\xC2\x9B", "del\x7f c1\xC2\x9B"},
        {"bad\xFF", "bad\xEF\xBF\xBD"},
    };
    for (const auto& [text, parsed] : cases) {
        SCOPED_TRACE(TerminalText(text));
        const std::string literal = JsonStringLiteral(text);
        EXPECT_TRUE(IsValidUtf8(literal));
        EXPECT_FALSE(HasControlCharacters(literal));
        EXPECT_EQ(ParseJsonText(literal).asString(), parsed);

        Json::Value object;
        object["name"] = text;
        const std::string json = EscapeControlsInJson(CompactJsonText(object));
        EXPECT_TRUE(IsValidUtf8(json));
        EXPECT_FALSE(HasControlCharacters(json)) << json;
        EXPECT_EQ(ParseJsonText(json)["name"].asString(), parsed);
    }
}

}  // namespace
}  // namespace nurak::profile
