#pragma once

// Switching the interface language: the texts, the fonts and the stored
// choice. The main window holds one and re-texts what its code built.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "windows/language_list.h"

namespace nurak::language {

class LanguageSwitcher {
  public:
    struct Places {
        std::filesystem::path config = LanguageConfigPath();
        std::filesystem::path settings;  // empty: the user settings file
    };
    // Turns a face into an installed family; InstalledFamilyFor unless set.
    using FamilyFinder = std::function<std::string(FontFace)>;

    LanguageSwitcher();
    explicit LanguageSwitcher(Places places, FamilyFinder finder = {});

    // The language index in use; -1 before the first Apply.
    int Current() const { return current_; }
    // The family the fonts were last made in ("" for the desktop's); nullopt
    // before the first Apply.
    const std::optional<std::string>& Family() const { return family_; }

    // Makes language `index` of the list current: its fonts (only when the
    // language needs another face than the one in use), its name and text
    // file, every resource text of every window again, and, with `store`,
    // its id in the user settings. False, and nothing changes, when `index`
    // is already current or not in a list that could be read. An unreadable
    // list still makes the index current (texts and fonts as they are), but
    // never stores anything.
    bool Apply(int index, bool store);

  private:
    Places places_;
    FamilyFinder finder_;
    int current_ = -1;
    std::optional<FontFace> face_;
    std::optional<std::string> family_;
};

}  // namespace nurak::language
