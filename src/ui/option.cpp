/*
 * Options are buttons with a selected state. Group members register with the paint manager, and
 * Selected clears the other members of the group before it reports the change. Each change of
 * state is also reported to accessibility, sent as "selectchanged" when asked for, and repainted.
 * The paint overrides use the selected images and colours when they are set, and otherwise fall
 * back to the button's. CCheckBoxUI is an option whose default look is a square with a drawn tick.
 */
#include "ui/option.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/attribute_text.h"
#include "ui/default_look.h"
#include "ui/paint_manager.h"
#include "ui/paint_support.h"

namespace nurak::ui {

COptionUI::~COptionUI() {
    // Unregisters so the manager's group list keeps no pointer to a destroyed option.
    if (manager_ && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
}

std::string COptionUI::GetClass() const {
    return "OptionUI";
}

void* COptionUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "Option")) return this;
    return CButtonUI::GetInterface(name);
}

void COptionUI::SetGroup(const std::string& group) {
    if (group == group_) return;
    // Leaves the old group before joining the new one, so an option belongs to at most one group.
    if (manager_ && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
    group_ = group;
    if (manager_ && !group_.empty()) {
        manager_->AddOptionGroup(group_, this);
        if (selected_) Selected(true, false);
    }
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    CButtonUI::SetManager(manager, parent, init);
    // Joins the group only on an init call with a group set. A group set before the option had a
    // manager is registered here.
    if (manager_ && init && !group_.empty()) manager_->AddOptionGroup(group_, this);
}

void COptionUI::Selected(bool selected, bool triggerEvent) {
    // An unchanged state is a no-op, so no notification or repaint happens.
    if (selected_ == selected) return;
    selected_ = selected;
    if (selected)
        state_ |= UISTATE_SELECTED;
    else
        state_ &= ~UISTATE_SELECTED;
    if (manager_ && selected && !group_.empty()) {
        if (const auto* members = manager_->GetOptionGroup(group_)) {
            // Iterates a copy, since the nested Selected calls send notifications whose handlers
            // could change the group while the loop runs.
            const auto copy = *members;
            for (CControlUI* c : copy) {
                auto* other = static_cast<COptionUI*>(c->GetInterface("Option"));
                // Other members are cleared before this option's own notification, so with A
                // selected, clicking B sends A's "selectchanged" first, then B's.
                if (other && other != this) other->Selected(false, triggerEvent);
            }
        }
    }
    NotifyAccessible(AccessibleChange::Checked);
    // Without a manager the state still changes, but no notification is sent.
    if (triggerEvent && manager_) manager_->SendNotify(this, "selectchanged");
    Invalidate();
}

bool COptionUI::Activate() {
    // A refusal from the button leaves the selection untouched. Clicking a grouped option that is
    // already selected changes nothing, because Selected(true) is then a no-op.
    if (!CButtonUI::Activate()) return false;
    if (!group_.empty())
        Selected(true);
    else
        Selected(!selected_);
    return true;
}

AccessibleInfo COptionUI::Accessible() const {
    AccessibleInfo info = CButtonUI::Accessible();
    info.role = group_.empty() ? AccessibleRole::Button : AccessibleRole::RadioButton;
    info.checkable = true;
    info.checked = selected_;
    // A click selects a grouped option and toggles a free one.
    info.actions = group_.empty() ? kAccessibleToggle : kAccessiblePress;
    return info;
}

void COptionUI::SetSelectedImage(const std::string& image) {
    selectedImage_ = image;
    Invalidate();
}
void COptionUI::SetSelectedHotImage(const std::string& image) {
    selectedHotImage_ = image;
    Invalidate();
}
void COptionUI::SetSelectedPushedImage(const std::string& image) {
    selectedPushedImage_ = image;
    Invalidate();
}
void COptionUI::SetSelectedForeImage(const std::string& image) {
    selectedForeImage_ = image;
    Invalidate();
}
void COptionUI::SetSelectedTextColor(UiColor color) {
    selectedTextColor_ = color;
    Invalidate();
}
void COptionUI::SetSelectedBkColor(UiColor color) {
    selectedBkColor_ = color;
    Invalidate();
}

void COptionUI::SetAttribute(std::string_view name, std::string_view value) {
    const auto is = [&](std::string_view n) { return EqualsNoCase(name, n); };
    // The "selected" attribute never sends an event. Colour values that ParseColor rejects are
    // ignored, and unknown names go on to the button.
    if (is("group"))
        SetGroup(std::string(value));
    else if (is("selected"))
        Selected(ParseBool(value), false);
    else if (is("selectedimage"))
        SetSelectedImage(std::string(value));
    else if (is("selectedhotimage"))
        SetSelectedHotImage(std::string(value));
    else if (is("selectedpushedimage"))
        SetSelectedPushedImage(std::string(value));
    else if (is("selectedforeimage"))
        SetSelectedForeImage(std::string(value));
    else if (is("selectedtextcolor")) {
        if (const auto c = ParseColor(value)) SetSelectedTextColor(*c);
    } else if (is("selectedbkcolor")) {
        if (const auto c = ParseColor(value)) SetSelectedBkColor(*c);
    } else
        CButtonUI::SetAttribute(name, value);
}

bool COptionUI::UsesDefaultLook() const {
    // A selected image or a selected background colour also turns off the drawn default look.
    return CButtonUI::UsesDefaultLook() && selectedImage_.empty() && selectedBkColor_ == 0;
}

void COptionUI::PaintDefaultLook(QPainter& painter) {
    if (!selected_) {
        CButtonUI::PaintDefaultLook(painter);
        return;
    }
    // The selected fill chooses in order disabled, pushed, hot, then the plain accent.
    const int r = manager_ ? manager_->GetDPIObj()->Scale(look::kRadius) : look::kRadius;
    UiColor fill = look::kAccent;
    if (!IsEnabled())
        fill = look::kBorder;
    else if (state_ & UISTATE_PUSHED)
        fill = look::kAccentPushed;
    else if (state_ & UISTATE_HOT)
        fill = look::kAccentHot;
    FillUiRect(painter, rcItem_, fill, {r, r});
}

void COptionUI::PaintBkColor(QPainter& painter) {
    // A colour of 0 means unset, and then the button's background is used.
    if (selected_ && selectedBkColor_ != 0) {
        FillUiRect(painter, rcItem_, selectedBkColor_);
        return;
    }
    CButtonUI::PaintBkColor(painter);
}

void COptionUI::PaintStatusImage(QPainter& painter) {
    const std::string* image = &selectedImage_;
    // Pushed is checked before hot. When the image for the state is empty, the plain selected
    // image is used.
    if ((state_ & UISTATE_PUSHED) && !selectedPushedImage_.empty())
        image = &selectedPushedImage_;
    else if ((state_ & UISTATE_HOT) && !selectedHotImage_.empty())
        image = &selectedHotImage_;
    // When unselected, or with no selected image at all, the button's images are drawn, with the
    // selected fore image on top when selected.
    if (!selected_ || image->empty()) {
        // The button's images, fore image included.
        CButtonUI::PaintStatusImage(painter);
        if (selected_ && !selectedForeImage_.empty()) DrawImage(painter, selectedForeImage_);
        return;
    }
    DrawImage(painter, *image);
    // The selected fore image replaces the button's fore image and is not drawn over it.
    const std::string& fore = selectedForeImage_.empty() ? foreImage_ : selectedForeImage_;
    if (!fore.empty()) DrawImage(painter, fore);
}

void COptionUI::PaintText(QPainter& painter) {
    UiColor color = StateTextColor();
    // A disabled option keeps the disabled text colour even when selected.
    if (selected_ && IsEnabled() && selectedTextColor_ != 0) color = selectedTextColor_;
    DrawUiText(painter, manager_, rcItem_.deflate(GetTextPadding()), GetText(), color, font_, textStyle_);
}

// ---- check box --------------------------------------------------------------

CCheckBoxUI::CCheckBoxUI() {
    // Left-aligned so the text can sit next to the box at the left.
    textStyle_ = DT_SINGLELINE | DT_VCENTER | DT_LEFT;
}

std::string CCheckBoxUI::GetClass() const {
    return "CheckBoxUI";
}

void* CCheckBoxUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "CheckBox")) return this;
    return COptionUI::GetInterface(name);
}

