/*
 * Keeps a list of labelled non-negative values and paints them, on top of the base control's
 * painting, as either a pie with a legend or a histogram, inside a scaled 8-pixel margin.
 * Attributes are routed through the setters, and each setter invalidates the control. Changes to
 * the items also notify accessibility. DoPaint clips to the control and picks PaintPie or
 * PaintHistogram by view_. Both painters share DrawLabel and LabelWidth, which switch between
 * single-line plain text and Qt rich text according to showHtml_. Accessible() rebuilds a plain
 * reading of every item on each call.
 */
#include "controls/chart_view.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "ui/attribute_text.h"
#include "ui/default_look.h"
#include "ui/paint_manager.h"
#include "ui/paint_support.h"

namespace nurak::controls {

using ui::EqualsNoCase;
using ui::UiRect;

namespace {

// Returns an empty view when the text is only whitespace, so an entry like "A:  " yields an empty
// number that from_chars then rejects.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// "12", "12.5", "0.25": whole numbers without decimals, others with up to two.
std::string FormatValue(double value) {
    char text[64];
    // The 1e-9 tolerance prints near-integers like 12.0000000001 as "12". Values of 1e15 or more
    // always take the two-decimal branch.
    if (std::fabs(value - std::round(value)) < 1e-9 && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string out = text;
    // The decimal point may be a comma under the user's locale.
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && (out.back() == '.' || out.back() == ',')) out.pop_back();
    return out;
}

}  // namespace

std::string CChartViewUI::GetClass() const {
    return kClassName;
}

void* CChartViewUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, kClassName)) return this;
    return CControlUI::GetInterface(name);
}

bool CChartViewUI::AddItem(const std::string& label, double value) {
    // Rejecting NaN, infinities and negatives keeps the pie's sum and the histogram's maximum
    // finite and non-negative.
    if (!std::isfinite(value) || value < 0.0) return false;
    items_.push_back({label, value});
    Invalidate();
    NotifyAccessible(ui::AccessibleChange::Value);
    return true;
}

bool CChartViewUI::RemoveItem(int index) {
    if (index < 0 || index >= GetCount()) return false;
    items_.erase(items_.begin() + index);
    Invalidate();
    NotifyAccessible(ui::AccessibleChange::Value);
    return true;
}

void CChartViewUI::RemoveAll() {
    items_.clear();
    Invalidate();
    NotifyAccessible(ui::AccessibleChange::Value);
}

ui::AccessibleInfo CChartViewUI::Accessible() const {
    ui::AccessibleInfo info = CControlUI::Accessible();
    info.role = ui::AccessibleRole::Chart;
    // What the chart shows, as words: "Left button 48, Right button 22".
    for (const ChartItem& item : items_) {
        // With rich text on, each label is parsed as HTML and read back as plain text, so
        // "<b>Left</b>" is announced as "Left".
        std::string label = item.label;
        if (showHtml_) {
            QTextDocument html;
            html.setHtml(QString::fromStdString(label));
            label = html.toPlainText().toStdString();
        }
        if (!info.value.empty()) info.value += ", ";
        info.value += label + " " + FormatValue(item.value);
    }
    return info;
}

const ChartItem* CChartViewUI::GetItem(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return &items_[static_cast<size_t>(index)];
}

void CChartViewUI::SetView(ChartKind view) {
    view_ = view;
    Invalidate();
}
void CChartViewUI::SetShadowImage(const std::string& image) {
    shadowImage_ = image;
    Invalidate();
}
void CChartViewUI::SetShadowImageHeight(int height) {
    shadowImageHeight_ = std::max(0, height);
    Invalidate();
}
void CChartViewUI::SetPillarImage(const std::string& image) {
    pillarImage_ = image;
    Invalidate();
}
void CChartViewUI::SetPillarImageWidth(int width) {
    pillarImageWidth_ = std::max(0, width);
    Invalidate();
}
void CChartViewUI::SetShowText(bool show) {
    showText_ = show;
    Invalidate();
}
void CChartViewUI::SetShowHtml(bool html) {
    showHtml_ = html;
    Invalidate();
}

ui::UiColor CChartViewUI::ItemColor(int index) {
    static constexpr ui::UiColor kColors[] = {
        ui::look::kAccent, 0xFF4C9BE8U, 0xFF5CC08AU, 0xFFE8B64CU,
        0xFF9B7BE0U,       0xFF4CC6C6U, 0xFFE07BA8U, 0xFF8D919CU,
    };
    constexpr int count = static_cast<int>(std::size(kColors));
    // The double modulo keeps negative indexes in range. With the eight entries above, index -1
    // gives ((-1 % 8) + 8) % 8 = 7, and index 9 gives 1, so colours repeat every eight items.
    return kColors[((index % count) + count) % count];
}

