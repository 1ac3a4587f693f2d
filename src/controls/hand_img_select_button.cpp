/*
 * Shows a picture inside a button and pans it while the user drags. LoadImageSize learns the
 * picture's pixel size from the window's image cache. FitSource keeps source_ inside the picture
 * at the control's size, and Pan moves source_ on each captured mouse move, rebuilding drawString_
 * whenever it changes. PaintStatusImage draws that string, or for a pannable picture copies
 * source_ from the cached image into the control's rectangle.
 */
#include "controls/hand_img_select_button.h"

#include <QCursor>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <optional>

#include "ui/attribute_text.h"
#include "ui/image_string.h"
#include "ui/paint_manager.h"
#include "ui/paint_support.h"

namespace nurak::controls {

using ui::EqualsNoCase;
using ui::UiEventType;

namespace {

// The system cursor names this button takes; "size" and "icon" are the old
// names of the move cursor and the plain arrow.
std::optional<Qt::CursorShape> SystemCursor(std::string_view name) {
    struct Row {
        std::string_view name;
        Qt::CursorShape shape;
    };
    // Names are matched case-insensitively; a name not listed gives nullopt, which SetAttribute
    // passes on to the button.
    static constexpr Row kRows[] = {
        {"arrow", Qt::ArrowCursor},    {"ibeam", Qt::IBeamCursor},        {"wait", Qt::WaitCursor},
        {"cross", Qt::CrossCursor},    {"uparrow", Qt::UpArrowCursor},    {"size", Qt::SizeAllCursor},
        {"icon", Qt::ArrowCursor},     {"sizenwse", Qt::SizeFDiagCursor}, {"sizenesw", Qt::SizeBDiagCursor},
        {"sizewe", Qt::SizeHorCursor}, {"sizens", Qt::SizeVerCursor},     {"sizeall", Qt::SizeAllCursor},
        {"no", Qt::ForbiddenCursor},   {"hand", Qt::PointingHandCursor},
    };
    for (const Row& row : kRows)
        if (EqualsNoCase(row.name, name)) return row.shape;
    return std::nullopt;
}

}  // namespace

std::string CHandImgSelectButtonUI::GetClass() const {
    return kClassName;
}

void* CHandImgSelectButtonUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, kClassName)) return this;
    return CButtonUI::GetInterface(name);
}

void CHandImgSelectButtonUI::SetHandImage(const std::string& image) {
    handImage_ = image;
    // Clearing source_ before fitting puts a new picture at its top left instead of the old pan
    // offset.
    source_ = {};
    LoadImageSize();
    FitSource();
    Invalidate();
}

void CHandImgSelectButtonUI::LoadImageSize() {
    // Everything is reset first, so a string that does not parse or a file that does not load
    // leaves an empty size and an unpannable picture.
    imageSize_ = {};
    imageFile_.clear();
    imageFade_ = 255;
    const auto parsed = ui::ParseImageString(handImage_);
    if (!parsed) return;
    imageFile_ = parsed->file;
    imageFade_ = parsed->fade;
    // Without a window there is no image cache; the size stays empty until SetManager loads it.
    if (manager_ == nullptr) return;
    ui::ImageSpec whole;
    whole.file = parsed->file;
    // At its own size: an SVG is drawn at its default size.
    if (const ui::LoadedImage* loaded = manager_->GetImage(whole, {})) {
        imageSize_ = {loaded->image.width(), loaded->image.height()};
    }
}

bool CHandImgSelectButtonUI::Pannable() const {
    // The picture pans only when it is larger than the control on at least one axis; an unloaded
    // picture or a control with an empty rectangle never pans.
    if (imageSize_.cx <= 0 || imageSize_.cy <= 0 || rcItem_.empty()) return false;
    return imageSize_.cx > rcItem_.width() || imageSize_.cy > rcItem_.height();
}

void CHandImgSelectButtonUI::FitSource() {
    if (!Pannable()) {
        source_ = {0, 0, imageSize_.cx, imageSize_.cy};
        drawString_ = handImage_;
        return;
    }
    // On an axis where the picture fits, the shown part is the whole axis. Example: a 100x50
    // control and a 300x40 picture give width 100 and height 40, with left clamped into 0..200 and
    // top into 0..0.
    const int width = std::min(rcItem_.width(), imageSize_.cx);
    const int height = std::min(rcItem_.height(), imageSize_.cy);
    const int left = std::clamp(source_.left, 0, imageSize_.cx - width);
    const int top = std::clamp(source_.top, 0, imageSize_.cy - height);
    source_ = {left, top, left + width, top + height};
    BuildDrawString();
}

// Example: file a.png panned to 40,0 in the case above gives "file='a.png' source='40,0,140,40'";
// a fade other than 255 is appended.
void CHandImgSelectButtonUI::BuildDrawString() {
    drawString_ = "file='" + imageFile_ + "' source='" + std::to_string(source_.left) + "," +
                  std::to_string(source_.top) + "," + std::to_string(source_.right) + "," +
                  std::to_string(source_.bottom) + "'";
    if (imageFade_ != 255) drawString_ += " fade='" + std::to_string(imageFade_) + "'";
}

