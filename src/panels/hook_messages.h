#pragma once

// The registered messages of input capture. Each capture mode has its own
// keyboard message, the macro modes a mouse message too.

#include <cstdint>
#include <span>

namespace nurak::panels {

inline constexpr const char* kHookKeySingleKeyMsg = "WM_HOOK_KEY_SINGLEKEY_MSG";
inline constexpr const char* kHookKeyHitKeyMsg = "WM_HOOK_KEY_HITKEY_MSG";
inline constexpr const char* kHookKeyKbMacroMsg = "WM_HOOK_KEY_KBMACRO_MSG";
inline constexpr const char* kHookKeyMsMacroMsg = "WM_HOOK_KEY_MSMACRO_MSG";
inline constexpr const char* kHookKeyKbMacroPreviousMsg = "WM_HOOK_KEY_KBMACROPREVIOUS_MSG";
inline constexpr const char* kHookKeyMsMacroPreviousMsg = "WM_HOOK_KEY_MSMACROPREVIOUS_MSG";
inline constexpr const char* kHookKeyKbMacroLaterMsg = "WM_HOOK_KEY_KBMACROLATER_MSG";
inline constexpr const char* kHookKeyMsMacroLaterMsg = "WM_HOOK_KEY_MSMACROLATER_MSG";
inline constexpr const char* kHookKeyKbMacroSingleMsg = "WM_HOOK_KEY_KBMACROSINGLE_MSG";
inline constexpr const char* kHookKeyMsMacroSingleMsg = "WM_HOOK_KEY_MSMACROSINGLE_MSG";
inline constexpr const char* kHookMouSingleKeyMsg = "WM_HOOK_MOU_SINGLEKEY_MSG";
inline constexpr const char* kHookMouHitKeyMsg = "WM_HOOK_MOU_HITKEY_MSG";
inline constexpr const char* kHookMouKbMacroMsg = "WM_HOOK_MOU_KBMACRO_MSG";
inline constexpr const char* kHookMouMsMacroMsg = "WM_HOOK_MOU_MSMACRO_MSG";
inline constexpr const char* kMouseLButtonDownUserMsg = "UWM_MOUSELBUTTONDOWN_USER_MSG";
inline constexpr const char* kMouseLButtonUpUserMsg = "UWM_MOUSELBUTTONUP_USER_MSG";
inline constexpr const char* kMouseRButtonDownUserMsg = "UWM_MOUSERBUTTONDOWN_USER_MSG";
inline constexpr const char* kMouseRButtonUpUserMsg = "UWM_MOUSERBUTTONUP_USER_MSG";
inline constexpr const char* kMouseMoveUserMsg = "UWM_MOUSEMOVE_USER_MSG";

// Every name above, in this order.
std::span<const char* const> HookMessageNames();

// Registers every name (once per process) and gives the number of `name`;
// thread-safe. Receivers compare against these numbers.
uint32_t HookMessage(const char* name);
void RegisterHookMessages();

}  // namespace nurak::panels
