#pragma once

// A button that shows a picture (`handimage`) larger than itself and lets the
// user pan it by dragging: the picture follows the cursor, and the shown part
// never leaves the picture. On an axis where the picture fits the control it
// is shown whole (stretched to the control) and does not move; a picture that
// fits both ways is drawn as its image string says. Entering and leaving send
// "msenter" and "msleave".

#include <string>

#include "controls/hover_notices.h"
#include "ui/button.h"

namespace nurak::controls {

class CHandImgSelectButtonUI : public ui::CButtonUI {
  public:
    static constexpr const char* kClassName = "HandImgSelectButton";

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    const std::string& GetHandImage() const { return handImage_; }
    // Loads the picture to learn its size and shows its top left part.
    void SetHandImage(const std::string& image);
    // The picture's size in its own pixels; empty until it could be loaded.
    ui::UiSize GetImageSize() const { return imageSize_; }
    // The part of the picture shown, in its pixels.
    const ui::UiRect& GetSourceRect() const { return source_; }
    // The image string painted: "file='…' source='l,t,r,b'" while the picture
    // is larger than the control, else the picture's own string.
    const std::string& GetDrawString() const { return drawString_; }
    bool IsDragging() const { return dragging_; }

    void SetPos(ui::UiRect rc, bool needInvalidate = true) override;
    void SetManager(ui::CPaintManagerUI* manager, ui::CControlUI* parent, bool init = true) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void DoEvent(ui::TEventUI& event) override;
    void PaintStatusImage(QPainter& painter) override;

  private:
    void LoadImageSize();
    // Fits the shown part to the control, keeping where it was panned to.
    void FitSource();
    void Pan(ui::UiPoint cursor);
    void BuildDrawString();
    bool Pannable() const;

    std::string handImage_;
    std::string imageFile_;
    int imageFade_ = 255;
    ui::UiSize imageSize_;
    ui::UiRect source_;
    std::string drawString_;
    bool dragging_ = false;
    ui::UiPoint lastPoint_;
    HoverNotices hover_;
};

}  // namespace nurak::controls
