#pragma once

// What the feature panels built into a device page share: being added to
// the page's holder, their option groups told apart per panel, and small
// casts and texts.

#include <string>

#include "platform/trace.h"
#include "ui/container.h"
#include "ui/dialog_builder.h"
#include "ui/option.h"
#include "ui/resource_manager.h"

namespace nurak::panels {

inline ui::CContainerUI* AsContainer(ui::CControlUI* control) {
    return control ? static_cast<ui::CContainerUI*>(control->GetInterface("Container")) : nullptr;
}

inline ui::COptionUI* AsOption(ui::CControlUI* control) {
    return control ? static_cast<ui::COptionUI*>(control->GetInterface("Option")) : nullptr;
}

// The language text of a key; an empty key stays empty.
inline std::string Translated(const std::string& key) {
    return key.empty() ? key : ui::CResourceManager::GetInstance()->GetText(key);
}

// Option groups are per window: each panel appends its own suffix, so two
// pages' panels in one window keep their own choices.
inline std::string NextGroupSuffix() {
    static int serial = 0;
    return "#" + std::to_string(++serial);
}

// A panel's content built from its layout (not yet added anywhere);
// nullptr, with `error` saying why and traced under `what`, when it cannot be.
inline ui::CControlUI* BuildPanelContent(const char* layout, ui::CPaintManagerUI* manager, const char* what,
                                         std::string& error) {
    ui::CDialogBuilder builder;
    ui::CControlUI* content = builder.Create(layout, nullptr, manager, nullptr);
    if (content == nullptr) {
        error = builder.GetLastErrorMessage();
        if (trace::Enabled()) trace::Write(std::string(what) + ": " + error);
    }
    return content;
}

// A new panel added to `holder` (a page's container); nullptr, nothing
// made, when the holder is no container.
template <typename Panel>
Panel* AddPanelTo(ui::CControlUI* holder) {
    ui::CContainerUI* container = AsContainer(holder);
    if (container == nullptr) return nullptr;
    auto* panel = new Panel;
    if (!container->Add(panel)) {
        delete panel;
        return nullptr;
    }
    return panel;
}

}  // namespace nurak::panels
