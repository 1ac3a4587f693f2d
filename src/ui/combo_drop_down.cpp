/*
 * A Qt popup that borrows the combo's item widgets while it is open. Place sizes and positions it
 * from the visible items and moves each item's widget into a scroll area's content widget.
 * hideEvent then hands them back through the combo's DropDownClosed. It reaches the combo's
 * private selection and handlers as a friend. Detach cuts the link before the combo goes away, and
 * its event handlers check combo_ before using it.
 */
#include "ui/combo_drop_down.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include "ui/combo.h"
#include "ui/default_look.h"
#include "ui/native_look.h"
#include "ui/paint_manager.h"
#include "ui/paint_support.h"

namespace nurak::ui {

namespace {
constexpr int kScrollBarThickness = 10;
constexpr int kWheelStep = 24;
constexpr int kFallbackItemHeight = 28;
}  // namespace

// Qt::Popup makes Qt close the widget on a press outside it. The popup is a child of the combo's
// widget. content_ has no parent until the scroll area takes it in setWidget.
ComboDropDown::ComboDropDown(CComboUI* combo)
    : QWidget(combo->widget(), Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      combo_(combo),
      scroll_(new QScrollArea(this)),
      content_(new QWidget) {
    setObjectName(QStringLiteral("ComboDropDown"));
    setMouseTracking(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The keys stay with the popup: it moves the selection.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setWidget(content_);
    // setWidget turns the background on; the popup paints its own.
    content_->setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ToQColor(look::kPanel));
    palette.setColor(QPalette::Base, ToQColor(look::kPanel));
    setPalette(palette);
}

int ComboDropDown::Scale(int value) const {
    const CPaintManagerUI* manager = combo_ ? combo_->GetManager() : nullptr;
    return manager ? manager->GetDPIObj()->Scale(value) : value;
}

// A non-positive estimate falls back to 28 before scaling. The result is clamped into the item's
// min and max height, and a max below the min counts as the min.
int ComboDropDown::ItemHeight(CControlUI* item, int width) const {
    const int height = item->EstimateSize({width, 0}).cy;
    return std::clamp(height > 0 ? height : Scale(kFallbackItemHeight), item->GetMinHeight(),
                      std::max(item->GetMinHeight(), item->GetMaxHeight()));
}

// Only visible items add height, so hidden items keep their index but take no room.
int ComboDropDown::ContentHeight(int width) const {
    int total = 0;
    for (int i = 0; i < combo_->GetCount(); ++i) {
        CControlUI* item = combo_->GetItemAt(i);
        if (item->IsVisible()) total += ItemHeight(item, width);
    }
    return total;
}

void ComboDropDown::Open() {
    // Place runs before ScrollTo because ScrollTo ignores items whose widgets are not yet inside
    // the content widget.
    Place();
    show();
    ScrollTo(combo_ ? combo_->current_ : nullptr);
}

// Does nothing once the popup is detached from its combo.
void ComboDropDown::Place() {
    if (combo_ == nullptr) return;
    const int border = std::max(1, Scale(1));
    const UiRect face = combo_->GetPos();
    const UiSize box = combo_->GetDropBoxSize();
    // For example, with a 120-wide face, a drop box of {0, 200} (already DPI-scaled), a border of
    // 1 and ten visible 28-high items, the width is 120 and the height is 280+2=282, capped to
    // 200. The list then scrolls.
    const int width = box.cx > 0 ? box.cx : face.width();
    const int innerWidth = std::max(0, width - 2 * border);
    int height = ContentHeight(innerWidth) + 2 * border;
    if (box.cy > 0) height = std::min(height, box.cy);

    QWidget* anchor = combo_->widget();
    QRect geometry(anchor->mapToGlobal(QPoint(0, face.height())), QSize(width, height));
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        const QPoint above = anchor->mapToGlobal(QPoint(0, -height));
        // The popup flips above the combo only when it would pass the screen's bottom and the
        // space above holds it. Otherwise it stays below.
        if (geometry.bottom() > area.bottom() && above.y() >= area.top()) geometry.moveTopLeft(above);
    }
    // setGeometry is called only when the geometry actually changes.
    if (this->geometry() != geometry) setGeometry(geometry);

    const QRect inner = rect().adjusted(border, border, -border, -border);
    scroll_->setGeometry(inner);
    // The scroll bar shows only when the items overflow. The items are then laid out narrower by
    // the bar's thickness.
    const bool scrolls = ContentHeight(inner.width()) > inner.height();
    scroll_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int bar = Scale(kScrollBarThickness);
    StyleScrollBar(scroll_->verticalScrollBar(), bar);
    LayOutItems(std::max(0, inner.width() - (scrolls ? bar : 0)));
}

// All items move into the content widget, hidden ones too, but only visible ones are stacked
// top-down without gaps. The content is sized to the total height, which sets the scroll range.
void ComboDropDown::LayOutItems(int width) {
    int top = 0;
    for (int i = 0; i < combo_->GetCount(); ++i) {
        CControlUI* item = combo_->GetItemAt(i);
        QWidget* shown = item->widget();
        // The item stays the combo's child; only its widget moves here.
        if (shown->parentWidget() != content_) shown->setParent(content_);
        shown->setVisible(item->IsVisible());
        if (!item->IsVisible()) continue;
        const int height = ItemHeight(item, width);
        item->SetPos({0, top, width, top + height}, true);
        top += height;
    }
    content_->resize(width, top);
}

void ComboDropDown::ScrollTo(CControlUI* item) {
    // Ignored for null, for hidden items and for items whose widget is not in the popup.
    if (item == nullptr || item->widget()->parentWidget() != content_ || !item->IsVisible()) return;
    scroll_->ensureWidgetVisible(item->widget(), 0, 0);
}

void ComboDropDown::ScrollBy(int steps) {
    QScrollBar* bar = scroll_->verticalScrollBar();
    // Each step is 24 units before scaling. QScrollBar keeps the value within its range.
    bar->setValue(bar->value() + steps * Scale(kWheelStep));
}

void ComboDropDown::CloseSoon() {
    // A zero timeout runs after the current event. Because the popup is the context object, the
    // call is dropped if the popup is deleted first.
    QTimer::singleShot(0, this, [this] { hide(); });
}

void ComboDropDown::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const UiRect all{0, 0, width(), height()};
    FillUiRect(painter, all, look::kPanel);
    // The border is at least one pixel at any DPI.
    FrameUiRect(painter, all, look::kBorder, std::max(1, Scale(1)));
}

