/*
 * Implements the two list item kinds, a text item and a row of side-by-side controls, which hand
 * their shared work to a ListItemCore holding the owner pointer and the selected and hot flags.
 * Mouse events reach the core from DoEvent; a press asks the owner to select the item, and the
 * owner calls Select back to set the flag, so while an owner is set the selection goes through it.
 * Painting lays a state background and an optional bottom line over each item's own look, taking
 * colours from the owner's TListInfoUI with fallbacks. For rows, ChildPressHook watches the row's
 * descendant widgets in Qt and turns presses on passive children into presses on the row.
 */
#include "ui/list_elements.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

#include "ui/attribute_text.h"
#include "ui/control_widget.h"
#include "ui/default_look.h"
#include "ui/paint_manager.h"
#include "ui/paint_support.h"

namespace nurak::ui {

namespace {
// Unscaled minimum height of an item when the owner sets no item height.
constexpr int kDefaultItemHeight = 28;
}

// What both item kinds do: selection through the owner, the mouse, the
// state colours.
class ListItemCore {
  public:
    // self and item are the same element seen as a control and as a list item; the element owns
    // the core, not the reverse.
    ListItemCore(CControlUI* self, IListItemUI* item) : self_(self), item_(item) {}

    // Set by the owner when the item is added and cleared on removal; while it is null, Select
    // only flips the flag.
    IListOwnerUI* owner = nullptr;
    bool selected = false;
    bool hot = false;

    // Null without an owner; callers then use defaults.
    const TListInfoUI* Info() const { return owner ? &owner->GetListInfo() : nullptr; }

    int Scale(int value) const {
        const CPaintManagerUI* manager = self_->GetManager();
        return manager ? manager->GetDPIObj()->Scale(value) : value;
    }

    // The position in the parent container, or -1 with no parent or with a parent that is not a
    // container.
    int Index() const {
        CControlUI* parent = self_->GetParent();
        auto* container = parent ? static_cast<CContainerUI*>(parent->GetInterface("Container")) : nullptr;
        return container ? container->GetItemIndex(self_) : -1;
    }

    bool Select(bool select, bool triggerEvent) {
        // Asking for the current state does nothing and succeeds.
        if (select == selected) return true;
        if (owner != nullptr) {
            // The owner keeps the selection; it calls back to set the flag.
            const int index = Index();
            // Item 3 asked to select while the owner's GetCurSel() is -1 calls SelectItem(3); the
            // list sets its current item and calls Select(true, false) back, which now finds
            // GetCurSel() equal to 3 and falls through to set the flag. triggerEvent only reaches
            // the owner.
            if (select && owner->GetCurSel() != index) return owner->SelectItem(index, false, triggerEvent);
            if (!select && owner->GetCurSel() == index) return owner->SelectItem(-1, false, triggerEvent);
        }
        selected = select;
        self_->Invalidate();
        // The flag is set, repainted and reported to accessibility only here.
        self_->NotifyAccessible(AccessibleChange::Selected);
        return true;
    }

    void Press() {
        // Disabled items ignore presses; the owner's ItemClicked runs last, after the "itemclick"
        // notification.
        if (!self_->IsEnabled()) return;
        if (owner != nullptr) owner->SelectItem(Index(), true, true);
        if (CPaintManagerUI* manager = self_->GetManager()) manager->SendNotify(self_, "itemclick");
        if (owner != nullptr) owner->ItemClicked(item_);
    }

    // A list item that a press selects, as a click does.
    void Describe(AccessibleInfo& info) const {
        info.role = AccessibleRole::ListItem;
        info.selectable = true;
        info.selected = selected;
        info.actions = kAccessiblePress;
    }

    bool RunAction(AccessibleAction action) {
        // Only the press action, and only on a visible, enabled item; false tells the caller
        // nothing was done.
        if (action != kAccessiblePress || !self_->IsVisible() || !self_->IsEnabled()) return false;
        Press();
        return true;
    }

    void DoubleClick() {
        if (!self_->IsEnabled()) return;
        // Qt may report a double click without the press before it.
        if (owner != nullptr && !selected) owner->SelectItem(Index(), true, true);
        // Activate on either element kind sends "itemactivate" only when its base activation
        // succeeds.
        self_->Activate();
    }

