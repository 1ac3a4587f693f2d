#pragma once

// Checks the panel tests make of a panel's skin: every text shows whole,
// every control a user reaches is named for screen readers.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ui/container.h"
#include "ui/control.h"
#include "ui/paint_support.h"
#include "support/ui_harness.h"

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

// The layout element `Panel::kClassName` makes the panel, with its content
// built inside it; a part that is no container (`leafPart`) or no holder
// at all holds no panel.
template <typename Panel>
void ExpectTheLayoutTagMakesThePanel(int width, int height, const char* leafPart) {
    const std::string tag = Panel::kClassName;
    LayoutWindow window("<Window size=\"" + std::to_string(width) + "," + std::to_string(height) +
                        "\"><VerticalLayout><" + tag + " name=\"page\"/></VerticalLayout></Window>");
    ASSERT_TRUE(window.Open(width, height)) << window.GetSkinError();
    auto* panel = dynamic_cast<Panel*>(window.FindControl("page"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->ControlsFound()) << panel->GetLayoutError();
    EXPECT_EQ(panel->GetClass(), tag);
    EXPECT_EQ(panel->GetInterface(tag), panel);
    ASSERT_NE(panel->GetPart(Panel::kContentName), nullptr);
    EXPECT_EQ(panel->GetPart(Panel::kContentName)->GetParent(), panel);
    EXPECT_EQ(Panel::CreateIn(panel->GetPart(leafPart)), nullptr) << leafPart << " holds no panel";
    EXPECT_EQ(Panel::CreateIn(nullptr), nullptr);
    window.DestroyWindow();
}

}  // namespace nurak::testing