void CChartViewUI::SetAttribute(std::string_view name, std::string_view value) {
    // The base class sees every attribute first, so shared ones such as font and textcolor are
    // handled there, and unknown names here change nothing.
    CControlUI::SetAttribute(name, value);
    const auto is = [&](std::string_view n) { return EqualsNoCase(name, n); };
    if (is("view")) {
        // Any other view value leaves the current view unchanged.
        if (EqualsNoCase(value, "pie"))
            SetView(ChartKind::Pie);
        else if (EqualsNoCase(value, "histpgram") || EqualsNoCase(value, "histogram"))
            SetView(ChartKind::Histogram);
    } else if (is("shadowimage")) {
        SetShadowImage(std::string(value));
    } else if (is("shadowimageheight")) {
        SetShadowImageHeight(ui::ParseInt(value, shadowImageHeight_));
    } else if (is("pillarimage")) {
        SetPillarImage(std::string(value));
    } else if (is("pillarimagewidth")) {
        SetPillarImageWidth(ui::ParseInt(value, pillarImageWidth_));
    } else if (is("showhtml")) {
        SetShowHtml(ui::ParseBool(value));
    } else if (is("showtext")) {
        SetShowText(ui::ParseBool(value, true));
    } else if (is("items")) {
        // "Label:12;Other:30.5"; the value follows the last colon. Entries
        // without a valid value are left out.
        RemoveAll();
        std::string_view rest = value;
        while (!rest.empty()) {
            const auto end = rest.find(';');
            const std::string_view entry = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            // rfind lets labels contain colons: "Ratio 1:2:3" becomes label "Ratio 1:2" with value
            // 3.
            const auto colon = entry.rfind(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view number = Trim(entry.substr(colon + 1));
            double parsed = 0.0;
            const auto [ptr, error] = std::from_chars(number.data(), number.data() + number.size(), parsed);
            // The whole trimmed number must be consumed, so "12px" is skipped. from_chars also
            // refuses a leading '+'.
            if (error != std::errc() || ptr != number.data() + number.size()) continue;
            AddItem(std::string(Trim(entry.substr(0, colon))), parsed);
        }
        Invalidate();
    }
}

int CChartViewUI::Scaled(int value) const {
    // Without a paint manager, sizes stay in unscaled pixels.
    return manager_ ? manager_->GetDPIObj()->Scale(value) : value;
}

int CChartViewUI::LineHeight() const {
    // "Ag" covers both ascender and descender height, so the result serves as a line height for
    // any label.
    return ui::MeasureUiText(manager_, "Ag", font_).cy;
}

int CChartViewUI::LabelWidth(const std::string& text) const {
    if (!showHtml_) return ui::MeasureUiText(manager_, text, font_).cx;
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(ui::FontOf(manager_, font_));
    doc.setHtml(QString::fromStdString(text));
    // The ideal width is rounded up, so a rich-text label measured at 80.3 reserves 81 pixels and
    // is not clipped by a fraction.
    return static_cast<int>(std::ceil(doc.idealWidth()));
}

void CChartViewUI::DrawLabel(QPainter& painter, const UiRect& rc, const std::string& text, ui::UiColor color,
                             uint32_t align) {
    if (!showHtml_) {
        ui::DrawUiText(painter, manager_, rc, text, color, font_,
                       align | ui::DT_SINGLELINE | ui::DT_END_ELLIPSIS);
        return;
    }
    // Only the rich-text path checks for empty text or an empty rect; the plain path hands both
    // cases to DrawUiText.
    if (text.empty() || rc.empty()) return;
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(ui::FontOf(manager_, font_));
    doc.setHtml(QString::fromStdString(text));
    // Fixing the text width lets rich text wrap inside the rect. Plain labels instead stay on one
    // line and end in an ellipsis.
    doc.setTextWidth(rc.width());
    QTextOption option = doc.defaultTextOption();
    // Centre wins over right when both flags are set; with neither set, the text is left-aligned.
    option.setAlignment(align & ui::DT_CENTER ? Qt::AlignHCenter
                                              : (align & ui::DT_RIGHT ? Qt::AlignRight : Qt::AlignLeft));
    doc.setDefaultTextOption(option);
    const double height = doc.size().height();
    painter.save();
    painter.setClipRect(ui::ToQRect(rc), Qt::IntersectClip);
    // The block is centred vertically, clamped at zero. For example, a 40-pixel rect with 16
    // pixels of text starts 12 pixels down, while text taller than the rect starts at the top and
    // the clip cuts its bottom.
    painter.translate(rc.left, rc.top + std::max(0.0, (rc.height() - height) / 2));
    QAbstractTextDocumentLayout::PaintContext context;
    // The document layout draws with the context's palette, so the label colour has to be set
    // through its Text role.
    context.palette.setColor(QPalette::Text, ui::ToQColor(color));
    doc.documentLayout()->draw(&painter, context);
    painter.restore();
}

void CChartViewUI::DoPaint(QPainter& painter, const UiRect& paint) {
    CControlUI::DoPaint(painter, paint);
    // Without items, or when the dirty region misses the control, only the base look is drawn.
    if (items_.empty() || !paint.intersects(rcItem_)) return;
    const int margin = Scaled(8);
    // For example, a 100×60 control at scale 1 gives an 84×44 area to both charts.
    const UiRect area = rcItem_.deflate({margin, margin, margin, margin});
    if (area.empty()) return;
    painter.save();
    painter.setClipRect(ui::ToQRect(rcItem_), Qt::IntersectClip);
    if (view_ == ChartKind::Pie)
        PaintPie(painter, area);
    else
        PaintHistogram(painter, area);
    painter.restore();
}

void CChartViewUI::PaintPie(QPainter& painter, const UiRect& area) {
    double total = 0.0;
    for (const ChartItem& item : items_) total += item.value;
    // A textColor_ of 0 counts as unset and falls back to the default look.
    const ui::UiColor text = textColor_ != 0 ? textColor_ : ui::look::kText;

    // The legend takes the right side, at most half of the width.
    UiRect pieArea = area;
    const int swatch = Scaled(10);
    const int gap = Scaled(8);
    const int rowHeight = std::max(LineHeight(), swatch) + Scaled(6);
    std::vector<std::string> shares;
    int legendWidth = 0;
    int values = 0;
    if (showText_) {
        int labels = 0;
        for (const ChartItem& item : items_) {
            // Each share is rounded on its own, so the shares need not add up to 100: three equal
            // values show 33% each. When the total is 0, every share reads 0%.
            const int percent = total > 0 ? static_cast<int>(std::lround(100.0 * item.value / total)) : 0;
            shares.push_back(std::to_string(percent) + "%");
            labels = std::max(labels, LabelWidth(item.label));
            values = std::max(values, ui::MeasureUiText(manager_, shares.back(), font_).cx);
        }
        // The legend needs the swatch, a gap, the widest label, two gaps and the widest
        // percentage. For example, 10+8+80+16+30 = 144 fits in half of a 300-pixel area, and the
        // pie then loses 144+16 = 160 pixels on the right.
        legendWidth = std::min(area.width() / 2, swatch + gap + labels + 2 * gap + values);
        pieArea.right -= legendWidth + 2 * gap;
    }

    // The diameter is the smaller side of what remains, clamped to 0 when the legend has taken the
    // whole width.
    const int diameter = std::max(0, std::min(pieArea.width(), pieArea.height()));
    const QRectF pie(pieArea.left + (pieArea.width() - diameter) / 2.0,
                     pieArea.top + (pieArea.height() - diameter) / 2.0, diameter, diameter);
    const ui::UiColor separator = bkColor_ != 0 ? bkColor_ : ui::look::kPanel;
    if (diameter > 0 && total > 0) {
        // Clockwise from twelve o'clock, as people read a pie.
        double start = 90.0;
        for (size_t i = 0; i < items_.size(); ++i) {
            // For values 48 and 22, the total is 70, so the slices sweep about 246.9° and 113.1°.
            const double sweep = 360.0 * items_[i].value / total;
            // Zero values draw no slice, but colours stay tied to the item index, so the legend
            // swatches still match.
            if (sweep <= 0.0) continue;
            QPainterPath slice;
            // A single non-zero item takes the whole 360°, and an arc of a full turn from the
            // centre would not enclose the disc, so a plain ellipse is used instead.
            if (sweep >= 360.0) {
                slice.addEllipse(pie);
            } else {
                slice.moveTo(pie.center());
                slice.arcTo(pie, start, -sweep);
                slice.closeSubpath();
            }
            painter.fillPath(slice, ui::ToQColor(ItemColor(static_cast<int>(i))));
            // Separator lines in the background colour are drawn only between several slices, so a
            // lone item keeps a clean edge.
            if (items_.size() > 1) {
                QPen pen(ui::ToQColor(separator));
                pen.setWidthF(std::max(1, Scaled(1)));
                painter.strokePath(slice, pen);
            }
            start -= sweep;
        }
    } else if (diameter > 0) {
        // All values are 0: an empty ring says there is nothing to share.
        QPen pen(ui::ToQColor(ui::look::kBorder));
        pen.setWidthF(std::max(1, Scaled(2)));
        painter.save();
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(pie.adjusted(1, 1, -1, -1));
        painter.restore();
    }

    if (!showText_) return;
    const int rows = static_cast<int>(items_.size());
    const int left = area.right - legendWidth;
    // Rows are centred vertically when they fit. Otherwise they start at the top, and the check
    // below stops at the area's bottom.
    int top = area.top + std::max(0, (area.height() - rows * rowHeight) / 2);
    for (int i = 0; i < rows; ++i, top += rowHeight) {
        if (top >= area.bottom) break;
        const int middle = top + rowHeight / 2;
        ui::FillUiRect(painter, {left, middle - swatch / 2, left + swatch, middle - swatch / 2 + swatch},
                       ItemColor(i), {Scaled(2), Scaled(2)});
        const UiRect row{left + swatch + gap, top, area.right, top + rowHeight};
        // The label rect leaves room for the percentage plus two gaps on the right, and its right
        // edge never moves left of its own left edge.
        const UiRect label{row.left, row.top, std::max(row.left, row.right - values - 2 * gap), row.bottom};
        DrawLabel(painter, label, items_[static_cast<size_t>(i)].label, text, ui::DT_LEFT | ui::DT_VCENTER);
        ui::DrawUiText(painter, manager_, row, shares[static_cast<size_t>(i)], ui::look::kTextDim, font_,
                       ui::DT_RIGHT | ui::DT_VCENTER | ui::DT_SINGLELINE);
    }
}

void CChartViewUI::PaintHistogram(QPainter& painter, const UiRect& area) {
    double largest = 0.0;
    for (const ChartItem& item : items_) largest = std::max(largest, item.value);
    const ui::UiColor text = textColor_ != 0 ? textColor_ : ui::look::kText;
    const int textRow = showText_ ? LineHeight() + Scaled(6) : 0;
    const int shadow = shadowImage_.empty() ? 0 : Scaled(shadowImageHeight_ > 0 ? shadowImageHeight_ : 6);
    const UiRect plot{area.left, area.top + textRow, area.right, area.bottom - textRow - shadow};
    // A control too short for the text rows and the shadow draws no bars at all.
    if (plot.empty()) return;

    const int count = static_cast<int>(items_.size());
    // DoPaint returns early on an empty list, so count is at least 1 here. For example, a
    // 300-pixel plot with 4 items gives 75-pixel slots and 45-pixel default bars.
    const double slot = static_cast<double>(plot.width()) / count;
    int barWidth = pillarImageWidth_ > 0 ? Scaled(pillarImageWidth_) : static_cast<int>(slot * 0.6);
    // The bar width is clamped to between 1 pixel and the slot width, so a pillar image width
    // larger than its slot is narrowed to the slot.
    barWidth = std::clamp(barWidth, 1, std::max(1, static_cast<int>(slot)));
    const int baseline = plot.bottom;
    ui::FillUiRect(painter, {plot.left, baseline, plot.right, baseline + std::max(1, Scaled(1))},
                   ui::look::kBorder);

    for (int i = 0; i < count; ++i) {
        const ChartItem& item = items_[static_cast<size_t>(i)];
        // Both edges are rounded from i and i+1, so slots of 33.33 pixels land at 0, 33, 67 and
        // 100, with no gaps piling up.
        const int slotLeft = plot.left + static_cast<int>(std::lround(slot * i));
        const int slotRight = plot.left + static_cast<int>(std::lround(slot * (i + 1)));
        const int centre = (slotLeft + slotRight) / 2;
        const int height =
            largest > 0 ? static_cast<int>(std::lround(plot.height() * item.value / largest)) : 0;
        const UiRect bar{centre - barWidth / 2, baseline - height, centre - barWidth / 2 + barWidth,
                         baseline};
        if (shadow > 0) {
            const UiRect under{bar.left, baseline, bar.right, baseline + shadow};
            DrawImage(painter, shadowImage_, &under);
        }
        // A zero-height bar is skipped, but its shadow, value and label are still drawn.
        if (!bar.empty()) {
            if (!pillarImage_.empty()) {
                DrawImage(painter, pillarImage_, &bar);
            } else {
                // The corner radius never exceeds half the bar width, so narrow bars stay rounded
                // rectangles.
                const int round = std::min(Scaled(3), barWidth / 2);
                ui::FillUiRect(painter, bar, ItemColor(i), {round, round});
            }
        }
        if (!showText_) continue;
        // The value sits in a text row just above the bar top and rises with the bar. For the
        // tallest bar, it fills the strip reserved above the plot.
        ui::DrawUiText(painter, manager_, {slotLeft, bar.top - textRow, slotRight, bar.top},
                       FormatValue(item.value), ui::look::kTextDim, font_,
                       ui::DT_CENTER | ui::DT_BOTTOM | ui::DT_SINGLELINE);
        // The label fills the space from below the shadow down to the area's bottom, which is the
        // text row reserved under the plot.
        DrawLabel(painter, {slotLeft, baseline + shadow, slotRight, area.bottom}, item.label, text,
                  ui::DT_CENTER | ui::DT_VCENTER);
    }
}

}  // namespace nurak::controls
