#pragma once

// The start and stop buttons of the macro recorder: a plain button that
// also keeps the recorder's picture (`redioimage`) for the program.

#include <string>

#include "ui/button.h"

namespace nurak::controls {

class CRedioMacroButtonUI : public ui::CButtonUI {
  public:
    static constexpr const char* kClassName = "RedioMacroButton";

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;

    const std::string& GetRedioImage() const { return redioImage_; }
    void SetRedioImage(const std::string& image) { redioImage_ = image; }

    void SetAttribute(std::string_view name, std::string_view value) override;

  private:
    std::string redioImage_;
};

}  // namespace nurak::controls
