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

}  // namespace
}  // namespace nurak::devices
