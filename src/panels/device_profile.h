#pragma once

// The profile bar of a device page: the device's profiles in
// "device_profile_combo", the selected profile's name in
// "device_profile_name_edit", the profile actions in "profile_menu_layout"
// and the feature tabs. Its content is the skin's
// XML/CustomControlXML/DeviceProfile.xml.
//
// The bar is a view of a ProfileListModel: each operation runs on the model
// and the bar then shows the model's names, selection and name field. What
// the bar sets sends no notification ("itemselect", "selectchanged",
// "textchanged"), so a refresh never reaches the main window's routing as a
// user's choice. The user's own choices are the main window's: it routes
// "itemselect" from the combo, the clicks of the action buttons and the tab
// selections, and calls the operations here.
//
// The tabs of a bar form a group of their own, so bars on several device
// pages of one window do not deselect each other's tabs.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "profile/profile_list.h"
#include "ui/linear_layout.h"

namespace nurak::ui {
class CComboUI;
class CEditUI;
class COptionUI;
}  // namespace nurak::ui

namespace nurak::panels {

class CDeviceProfileUI : public ui::CHorizontalLayoutUI {
  public:
    static constexpr const char* kClassName = "DeviceProfile";
    static constexpr const char* kLayout = "XML\\CustomControlXML\\DeviceProfile.xml";
    // The container of a device page that holds the bar.
    static constexpr const char* kHolderName = "DeviceProfileItem";

    static constexpr const char* kComboName = "device_profile_combo";
    static constexpr const char* kNameEditName = "device_profile_name_edit";
    static constexpr const char* kMenuName = "profile_menu_layout";
    static constexpr int kItemHeight = 30;
    static constexpr int kTabCount = 8;

    CDeviceProfileUI();
    ~CDeviceProfileUI() override;

    // Makes a bar and adds it to `holder` (a page's "DeviceProfileItem");
    // nullptr, nothing made, when `holder` is no container.
    static CDeviceProfileUI* CreateIn(ui::CControlUI* holder);

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    // ---- set up by the device control, before InitProfileList
    // The kind decides which tabs InitProfileList hides and shows; set
    // after it, the tabs follow at once.
    void SetDeviceKind(int kind);
    int GetDeviceKind() const { return model_.DeviceKind(); }
    void SetProfilePaths(const std::filesystem::path& dataFolder,
                         const std::filesystem::path& defaultProfile);

    // Sets the list up (model InitProfileList), shows it and applies the
    // device kind to the tabs.
    profile::ProfileListResult InitProfileList();
    // Reads the list file again and shows it; writes nothing.
    profile::ProfileListResult ReloadList();
    // Selects profile `index` and stores the choice in the list file.
    profile::ProfileListResult SelectProfile(int index);

    // The combo's selection, -1 when none (or when the combo is missing).
    int GetSelectedIndex() const;
    std::string GetCurrentProfileId() const { return model_.GetCurrentProfileId(); }
    // The name field as the user left it.
    std::string GetNameFieldText() const;
    void SetNameFieldText(const std::string& text);

    void ShowProfileMenu(bool visible);
    bool IsProfileMenuVisible() const { return menuShown_; }

    // Selects feature tab n (1 "deng_Op_tab" … 8 "Virtual7.1_Op_tab");
    // any other n deselects them all. Nothing happens unless all eight
    // tabs exist.
    void SelectTab(int n);
    // Tab n (1 … 8), nullptr when missing.
    ui::COptionUI* GetTab(int n) const;

    // ---- operations, each followed by a refresh
    profile::ProfileListResult AddProfile();
    // The model then selects the profile before the deleted one: its
    // identity is the new current one, and the caller loads it.
    profile::ProfileListResult DeleteProfile();
    profile::ProfileListResult CopyProfile();
    profile::ProfileListResult ImportProfile(const std::filesystem::path& file);
    profile::ProfileListResult ExportProfile(const std::filesystem::path& file);
    profile::ProfileListResult ResetProfile();
    profile::ProfileListResult RenameProfile(const std::string& name);

    profile::ProfileListModel& Model() { return model_; }
    const profile::ProfileListModel& Model() const { return model_; }

    // Parts of the layout; nullptr when it lacks them.
    ui::CComboUI* GetCombo() const { return combo_; }
    ui::CEditUI* GetNameEdit() const { return nameEdit_; }
    ui::CControlUI* GetProfileMenu() const { return menu_; }
    // Why the layout could not be built; empty when it was.
    const std::string& GetLayoutError() const { return layoutError_; }

    void DoInit() override;
    // The bar's parts follow it: a locked bar takes no input.
    void SetEnabled(bool enabled = true) override;
    void ReloadText() override;

  private:
    // Builds the content once, on first need (DoInit or an operation called
    // before the bar joined a window).
    void EnsureContent();
    // Brings the combo and the name field in line with the model, without
    // notifications.
    void ShowModel();
    // The user may have typed in the name field since the last refresh; the
    // model keeps that text unless the operation replaces it.
    void TakeNameField();
    profile::ProfileListResult Shown(profile::ProfileListResult result);
    void ApplyKindTabs();
    void TranslateNameEdit();

    profile::ProfileListModel model_;
    bool built_ = false;
    bool listInitialised_ = false;
    bool menuShown_ = false;
    std::string layoutError_;
    ui::CComboUI* combo_ = nullptr;
    ui::CEditUI* nameEdit_ = nullptr;
    ui::CControlUI* menu_ = nullptr;
    std::array<ui::COptionUI*, kTabCount> tabs_{};
    // Each tab's visibility as the layout gives it; the kind table works
    // from there.
    std::array<bool, kTabCount> tabShownByLayout_{};
    // Language keys of the name field's tooltip and hint.
    std::string nameTipKey_;
    std::string nameHintKey_;
};

}  // namespace nurak::panels
