#pragma once

// Drawing helpers of the UI layer on QPainter: colours, fonts, image strings
// and text in the control's terms. For the layer and the system's controls.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>

#include <string>

#include "ui/image_string.h"
#include "ui/ui_types.h"

class QPainter;

namespace nurak::ui {

class CPaintManagerUI;

struct LoadedImage {
    QImage image;
};

inline QColor ToQColor(UiColor c) {
    return QColor::fromRgba(c);
}
inline QRect ToQRect(const UiRect& r) {
    return QRect(r.left, r.top, r.width(), r.height());
}

// The font of an id for a window, scaled by its DPI.
QFont FontOf(const CPaintManagerUI* manager, int id);

// Draws an image string into `rc` (window coordinates); false when the
// image cannot be loaded.
bool DrawImageString(QPainter& painter, CPaintManagerUI* manager, const UiRect& rc, const std::string& image);

// Text with DT_* alignment flags.
void DrawUiText(QPainter& painter, CPaintManagerUI* manager, const UiRect& rc, const std::string& text, UiColor color,
                int font, uint32_t style);
// Width and height the text needs in one line (or wrapped at `width` > 0).
UiSize MeasureUiText(const CPaintManagerUI* manager, const std::string& text, int font, int width = 0);

// A rectangle, optionally rounded, filled and/or outlined.
void FillUiRect(QPainter& painter, const UiRect& rc, UiColor color, UiSize round = {});
void FrameUiRect(QPainter& painter, const UiRect& rc, UiColor color, int size, UiSize round = {});

}  // namespace nurak::ui