AccessibleInfo CCheckBoxUI::Accessible() const {
    AccessibleInfo info = COptionUI::Accessible();
    info.role = AccessibleRole::CheckBox;
    return info;
}

namespace {

// The box of the default look: a square at the left, as high as the text.
UiRect CheckBoxSquare(const UiRect& rc, int size) {
    // Centres the square vertically: with rc.top 10, a height of 30 and a size of 16, the top is
    // 10 + 7 = 17, giving a box from 17 to 33.
    const int top = rc.top + (rc.height() - size) / 2;
    return {rc.left, top, rc.left + size, top + size};
}

}  // namespace

void CCheckBoxUI::PaintDefaultLook(QPainter& painter) {
    const int size = manager_ ? manager_->GetDPIObj()->Scale(16) : 16;
    const UiRect box = CheckBoxSquare(rcItem_, size);
    const int r = manager_ ? manager_->GetDPIObj()->Scale(3) : 3;
    if (selected_) {
        FillUiRect(painter, box, IsEnabled() ? look::kAccent : look::kBorder, {r, r});
        painter.save();
        QPen pen(ToQColor(look::kText));
        // The pen width scales with the box, so a 16-pixel box gets a 2-pixel tick. The tick
        // points are fractions of the box size so they scale with DPI.
        pen.setWidthF(size / 8.0);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        QPainterPath tick;
        tick.moveTo(box.left + size * 0.22, box.top + size * 0.52);
        tick.lineTo(box.left + size * 0.42, box.top + size * 0.72);
        tick.lineTo(box.left + size * 0.78, box.top + size * 0.30);
        painter.drawPath(tick);
        // Restores the painter's pen so the text drawn later is not affected.
        painter.restore();
    } else {
        FillUiRect(painter, box, look::kControl, {r, r});
        // The accent border marks hover only when the control is enabled.
        FrameUiRect(painter, box, (state_ & UISTATE_HOT) && IsEnabled() ? look::kAccent : look::kBorder, 1, {r, r});
    }
}

void CCheckBoxUI::PaintText(QPainter& painter) {
    UiRect rc = rcItem_.deflate(GetTextPadding());
    // Leave room for the drawn box when the skin draws none.
    if (UsesDefaultLook()) rc.left += manager_ ? manager_->GetDPIObj()->Scale(24) : 24;
    UiColor color = StateTextColor();
    if (selected_ && IsEnabled() && selectedTextColor_ != 0) color = selectedTextColor_;
    DrawUiText(painter, manager_, rc, GetText(), color, font_, textStyle_);
}

}  // namespace nurak::ui
