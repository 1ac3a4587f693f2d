#pragma once

// The interface languages shipped with the program ("Language.config" in
// the shipped DefaultData folder) and the user's stored choice ("LANGUAGE"
// in section "General" of the user settings file: the chosen language's
// "Language_ID" as decimal text). No Qt.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nurak::language {

struct LanguageEntry {
    std::string name;     // "Language_name": "zh_CN", "en"
    std::string file;     // "Language_file": skin-relative text file
    int id = 0;           // "Language_ID": what the settings file keeps
    std::string textKey;  // "Language_text": language key of the name shown in the settings window
};

// DefaultData/Language.config of the shipped data folder.
std::filesystem::path LanguageConfigPath();

// The list, in file order (the position is the language index). nullopt
// when the file is missing, cannot be read or holds no "Language" array.
// Elements that are not objects read as entries with empty members, so the
// indexes of the others stay as the file has them.
std::optional<std::vector<LanguageEntry>> ReadLanguageList(const std::filesystem::path& file = LanguageConfigPath());

// The entry whose "Language_ID" is `stored` (decimal) or, for a hand-edited
// file, whose name is `stored`; -1 when none is.
int IndexForStoredValue(const std::vector<LanguageEntry>& list, std::string_view stored);

// The entry for a POSIX locale ("zh_CN.UTF-8", "en_GB"): the same name
// first, then the same language ("zh_TW" finds "zh_CN"); -1 when none.
int IndexForLocale(const std::vector<LanguageEntry>& list, std::string_view locale);

// The desktop's locale: LC_ALL, LC_MESSAGES or LANG, the first that is set.
std::string DesktopLocale();

// The language to start in: the stored choice; without one the desktop's
// language when it is listed, else English, else the first entry. 0 for an
// empty list.
int StartupLanguageIndex(const std::vector<LanguageEntry>& list, const std::optional<std::string>& stored,
                         std::string_view locale);

// "LANGUAGE" of the user settings file; nullopt when the file or the value
// is missing or the file cannot be read.
std::optional<std::string> StoredLanguageValue(const std::filesystem::path& settingsFile);
std::optional<std::string> StoredLanguageValue();

// StartupLanguageIndex over the shipped list, the stored value and the
// desktop's locale.
int GetStoredLanguageIndex();
// The text file of that language; "lang/en.xml" when the list cannot be read.
std::string StartupLanguageFile();

// Writes `id` as "LANGUAGE", creating the settings file and its folder when
// missing. A settings file that exists but cannot be read is left alone
// (false). True also when the value was already stored.
bool StoreLanguageId(int id, const std::filesystem::path& settingsFile);
bool StoreLanguageId(int id);

// Which fonts a language needs. Each maps to a family installed on the
// system (language_fonts.h).
enum class FontFace {
    Latin,               // the desktop's own font
    SimplifiedChinese,
    TraditionalChinese,
    Thai,
};
FontFace FontFaceFor(std::string_view languageName);

}  // namespace nurak::language
