/*
 * The window resolves each hook message name to its registered number and marks which ones are
 * mouse messages for the four macro modes, then creates a small popup. HandleMessage copies the
 * record behind lParam for each known message into messages, and Keys, Mice and Clicks filter that
 * list. KeyExpect, KeyExpects and PrintTo turn key messages into comparable values that googletest
 * can print.
 */
#pragma once

// A capture target for tests: a window that records every capture message
// it receives, with a copy of the record its lParam points to.

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "panels/device_hook.h"
#include "panels/hook_messages.h"
#include "panels/input_records.h"
#include "ui/window_wnd.h"

namespace nurak::testing {

// Only one of key and mouse is filled, as chosen by isMouse.
struct CapturedMessage {
    std::string name;  // the registered name of the message
    uintptr_t wParam = 0;
    panels::KeyboardEventRecord key;  // for keyboard messages
    panels::MouseEventRecord mouse;   // for mouse messages
    bool isMouse = false;
};

class CaptureLog : public ui::CWindowWnd {
  public:
    // The lookup tables are filled before Create so HandleMessage can match messages from the
    // first one onward.
    CaptureLog() {
        for (const char* name : panels::HookMessageNames())
            names_.emplace_back(panels::HookMessage(name), name);
        for (int mode : {panels::kHookModeMacro, panels::kHookModeMacroPrevious, panels::kHookModeMacroLater,
                         panels::kHookModeMacroSingle})
            mouseMessages_.push_back(panels::MouseMessageOf(mode));
        Create(0, "CaptureLog", ui::WS_POPUP, 0, 0, 0, 80, 60);
    }
    // The window is destroyed only if it still has a handle.
    ~CaptureLog() override {
        if (GetHWND() != 0) DestroyWindow();
    }

    std::vector<CapturedMessage> messages;

    std::vector<CapturedMessage> Keys() const { return Only(false); }
    std::vector<CapturedMessage> Mice() const { return Only(true); }
    // Mouse messages other than moves.
    std::vector<CapturedMessage> Clicks() const {
        std::vector<CapturedMessage> out;
        for (const auto& m : messages)
            if (m.isMouse && m.wParam != 0x200) out.push_back(m);
        return out;
    }

    // Runs the UI thread until `done` holds, at most `ms`.
    template <typename Predicate>
    static bool WaitUntil(Predicate done, int ms = 5000) {
        return QTest::qWaitFor(done, ms);
    }

  protected:
    std::string GetWindowClassName() const override { return "CaptureLog"; }
    // A known message has its record copied at once, so the log keeps no pointer from lParam; it
    // then returns 0. Unknown messages go to the base window.
    intptr_t HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
        for (const auto& [number, name] : names_) {
            if (number != msg) continue;
            CapturedMessage m;
            m.name = name;
            m.wParam = wParam;
            m.isMouse = std::find(mouseMessages_.begin(), mouseMessages_.end(), msg) != mouseMessages_.end();
            if (m.isMouse)
                m.mouse = *reinterpret_cast<const panels::MouseEventRecord*>(lParam);
            else
                m.key = *reinterpret_cast<const panels::KeyboardEventRecord*>(lParam);
            messages.push_back(m);
            return 0;
        }
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }

  private:
    std::vector<CapturedMessage> Only(bool mouse) const {
        std::vector<CapturedMessage> out;
        for (const auto& m : messages)
            if (m.isMouse == mouse) out.push_back(m);
        return out;
    }

    // Pairs each registered message number with its name, in HookMessageNames order.
    std::vector<std::pair<uint32_t, std::string>> names_;
    // Message numbers whose lParam points to a MouseEventRecord.
    std::vector<uint32_t> mouseMessages_;
};

// A key message as the tests spell it: message name, wParam, vk, scan, flags.
struct KeyExpect {
    std::string name;
    uintptr_t wParam;
    uint32_t vk;
    uint32_t scan;
    uint32_t flags;
    bool operator==(const KeyExpect&) const = default;
};

// Keeps only the fields the tests compare, so any other record fields are ignored.
inline std::vector<KeyExpect> KeyExpects(const std::vector<CapturedMessage>& keys) {
    std::vector<KeyExpect> out;
    for (const auto& m : keys) out.push_back({m.name, m.wParam, m.key.vkCode, m.key.scanCode, m.key.flags});
    return out;
}

// googletest calls this to print mismatches; values are shown in hex, and decimal is restored at
// the end.
inline void PrintTo(const KeyExpect& k, std::ostream* os) {
    *os << "{" << k.name << " wParam=0x" << std::hex << k.wParam << " vk=0x" << k.vk << " scan=0x" << k.scan
        << " flags=0x" << k.flags << std::dec << "}";
}

}  // namespace nurak::testing
