#pragma once

// A button that draws a picture (`handimage`, an image string) over its own
// look, into its whole rectangle. Entering and leaving it send "msenter" and
// "msleave". The delete images are kept for the program; the button does not
// draw them while deleting is disabled, which it is from the start.

#include <string>

#include "controls/hover_notices.h"
#include "ui/button.h"

namespace nurak::controls {

class CHandImgButtonUI : public ui::CButtonUI {
  public:
    static constexpr const char* kClassName = "HandImgButton";

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    const std::string& GetHandImage() const { return handImage_; }
    void SetHandImage(const std::string& image);
    const std::string& GetDeleteNormalImage() const { return deleteNormalImage_; }
    void SetDeleteNormalImage(const std::string& image) { deleteNormalImage_ = image; }
    const std::string& GetDeleteHotImage() const { return deleteHotImage_; }
    void SetDeleteHotImage(const std::string& image) { deleteHotImage_ = image; }
    bool IsDeleteDisabled() const { return deleteDisabled_; }
    void SetDeleteDisabled(bool disabled) { deleteDisabled_ = disabled; }

    void SetAttribute(std::string_view name, std::string_view value) override;
    void DoEvent(ui::TEventUI& event) override;
    void PaintStatusImage(QPainter& painter) override;

  private:
    std::string handImage_;
    std::string deleteNormalImage_;
    std::string deleteHotImage_;
    bool deleteDisabled_ = true;
    HoverNotices hover_;
};

}  // namespace nurak::controls
