/*
 * Maps a cursor attribute name to a Qt cursor shape by scanning a fixed table in order, comparing
 * names without regard to case.
 */
#include "ui/cursor_names.h"

#include "ui/attribute_text.h"

namespace nurak::ui {

std::optional<Qt::CursorShape> CursorShapeOf(std::string_view name) {
    struct Row {
        std::string_view name;
        Qt::CursorShape shape;
    };
    static constexpr Row kRows[] = {
        {"arrow", Qt::ArrowCursor},        {"hand", Qt::PointingHandCursor}, {"ibeam", Qt::IBeamCursor},
        {"wait", Qt::WaitCursor},          {"cross", Qt::CrossCursor},       {"sizewe", Qt::SizeHorCursor},
        {"sizens", Qt::SizeVerCursor},     {"sizenwse", Qt::SizeFDiagCursor}, {"sizenesw", Qt::SizeBDiagCursor},
        {"sizeall", Qt::SizeAllCursor},    {"no", Qt::ForbiddenCursor},      {"help", Qt::WhatsThisCursor},
    };
    // The first matching row wins. For example, "Hand" gives the pointing-hand cursor and
    // "pointer" gives nullopt.
    for (const Row& row : kRows)
        if (EqualsNoCase(row.name, name)) return row.shape;
    return std::nullopt;
}

}  // namespace nurak::ui
