/*
 * Checks how TextWithNumber puts a number into translated text. The first %d, %s, %u or %ld
 * becomes the number, and later placeholders and other percent sequences stay as written. A
 * doubled percent becomes one, and text without a placeholder gets a space and the number
 * appended.
 */
#include "devices/message_text.h"

#include <gtest/gtest.h>

namespace nurak::devices {
namespace {

TEST(TextWithNumber, TheNumberGoesInLiterallyAndTheTextIsNeverAFormat) {
    struct Case {
        const char* name;
        const char* text;
        long long number;
        const char* expected;
    };
    // Example: "%d of %d" with 5 gives "5 of %d", since only the first placeholder is replaced.
    // Empty text with 4 gives "4", with no leading space.
    const Case cases[] = {
        {"%d placeholder", "%d macro events do not fit.", 12, "12 macro events do not fit."},
        {"%s in a translation", "Es passen %s Ereignisse nicht.", 3, "Es passen 3 Ereignisse nicht."},
        {"only the first placeholder", "%d of %d", 5, "5 of %d"},
        {"no placeholder", "Too many events", 7, "Too many events 7"},
        {"a lone percent stays", "100% full: %d", 9, "100% full: 9"},
        {"%n is not a placeholder", "%n %x %d", 1, "%n %x 1"},
        {"empty text", "", 4, "4"},
    };
    for (const Case& c : cases) EXPECT_EQ(TextWithNumber(c.text, c.number), c.expected) << c.name;
}

TEST(TextWithNumber, TranslationsWithPercentSigns) {
    // "100%% full, %d over" shows a doubled percent collapsing to one. "ends with %" shows that a
    // trailing lone percent is no placeholder, so " 12" is appended after it.
    const std::pair<const char*, const char*> cases[] = {
        {"%d macro events do not fit into the device memory.",
         "12 macro events do not fit into the device memory."},
        {"有 %d 个宏事件超出设备存储空间。", "有 12 个宏事件超出设备存储空间。"},
        {"%s events too many", "12 events too many"},
        {"over by %u", "over by 12"},
        {"over by %ld", "over by 12"},
        {"100%% full, %d over", "100% full, 12 over"},
        {"%d and %d", "12 and %d"},
        {"%n %x %p then %d", "%n %x %p then 12"},
        {"too many events", "too many events 12"},
        {"ends with %", "ends with % 12"},
        {"", "12"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(TextWithNumber(text, 12), expected) << text;
}

}  // namespace
}  // namespace nurak::devices
