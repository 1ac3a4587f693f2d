#pragma once

// The base of every control: name, text, geometry, colours, images, state
// and events. Each control owns a Qt widget that shows it; geometry is ours
// (window coordinates, DPI-scaled), so layouts can be checked without a
// screen.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/accessible_info.h"
#include "ui/ui_types.h"

class QPainter;
class QWidget;

namespace nurak::ui {

class CPaintManagerUI;
class ControlWidget;

// Text alignment flags (DrawText style).
inline constexpr uint32_t DT_LEFT = 0x0000;
inline constexpr uint32_t DT_CENTER = 0x0001;
inline constexpr uint32_t DT_RIGHT = 0x0002;
inline constexpr uint32_t DT_TOP = 0x0000;
inline constexpr uint32_t DT_VCENTER = 0x0004;
inline constexpr uint32_t DT_BOTTOM = 0x0008;
inline constexpr uint32_t DT_WORDBREAK = 0x0010;
inline constexpr uint32_t DT_SINGLELINE = 0x0020;
inline constexpr uint32_t DT_END_ELLIPSIS = 0x8000;

// Control flags: what a control does with the mouse and keyboard.
inline constexpr uint32_t UIFLAG_TABSTOP = 0x01;
inline constexpr uint32_t UIFLAG_SETCURSOR = 0x02;

// Button states.
inline constexpr uint32_t UISTATE_FOCUSED = 0x01;
inline constexpr uint32_t UISTATE_SELECTED = 0x02;
inline constexpr uint32_t UISTATE_DISABLED = 0x04;
inline constexpr uint32_t UISTATE_HOT = 0x08;
inline constexpr uint32_t UISTATE_PUSHED = 0x10;
inline constexpr uint32_t UISTATE_CAPTURED = 0x40;

class CControlUI {
  public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    // "ControlUI", "ButtonUI", ...; GetInterface answers to the class name
    // without "UI" ("Button") and to every base.
    virtual std::string GetClass() const;
    virtual void* GetInterface(std::string_view name);
    virtual uint32_t GetControlFlags() const;

    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name);

    // The shown text. For a resource-text control the stored text is a
    // language key and GetText gives its translation.
    virtual std::string GetText() const;
    virtual void SetText(const std::string& text);
    const std::string& GetTextKey() const { return text_; }
    bool IsResourceText() const { return resourceText_; }
    void SetResourceText(bool on);
    // Takes the translation of the key again (after a language switch).
    virtual void ReloadText();

    std::string GetToolTip() const;
    void SetToolTip(const std::string& text);
    const std::string& GetUserData() const { return userData_; }
    void SetUserData(const std::string& data) { userData_ = data; }
    uintptr_t GetTag() const { return tag_; }
    void SetTag(uintptr_t tag) { tag_ = tag; }
    const std::string& GetVirtualWnd() const;
    void SetVirtualWnd(const std::string& name) { virtualWnd_ = name; }

