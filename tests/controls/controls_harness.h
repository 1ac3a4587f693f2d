#pragma once

// Shared by the tests of the system's controls: layouts with the controls
// registered, pictures of one colour to see what was drawn, and a count of
// the paints a widget received.

#include <QColor>
#include <QCursor>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QWidget>

#include <filesystem>
#include <string>

#include "support/file_text.h"
#include "support/ui_harness.h"

namespace nurak::testing {

// A window of `cx` x `cy` holding `content` (controls without <Window>).
inline std::string ControlsWindow(const std::string& content, int cx = 300, int cy = 200) {
    return "<Window size=\"" + std::to_string(cx) + "," + std::to_string(cy) + "\">" + content + "</Window>";
}

// Writes an SVG of `cx` x `cy` filled with `colour` ("#FF0000") and gives its
// path. With `right` the right half has that colour instead.
inline std::string SolidSvg(const std::filesystem::path& folder, const std::string& name, int cx, int cy,
                            const std::string& colour, const std::string& right = {}) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(cx) +
                      "\" height=\"" + std::to_string(cy) + "\"><rect width=\"" + std::to_string(cx) +
                      "\" height=\"" + std::to_string(cy) + "\" fill=\"" + colour + "\"/>";
    if (!right.empty())
        svg += "<rect x=\"" + std::to_string(cx / 2) + "\" width=\"" + std::to_string(cx - cx / 2) +
               "\" height=\"" + std::to_string(cy) + "\" fill=\"" + right + "\"/>";
    svg += "</svg>";
    const std::filesystem::path file = folder / name;
    WriteFileText(file, svg);
    return file.string();
}

// The control as painted now.
inline QImage Painted(ui::CControlUI* control) {
    return control->widget()->grab().toImage();
}

inline QColor PixelAt(ui::CControlUI* control, int x, int y) {
    return Painted(control).pixelColor(x, y);
}

// Puts the pointer where no window is. A window shown under the pointer has
// its control entered without Qt noting it, so the control never hears it
// leave; tests of entering and leaving start from outside.
inline void MovePointerAway() {
    QCursor::setPos(-10000, -10000);
    LayoutWindow::Settle();
}

// Counts the paints of a widget: a change that should show asks for one.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

}  // namespace nurak::testing
