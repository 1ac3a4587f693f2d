/*
 * Puts a number into a translated text by scanning it by hand, so the text never reaches a
 * formatter.
 */
#include "devices/message_text.h"

namespace nurak::devices {

std::string TextWithNumber(std::string_view text, long long number) {
    const std::string value = std::to_string(number);
    std::string out;
    bool placed = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && j < i + 3 && text[j] == 'l') ++j;
        const bool conversion =
            j < text.size() && (text[j] == 'd' || text[j] == 'i' || text[j] == 'u' || text[j] == 's');
        if (conversion && !placed) {
            out += value;
            placed = true;
            // i lands on the conversion letter, and the loop's ++i moves past it.
            i = j;
        } else {
            out += '%';
        }
    }
    // Example: "Saved" with 3 gives "Saved 3"; an empty text gives "3".
    if (!placed) out += (out.empty() ? "" : " ") + value;
    return out;
}

}  // namespace nurak::devices
