/*
 * Dresses Qt widgets embedded in controls in the default look: editors get a palette with
 * transparent backgrounds, and scroll bars get a flat rounded style sheet. Both functions compare
 * the new value against the widget's current one before setting it, so repeated calls that change
 * nothing leave the widget as it is.
 */
#include "ui/native_look.h"

#include <QPalette>
#include <QScrollBar>
#include <QWidget>

#include "ui/default_look.h"
#include "ui/paint_support.h"

namespace nurak::ui {

namespace {

QString CssColor(UiColor c) {
    // HexRgb gives "#rrggbb" without alpha, the form the style sheet below needs.
    return ToQColor(c).name(QColor::HexRgb);
}

}  // namespace

void ApplyEditorPalette(QWidget* editor, const EditorColors& colors) {
    QPalette palette = editor->palette();
    const QColor text = ToQColor(colors.text);
    const QColor placeholder = ToQColor(colors.placeholder);
    const QColor selection = ToQColor(look::kAccent);
    const QColor selectedText = ToQColor(look::kText);
    const auto set = [&palette](QPalette::ColorRole role, const QColor& color) {
        // The same colour goes into the Active, Inactive and Disabled groups, so the editor keeps
        // one look when it loses focus or is disabled.
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, role, color);
    };
    set(QPalette::Text, text);
    set(QPalette::WindowText, text);
    set(QPalette::PlaceholderText, placeholder);
    set(QPalette::Base, Qt::transparent);
    set(QPalette::Window, Qt::transparent);
    set(QPalette::Highlight, selection);
    set(QPalette::HighlightedText, selectedText);
    // Setting an equal palette would still make Qt send change events, so it is set only when
    // different.
    if (palette != editor->palette()) editor->setPalette(palette);
}

void StyleScrollBar(QScrollBar* bar, int thickness) {
    // A radius of half the thickness gives fully rounded ends: a thickness of 8 gives a radius of
    // 4.
    const int radius = thickness / 2;
    const QString css =
        QStringLiteral(
            "QScrollBar { background: %1; border: none; margin: 0; width: %3px; height: %3px; border-radius: "
            "%4px; }"
            "QScrollBar::handle { background: %2; border-radius: %4px; min-height: 20px; min-width: 20px; }"
            "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %5; }"
            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: "
            "none; }"
            "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
            .arg(CssColor(look::kPanel), CssColor(look::kBorder), QString::number(thickness),
                 QString::number(radius), CssColor(look::kTextDim));
    // Setting a style sheet makes Qt re-parse and re-polish it, so an unchanged one is left alone.
    if (bar->styleSheet() != css) bar->setStyleSheet(css);
}

}  // namespace nurak::ui
