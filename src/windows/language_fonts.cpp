/*
 * Picks a font family for a language's script and installs a table of fonts in that family.
 * PreferredFamilies gives ranked candidates for each face. PickFamily matches them, ignoring case,
 * against the installed families, and falls back to the first family Qt reports for the script.
 * InstalledFamilyFor feeds PickFamily from Qt's font database. FontTable builds the sized specs,
 * and ApplyFontFace hands them to the paint manager. Latin always gives an empty family, which
 * means the desktop's font.
 */
#include "windows/language_fonts.h"

#include <QFontDatabase>
#include <QStringList>

#include <algorithm>

namespace nurak::language {

namespace {

// Case is folded for ASCII letters only, so "noto sans sc" matches "Noto Sans SC" but other bytes
// must be equal. The lengths are compared first, which keeps std::equal from reading past the end
// of b.
bool SameFamily(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::vector<std::string> ToStrings(const QStringList& list) {
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(list.size()));
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

// Latin, and any value the switch does not list, falls through to the Latin writing system.
QFontDatabase::WritingSystem ScriptOf(FontFace face) {
    switch (face) {
        case FontFace::SimplifiedChinese:
            return QFontDatabase::SimplifiedChinese;
        case FontFace::TraditionalChinese:
            return QFontDatabase::TraditionalChinese;
        case FontFace::Thai:
            return QFontDatabase::Thai;
        case FontFace::Latin:
            break;
    }
    return QFontDatabase::Latin;
}

ui::FontSpec Font(const std::string& family, int size, bool bold = false, bool underline = false) {
    ui::FontSpec font;
    font.face = family;
    font.size = size;
    font.bold = bold;
    font.underline = underline;
    return font;
}

}  // namespace

// The lists are function-local statics, so the returned references stay valid for the life of the
// program. The Latin list is empty, so PickFamily never finds a preferred family for it.
const std::vector<std::string>& PreferredFamilies(FontFace face) {
    static const std::vector<std::string> latin;
    static const std::vector<std::string> simplified = {
        "Noto Sans CJK SC", "Noto Sans SC",        "Source Han Sans SC", "Source Han Sans CN",
        "WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Droid Sans Fallback", "AR PL UMing CN",
    };
    // The Chinese fonts of most systems carry the traditional forms too.
    static const std::vector<std::string> traditional = {
        "Noto Sans CJK TC",    "Noto Sans TC",      "Source Han Sans TC",  "Source Han Sans TW",
        "Noto Sans CJK HK",    "AR PL UMing TW",    "WenQuanYi Micro Hei", "WenQuanYi Zen Hei",
        "Droid Sans Fallback",
    };
    static const std::vector<std::string> thai = {
        "Noto Sans Thai", "Noto Sans Thai UI", "Noto Sans Thai Looped", "Loma", "Garuda", "Waree",
    };
    switch (face) {
        case FontFace::SimplifiedChinese:
            return simplified;
        case FontFace::TraditionalChinese:
            return traditional;
        case FontFace::Thai:
            return thai;
        case FontFace::Latin:
            break;
    }
    return latin;
}

std::string PickFamily(FontFace face, const std::vector<std::string>& installed,
                       const std::vector<std::string>& withScript) {
    if (face == FontFace::Latin) return {};
    // The preference list is the outer loop, so ranking beats the order of installation. If both
    // "WenQuanYi Zen Hei" and "Noto Sans SC" are installed, SimplifiedChinese gets "Noto Sans SC".
    // The result is returned in the installed spelling.
    for (const std::string& wanted : PreferredFamilies(face))
        for (const std::string& family : installed)
            if (SameFamily(family, wanted)) return family;
    // The fallback is the first family Qt lists for the script. It is "" when there is none.
    return withScript.empty() ? std::string() : withScript.front();
}

std::string InstalledFamilyFor(FontFace face) {
    // Latin is checked here too, so the font database is not queried for a result that would be ""
    // anyway.
    if (face == FontFace::Latin) return {};
    return PickFamily(face, ToStrings(QFontDatabase::families()), ToStrings(QFontDatabase::families(ScriptOf(face))));
}

// Id 1 is the only underlined font and id 50 the only bold one. All sizes are at 96 DPI.
std::map<int, ui::FontSpec> FontTable(const std::string& family) {
    return {
        {0, Font(family, 15)},  {1, Font(family, 14, false, true)},
        {2, Font(family, 18)},  {3, Font(family, 30)},
        {4, Font(family, 16)},  {5, Font(family, 20)},
        {6, Font(family, 22)},  {7, Font(family, 14)},
        {8, Font(family, 12)},  {9, Font(family, 11)},
        {10, Font(family, 10)}, {11, Font(family, 28)},
        {50, Font(family, 18, true)},
    };
}

void ApplyFontFace(const std::string& family) {
    // The default font is size 15, the same as id 0.
    ui::CPaintManagerUI::ReplaceSharedFonts(FontTable(family), Font(family, 15));
}

}  // namespace nurak::language
