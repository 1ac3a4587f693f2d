/*
 * Implements the base control that every other control builds on. Each setter stores its raw value
 * and then either repaints the owned Qt widget through Invalidate or asks for the parent's layout
 * to be redone through NeedParentUpdate. Geometry getters scale the stored values through the
 * manager's DPI object, but only once a manager is set. SetManager attaches the control to a
 * window and a parent, reparents the widget and runs DoInit once. SetPos keeps the rectangle in
 * window coordinates and turns it into the widget's parent-relative geometry. DoPaint draws in a
 * fixed order, and SetAttribute maps layout attribute names onto the setters.
 */
#include "ui/control.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "ui/attribute_text.h"
#include "ui/control_widget.h"
#include "ui/cursor_names.h"
#include "ui/default_look.h"
#include "ui/paint_manager.h"
#include "ui/paint_support.h"
#include "ui/resource_manager.h"

namespace nurak::ui {

// The widget starts hidden; it is shown only after AttachWidget gives it a parent and
// SyncWidgetVisibility finds both visibility flags on.
CControlUI::CControlUI() : widget_(new ControlWidget(this)) {
    widget_->hide();
}

CControlUI::~CControlUI() {
    // The manager is told about this control first, while the widget is still attached.
    if (manager_) manager_->ReapObjects(this);
    // The widget may be inside one of its own event handlers (a click that
    // removes the control): Qt deletes it once that has returned.
    widget_->Detach();
    // Hidden at once so it stops being drawn while its deletion is deferred.
    widget_->hide();
    widget_->deleteLater();
    widget_ = nullptr;
}

std::string CControlUI::GetClass() const {
    return "ControlUI";
}

void* CControlUI::GetInterface(std::string_view name) {
    return EqualsNoCase(name, "Control") ? this : nullptr;
}

uint32_t CControlUI::GetControlFlags() const {
    return 0;
}

QWidget* CControlUI::widget() const {
    return widget_;
}

void CControlUI::SetName(const std::string& name) {
    // An unchanged name returns early, so the manager is not asked to rename anything; the old
    // name goes to RenameControl after the new one is stored.
    if (name == name_) return;
    const std::string old = name_;
    name_ = name;
    widget_->setObjectName(QString::fromStdString(name));
    if (manager_) manager_->RenameControl(this, old);
    NotifyAccessible(AccessibleChange::Description);
}

std::string CControlUI::GetText() const {
    // For a resource-text control, text_ is a key translated per class name; an empty key skips
    // the lookup and gives the empty string.
    if (resourceText_ && !text_.empty()) return CResourceManager::GetInstance()->GetText(text_, GetClass());
    return text_;
}

void CControlUI::SetText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    Invalidate();
    NotifyAccessible(AccessibleChange::Name);
}

void CControlUI::SetResourceText(bool on) {
    // ReloadText pushes the tooltip again and repaints, so switching the mode shows the key or its
    // translation at once.
    if (on == resourceText_) return;
    resourceText_ = on;
    ReloadText();
}

void CControlUI::ReloadText() {
    // GetText is read whenever the text is needed, but the widget keeps its own copy of the
    // tooltip, so the tooltip must be set again after a language switch.
    widget_->setToolTip(QString::fromStdString(GetToolTip()));
    Invalidate();
    NotifyAccessible(AccessibleChange::Name);
}

std::string CControlUI::GetToolTip() const {
    if (resourceText_ && !toolTip_.empty()) return CResourceManager::GetInstance()->GetText(toolTip_, GetClass());
    return toolTip_;
}

void CControlUI::SetToolTip(const std::string& text) {
    toolTip_ = text;
    widget_->setToolTip(QString::fromStdString(GetToolTip()));
    NotifyAccessible(AccessibleChange::Name);
}

const std::string& CControlUI::GetVirtualWnd() const {
    // Takes the virtual window name of the nearest ancestor that has one; with none up to the
    // root, the root's empty name is returned.
    if (!virtualWnd_.empty() || parent_ == nullptr) return virtualWnd_;
    return parent_->GetVirtualWnd();
}