    bool HandleEvent(const TEventUI& event) {
        // Returns true for the events it consumes, so the element does not pass them to its base
        // DoEvent.
        switch (event.Type) {
            case UiEventType::ButtonDown:
                Press();
                return true;
            case UiEventType::DblClick:
                DoubleClick();
                return true;
            case UiEventType::MouseEnter:
                // A disabled item does not turn hot on entry, so it keeps its disabled look.
                hot = self_->IsEnabled();
                self_->Invalidate();
                return true;
            case UiEventType::MouseLeave:
                hot = false;
                self_->Invalidate();
                return true;
            default:
                return false;
        }
    }

    // The height of an item without its own: the owner's item height, else
    // `natural`.
    int DefaultHeight(int natural) const {
        const TListInfoUI* info = Info();
        // The owner's height wins outright, even below the text's natural height. Otherwise, at
        // scale 1, a natural height of 30 gives 30 and one of 20 gives 28.
        if (info && info->itemHeight > 0) return Scale(info->itemHeight);
        return std::max(Scale(kDefaultItemHeight), natural);
    }

    // The state's background over the item's own.
    void PaintState(QPainter& painter) const {
        const TListInfoUI* info = Info();
        // Default-constructed info stands in when there is no owner, so every lookup below has a
        // value.
        const TListInfoUI plain;
        const TListInfoUI& i = info ? *info : plain;
        UiColor color = 0;
        const std::string* image = nullptr;
        // Zero means no colour: the fallback applies only when the state has neither a colour nor
        // an image.
        const auto pick = [&](UiColor c, const std::string& img, UiColor fallback) {
            color = c;
            if (!img.empty()) image = &img;
            if (color == 0 && image == nullptr) color = fallback;
        };
        // States rank disabled, selected, hot, normal. A selected item with no selected colour or
        // image is filled with look::kSelection; with a selected image but no colour, only the
        // image is drawn.
        if (!self_->IsEnabled())
            pick(i.disabledBkColor, i.bkImage, 0);
        else if (selected)
            pick(i.selectedBkColor, i.selectedImage, look::kSelection);
        else if (hot)
            pick(i.hotBkColor, i.hotImage, look::kControlHot);
        else
            pick(i.bkColor, i.bkImage, 0);
        if (color != 0) FillUiRect(painter, self_->GetPos(), color);
        if (image != nullptr) self_->DrawImage(painter, *image);
    }

    void PaintLine(QPainter& painter) const {
        const TListInfoUI* info = Info();
        // No line without an owner or with a zero line colour.
        if (info == nullptr || info->lineColor == 0) return;
        const UiRect& rc = self_->GetPos();
        // A strip along the bottom edge, scaled but never less than one pixel high.
        FillUiRect(painter, {rc.left, rc.bottom - std::max(1, Scale(1)), rc.right, rc.bottom},
                   info->lineColor);
    }

    // When disabled, the owner's disabled colour beats the item's own, then the default. When
    // enabled, the owner's selected and hot colours beat the item's own colour, which in turn
    // beats the owner's normal text colour and then look::kText.
    UiColor TextColor(UiColor own, UiColor ownDisabled) const {
        const TListInfoUI* info = Info();
        if (!self_->IsEnabled()) {
            if (info && info->disabledTextColor != 0) return info->disabledTextColor;
            return ownDisabled != 0 ? ownDisabled : look::kTextDisabled;
        }
        if (selected && info && info->selectedTextColor != 0) return info->selectedTextColor;
        if (hot && info && info->hotTextColor != 0) return info->hotTextColor;
        if (own != 0) return own;
        if (info && info->textColor != 0) return info->textColor;
        return look::kText;
    }

