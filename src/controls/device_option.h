#pragma once

// One entry of the main window's device selector: the device's icon
// ("device_select", an option of the selector's group), a small box that
// marks the device for synchronised lighting ("synchro_device_select") and
// the device's name ("device_select_name"), built from
// XML/CustomControlXML/DeviceOption.xml. The item also drives the reads of
// the device control it stands for, by timers on the UI thread:
//
//   1001  StartDeviceTimers, 500 ms: the device's start-up step; then a
//         first repaint check (1000) and, while the device wants it and is
//         connected, the status poll (1005, every 5000 ms).
//   1000  a repaint check, armed by RequestRepaint (5 ms, coalesced): while
//         the item is selected and the device connected, a picture change
//         the device reports invalidates its page. Never re-armed by itself,
//         so an idle program does not wake for it.
//   1002, 1003, 1004  one-shot device steps, armed by StartDeviceTimer.
//   1005  the status poll, re-armed while wanted and connected.
//
// Every timer is killed before it is handled. A device that is not
// connected gets no timer re-armed.
//
// Screen readers meet "device_select" as a radio button named by the shown
// device name; its tooltip names the device kind.

#include <array>
#include <cstdint>
#include <string>

#include "ui/linear_layout.h"
#include "ui/ui_types.h"

namespace nurak::ui {
class CLabelUI;
class COptionUI;
}  // namespace nurak::ui

namespace nurak::controls {

class CDeviceOptionUI;

// The device control an item drives, as the item sees it. The device
// controls implement it; the item never owns the device.
class IDeviceOptionTarget {
  public:
    virtual ~IDeviceOptionTarget() = default;
    virtual void AttachOption(CDeviceOptionUI* option) = 0;  // SetDevice tells the device its item
    virtual ui::CControlUI* DevicePage() = 0;                // the page invalidated on repaint
    virtual bool IsDeviceConnected() const = 0;
    virtual void OnConnectTimer() = 0;     // 1001: the device's start-up step
    virtual void OnParametersTimer() = 0;  // 1002
    virtual void OnTimer1003() = 0;
    virtual void OnTimer1004() = 0;
    virtual bool WantsStatusPolling() const = 0;
    virtual void OnStatusTimer() = 0;       // 1005
    virtual bool TakeRepaintRequest() = 0;  // true once per picture change (clears it)
};

class CDeviceOptionUI : public ui::CHorizontalLayoutUI, public ui::INotifyUI {
  public:
    static constexpr const char* kClassName = "DeviceOption";
    static constexpr const char* kItemLayout = "XML\\CustomControlXML\\DeviceOption.xml";

    static constexpr const char* kSelectName = "device_select";
    static constexpr const char* kSyncName = "synchro_device_select";
    static constexpr const char* kNameLabelName = "device_select_name";

    static constexpr uintptr_t kRepaintTimer = 1000;
    static constexpr uintptr_t kConnectTimer = 1001;
    static constexpr uintptr_t kParametersTimer = 1002;
    static constexpr uintptr_t kTimer1003 = 1003;
    static constexpr uintptr_t kTimer1004 = 1004;
    static constexpr uintptr_t kStatusTimer = 1005;
    static constexpr uint32_t kConnectDelayMs = 500;
    static constexpr uint32_t kRepaintDelayMs = 5;
    static constexpr uint32_t kStatusPeriodMs = 5000;

    CDeviceOptionUI();
    ~CDeviceOptionUI() override;

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    // ---- kind and icons
    // The identification row's kind and role choose the icon set: 1 "kb",
    // 2 "ms", 3 "hard_mp" (role 0) or "soft_mp" (role 1; any other role
    // changes nothing), 4 and 7 "hd", 5 "hub", others "unknow".
    void SetDeviceType(int type, int subtype);
    int GetDeviceType() const { return type_; }
    int GetDeviceSubtype() const { return subtype_; }
    // The icon set in use ("common/device_ico/ms_device_selected.png" …).
    const std::string& GetSyncSelectedIcon() const { return syncSelectedIcon_; }
    const std::string& GetSyncNormalIcon() const { return syncNormalIcon_; }
    const std::string& GetSelectedIcon() const { return selectedIcon_; }
    const std::string& GetNormalIcon() const { return normalIcon_; }
    // The language key of the kind's name ("ms_device_name_text"), the
    // tooltip of "device_select".
    const std::string& GetTipKey() const { return tipKey_; }