void CControlUI::SetVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    // Hiding a focused control clears the manager's focus, so keyboard input does not go to
    // something unseen.
    if (!visible && focused_ && manager_) manager_->SetFocus(nullptr);
    SyncWidgetVisibility();
    NeedParentUpdate();
}

void CControlUI::SetInternVisible(bool visible) {
    // Unlike SetVisible, the parent's layout is not flagged, since the parent is the one that sets
    // this flag.
    if (internVisible_ == visible) return;
    internVisible_ = visible;
    if (!visible && focused_ && manager_) manager_->SetFocus(nullptr);
    SyncWidgetVisibility();
}

void CControlUI::SyncWidgetVisibility() {
    // A widget without parent would become a window of its own.
    const bool show = visible_ && internVisible_ && widget_->parentWidget() != nullptr;
    // isVisibleTo(parent) reflects the widget's own shown state rather than whether its ancestors
    // are on screen, so setVisible runs only when that state really differs.
    if (widget_->isVisibleTo(widget_->parentWidget()) != show) widget_->setVisible(show);
}

void CControlUI::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    Invalidate();
    NotifyAccessible(AccessibleChange::Enabled);
}

void CControlUI::SetMouseEnabled(bool enabled) {
    mouseEnabled_ = enabled;
    // With the mouse off, the widget is transparent to mouse events, so clicks reach whatever lies
    // beneath it.
    widget_->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

void CControlUI::SetFocus() {
    if (manager_) manager_->SetFocus(this);
}

void CControlUI::SetFloat(bool on) {
    if (float_ == on) return;
    float_ = on;
    NeedParentUpdate();
}

// ---- geometry --------------------------------------------------------------

namespace {

int Scaled(const CPaintManagerUI* manager, int value) {
    // Without a manager the raw layout value is returned, so sizes read before attaching are
    // unscaled.
    return manager ? manager->GetDPIObj()->Scale(value) : value;
}

}  // namespace

void CControlUI::SetPos(UiRect rc, bool needInvalidate) {
    // A reversed rectangle is clamped to zero size; for example, left 10, right 5 becomes left 10,
    // right 10, a width of 0.
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    rcItem_ = rc;
    // Placing the control counts as having laid it out, which clears the flag set by NeedUpdate.
    updateNeeded_ = false;
    int originX = 0;
    int originY = 0;
    // Window coordinates become widget coordinates by subtracting the parent's origin, but only
    // when the widget really sits in the parent's widget. For example, with the parent at (100,50)
    // and rc at (120,60), the geometry starts at (20,10).
    if (parent_ != nullptr && widget_->parentWidget() == parent_->widget()) {
        originX = parent_->GetPos().left;
        originY = parent_->GetPos().top;
    }
    const QRect geometry(rc.left - originX, rc.top - originY, rc.width(), rc.height());
    // Geometry is set only on change, so an unmoved control causes no Qt resize work.
    if (widget_->geometry() != geometry) widget_->setGeometry(geometry);
    if (needInvalidate) Invalidate();
}

UiRect CControlUI::GetFloatPos() const {
    // Scaled whenever there is a manager: at 144 DPI one pixel still scales to
    // one, yet positions must grow by half.
    return manager_ == nullptr ? floatPos_ : manager_->GetDPIObj()->Scale(floatPos_);
}

void CControlUI::SetFloatPos(const UiRect& pos) {
    floatPos_ = pos;
    // A pos with a positive width or height also fixes that size: pos 10,10,110,40 fixes 100 by
    // 30. A zero extent leaves the fixed size as it was.
    if (pos.width() > 0) fixed_.cx = pos.width();
    if (pos.height() > 0) fixed_.cy = pos.height();
    NeedParentUpdate();
}

int CControlUI::GetFixedWidth() const {
    return Scaled(manager_, fixed_.cx);
}
void CControlUI::SetFixedWidth(int cx) {
    // Negative sizes are ignored, and an equal value returns before the parent's layout is
    // flagged.
    if (cx < 0 || cx == fixed_.cx) return;
    fixed_.cx = cx;
    NeedParentUpdate();
}
int CControlUI::GetFixedHeight() const {
    return Scaled(manager_, fixed_.cy);
}
void CControlUI::SetFixedHeight(int cy) {
    if (cy < 0 || cy == fixed_.cy) return;
    fixed_.cy = cy;
    NeedParentUpdate();
}
int CControlUI::GetMinWidth() const {
    return Scaled(manager_, min_.cx);
}
void CControlUI::SetMinWidth(int cx) {
    // The min and max setters flag the parent's layout even when the value is unchanged.
    if (cx < 0) return;
    min_.cx = cx;
    NeedParentUpdate();
}
int CControlUI::GetMaxWidth() const {
    return Scaled(manager_, max_.cx);
}
void CControlUI::SetMaxWidth(int cx) {
    if (cx < 0) return;
    max_.cx = cx;
    NeedParentUpdate();
}
int CControlUI::GetMinHeight() const {
    return Scaled(manager_, min_.cy);
}
void CControlUI::SetMinHeight(int cy) {
    if (cy < 0) return;
    min_.cy = cy;
    NeedParentUpdate();
}
int CControlUI::GetMaxHeight() const {
    return Scaled(manager_, max_.cy);
}
void CControlUI::SetMaxHeight(int cy) {
    if (cy < 0) return;
    max_.cy = cy;
    NeedParentUpdate();
}
UiRect CControlUI::GetPadding() const {
    return manager_ ? manager_->GetDPIObj()->Scale(padding_) : padding_;
}
void CControlUI::SetPadding(const UiRect& padding) {
    padding_ = padding;
    NeedParentUpdate();
}

UiSize CControlUI::EstimateSize(UiSize) {
    // The base ignores the available size and asks for its scaled fixed size; with no width or
    // height set this is 0 by 0, meaning "whatever is left".
    return {GetFixedWidth(), GetFixedHeight()};
}

// ---- look ------------------------------------------------------------------

void CControlUI::SetBkColor(UiColor color) {
    bkColor_ = color;
    Invalidate();
}
void CControlUI::SetBkImage(const std::string& image) {
    bkImage_ = image;
    Invalidate();
}
void CControlUI::SetForeImage(const std::string& image) {
    foreImage_ = image;
    Invalidate();
}
void CControlUI::SetBorderColor(UiColor color) {
    borderColor_ = color;
    Invalidate();
}
int CControlUI::GetBorderSize() const {
    // A positive border is kept at least 1 pixel after scaling, so it never scales to nothing; 0
    // stays 0.
    return borderSize_ > 0 ? std::max(1, Scaled(manager_, borderSize_)) : 0;
}
void CControlUI::SetBorderSize(int size) {
    borderSize_ = std::max(0, size);
    Invalidate();
}
void CControlUI::SetBorderRound(UiSize round) {
    borderRound_ = round;
    Invalidate();
}
void CControlUI::SetTextColor(UiColor color) {
    textColor_ = color;
    Invalidate();
}
void CControlUI::SetDisabledTextColor(UiColor color) {
    disabledTextColor_ = color;
    Invalidate();
}
void CControlUI::SetFont(int id) {
    font_ = id;
    Invalidate();
}
void CControlUI::SetTextStyle(uint32_t style) {
    textStyle_ = style;
    Invalidate();
}
UiRect CControlUI::GetTextPadding() const {
    return manager_ ? manager_->GetDPIObj()->Scale(textPadding_) : textPadding_;
}
void CControlUI::SetTextPadding(const UiRect& padding) {
    textPadding_ = padding;
    Invalidate();
}
void CControlUI::SetCursor(const std::string& name) {
    cursor_ = name;
    const auto shape = CursorShapeOf(name);
    // Names without a known shape reset the widget to its inherited cursor; the name is stored
    // either way.
    if (shape)
        widget_->setCursor(*shape);
    else
        widget_->unsetCursor();
}

// ---- attributes ------------------------------------------------------------

void CControlUI::SetAttribute(std::string_view name, std::string_view value) {
    // Attribute names are matched without regard to case; values are passed on as written.
    const auto is = [&](std::string_view n) { return EqualsNoCase(name, n); };
    if (is("name")) {
        SetName(std::string(value));
    } else if (is("text")) {
        SetText(std::string(value));
    } else if (is("resourcetext")) {
        SetResourceText(ParseBool(value));
    } else if (is("tooltip")) {
        SetToolTip(std::string(value));
    } else if (is("userdata")) {
        SetUserData(std::string(value));
    } else if (is("tag")) {
        SetTag(static_cast<uintptr_t>(ParseInt(value, 0)));
    } else if (is("visible")) {
        SetVisible(ParseBool(value, true));
    } else if (is("enabled")) {
        SetEnabled(ParseBool(value, true));
    } else if (is("mouse")) {
        SetMouseEnabled(ParseBool(value, true));
    } else if (is("float")) {
        SetFloat(ParseBool(value));
    } else if (is("pos")) {
        SetFloatPos(ParseRect(value));
    } else if (is("width")) {
        SetFixedWidth(ParseInt(value, 0));
    } else if (is("height")) {
        SetFixedHeight(ParseInt(value, 0));
    } else if (is("minwidth")) {
        SetMinWidth(ParseInt(value, 0));
    } else if (is("maxwidth")) {
        // An unparsable max falls back to 9999, the same as the member default.
        SetMaxWidth(ParseInt(value, 9999));
    } else if (is("minheight")) {
        SetMinHeight(ParseInt(value, 0));
    } else if (is("maxheight")) {
        SetMaxHeight(ParseInt(value, 9999));
    } else if (is("padding")) {
        SetPadding(ParseRect(value));
    } else if (is("bkcolor") || is("bkcolor1")) {
        // Colours are applied only when they parse; a bad value keeps the previous colour.
        if (auto c = ParseColor(value)) SetBkColor(*c);
    } else if (is("bordercolor")) {
        if (auto c = ParseColor(value)) SetBorderColor(*c);
    } else if (is("bordersize")) {
        SetBorderSize(ParseInt(value, 0));
    } else if (is("borderround")) {
        SetBorderRound(ParseSize(value));
    } else if (is("bkimage")) {
        SetBkImage(std::string(value));
    } else if (is("foreimage")) {
        SetForeImage(std::string(value));
    } else if (is("textcolor")) {
        if (auto c = ParseColor(value)) SetTextColor(*c);
    } else if (is("disabledtextcolor")) {
        if (auto c = ParseColor(value)) SetDisabledTextColor(*c);
    } else if (is("font")) {
        SetFont(ParseInt(value, -1));
    } else if (is("textpadding")) {
        SetTextPadding(ParseRect(value));
    } else if (is("align")) {
        // The horizontal bits are rebuilt from scratch, while the vertical bits change only when a
        // vertical word appears. Later checks win: "bottom vcenter" ends with DT_VCENTER and
        // without DT_BOTTOM.
        uint32_t style = textStyle_ & ~(DT_CENTER | DT_RIGHT);
        if (value.find("center") != std::string_view::npos) style |= DT_CENTER;
        if (value.find("right") != std::string_view::npos) style |= DT_RIGHT;
        if (value.find("top") != std::string_view::npos) style = (style & ~(DT_VCENTER | DT_BOTTOM));
        if (value.find("bottom") != std::string_view::npos) style = (style & ~DT_VCENTER) | DT_BOTTOM;
        if (value.find("vcenter") != std::string_view::npos) style = (style & ~DT_BOTTOM) | DT_VCENTER;
        // "wrap" switches off single-line mode, since word breaking needs several lines.
        if (value.find("wrap") != std::string_view::npos) style = (style & ~DT_SINGLELINE) | DT_WORDBREAK;
        SetTextStyle(style);
    } else if (is("valign")) {
        // Unlike align, valign compares exact, case-sensitive values; anything else, such as
        // "top", leaves both vertical bits clear.
        uint32_t style = textStyle_ & ~(DT_VCENTER | DT_BOTTOM);
        if (value == "vcenter" || value == "center") style |= DT_VCENTER;
        if (value == "bottom") style |= DT_BOTTOM;
        SetTextStyle(style);
    } else if (is("endellipsis")) {
        SetTextStyle(ParseBool(value) ? (textStyle_ | DT_END_ELLIPSIS) : (textStyle_ & ~DT_END_ELLIPSIS));
    } else if (is("multiline") || is("wordbreak")) {
        // Multi-line and single-line are kept exclusive: turning one on clears the other.
        SetTextStyle(ParseBool(value) ? ((textStyle_ & ~DT_SINGLELINE) | DT_WORDBREAK)
                                      : ((textStyle_ & ~DT_WORDBREAK) | DT_SINGLELINE));
    } else if (is("virtualwnd")) {
        SetVirtualWnd(std::string(value));
    } else if (is("cursor")) {
        SetCursor(std::string(value));
    } else if (is("style")) {
        // A style is a named attribute list held by the manager; before a manager is set the
        // attribute has no effect, so its order among the attributes matters.
        if (manager_) ApplyAttributeList(manager_->GetStyle(std::string(value)));
    }
}

void CControlUI::ApplyAttributeList(std::string_view list) {
    // Pairs are applied in order, so a later attribute overrides an earlier one of the same name.
    for (const auto& [name, value] : ParseAttributeList(list)) SetAttribute(name, value);
}

// ---- tree ------------------------------------------------------------------

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    // Objects are reaped only when moving to a different manager; re-parenting within one window
    // keeps them.
    if (manager_ != nullptr && manager_ != manager) manager_->ReapObjects(this);
    manager_ = manager;
    parent_ = parent;
    AttachWidget(parent);
    if (init && manager_ != nullptr) {
        manager_->InitControls(this);
        // InitControls runs on each call with init set, but DoInit runs only once in the control's
        // life.
        if (!initialised_) {
            initialised_ = true;
            DoInit();
        }
    }
}