void ComboDropDown::keyPressEvent(QKeyEvent* e) {
    if (combo_ == nullptr) return QWidget::keyPressEvent(e);
    switch (e->key()) {
        // Escape, Return and Enter all just hide. Up and Down change the selection at once, with
        // its "itemselect", exactly as in the face.
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            hide();
            return;
        case Qt::Key_Up:
            combo_->MoveSelection(-1);
            return;
        case Qt::Key_Down:
            combo_->MoveSelection(1);
            return;
        default:
            QWidget::keyPressEvent(e);
    }
}

void ComboDropDown::mousePressEvent(QMouseEvent* e) {
    if (!rect().contains(e->position().toPoint()) && combo_ != nullptr) {
        // A press on the combo only closes: handed on, it would open the
        // drop-down again.
        QWidget* face = combo_->widget();
        const bool onCombo = face->rect().contains(face->mapFromGlobal(e->globalPosition().toPoint()));
        // The attribute is set on each outside press. It is on for a press on the combo face, so
        // Qt does not replay that press to the combo, and off otherwise, so the press still
        // reaches what was clicked.
        setAttribute(Qt::WA_NoMouseReplay, onCombo);
    }
    // Closes the popup when the press is outside.
    QWidget::mousePressEvent(e);
}

void ComboDropDown::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // Runs on every hide: Escape, a press outside, CloseSoon or the combo's CloseDropDown. The
    // items go back to the face each time.
    if (combo_ != nullptr) combo_->DropDownClosed();
}

}  // namespace nurak::ui
