/*
 * LanguageSwitcher::Apply re-reads the language config on each call and switches fonts, texts and
 * the stored choice in that order. The face and family in use are cached, so fonts are rebuilt
 * only when the new language needs another face.
 */
#include "windows/language_switch.h"

#include "platform/trace.h"
#include "platform/user_settings.h"
#include "ui/resource_manager.h"
#include "windows/language_fonts.h"

namespace nurak::language {

LanguageSwitcher::LanguageSwitcher() : LanguageSwitcher(Places{}) {}

LanguageSwitcher::LanguageSwitcher(Places places, FamilyFinder finder)
    : places_(std::move(places)), finder_(finder ? std::move(finder) : FamilyFinder(InstalledFamilyFor)) {}

bool LanguageSwitcher::Apply(int index, bool store) {
    // Applying the current index again returns at once, without reading anything.
    if (index == current_) return false;
    const auto list = ReadLanguageList(places_.config);
    if (list && (index < 0 || static_cast<size_t>(index) >= list->size())) {
        trace::Write("language " + std::to_string(index) + " is not in the language list");
        return false;
    }
    // With an unreadable list the entry is empty. FontFaceFor("") gives Latin, so the fonts go to
    // the desktop's and no language file is loaded.
    const LanguageEntry entry = list ? (*list)[static_cast<size_t>(index)] : LanguageEntry{};

    const FontFace face = FontFaceFor(entry.name);
    // face_ is empty before the first Apply, which forces fonts on the first call. Going from
    // "zh_CN" to "zh_SG" keeps the same face, so the fonts are left as they are.
    if (!face_ || *face_ != face) {
        family_ = finder_(face);
        ApplyFontFace(*family_);
        face_ = face;
        trace::Write("font face: " + (family_->empty() ? std::string("the desktop's") : *family_));
    }
    current_ = index;

    ui::CResourceManager* texts = ui::CResourceManager::GetInstance();
    texts->SetLanguage(entry.name);
    // A failed load is only logged. ReloadText still runs, so the windows show whatever texts are
    // loaded.
    if (!entry.file.empty() && !texts->LoadLanguage(entry.file))
        trace::Write("cannot read the language file " + entry.file + ": " + texts->LastError());
    texts->ReloadText();

    // Without the list there is no id to store, and the stored choice must
    // outlive a damaged or missing list.
    if (list && store) {
        // The settings path is resolved only at store time, when none was given.
        const std::filesystem::path settings =
            places_.settings.empty() ? platform::UserSettingsPath() : places_.settings;
        if (StoreLanguageId(entry.id, settings))
            trace::Write("写成功！");
        else
            trace::Write("cannot store the language in " + settings.string());
    }
    return true;
}

}  // namespace nurak::language