void CControlUI::AttachWidget(CControlUI* parent) {
    // The host is the parent's widget, or the manager's host widget for the root; otherwise it is
    // null, and the widget is hidden so it does not become a window of its own.
    QWidget* host = nullptr;
    if (parent != nullptr)
        host = parent->widget();
    else if (manager_ != nullptr && manager_->GetRoot() == this)
        host = manager_->GetHostWidget();
    if (widget_->parentWidget() != host) {
        widget_->setParent(host);
        if (host == nullptr) widget_->hide();
    }
    SyncWidgetVisibility();
}

void CControlUI::Invalidate() {
    // Hidden widgets are not asked to repaint; Qt paints them when they are shown.
    if (widget_->isVisible()) widget_->update();
}

void CControlUI::NeedUpdate() {
    updateNeeded_ = true;
    if (manager_) manager_->NeedUpdate();
}

void CControlUI::NeedParentUpdate() {
    // Without a parent the control flags its own layout, so a root still gets laid out again.
    if (parent_ != nullptr)
        parent_->NeedUpdate();
    else
        NeedUpdate();
    if (manager_) manager_->NeedUpdate();
}

void CControlUI::Event(TEventUI& event) {
    DoEvent(event);
}

void CControlUI::DoEvent(TEventUI& event) {
    // Focus events only set the flag and repaint. Timers and context menus become manager
    // notifications carrying wParam and lParam. Wheel events go to the parent's DoEvent, so they
    // climb the tree until a control handles them.
    switch (event.Type) {
        case UiEventType::SetFocus:
            focused_ = true;
            Invalidate();
            return;
        case UiEventType::KillFocus:
            focused_ = false;
            Invalidate();
            return;
        case UiEventType::Timer:
            if (manager_) manager_->SendNotify(this, "timer", event.wParam, event.lParam);
            return;
        case UiEventType::ScrollWheel:
            if (parent_ != nullptr) parent_->DoEvent(event);
            return;
        case UiEventType::ContextMenu:
            if (manager_) manager_->SendNotify(this, "menu", event.wParam, event.lParam);
            return;
        default:
            return;
    }
}

