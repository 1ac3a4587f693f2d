#pragma once

// Keys that play a macro name it by its place in the macro list, so a
// macro that leaves the list changes the keys that follow it.

#include <vector>

#include "profile/basic_profile_data.h"

namespace nurak::devices {

// A key plays a macro (kKeyTypeMacro or kKeyTypeMacroRepeat); byte1 names
// the macro by its index.
bool PlaysMacro(const profile::KeyCode& code);

// Whether a key plays macro `index`.
bool AnyKeyPlaysMacro(const std::vector<profile::KeyAssignmentRecord>& keys, int index);

// After macro `deleted` left the list: keys that played it get their
// default function back, keys that played a later one follow it down by
// one. True when any key changed.
bool ForgetMacro(std::vector<profile::KeyAssignmentRecord>& keys, int deleted);

}  // namespace nurak::devices
