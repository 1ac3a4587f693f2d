#pragma once

// Qt widgets that controls host inside themselves (line and text editors,
// the combo's drop-down) dressed in the default look, so they sit on the
// control's own painting without a frame or background of their own.
// Internal to the UI layer.

#include <QString>

#include "ui/ui_types.h"

class QWidget;
class QScrollBar;

namespace nurak::ui {

struct EditorColors {
    UiColor text = 0;
    UiColor placeholder = 0;
};

// Transparent background, the given text colours and the accent as the
// selection. Changes the palette only when it differs, so it can run on
// every paint.
void ApplyEditorPalette(QWidget* editor, const EditorColors& colors);

// A thin flat scroll bar like the containers' own, `thickness` pixels wide.
void StyleScrollBar(QScrollBar* bar, int thickness);

}  // namespace nurak::ui