bool CControlUI::Activate() {
    // The base does nothing on activation and only reports whether a click could act.
    return IsVisible() && IsEnabled();
}

// ---- accessibility ---------------------------------------------------------

std::string CControlUI::AccessibleName() const {
    std::string name = GetText();
    return name.empty() ? GetToolTip() : name;
}

AccessibleInfo CControlUI::Accessible() const {
    AccessibleInfo info;
    // Any background or fore image makes the control a graphic; without one it is a filler.
    info.role = bkImage_.empty() && foreImage_.empty() ? AccessibleRole::Filler : AccessibleRole::Graphic;
    info.name = AccessibleName();
    info.focusable = (GetControlFlags() & UIFLAG_TABSTOP) != 0;
    return info;
}

bool CControlUI::DoAccessibleAction(AccessibleAction action) {
    // Actions are refused for hidden or disabled controls and for any action bit that Accessible()
    // does not offer.
    if (!IsVisible() || !IsEnabled() || (Accessible().actions & action) == 0) return false;
    switch (action) {
        case kAccessiblePress:
        case kAccessibleToggle:
            // Press and toggle both go through Activate, so an assistive action does what a click
            // does.
            return Activate();
        case kAccessibleFocus:
            SetFocus();
            return true;
        default:
            return false;
    }
}

