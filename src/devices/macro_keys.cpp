/*
 * Keeps keys that refer to macros by list index in step with that list. PlaysMacro recognises such
 * a key by its type byte, AnyKeyPlaysMacro searches the keys for one index, and ForgetMacro resets
 * or renumbers the keys after a removal.
 */
#include "devices/macro_keys.h"

#include "devices/key_names.h"

namespace nurak::devices {

bool PlaysMacro(const profile::KeyCode& code) {
    return code.byte2 == kKeyTypeMacro || code.byte2 == kKeyTypeMacroRepeat;
}

bool AnyKeyPlaysMacro(const std::vector<profile::KeyAssignmentRecord>& keys, int index) {
    for (const auto& key : keys)
        if (PlaysMacro(key.current) && key.current.byte1 == index) return true;
    return false;
}

bool ForgetMacro(std::vector<profile::KeyAssignmentRecord>& keys, int deleted) {
    if (deleted < 0) return false;
    bool changed = false;
    for (auto& key : keys) {
        // Example: deleting macro 2 resets a key on 2, moves a key on 5 to 4 and leaves a key on 1
        // alone.
        if (!PlaysMacro(key.current) || key.current.byte1 < deleted) continue;
        if (key.current.byte1 == deleted) {
            const uint16_t keyIndex = key.current.keyIndex;
            // The key's own keyIndex is put back after the defaults are copied in, so only its
            // function changes.
            key.current = key.defaults;
            key.current.keyIndex = keyIndex;
        } else {
            --key.current.byte1;
        }
        changed = true;
    }
    return changed;
}

}  // namespace nurak::devices
