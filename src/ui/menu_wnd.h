#pragma once

// A pop-up menu built from a menu file and shown at a screen point. Choosing
// an item posts kMenuCommandMessage (1145) to the owner window; wParam then
// points to a std::string with the item's name while the message is handled.
//
// Menu files (skin-relative, either slash; or the XML text itself):
//   <Menu>
//     <MenuElement name="exit" text="menu_exit" resourcetext="true" icon="images/exit.svg"/>
//     <MenuElement separator="true"/>
//     <MenuElement name="more" text="More">        a submenu: its items nest
//       <MenuElement name="about" text="About" enabled="false"/>
//     </MenuElement>
//     <MenuElement name="debug" text="Debug" visible="false"/>
//   </Menu>
// `text` is shown as written, or with resourcetext="true" is a language key.
// `icon` is a skin-relative picture. `visible="false"` leaves the item out;
// `enabled="false"` shows it greyed and it cannot be chosen. An item that is
// neither a separator nor a submenu needs a name.

#include <memory>
#include <string>

#include "ui/ui_types.h"
#include "ui/window_messages.h"

class QMenu;

namespace nurak::ui {

// Where the menu goes relative to the point; without Right the left edge is
// at the point, without Bottom the top edge.
enum MenuAlignment {
    eMenuAlignment_Left = 2,    // left edge at the point's x
    eMenuAlignment_Top = 4,     // top edge at the point's y
    eMenuAlignment_Right = 8,   // right edge at the point's x
    eMenuAlignment_Bottom = 16  // bottom edge at the point's y
};

class CMenuWnd {
  public:
    // Builds the menu and opens it. nullptr when the owner window does not
    // exist or the menu file is missing or malformed; `error` then says why
    // (with file and line where there is one). The menu deletes itself once
    // it has closed, so the pointer is good only until then.
    static CMenuWnd* CreateMenu(WindowHandle owner, const std::string& xml, UiPoint screenPoint, int alignment,
                                std::string* error = nullptr);

    CMenuWnd(const CMenuWnd&) = delete;
    CMenuWnd& operator=(const CMenuWnd&) = delete;

    // Closes the menu without a choice; the object is deleted afterwards.
    void Close();
    bool IsOpen() const;
    WindowHandle GetOwner() const { return owner_; }

    // The Qt menu (UI layer and tests).
    QMenu* GetMenu() const;

  private:
    struct Impl;

    explicit CMenuWnd(WindowHandle owner);
    ~CMenuWnd();

    WindowHandle owner_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nurak::ui
