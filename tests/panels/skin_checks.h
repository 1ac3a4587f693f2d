#pragma once

// Checks the panel tests make of a panel's skin: every text shows whole,
// every control a user reaches is named for screen readers.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ui/container.h"
#include "ui/control.h"
#include "ui/paint_support.h"

namespace nurak::testing {

// `root` and every control below it; a combo's items are its own business.
inline void ForEachControl(ui::CControlUI* root, const std::function<void(ui::CControlUI*)>& visit) {
    if (root == nullptr) return;
    visit(root);
    if (root->GetInterface("Combo") != nullptr) return;
    if (auto* container = static_cast<ui::CContainerUI*>(root->GetInterface("Container")))
        for (int i = 0; i < container->GetCount(); ++i) ForEachControl(container->GetItemAt(i), visit);
}

// Whether `control`'s text is drawn whole in its rectangle (wrapped in its
// width for a text control).
inline void ExpectTextFits(ui::CControlUI* control, const std::string& text, const std::string& what) {
    if (text.empty()) return;
    const ui::UiRect pad = control->GetTextPadding();
    int room = control->GetWidth() - pad.left - pad.right;
    if (control->GetInterface("CheckBox") != nullptr) room -= 24;
    const bool wraps = control->GetInterface("Text") != nullptr;
    const ui::UiSize needed = ui::MeasureUiText(control->GetManager(), text, control->GetFont(), wraps ? room : 0);
    if (!wraps) {
        EXPECT_LE(needed.cx, room) << what << ": " << control->GetName() << " \"" << text << "\"";
    }
    EXPECT_LE(needed.cy, control->GetHeight()) << what << ": " << control->GetName() << " \"" << text << "\"";
}

// Every control below `root` that `reachable` picks has an accessible name
// and a tooltip, both translated (a language key read out is a missing
// text). Gives how many were picked.
inline int ExpectNamedForScreenReaders(ui::CControlUI* root, const std::string& language,
                                       const std::function<bool(ui::CControlUI*)>& reachable) {
    int picked = 0;
    ForEachControl(root, [&](ui::CControlUI* c) {
        if (!reachable(c)) return;
        ++picked;
        const std::string name = c->Accessible().name;
        EXPECT_FALSE(name.empty()) << language << ": " << c->GetName();
        EXPECT_EQ(name.find('_'), std::string::npos) << language << ": " << c->GetName() << " reads " << name;
        EXPECT_FALSE(c->GetToolTip().empty()) << language << ": " << c->GetName();
        EXPECT_EQ(c->GetToolTip().find('_'), std::string::npos) << language << ": " << c->GetName();
    });
    return picked;
}

}  // namespace nurak::testing
