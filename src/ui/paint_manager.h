#pragma once

// One per window: the control tree, control names, notifications, control
// timers, fonts, default attributes and styles, images, and the window's DPI.
// The static part holds what all windows share: the program and skin
// folders, shared fonts and the list of live managers.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/dpi.h"
#include "ui/ui_types.h"
#include "ui/window_messages.h"

class QWidget;
class QTimer;

namespace nurak::ui {

class CControlUI;
class CWindowWnd;
struct LoadedImage;
struct ImageSpec;

inline constexpr int UILIB_FILE = 1;
inline constexpr int UILIB_ZIP = 2;

struct FontSpec {
    std::string face;
    int size = 15;  // pixels at 96 DPI
    bool bold = false;
    bool underline = false;
    bool italic = false;
    bool operator==(const FontSpec&) const = default;
};

class CPaintManagerUI {
  public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    // ---- process-wide
    // Records the program folder (of the running executable).
    static void SetInstance();
    static std::string GetInstancePath();
    static void SetInstancePath(const std::string& path);
    // The skin folder; relative layout and image paths start here.
    static void SetResourcePath(const std::string& path);
    static std::string GetResourcePath();
    static void SetResourceType(int type);
    static int GetResourceType();
    // Zipped skins are not supported: always false.
    static bool SetResourceZip(const std::string& zip);
    // Runs the UI thread's message loop until PostQuitMessage; gives its code.
    static int MessageLoop();
    // Sets the DPI of every window.
    static void SetAllDPI(int dpi);
    static const std::vector<CPaintManagerUI*>& GetPaintManagers();

    // Fonts shared by all windows; a window's own fonts win over them. A
    // font that names no face takes the shared default font's face (the
    // interface language's), else the desktop's.
    static void AddSharedFont(int id, const FontSpec& font);
    static void SetSharedDefaultFont(const FontSpec& font);
    static void RemoveAllSharedFonts();
    // Replaces every font (shared and own) of every window at once.
    static void ReplaceAllFonts(const std::map<int, FontSpec>& fonts, const FontSpec& defaultFont);
    // Replaces the shared fonts and the shared default; the windows' own
    // fonts stay and every window is laid out and painted again.
    static void ReplaceSharedFonts(const std::map<int, FontSpec>& fonts, const FontSpec& defaultFont);

    // ---- this window
    void Init(CWindowWnd* window, const std::string& name = {});
    CWindowWnd* GetWindow() const { return window_; }
    WindowHandle GetPaintWindow() const;
    const std::string& GetName() const { return name_; }
    // Makes `root` the window's content (the manager owns it); nullptr
    // deletes the content.
    bool AttachDialog(CControlUI* root);
    CControlUI* GetRoot() const { return root_; }

    // Window attributes of a layout (`size`, `caption`, `mininfo`, ...),
    // as written (unscaled).
    UiSize GetInitSize() const { return initSize_; }
    void SetInitSize(int cx, int cy);
    UiRect GetCaptionRect() const { return caption_; }
    void SetCaptionRect(const UiRect& rc) { caption_ = rc; }
    UiSize GetMinInfo() const { return minInfo_; }
    void SetMinInfo(int cx, int cy) { minInfo_ = {cx, cy}; }
    UiSize GetMaxInfo() const { return maxInfo_; }
    void SetMaxInfo(int cx, int cy) { maxInfo_ = {cx, cy}; }
    UiRect GetSizeBox() const { return sizeBox_; }
    void SetSizeBox(const UiRect& rc) { sizeBox_ = rc; }
    // True when a press at `pt` (window coordinates) may drag the window.
    bool IsInCaption(UiPoint pt) const;

    CDPI* GetDPIObj() { return &dpi_; }
    const CDPI* GetDPIObj() const { return &dpi_; }
    // Scales the window and everything in it to `dpi`.
    void SetDPI(int dpi);
    // Drops the images made for the old DPI and lays out again.
    void ResetDPIAssets();

