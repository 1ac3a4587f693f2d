#include "panels/hook_messages.h"

#include <mutex>

#include "ui/window_messages.h"

namespace nurak::panels {

namespace {

constexpr const char* kNames[] = {
    kHookKeySingleKeyMsg,       kHookKeyHitKeyMsg,          kHookKeyKbMacroMsg,       kHookKeyMsMacroMsg,
    kHookKeyKbMacroPreviousMsg, kHookKeyMsMacroPreviousMsg, kHookKeyKbMacroLaterMsg,  kHookKeyMsMacroLaterMsg,
    kHookKeyKbMacroSingleMsg,   kHookKeyMsMacroSingleMsg,   kHookMouSingleKeyMsg,     kHookMouHitKeyMsg,
    kHookMouKbMacroMsg,         kHookMouMsMacroMsg,         kMouseLButtonDownUserMsg, kMouseLButtonUpUserMsg,
    kMouseRButtonDownUserMsg,   kMouseRButtonUpUserMsg,     kMouseMoveUserMsg,
};

}  // namespace

std::span<const char* const> HookMessageNames() {
    return kNames;
}

void RegisterHookMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* name : kNames) ui::RegisterWindowMessage(name);
    });
}

uint32_t HookMessage(const char* name) {
    RegisterHookMessages();
    return ui::RegisterWindowMessage(name);
}

}  // namespace nurak::panels