  private:
    CControlUI* self_;
    IListItemUI* item_;
};

// ---- label element ------------------------------------------------------------

CListLabelElementUI::CListLabelElementUI() : core_(std::make_unique<ListItemCore>(this, this)) {}

// Defined here because ListItemCore is only forward-declared in the header, and unique_ptr needs
// the complete type to delete it.
CListLabelElementUI::~CListLabelElementUI() = default;

std::string CListLabelElementUI::GetClass() const {
    return "ListLabelElementUI";
}

void* CListLabelElementUI::GetInterface(std::string_view name) {
    // The cast yields the address of the IListItemUI base, which under multiple inheritance need
    // not equal this.
    if (EqualsNoCase(name, "ListItem")) return static_cast<IListItemUI*>(this);
    if (EqualsNoCase(name, "ListLabelElement")) return this;
    return CLabelUI::GetInterface(name);
}

uint32_t CListLabelElementUI::GetControlFlags() const {
    return UIFLAG_SETCURSOR;
}

int CListLabelElementUI::GetIndex() const {
    return core_->Index();
}
IListOwnerUI* CListLabelElementUI::GetOwner() const {
    return core_->owner;
}
void CListLabelElementUI::SetOwner(IListOwnerUI* owner) {
    // Repaints because colours and padding come from the owner's info.
    core_->owner = owner;
    Invalidate();
}
bool CListLabelElementUI::IsSelected() const {
    return core_->selected;
}
bool CListLabelElementUI::Select(bool select, bool triggerEvent) {
    return core_->Select(select, triggerEvent);
}
bool CListLabelElementUI::IsHot() const {
    return core_->hot;
}

AccessibleInfo CListLabelElementUI::Accessible() const {
    AccessibleInfo info = CLabelUI::Accessible();
    core_->Describe(info);
    return info;
}

bool CListLabelElementUI::DoAccessibleAction(AccessibleAction action) {
    return core_->RunAction(action);
}

bool CListLabelElementUI::Activate() {
    if (!CLabelUI::Activate()) return false;
    if (manager_) manager_->SendNotify(this, "itemactivate");
    return true;
}

// Only when the base gives no height: the natural height is a line of "Ag" in the item's font or
// the owner's, plus the owner's padding and 10, all scaled. A 16-pixel line with 2 and 2 padding
// at scale 1 gives 30, which DefaultHeight keeps over 28.
UiSize CListLabelElementUI::EstimateSize(UiSize available) {
    UiSize size = CLabelUI::EstimateSize(available);
    if (size.cy == 0) {
        const TListInfoUI* info = core_->Info();
        const int font = font_ != -1 ? font_ : (info ? info->font : -1);
        const UiRect pad = manager_ ? manager_->GetDPIObj()->Scale(info ? info->textPadding : UiRect{})
                                    : (info ? info->textPadding : UiRect{});
        const int natural = MeasureUiText(manager_, "Ag", font).cy + pad.top + pad.bottom + core_->Scale(10);
        size.cy = core_->DefaultHeight(natural);
    }
    return size;
}

void CListLabelElementUI::DoEvent(TEventUI& event) {
    if (!core_->HandleEvent(event)) CLabelUI::DoEvent(event);
}

void CListLabelElementUI::SetAttribute(std::string_view name, std::string_view value) {
    // Sets the flag without a notification; an item marked before it has an owner is picked up by
    // CListUI::AddAt.
    if (EqualsNoCase(name, "selected"))
        Select(ParseBool(value), false);
    else
        CLabelUI::SetAttribute(name, value);
}

void CListLabelElementUI::PaintBkColor(QPainter& painter) {
    CLabelUI::PaintBkColor(painter);
    core_->PaintState(painter);
}

void CListLabelElementUI::PaintText(QPainter& painter) {
    const TListInfoUI* info = core_->Info();
    const TListInfoUI plain;
    const TListInfoUI& i = info ? *info : plain;
    // The item's own font wins; the owner's font is used when the item's is -1.
    const int font = font_ != -1 ? font_ : i.font;
    // The item's own padding wins over the owner's.
    const UiRect pad = textPadding_ != UiRect{}
                           ? GetTextPadding()
                           : (manager_ ? manager_->GetDPIObj()->Scale(i.textPadding) : i.textPadding);
    // The text style comes only from the owner, the colour from TextColor's ranking.
    DrawUiText(painter, manager_, rcItem_.deflate(pad), GetText(),
               core_->TextColor(textColor_, disabledTextColor_), font, i.textStyle);
}

void CListLabelElementUI::PaintBorder(QPainter& painter) {
    CLabelUI::PaintBorder(painter);
    // The owner's separator line is drawn after the border, on top of it.
    core_->PaintLine(painter);
}

// ---- container element --------------------------------------------------------

// Sees presses on the element's descendants: one on a control that does not
// use the mouse itself is the element's.
class ChildPressHook : public QObject {
  public:
    // Watches the row's widget and every widget already below it.
    explicit ChildPressHook(CListContainerElementUI* element) : element_(element) {
        Watch(element->widget());
    }

