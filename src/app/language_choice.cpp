/*
 * Picks the interface's language file by trying the user's stored choice first, then the first
 * locale variable that is set, then English. Only codes beginning with "zh" or "en" map to a file.
 */
#include "app/language_choice.h"

#include <cstdlib>

#include "platform/user_settings.h"

namespace nurak::app {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string FileForCode(std::string_view code) {
    // Traditional Chinese is not shipped; the simplified texts read better
    // there than English does.
    if (StartsWith(code, "zh")) return "lang/zh_CN.xml";
    if (StartsWith(code, "en")) return "lang/en.xml";
    return {};
}

}  // namespace

std::string LanguageFileFor(std::string_view stored, std::string_view locale) {
    if (std::string file = FileForCode(stored); !file.empty()) return file;
    if (std::string file = FileForCode(locale); !file.empty()) return file;
    return "lang/en.xml";
}

std::string StartupLanguageFile() {
    platform::UserSettings settings;
    std::string stored;
    // Settings that fail to load leave the stored choice empty, so the desktop's language decides.
    if (settings.Load())
        if (auto value = settings.Get("", "LANGUAGE")) stored = *value;
    std::string_view locale;
    // The first non-empty variable decides, even when it names a language that is not shipped:
    // LC_ALL=de_DE with LANG=zh_CN still ends in English.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            locale = value;
            break;
        }
    }
    return LanguageFileFor(stored, locale);
}

}  // namespace nurak::app
