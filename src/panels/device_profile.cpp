#include "panels/device_profile.h"

#include <algorithm>

#include "panels/panel_parts.h"
#include "platform/trace.h"
#include "profile/profile_tabs.h"
#include "ui/attribute_text.h"
#include "ui/combo.h"
#include "ui/dialog_builder.h"
#include "ui/edit.h"
#include "ui/list_elements.h"
#include "ui/option.h"
#include "ui/resource_manager.h"

namespace nurak::panels {

using profile::ProfileListResult;

namespace {

// Every part of the bar takes the bar's state; a combo's items go with
// their combo.
void EnableParts(ui::CControlUI* control, bool enabled) {
    ui::CContainerUI* container = AsContainer(control);
    if (container == nullptr) return;
    for (int i = 0; i < container->GetCount(); ++i) {
        ui::CControlUI* child = container->GetItemAt(i);
        child->SetEnabled(enabled);
        if (child->GetInterface("Combo") == nullptr) EnableParts(child, enabled);
    }
}

}  // namespace

CDeviceProfileUI::CDeviceProfileUI() = default;

CDeviceProfileUI::~CDeviceProfileUI() = default;

CDeviceProfileUI* CDeviceProfileUI::CreateIn(ui::CControlUI* holder) {
    return AddPanelTo<CDeviceProfileUI>(holder);
}

std::string CDeviceProfileUI::GetClass() const {
    return kClassName;
}

void* CDeviceProfileUI::GetInterface(std::string_view name) {
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

// ---- content ---------------------------------------------------------------

void CDeviceProfileUI::DoInit() {
    CHorizontalLayoutUI::DoInit();
    EnsureContent();
}

void CDeviceProfileUI::EnsureContent() {
    if (built_) return;
    built_ = true;
    ui::CControlUI* content = BuildPanelContent(kLayout, manager_, "profile bar", layoutError_);
    if (content == nullptr) return;
    combo_ = dynamic_cast<ui::CComboUI*>(ui::FindDescendant(content, kComboName));
    nameEdit_ = dynamic_cast<ui::CEditUI*>(ui::FindDescendant(content, kNameEditName));
    menu_ = ui::FindDescendant(content, kMenuName);
    // Not in a window yet: what is visible now is what the layout says.
    menuShown_ = menu_ != nullptr && menu_->IsVisible();
    const std::string groupSuffix = NextGroupSuffix();
    for (size_t i = 0; i < tabs_.size(); ++i) {
        ui::CControlUI* tab = ui::FindDescendant(content, profile::kFeatureTabNames[i]);
        ui::COptionUI* option = tab ? static_cast<ui::COptionUI*>(tab->GetInterface("Option")) : nullptr;
        tabs_[i] = option;
        tabShownByLayout_[i] = option != nullptr && option->IsVisible();
        if (option != nullptr && !option->GetGroup().empty())
            option->SetGroup(option->GetGroup() + groupSuffix);
    }
    if (nameEdit_ != nullptr) {
        // Profile names are shown as they are, never as language keys; the
        // field's tooltip and hint are keys all the same.
        nameEdit_->SetResourceText(false);
        nameTipKey_ = nameEdit_->GetToolTip();
        nameHintKey_ = nameEdit_->GetTipValue();
        TranslateNameEdit();
    }
    if (GetFixedHeight() == 0) SetFixedHeight(content->GetFixedHeight());
    RemoveAll();
    Add(content);
    if (!IsEnabled()) EnableParts(this, false);
}

void CDeviceProfileUI::TranslateNameEdit() {
    if (nameEdit_ == nullptr) return;
    nameEdit_->SetToolTip(Translated(nameTipKey_));
    nameEdit_->SetTipValue(Translated(nameHintKey_));
}

void CDeviceProfileUI::ReloadText() {
    CHorizontalLayoutUI::ReloadText();
    TranslateNameEdit();
}

void CDeviceProfileUI::SetEnabled(bool enabled) {
    CHorizontalLayoutUI::SetEnabled(enabled);
    EnableParts(this, enabled);
}

// ---- the model's state on screen -------------------------------------------

void CDeviceProfileUI::ShowModel() {
    EnsureContent();
    if (combo_ != nullptr) {
        const std::vector<std::string>& names = model_.Names();
        const int count = static_cast<int>(names.size());
        // Items are kept where they are: a refresh that changes nothing
        // leaves an open drop-down as it is.
        for (int i = 0; i < std::min(count, combo_->GetCount()); ++i) {
            ui::CControlUI* item = combo_->GetItemAt(i);
            const std::string& name = names[static_cast<size_t>(i)];
            if (item->GetText() != name) item->SetText(name);
            item->SetUserData(name);
        }
        while (combo_->GetCount() > count) combo_->RemoveAt(combo_->GetCount() - 1);
        for (int i = combo_->GetCount(); i < count; ++i) {
            auto* item = new ui::CListLabelElementUI;
            item->SetText(names[static_cast<size_t>(i)]);
            item->SetUserData(names[static_cast<size_t>(i)]);
            item->SetFixedHeight(kItemHeight);
            combo_->Add(item);
        }
        const int selected = model_.GetSelectedIndex();
        combo_->SelectItem(selected >= 0 && selected < count ? selected : -1, false, false);
    }
    if (nameEdit_ != nullptr && nameEdit_->GetText() != model_.GetNameFieldText())
        nameEdit_->SetText(model_.GetNameFieldText());
}

void CDeviceProfileUI::TakeNameField() {
    EnsureContent();
    if (nameEdit_ != nullptr) model_.SetNameFieldText(nameEdit_->GetText());
}

ProfileListResult CDeviceProfileUI::Shown(ProfileListResult result) {
    ShowModel();
    return result;
}

void CDeviceProfileUI::ApplyKindTabs() {
    EnsureContent();
    for (size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i] != nullptr) tabs_[i]->SetVisible(tabShownByLayout_[i]);
    const profile::KindTabs change = profile::TabsForDeviceKind(model_.DeviceKind());
    const auto show = [this](std::string_view name, bool visible) {
        const auto* it = std::find(profile::kFeatureTabNames.begin(), profile::kFeatureTabNames.end(), name);
        if (it == profile::kFeatureTabNames.end()) return;
        if (ui::COptionUI* tab = tabs_[static_cast<size_t>(it - profile::kFeatureTabNames.begin())])
            tab->SetVisible(visible);
    };
    for (std::string_view name : change.hidden) show(name, false);
    for (std::string_view name : change.shown) show(name, true);
}

// ---- set-up and selection --------------------------------------------------

void CDeviceProfileUI::SetDeviceKind(int kind) {
    model_.SetDeviceKind(kind);
    if (listInitialised_) ApplyKindTabs();
}

void CDeviceProfileUI::SetProfilePaths(const std::filesystem::path& dataFolder,
                                       const std::filesystem::path& defaultProfile) {
    model_.SetProfilePaths(dataFolder, defaultProfile);
    ShowModel();
}

ProfileListResult CDeviceProfileUI::InitProfileList() {
    TakeNameField();
    const ProfileListResult result = model_.InitProfileList();
    listInitialised_ = true;
    ShowModel();
    ApplyKindTabs();
    return result;
}

ProfileListResult CDeviceProfileUI::ReloadList() {
    return Shown(model_.LoadProfileList());
}

ProfileListResult CDeviceProfileUI::SelectProfile(int index) {
    TakeNameField();
    return Shown(model_.SelectProfile(index));
}

int CDeviceProfileUI::GetSelectedIndex() const {
    return combo_ != nullptr ? combo_->GetCurSel() : -1;
}

std::string CDeviceProfileUI::GetNameFieldText() const {
    return nameEdit_ != nullptr ? nameEdit_->GetText() : model_.GetNameFieldText();
}

void CDeviceProfileUI::SetNameFieldText(const std::string& text) {
    EnsureContent();
    model_.SetNameFieldText(text);
    if (nameEdit_ != nullptr) nameEdit_->SetText(text);
}

void CDeviceProfileUI::ShowProfileMenu(bool visible) {
    EnsureContent();
    if (menu_ == nullptr) return;
    menu_->SetVisible(visible);
    menuShown_ = visible;
}

ui::COptionUI* CDeviceProfileUI::GetTab(int n) const {
    return n >= 1 && n <= kTabCount ? tabs_[static_cast<size_t>(n - 1)] : nullptr;
}

void CDeviceProfileUI::SelectTab(int n) {
    EnsureContent();
    if (std::any_of(tabs_.begin(), tabs_.end(), [](const ui::COptionUI* tab) { return tab == nullptr; }))
        return;
    // Group members are deselected here too: outside a window the group
    // does not do it.
    for (int i = 1; i <= kTabCount; ++i)
        if (i != n) GetTab(i)->Selected(false, false);
    if (ui::COptionUI* tab = GetTab(n)) tab->Selected(true, false);
}

// ---- operations ------------------------------------------------------------

ProfileListResult CDeviceProfileUI::AddProfile() {
    TakeNameField();
    return Shown(model_.AddProfile());
}

ProfileListResult CDeviceProfileUI::DeleteProfile() {
    TakeNameField();
    return Shown(model_.DeleteProfile());
}

ProfileListResult CDeviceProfileUI::CopyProfile() {
    TakeNameField();
    return Shown(model_.CopyProfile());
}

ProfileListResult CDeviceProfileUI::ImportProfile(const std::filesystem::path& file) {
    TakeNameField();
    return Shown(model_.ImportProfile(file));
}

ProfileListResult CDeviceProfileUI::ExportProfile(const std::filesystem::path& file) {
    TakeNameField();
    return Shown(model_.ExportProfile(file));
}

ProfileListResult CDeviceProfileUI::ResetProfile() {
    TakeNameField();
    return Shown(model_.ResetProfile());
}

ProfileListResult CDeviceProfileUI::RenameProfile(const std::string& name) {
    TakeNameField();
    return Shown(model_.RenameProfile(name));
}

}  // namespace nurak::panels