    // ---- synchronised lighting box; "device_select" shows the synchronised
    // icons while the box is selected.
    void SetSyncVisible(bool visible);
    bool IsSyncVisible() const;
    // Sends "selectchanged" from the box when its state changes.
    void SetSyncSelected(bool selected);
    bool IsSyncSelected() const;

    // ---- "device_select"
    // Sends "selectchanged" from the option when its state changes.
    void Select(bool selected);
    bool IsSelected() const;
    void SetGroup(const std::string& group);
    // The tab layout (by name) and page the item shows. -1 / empty when the
    // item has no "device_select" or nothing was bound.
    void BindTab(const std::string& layoutName, int index);
    int GetBindTabIndex() const;
    std::string GetBindTabLayoutName() const;

    // ---- the power panel container (by name) and the item's panel in it
    void SetPowerContainer(const std::string& containerName, int index);
    const std::string& GetPowerContainer() const { return powerContainer_; }
    int GetPowerIndex() const { return powerIndex_; }

    // ---- names. The display name and its index are the item's own; they
    // are not the control name (CControlUI::GetName), which finds the item.
    // A null text is ignored; the index is taken only when >= 0.
    void SetDeviceName(const char* text, int index = -1);
    const std::string& GetDeviceName() const { return deviceName_; }
    int GetNameIndex() const { return nameIndex_; }
    // The text of "device_select_name" (a language key when the label is a
    // resource text, as in the shipped skin).
    void SetNameText(const std::string& text);

    // ---- the device control
    // Tells `device` its item. nullptr unlinks (a device going away calls
    // it) without calling the old device.
    void SetDevice(IDeviceOptionTarget* device);
    IDeviceOptionTarget* GetDevice() const { return device_; }

    // ---- timers (UI thread only)
    // Arms 1001 with 500 ms: the device reads itself half a second later.
    void StartDeviceTimers();
    // Arms one of 1000-1005 with `elapseMs`. False for another id or while
    // the item is in no window.
    bool StartDeviceTimer(uintptr_t id, uint32_t elapseMs);
    // The device's picture changed: a repaint check in 5 ms, unless one is
    // already armed.
    void RequestRepaint();
    bool IsDeviceTimerArmed(uintptr_t id) const;
    // The period the timer was armed with; 0 when it is not armed.
    uint32_t GetDeviceTimerElapse(uintptr_t id) const;

    // ---- visibility: the item's own flag, whatever its parents do.
    void SetVisible(bool visible = true) override;
    bool GetVisibleFlag() const { return visibleFlag_; }

    // The framework's activation, then "selectchanged" from the item.
    bool Activate() override;

    void DoInit() override;
    void SetManager(ui::CPaintManagerUI* manager, ui::CControlUI* parent, bool init = true) override;
    void DoEvent(ui::TEventUI& event) override;
    void Notify(ui::TNotifyUI& msg) override;
    // "device_select" is named by the shown device name.
    void DescribeAccessibleChild(const ui::CControlUI* child, ui::AccessibleInfo& info) const override;

    ui::COptionUI* GetSelectOption() const;
    ui::COptionUI* GetSyncOption() const;
    ui::CLabelUI* GetNameLabel() const;

  private:
    static constexpr size_t kTimerCount = 6;  // 1000 … 1005

    ui::CControlUI* FindPart(const char* name) const;
    // Gives "device_select" the plain or the synchronised pair of icons, as
    // the box says, and the kind's tooltip.
    void ApplyIcons();
    void Arm(uintptr_t id, uint32_t elapseMs);
    void Disarm(uintptr_t id);
    void HandleTimer(uintptr_t id);

    IDeviceOptionTarget* device_ = nullptr;
    int type_ = 0;
    int subtype_ = 0;
    std::string syncSelectedIcon_;
    std::string syncNormalIcon_;
    std::string selectedIcon_;
    std::string normalIcon_;
    std::string tipKey_;
    std::string deviceName_;
    int nameIndex_ = -1;
    bool visibleFlag_ = true;
    std::string tabLayoutName_;
    int tabIndex_ = -1;
    std::string powerContainer_;
    int powerIndex_ = -1;
    // Period of each armed timer (index id - 1000), 0 when not armed.
    std::array<uint32_t, kTimerCount> armed_{};
    ui::CPaintManagerUI* listening_ = nullptr;
};

}  // namespace nurak::controls
