#pragma once

// Builds a control tree from a layout: a resource id of res.xml
// ("XML_MAIN"), a skin-relative file ("XML\\Menus\\x.xml"), or XML text.
// The root may be <Window> (window attributes, <Font>, <Default>, <Style>,
// then one control) or a control element. <Include source="f.xml"/> inserts
// another layout at its place.

#include <string>

#include "ui/ui_types.h"

namespace pugi {
class xml_node;
}

namespace nurak::ui {

class CControlUI;
class CPaintManagerUI;

class CDialogBuilder {
  public:
    // nullptr on failure, with GetLastErrorMessage() naming file and line.
    // With `parent` (a container) the new root is added to it.
    CControlUI* Create(const std::string& xml, IDialogBuilderCallback* callback = nullptr,
                       CPaintManagerUI* manager = nullptr, CControlUI* parent = nullptr);
    const std::string& GetLastErrorMessage() const { return error_; }

  private:
    struct Source;
    bool ParseWindow(const pugi::xml_node& window, const Source& source);
    CControlUI* ParseControls(const pugi::xml_node& first, CControlUI* parent, const Source& source, int depth);
    CControlUI* MakeControl(const pugi::xml_node& node, const Source& source);
    bool Include(const pugi::xml_node& node, CControlUI* parent, const Source& source, int depth,
                 CControlUI*& firstMade);
    bool Fail(const pugi::xml_node& node, const Source& source, const std::string& what);

    IDialogBuilderCallback* callback_ = nullptr;
    CPaintManagerUI* manager_ = nullptr;
    std::string error_;
};

}  // namespace nurak::ui