    void Watch(QWidget* widget) {
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Widgets added later are watched too, so rows filled after construction still report
        // presses; the event itself passes on.
        if (event->type() == QEvent::ChildAdded) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType()) Watch(static_cast<QWidget*>(child));
            return false;
        }
        if (watched == element_->widget()) return false;
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return false;
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
        auto* controlWidget = dynamic_cast<ControlWidget*>(watched);
        CControlUI* control = controlWidget ? controlWidget->control() : nullptr;
        // A disabled child passes the press on to its parent widget, where
        // it is seen again.
        if (control == nullptr || !control->IsEnabled() || !control->IsMouseEnabled() ||
            control->GetControlFlags() != 0)
            return false;
        if (event->type() == QEvent::MouseButtonPress)
            element_->core_->Press();
        else
            element_->core_->DoubleClick();
        // Not consumed: the child still receives the press after the row has acted on it.
        return false;
    }

  private:
    CListContainerElementUI* element_;
};

// The element owns the hook and deletes it in its destructor.
CListContainerElementUI::CListContainerElementUI()
    : core_(std::make_unique<ListItemCore>(this, this)), childPresses_(new ChildPressHook(this)) {}

CListContainerElementUI::~CListContainerElementUI() {
    delete childPresses_;
}

std::string CListContainerElementUI::GetClass() const {
    return "ListContainerElementUI";
}

void* CListContainerElementUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "ListItem")) return static_cast<IListItemUI*>(this);
    if (EqualsNoCase(name, "ListContainerElement")) return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

uint32_t CListContainerElementUI::GetControlFlags() const {
    return UIFLAG_SETCURSOR;
}

int CListContainerElementUI::GetIndex() const {
    return core_->Index();
}
IListOwnerUI* CListContainerElementUI::GetOwner() const {
    return core_->owner;
}
void CListContainerElementUI::SetOwner(IListOwnerUI* owner) {
    core_->owner = owner;
    Invalidate();
}
bool CListContainerElementUI::IsSelected() const {
    return core_->selected;
}
bool CListContainerElementUI::Select(bool select, bool triggerEvent) {
    return core_->Select(select, triggerEvent);
}
bool CListContainerElementUI::IsHot() const {
    return core_->hot;
}

namespace {

// The texts shown inside a control, in order, joined by spaces.
void CollectTexts(CControlUI* control, std::string& out) {
    // Containers are walked child by child; only leaf controls are checked for visibility and
    // empty text. A row holding labels "Inbox" and "12" yields "Inbox 12".
    auto* box = static_cast<CContainerUI*>(control->GetInterface("Container"));
    if (box == nullptr) {
        if (!control->IsVisible()) return;
        const std::string text = control->GetText();
        if (text.empty()) return;
        if (!out.empty()) out += ' ';
        out += text;
        return;
    }
    for (int i = 0; i < box->GetCount(); ++i) CollectTexts(box->GetItemAt(i), out);
}

}  // namespace

AccessibleInfo CListContainerElementUI::Accessible() const {
    AccessibleInfo info = CHorizontalLayoutUI::Accessible();
    core_->Describe(info);
    // A row without a name of its own reads as what it shows.
    if (info.name.empty())
        for (int i = 0; i < GetCount(); ++i) CollectTexts(GetItemAt(i), info.name);
    return info;
}

bool CListContainerElementUI::DoAccessibleAction(AccessibleAction action) {
    return core_->RunAction(action);
}

bool CListContainerElementUI::Activate() {
    if (!CHorizontalLayoutUI::Activate()) return false;
    if (manager_) manager_->SendNotify(this, "itemactivate");
    return true;
}

UiSize CListContainerElementUI::EstimateSize(UiSize available) {
    UiSize size = CHorizontalLayoutUI::EstimateSize(available);
    // Rows have no text height of their own, so this is the owner's height or the scaled 28.
    if (size.cy == 0) size.cy = core_->DefaultHeight(0);
    return size;
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
    if (!core_->HandleEvent(event)) CHorizontalLayoutUI::DoEvent(event);
}

void CListContainerElementUI::SetAttribute(std::string_view name, std::string_view value) {
    if (EqualsNoCase(name, "selected"))
        Select(ParseBool(value), false);
    else
        CHorizontalLayoutUI::SetAttribute(name, value);
}

void CListContainerElementUI::PaintBkColor(QPainter& painter) {
    CHorizontalLayoutUI::PaintBkColor(painter);
    core_->PaintState(painter);
}

void CListContainerElementUI::PaintBorder(QPainter& painter) {
    CHorizontalLayoutUI::PaintBorder(painter);
    core_->PaintLine(painter);
}

}  // namespace nurak::ui