    // ---- controls
    // By name, without regard to case; the first control with the name wins.
    CControlUI* FindControl(const std::string& name) const;
    // The topmost visible control under a window point.
    CControlUI* FindControl(UiPoint pt) const;
    CControlUI* FindSubControlByName(CControlUI* parent, const std::string& name) const;
    CControlUI* FindSubControlByClass(CControlUI* parent, const std::string& className, int index = 0) const;
    // Registers names of a control joining the window (and its subtree).
    void InitControls(CControlUI* control);
    // Forgets a control that leaves the window or is destroyed.
    void ReapObjects(CControlUI* control);
    void RenameControl(CControlUI* control, const std::string& oldName);

    // ---- notifications
    bool AddNotifier(INotifyUI* notifier);
    bool RemoveNotifier(INotifyUI* notifier);
    void SendNotify(CControlUI* control, const std::string& type, uintptr_t wParam = 0, intptr_t lParam = 0,
                    bool async = false);
    void SendNotify(TNotifyUI& msg, bool async = false);
    bool AddMessageFilter(IMessageFilterUI* filter);
    bool RemoveMessageFilter(IMessageFilterUI* filter);
    // Runs the message filters; bHandled tells whether one took it.
    intptr_t MessageHandler(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled);

    // ---- control timers: UiEventType::Timer with wParam = id.
    bool SetTimer(CControlUI* control, uintptr_t id, uint32_t elapseMs);
    bool KillTimer(CControlUI* control, uintptr_t id);
    void KillTimers(CControlUI* control);

    // Options of one group; selecting one deselects the others.
    void AddOptionGroup(const std::string& group, CControlUI* option);
    const std::vector<CControlUI*>* GetOptionGroup(const std::string& group) const;
    void RemoveOptionGroup(const std::string& group, CControlUI* option);

    CControlUI* GetFocus() const { return focus_; }
    void SetFocus(CControlUI* control);

    // ---- fonts of this window
    void AddFont(int id, const FontSpec& font);
    void SetDefaultFont(const FontSpec& font);
    void RemoveAllFonts();
    // The font of an id (own, else shared, else the default), unscaled,
    // with the shared default's face when it names none.
    FontSpec GetFontSpec(int id) const;

    // ---- attributes
    void AddDefaultAttributeList(const std::string& className, const std::string& list);
    std::string GetDefaultAttributeList(const std::string& className) const;
    void AddStyle(const std::string& name, const std::string& list);
    std::string GetStyle(const std::string& name) const;

    // ---- images and files
    // A skin-relative path made absolute (absolute paths stay).
    static std::string ResolveSkinFile(const std::string& file);
    // The picture of an image string at a target size (SVGs render at that
    // size); nullptr when it cannot be loaded.
    const LoadedImage* GetImage(const ImageSpec& wanted, UiSize target);

    // ---- layout
    void NeedUpdate();
    bool IsUpdateNeeded() const { return updateNeeded_; }
    // Lays out the tree now if anything asked for it (or `force`).
    void UpdateLayout(bool force = false);
    void Invalidate();
    // The window's client area in window coordinates.
    UiRect GetClientRect() const;
    // The window's Qt widget, which hosts the root control.
    QWidget* GetHostWidget() const;

  private:
    struct TimerKey {
        CControlUI* control;
        uintptr_t id;
        bool operator<(const TimerKey& o) const {
            return control != o.control ? control < o.control : id < o.id;
        }
    };

    void Deliver(TNotifyUI& msg);
    void RegisterNames(CControlUI* control);

    std::string name_;
    CWindowWnd* window_ = nullptr;
    CControlUI* root_ = nullptr;
    CControlUI* focus_ = nullptr;
    std::unordered_map<std::string, CControlUI*> names_;
    std::vector<INotifyUI*> notifiers_;
    std::vector<IMessageFilterUI*> filters_;
    std::map<TimerKey, QTimer*> timers_;
    std::map<std::string, std::vector<CControlUI*>> optionGroups_;
    std::map<int, FontSpec> fonts_;
    std::unique_ptr<FontSpec> defaultFont_;
    std::map<std::string, std::string> defaultAttributes_;
    std::map<std::string, std::string> styles_;
    std::map<std::string, std::unique_ptr<LoadedImage>> images_;
    CDPI dpi_;
    UiSize initSize_;
    UiRect caption_;
    UiSize minInfo_;
    UiSize maxInfo_;
    UiRect sizeBox_;
    bool updateNeeded_ = true;
    bool layoutPosted_ = false;
    std::shared_ptr<bool> alive_;
};

}  // namespace nurak::ui