    // Own visibility; a control is shown only when its parents are too.
    virtual bool IsVisible() const { return visible_ && internVisible_; }
    virtual void SetVisible(bool visible = true);
    // Visibility set by the parent (tab layouts), kept apart from the own.
    virtual void SetInternVisible(bool visible = true);
    virtual bool IsEnabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled = true);
    bool IsMouseEnabled() const { return mouseEnabled_; }
    void SetMouseEnabled(bool enabled = true);
    bool IsFocused() const { return focused_; }
    virtual void SetFocus();
    bool IsFloat() const { return float_; }
    void SetFloat(bool on = true);

    // ---- geometry (values as written in layouts; getters give them scaled)
    const UiRect& GetPos() const { return rcItem_; }
    // Places the control (window coordinates) and lays out its content.
    virtual void SetPos(UiRect rc, bool needInvalidate = true);
    int GetX() const { return rcItem_.left; }
    int GetY() const { return rcItem_.top; }
    int GetWidth() const { return rcItem_.width(); }
    int GetHeight() const { return rcItem_.height(); }
    // For floating controls: the position in the parent, from `pos`.
    UiRect GetFloatPos() const;
    void SetFloatPos(const UiRect& pos);
    int GetFixedWidth() const;
    void SetFixedWidth(int cx);
    int GetFixedHeight() const;
    void SetFixedHeight(int cy);
    int GetMinWidth() const;
    void SetMinWidth(int cx);
    int GetMaxWidth() const;
    void SetMaxWidth(int cx);
    int GetMinHeight() const;
    void SetMinHeight(int cy);
    int GetMaxHeight() const;
    void SetMaxHeight(int cy);
    UiRect GetPadding() const;
    void SetPadding(const UiRect& padding);
    // The size the control asks for inside `available`; 0 in a dimension
    // means "whatever is left".
    virtual UiSize EstimateSize(UiSize available);

    // ---- look
    UiColor GetBkColor() const { return bkColor_; }
    void SetBkColor(UiColor color);
    const std::string& GetBkImage() const { return bkImage_; }
    void SetBkImage(const std::string& image);
    const std::string& GetForeImage() const { return foreImage_; }
    void SetForeImage(const std::string& image);
    UiColor GetBorderColor() const { return borderColor_; }
    void SetBorderColor(UiColor color);
    int GetBorderSize() const;
    void SetBorderSize(int size);
    UiSize GetBorderRound() const { return borderRound_; }
    void SetBorderRound(UiSize round);
    UiColor GetTextColor() const { return textColor_; }
    void SetTextColor(UiColor color);
    UiColor GetDisabledTextColor() const { return disabledTextColor_; }
    void SetDisabledTextColor(UiColor color);
    int GetFont() const { return font_; }
    void SetFont(int id);
    uint32_t GetTextStyle() const { return textStyle_; }
    void SetTextStyle(uint32_t style);
    UiRect GetTextPadding() const;
    void SetTextPadding(const UiRect& padding);
    const std::string& GetCursor() const { return cursor_; }
    void SetCursor(const std::string& name);

    // Sets one layout attribute; unknown names are ignored.
    virtual void SetAttribute(std::string_view name, std::string_view value);
    // `name="value" other="value"`.
    void ApplyAttributeList(std::string_view list);

    // ---- tree
    CPaintManagerUI* GetManager() const { return manager_; }
    CControlUI* GetParent() const { return parent_; }
    virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true);
    // Called once when the control joins a window.
    virtual void DoInit() {}

    void Invalidate();
    bool IsUpdateNeeded() const { return updateNeeded_; }
    // This control's layout must be redone.
    void NeedUpdate();
    // The parent's layout must be redone (size or visibility changed).
    void NeedParentUpdate();

    // Events from the window; the default handles timers and passes wheel
    // events to the parent.
    void Event(TEventUI& event);
    virtual void DoEvent(TEventUI& event);
    // What a click does ("click" for buttons). False when disabled.
    virtual bool Activate();

    // Painting, in window coordinates.
    virtual void DoPaint(QPainter& painter, const UiRect& paint);
    virtual void PaintBkColor(QPainter& painter);
    virtual void PaintBkImage(QPainter& painter);
    virtual void PaintStatusImage(QPainter& painter);
    virtual void PaintText(QPainter& painter);
    virtual void PaintBorder(QPainter& painter);
    // Draws an image string into the control's rectangle; false when the
    // image cannot be loaded.
    bool DrawImage(QPainter& painter, const std::string& image, const UiRect* area = nullptr);

    // ---- accessibility
    // Role, name, value, states and actions for assistive technologies.
    // The base gives a picture (with an image) or a filler, named by its
    // text, else its tooltip.
    virtual AccessibleInfo Accessible() const;
    // Runs an action that Accessible() offers as the user would: a press
    // or toggle does what a click does and sends the same notifications.
    // False when the control refuses (hidden, disabled, not offered).
    virtual bool DoAccessibleAction(AccessibleAction action);
    // Sets the value of a settable range as the user would; false when
    // the control refuses.
    virtual bool SetAccessibleValue(int value);
    // What a child is to this control, over what the child says of itself
    // (a tab layout makes its pages tabs).
    virtual void DescribeAccessibleChild(const CControlUI* child, AccessibleInfo& info) const;
    // Tells assistive technologies what changed; costs next to nothing
    // while none is listening.
    void NotifyAccessible(AccessibleChange change);

    // The widget that shows the control (UI layer only).
    QWidget* widget() const;

  protected:
    // The shown text, else the tooltip: the accessible name of most kinds.
    std::string AccessibleName() const;
    // The widget's parent changes with the control's; layouts call this.
    void AttachWidget(CControlUI* parent);
    void SyncWidgetVisibility();

    CPaintManagerUI* manager_ = nullptr;
    CControlUI* parent_ = nullptr;
    ControlWidget* widget_ = nullptr;

    std::string name_;
    std::string text_;
    bool resourceText_ = false;
    std::string toolTip_;
    std::string userData_;
    uintptr_t tag_ = 0;
    std::string virtualWnd_;

    bool visible_ = true;
    bool internVisible_ = true;
    bool enabled_ = true;
    bool mouseEnabled_ = true;
    bool focused_ = false;
    bool float_ = false;
    bool updateNeeded_ = true;
    bool initialised_ = false;

    UiRect rcItem_;
    UiRect floatPos_;
    UiSize fixed_;
    UiSize min_;
    UiSize max_{9999, 9999};
    UiRect padding_;

    UiColor bkColor_ = 0;
    std::string bkImage_;
    std::string foreImage_;
    UiColor borderColor_ = 0;
    int borderSize_ = 0;
    UiSize borderRound_;
    UiColor textColor_ = 0;
    UiColor disabledTextColor_ = 0;
    int font_ = -1;
    uint32_t textStyle_ = DT_VCENTER | DT_SINGLELINE;
    UiRect textPadding_;
    std::string cursor_;
};

}  // namespace nurak::ui
