/*
 * Turns the manager's font specs, image strings and style flags into QPainter calls. FontOf builds
 * a QFont from GetFontSpec, scaled by the manager's DPI. DrawImageString parses an image string,
 * fetches the picture through the manager's image cache at the target size, and draws it plain,
 * tiled or in nine parts. DrawImageString, DrawUiText and FrameUiRect save and restore painter
 * state, so callers' pens, fonts and opacity are untouched.
 */
#include "ui/paint_support.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

#include "ui/control.h"
#include "ui/paint_manager.h"

namespace nurak::ui {

// With no manager, the default FontSpec is applied unscaled to the application font; the pixel
// size is clamped to at least 1, so a zero or negative size never reaches QFont.
QFont FontOf(const CPaintManagerUI* manager, int id) {
    const FontSpec fontSpec = manager ? manager->GetFontSpec(id) : FontSpec{};
    QFont font = QApplication::font();
    if (!fontSpec.face.empty()) font.setFamily(QString::fromStdString(fontSpec.face));
    const int px = manager ? manager->GetDPIObj()->Scale(fontSpec.size) : fontSpec.size;
    font.setPixelSize(std::max(1, px));
    font.setBold(fontSpec.bold);
    font.setUnderline(fontSpec.underline);
    font.setItalic(fontSpec.italic);
    return font;
}

bool DrawImageString(QPainter& painter, CPaintManagerUI* manager, const UiRect& rc, const std::string& image) {
    const auto parsed = ParseImageString(image);
    if (!parsed || manager == nullptr) return false;
    UiRect target = rc;
    // dest is relative to rc and scaled: with rc at 100,50 and a dest of 2,2,22,22 at scale 1, the
    // target is 102,52 to 122,72.
    if (parsed->dest) {
        const UiRect d = manager->GetDPIObj()->Scale(*parsed->dest);
        target = {rc.left + d.left, rc.top + d.top, rc.left + d.right, rc.top + d.bottom};
    }
    // An empty target draws nothing but counts as success; a parse or load failure returns false.
    if (target.empty()) return true;
    const LoadedImage* loaded = manager->GetImage(*parsed, {target.width(), target.height()});
    if (loaded == nullptr) return false;
    ImageSpec drawn = *parsed;
    drawn.dest.reset();
    painter.save();
    // fade runs 0-255 and multiplies any opacity already set, so 128 on an opaque painter gives
    // about half opacity.
    painter.setOpacity(painter.opacity() * parsed->fade / 255.0);
    const QImage& img = loaded->image;
    QRect src = img.rect();
    // An image that already has exactly the target size, with no source crop, is drawn whole;
    // otherwise the source rect, clipped to the image, selects the part to draw.
    const bool rendered = img.width() == target.width() && img.height() == target.height() && !parsed->source;
    if (parsed->source && !rendered) {
        const UiRect& s = *parsed->source;
        src = QRect(s.left, s.top, s.width(), s.height()).intersected(img.rect());
    }
    const QRect dst = ToQRect(target);
    const UiRect corner = manager->GetDPIObj()->Scale(parsed->corner);
    if (parsed->xtiled || parsed->ytiled) {
        const QPixmap tile = QPixmap::fromImage(img.copy(src));
        painter.drawTiledPixmap(dst, tile);
    } else if (corner == UiRect{} || src.isEmpty()) {
        painter.drawImage(dst, img, src);
    } else {
        // Nine parts: corners keep their size, edges stretch one way, the
        // middle both.
        const UiRect c0 = parsed->corner;
        // Source cuts use the unscaled corners, destination cuts the scaled ones. Example: a
        // 30-wide source with corners of 10 gives sx 0,10,20,30; a 100-wide target at scale 1
        // gives dx 0,10,90,100, so the middle 10 columns stretch to 80. Zero-size pieces are
        // skipped.
        const int sx[4] = {src.left(), src.left() + c0.left, src.right() + 1 - c0.right, src.right() + 1};
        const int sy[4] = {src.top(), src.top() + c0.top, src.bottom() + 1 - c0.bottom, src.bottom() + 1};
        const int dx[4] = {dst.left(), dst.left() + corner.left, dst.right() + 1 - corner.right, dst.right() + 1};
        const int dy[4] = {dst.top(), dst.top() + corner.top, dst.bottom() + 1 - corner.bottom, dst.bottom() + 1};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                const QRect s(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
                const QRect d(dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]);
                if (s.width() > 0 && s.height() > 0 && d.width() > 0 && d.height() > 0) painter.drawImage(d, img, s);
            }
    }
    painter.restore();
    return true;
}

namespace {

int QtAlignment(uint32_t style) {
    // Horizontal center takes precedence over right and vertical center over bottom; left and top
    // are the fallback.
    int flags = 0;
    if (style & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (style & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    if (style & DT_VCENTER)
        flags |= Qt::AlignVCenter;
    else if (style & DT_BOTTOM)
        flags |= Qt::AlignBottom;
    else
        flags |= Qt::AlignTop;
    if (style & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    return flags;
}

}  // namespace

void DrawUiText(QPainter& painter, CPaintManagerUI* manager, const UiRect& rc, const std::string& text, UiColor color,
                int font, uint32_t style) {
    if (text.empty() || rc.empty()) return;
    painter.save();
    const QFont f = FontOf(manager, font);
    painter.setFont(f);
    painter.setPen(ToQColor(color));
    const QRect r = ToQRect(rc);
    QString shown = QString::fromStdString(text);
    // Eliding applies only to text that will not wrap.
    if ((style & DT_SINGLELINE) || !(style & DT_WORDBREAK)) {
        if (style & DT_END_ELLIPSIS) shown = QFontMetrics(f).elidedText(shown, Qt::ElideRight, r.width());
    }
    painter.drawText(r, QtAlignment(style), shown);
    painter.restore();
}

UiSize MeasureUiText(const CPaintManagerUI* manager, const std::string& text, int font, int width) {
    const QFontMetrics metrics(FontOf(manager, font));
    const QString shown = QString::fromStdString(text);
    if (width > 0) {
        // A 100000-pixel-tall box lets wrapped text grow downward, so only the width limits it.
        const QRect r = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, shown);
        return {r.width(), r.height()};
    }
    // Without wrapping, the result is the advance width of the whole string and one line height.
    return {metrics.horizontalAdvance(shown), metrics.height()};
}

void FillUiRect(QPainter& painter, const UiRect& rc, UiColor color, UiSize round) {
    if (rc.empty()) return;
    if (round.cx > 0 || round.cy > 0) {
        QPainterPath path;
        path.addRoundedRect(ToQRect(rc), round.cx, round.cy);
        painter.fillPath(path, ToQColor(color));
    } else {
        painter.fillRect(ToQRect(rc), ToQColor(color));
    }
}

void FrameUiRect(QPainter& painter, const UiRect& rc, UiColor color, int size, UiSize round) {
    if (rc.empty() || size <= 0) return;
    painter.save();
    QPen pen(ToQColor(color));
    pen.setWidth(size);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The pen is centered on the path, so insetting by half the width keeps the stroke inside rc:
    // a size of 2 on a 10x10 rect draws at 1,1 with 8x8.
    const double half = size / 2.0;
    const QRectF r(rc.left + half, rc.top + half, rc.width() - size, rc.height() - size);
    if (round.cx > 0 || round.cy > 0)
        painter.drawRoundedRect(r, round.cx, round.cy);
    else
        painter.drawRect(r);
    painter.restore();
}

}  // namespace nurak::ui
