#pragma once

// The fonts of an interface language: each language fixes one face for all
// windows, taken from the fonts installed on the system, and the shared
// font table is made in that face.

#include <map>
#include <string>
#include <vector>

#include "ui/paint_manager.h"
#include "windows/language_list.h"

namespace nurak::language {

// Families that suit a face, best first. Empty for Latin: the desktop's own
// font is used.
const std::vector<std::string>& PreferredFamilies(FontFace face);

// The family for a face among the installed ones (compared without regard
// to case): the first preferred family installed, else the first of
// `withScript` (installed families that can write the face's script), else
// "" (the desktop's font).
std::string PickFamily(FontFace face, const std::vector<std::string>& installed,
                       const std::vector<std::string>& withScript);

// PickFamily over the system's font database.
std::string InstalledFamilyFor(FontFace face);

// The shared font table in `family` (sizes at 96 DPI): ids 0-11 and 50.
std::map<int, ui::FontSpec> FontTable(const std::string& family);

// Replaces the shared fonts of every window by the table in `family` and
// makes the family the face of every font that names none, so the windows'
// own fonts keep their sizes and styles and take the family.
void ApplyFontFace(const std::string& family);

}  // namespace nurak::language
