#pragma once

// Which language file the interface starts with: the one the user chose
// (stored in the user settings as "LANGUAGE"), else the desktop's language
// when we ship it, else English.

#include <string>
#include <string_view>

namespace nurak::app {

// "lang/zh_CN.xml" or "lang/en.xml". `stored` is the user's choice ("zh_CN",
// "en", or empty); `locale` the desktop's (LC_ALL, LC_MESSAGES or LANG).
std::string LanguageFileFor(std::string_view stored, std::string_view locale);

// The same from the user settings file and the environment.
std::string StartupLanguageFile();

}  // namespace nurak::app
