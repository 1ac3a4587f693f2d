#pragma once

// A chart of labelled values, drawn over the control's own look: a pie with
// a legend, or a histogram with a value over and a label under each bar.
// Without items it is a plain control. Values are drawn as the share of
// their sum (pie) or of the largest value (histogram).
//
// Layout attributes: `view` ("pie" or "histpgram"; "histogram" works too),
// `pillarimage` and `pillarimagewidth` (the bars' picture and width, default
// a coloured bar of 60% of its slot), `shadowimage` and `shadowimageheight`
// (drawn under each bar), `showtext` (legend and labels, default on),
// `showhtml` (labels are Qt rich text), `font`, `textcolor`, and `items`
// ("Label:12;Other:30.5": replaces the items).

#include <string>
#include <vector>

#include "ui/control.h"

namespace nurak::controls {

struct ChartItem {
    std::string label;
    double value = 0.0;
    bool operator==(const ChartItem&) const = default;
};

enum class ChartKind { Pie = 0, Histogram = 1 };

class CChartViewUI : public ui::CControlUI {
  public:
    static constexpr const char* kClassName = "ChartView";

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    // False (and nothing added) for a negative or non-finite value.
    bool AddItem(const std::string& label, double value);
    bool RemoveItem(int index);
    void RemoveAll();
    int GetCount() const { return static_cast<int>(items_.size()); }
    // nullptr outside 0..GetCount()-1.
    const ChartItem* GetItem(int index) const;

    ChartKind GetView() const { return view_; }
    void SetView(ChartKind view);
    const std::string& GetShadowImage() const { return shadowImage_; }
    void SetShadowImage(const std::string& image);
    // Unscaled pixels; 0 uses a default of 6.
    int GetShadowImageHeight() const { return shadowImageHeight_; }
    void SetShadowImageHeight(int height);
    const std::string& GetPillarImage() const { return pillarImage_; }
    void SetPillarImage(const std::string& image);
    // Unscaled pixels; 0 lets the bars take 60% of their slot.
    int GetPillarImageWidth() const { return pillarImageWidth_; }
    void SetPillarImageWidth(int width);
    bool IsShowText() const { return showText_; }
    void SetShowText(bool show);
    bool IsShowHtml() const { return showHtml_; }
    void SetShowHtml(bool html);

    // The colour of the item at `index` when no picture is given.
    static ui::UiColor ItemColor(int index);

    // A chart whose value reads its items: "Left button 48, Right button 22".
    ui::AccessibleInfo Accessible() const override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void DoPaint(QPainter& painter, const ui::UiRect& paint) override;

  private:
    void PaintPie(QPainter& painter, const ui::UiRect& area);
    void PaintHistogram(QPainter& painter, const ui::UiRect& area);
    void DrawLabel(QPainter& painter, const ui::UiRect& rc, const std::string& text, ui::UiColor color,
                   uint32_t align);
    int LabelWidth(const std::string& text) const;
    int LineHeight() const;
    int Scaled(int value) const;

    std::vector<ChartItem> items_;
    ChartKind view_ = ChartKind::Pie;
    std::string shadowImage_;
    int shadowImageHeight_ = 0;
    std::string pillarImage_;
    int pillarImageWidth_ = 0;
    bool showText_ = true;
    bool showHtml_ = false;
};

}  // namespace nurak::controls
