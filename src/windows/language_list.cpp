/*
 * Reads the shipped list of interface languages and decides which one to start in. Names are
 * normalised (lower case, '-' to '_', charset and modifier cut off) so that list names, stored
 * values and POSIX locales compare alike. StartupLanguageIndex tries, in order, the stored value,
 * the desktop locale, English and index 0. GetStoredLanguageIndex and StartupLanguageFile run that
 * chain over the shipped config, the user settings file and the environment. StoreLanguageId
 * writes the decimal id that IndexForStoredValue tries first.
 */
#include "windows/language_list.h"

#include <charconv>
#include <cstdlib>

#include "platform/user_settings.h"
#include "profile/data_places.h"
#include "profile/json_file_store.h"

namespace nurak::language {

namespace {

// Reading and writing share this section and key, so a stored id is found where it was written.
constexpr const char* kSection = "General";
constexpr const char* kLanguageKey = "LANGUAGE";

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "zh_CN.UTF-8@latin" and "zh-cn" both give "zh_cn".
std::string NormalisedName(std::string_view name) {
    // find_first_of gives npos when there is no '.' or '@', and substr then keeps the whole name.
    name = name.substr(0, name.find_first_of(".@"));
    std::string out;
    out.reserve(name.size());
    for (char c : name) out.push_back(c == '-' ? '_' : Lower(c));
    return out;
}

std::string LanguagePart(std::string_view normalised) {
    return std::string(normalised.substr(0, normalised.find('_')));
}

// The whole text must parse as one int. "12" gives 12, while "12a", " 12", "" and out-of-range
// values give nothing, so those values go on to name matching.
std::optional<int> DecimalOf(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::filesystem::path LanguageConfigPath() {
    return profile::DefaultDataFolder() / "Language.config";
}

// Any entry member that is missing reads as empty text, or as id 0.
std::optional<std::vector<LanguageEntry>> ReadLanguageList(const std::filesystem::path& file) {
    profile::JsonFileStore store;
    const Json::Value root = store.ReadJsonFile(file);
    const Json::Value& languages = profile::JsonMember(root, "Language");
    if (!languages.isArray()) return std::nullopt;
    std::vector<LanguageEntry> list;
    list.reserve(languages.size());
    for (Json::ArrayIndex i = 0; i < languages.size(); ++i) {
        const Json::Value& item = profile::JsonArrayItem(languages, i);
        LanguageEntry entry;
        entry.name = profile::JsonString(item, "Language_name", {});
        entry.file = profile::JsonString(item, "Language_file", {});
        entry.id = profile::JsonInt(item, "Language_ID", 0);
        entry.textKey = profile::JsonString(item, "Language_text", {});
        list.push_back(std::move(entry));
    }
    return list;
}

int IndexForStoredValue(const std::vector<LanguageEntry>& list, std::string_view stored) {
    // A decimal value is only ever matched as an id. "7" with no entry of id 7 gives -1 and is
    // never tried as a name.
    if (const std::optional<int> id = DecimalOf(stored)) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].id == *id) return static_cast<int>(i);
        return -1;
    }
    // A hand-written "zh-CN" matches the entry "zh_CN".
    const std::string wanted = NormalisedName(stored);
    if (wanted.empty()) return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (NormalisedName(list[i].name) == wanted) return static_cast<int>(i);
    return -1;
}

int IndexForLocale(const std::vector<LanguageEntry>& list, std::string_view locale) {
    const std::string wanted = NormalisedName(locale);
    // "C" and "POSIX" name no language.
    if (wanted.empty() || wanted == "c" || wanted == "posix") return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (NormalisedName(list[i].name) == wanted) return static_cast<int>(i);
    // Fallback on the language alone: the locale "zh_tw" gives "zh", and the first entry in list
    // order whose name starts with "zh" wins.
    const std::string language = LanguagePart(wanted);
    for (size_t i = 0; i < list.size(); ++i)
        if (LanguagePart(NormalisedName(list[i].name)) == language) return static_cast<int>(i);
    return -1;
}

std::string DesktopLocale() {
    // LC_ALL takes precedence over LC_MESSAGES, and LC_MESSAGES over LANG. Variables that are set
    // but empty are skipped.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

int StartupLanguageIndex(const std::vector<LanguageEntry>& list, const std::optional<std::string>& stored,
                         std::string_view locale) {
    // A stored value that matches no entry falls through to the locale rather than failing.
    if (stored)
        if (const int index = IndexForStoredValue(list, *stored); index >= 0) return index;
    if (const int index = IndexForLocale(list, locale); index >= 0) return index;
    // "en" matches an entry named "en", or by language part one such as "en_US".
    if (const int index = IndexForLocale(list, "en"); index >= 0) return index;
    // It also gives 0 for an empty list, so callers must check for emptiness before indexing, as
    // StartupLanguageFile does.
    return 0;
}

std::optional<std::string> StoredLanguageValue(const std::filesystem::path& settingsFile) {
    platform::UserSettings settings(settingsFile);
    if (!settings.Load()) return std::nullopt;
    // The value under "General" is tried first, then a key outside any section.
    if (auto value = settings.Get(kSection, kLanguageKey)) return value;
    // Written by hand above the first section.
    return settings.Get("", kLanguageKey);
}

std::optional<std::string> StoredLanguageValue() {
    return StoredLanguageValue(platform::UserSettingsPath());
}

int GetStoredLanguageIndex() {
    const auto list = ReadLanguageList();
    if (!list) return 0;
    return StartupLanguageIndex(*list, StoredLanguageValue(), DesktopLocale());
}

std::string StartupLanguageFile() {
    const auto list = ReadLanguageList();
    // Without this check an empty list would lead to (*list)[0] being indexed past its end.
    if (!list || list->empty()) return "lang/en.xml";
    const int index = StartupLanguageIndex(*list, StoredLanguageValue(), DesktopLocale());
    const std::string& file = (*list)[static_cast<size_t>(index)].file;
    return file.empty() ? "lang/en.xml" : file;
}

bool StoreLanguageId(int id, const std::filesystem::path& settingsFile) {
    platform::UserSettings settings(settingsFile);
    // A missing file is fine: Save creates it. One that cannot be read
    // refuses to be saved over.
    settings.Load();
    const std::string value = std::to_string(id);
    // This comparison is true only when the value exists and is equal, and then the file is not
    // rewritten.
    if (settings.Get(kSection, kLanguageKey) == value) return true;
    // Save runs only when Set succeeded.
    return settings.Set(kSection, kLanguageKey, value) && settings.Save();
}

bool StoreLanguageId(int id) {
    return StoreLanguageId(id, platform::UserSettingsPath());
}

FontFace FontFaceFor(std::string_view languageName) {
    const std::string name = NormalisedName(languageName);
    const std::string language = LanguagePart(name);
    if (language == "zh") {
        // Taiwan, Hong Kong, Macau and "zh_hant" get traditional forms. Every other Chinese name,
        // including a bare "zh", gets simplified. For example, "zh-HK.UTF-8" becomes "zh_hk",
        // which is TraditionalChinese.
        if (name == "zh_tw" || name == "zh_hk" || name == "zh_mo" || name == "zh_hant") return FontFace::TraditionalChinese;
        return FontFace::SimplifiedChinese;
    }
    if (language == "th") return FontFace::Thai;
    return FontFace::Latin;
}

}  // namespace nurak::language