bool CControlUI::SetAccessibleValue(int) {
    return false;
}

void CControlUI::DescribeAccessibleChild(const CControlUI*, AccessibleInfo&) const {}

// ---- painting --------------------------------------------------------------

void CControlUI::DoPaint(QPainter& painter, const UiRect& paint) {
    // Nothing is drawn when the paint area misses the control's rectangle.
    if (!paint.intersects(rcItem_)) return;
    const UiSize round = manager_ ? manager_->GetDPIObj()->Scale(borderRound_) : borderRound_;
    if (round.cx > 0 || round.cy > 0) {
        QPainterPath clip;
        clip.addRoundedRect(ToQRect(rcItem_), round.cx, round.cy);
        // The rounded clip is saved and restored around the content, so the border is drawn after
        // it and is not cut by the clip.
        painter.save();
        painter.setClipPath(clip, Qt::IntersectClip);
        PaintBkColor(painter);
        PaintBkImage(painter);
        PaintStatusImage(painter);
        PaintText(painter);
        painter.restore();
        PaintBorder(painter);
        return;
    }
    PaintBkColor(painter);
    PaintBkImage(painter);
    PaintStatusImage(painter);
    PaintText(painter);
    PaintBorder(painter);
}

void CControlUI::PaintBkColor(QPainter& painter) {
    // A colour of 0 means no background, so nothing is filled.
    if (bkColor_ != 0) FillUiRect(painter, rcItem_, bkColor_);
}

void CControlUI::PaintBkImage(QPainter& painter) {
    if (!bkImage_.empty()) DrawImage(painter, bkImage_);
}

void CControlUI::PaintStatusImage(QPainter& painter) {
    if (!foreImage_.empty()) DrawImage(painter, foreImage_);
}

void CControlUI::PaintText(QPainter&) {}

void CControlUI::PaintBorder(QPainter& painter) {
    const int size = GetBorderSize();
    // A border needs both a positive size and a non-zero colour.
    if (size <= 0 || borderColor_ == 0) return;
    const UiSize round = manager_ ? manager_->GetDPIObj()->Scale(borderRound_) : borderRound_;
    FrameUiRect(painter, rcItem_, borderColor_, size, round);
}

bool CControlUI::DrawImage(QPainter& painter, const std::string& image, const UiRect* area) {
    // Without an area, the image fills the control's whole rectangle.
    return DrawImageString(painter, manager_, area ? *area : rcItem_, image);
}

}  // namespace nurak::ui