void CHandImgSelectButtonUI::Pan(ui::UiPoint cursor) {
    // Per axis: the picture moves with the cursor until its edge meets the
    // control's.
    const auto along = [](int delta, int& low, int& high, int size) {
        // When the cursor moves left or up, the shown part slides right or down by the move,
        // limited by the room before its far edge meets the picture's edge. Example: size 300,
        // high 280 and delta -30 give a step of 20.
        if (delta < 0) {
            const int room = size - high;
            const int step = std::min(-delta, room);
            if (step > 0) {
                low += step;
                high += step;
            }
        } else if (delta > 0 && low > 0) {
            // A move right or down slides the shown part back toward the picture's origin and
            // stops at 0. Example: low 10 and delta 25 set low to 0 and lower high by 10.
            if (delta < low) {
                low -= delta;
                high -= delta;
            } else {
                high -= low;
                low = 0;
            }
        }
    };
    const ui::UiRect before = source_;
    // On an axis that fits, the source spans the whole picture, so there is no room and low is 0:
    // nothing moves.
    along(cursor.x - lastPoint_.x, source_.left, source_.right, imageSize_.cx);
    along(cursor.y - lastPoint_.y, source_.top, source_.bottom, imageSize_.cy);
    // The last point advances even when nothing moved, so a drag stopped at an edge moves back on
    // the very next opposite move.
    lastPoint_ = cursor;
    if (source_ == before) return;
    BuildDrawString();
    Invalidate();
}

void CHandImgSelectButtonUI::SetPos(ui::UiRect rc, bool needInvalidate) {
    const ui::UiSize old{rcItem_.width(), rcItem_.height()};
    CButtonUI::SetPos(rc, needInvalidate);
    // Moving without resizing keeps the panned part; a size change refits it and keeps the offset
    // where it still fits.
    if (old.cx != rcItem_.width() || old.cy != rcItem_.height()) FitSource();
}

void CHandImgSelectButtonUI::SetManager(ui::CPaintManagerUI* manager, ui::CControlUI* parent, bool init) {
    // This is compared before the base call, which replaces manager_.
    const bool changed = manager != manager_;
    CButtonUI::SetManager(manager, parent, init);
    // The size is learnt from the window's image cache.
    if (changed && !handImage_.empty()) {
        LoadImageSize();
        FitSource();
    }
}

void CHandImgSelectButtonUI::SetAttribute(std::string_view name, std::string_view value) {
    if (EqualsNoCase(name, "handimage")) {
        SetHandImage(std::string(value));
    } else if (EqualsNoCase(name, "cursor")) {
        // Only a known system cursor name is remembered and applied to the hosting widget.
        if (const auto shape = SystemCursor(value)) {
            cursor_ = std::string(value);
            widget()->setCursor(*shape);
        } else {
            CButtonUI::SetAttribute(name, value);
        }
    } else {
        CButtonUI::SetAttribute(name, value);
    }
}

void CHandImgSelectButtonUI::DoEvent(ui::TEventUI& event) {
    switch (event.Type) {
        case UiEventType::ButtonDown:
        case UiEventType::DblClick:
            // A press outside the button or on a disabled button does nothing, and no press is
            // passed to the button's own handling.
            if (rcItem_.contains(event.ptMouse) && IsEnabled()) {
                state_ |= ui::UISTATE_PUSHED | ui::UISTATE_CAPTURED;
                lastPoint_ = event.ptMouse;
                dragging_ = true;
                Invalidate();
            }
            return;
        case UiEventType::ButtonUp:
            state_ &= ~(ui::UISTATE_PUSHED | ui::UISTATE_CAPTURED);
            dragging_ = false;
            Invalidate();
            return;
        case UiEventType::MouseMove:
            // A move with no held press is ignored; hot is tracked only while dragging, by whether
            // the cursor is still inside.
            if (!dragging_) return;
            Pan(event.ptMouse);
            if (rcItem_.contains(event.ptMouse))
                state_ |= ui::UISTATE_HOT;
            else
                state_ &= ~ui::UISTATE_HOT;
            Invalidate();
            return;
        case UiEventType::MouseEnter:
            CButtonUI::DoEvent(event);
            hover_.Entered(*this);
            return;
        case UiEventType::MouseLeave:
            CButtonUI::DoEvent(event);
            hover_.Left(*this);
            return;
        default:
            CButtonUI::DoEvent(event);
            return;
    }
}

void CHandImgSelectButtonUI::PaintStatusImage(QPainter& painter) {
    CButtonUI::PaintStatusImage(painter);
    if (drawString_.empty() || manager_ == nullptr) return;
    if (!Pannable()) {
        DrawImage(painter, drawString_);
        return;
    }
    // The picture at its own size, so the shown part keeps its pixels (the
    // layer's image strings would draw an SVG at the control's size first).
    ui::ImageSpec whole;
    whole.file = imageFile_;
    const ui::LoadedImage* loaded = manager_->GetImage(whole, {});
    if (loaded == nullptr) return;
    painter.save();
    // The fade scales the current opacity; for example, a fade of 128 roughly halves it.
    painter.setOpacity(painter.opacity() * imageFade_ / 255.0);
    // The shown part is scaled to the control's rectangle, which stretches the axis where the
    // picture fits.
    painter.drawImage(ui::ToQRect(rcItem_), loaded->image, ui::ToQRect(source_));
    painter.restore();
}

}  // namespace nurak::controls
