/*
 * Stores the owner's shared item look in listInfo_ and parses the "item…" attributes into it. Each
 * setter stores its value and then calls ListInfoChanged, passing true only for font, text padding
 * and item height, the values that change item sizes, so the owner lays out again only then and
 * otherwise just repaints. SetItemAttribute reports true for every name it recognises, even when a
 * colour fails to parse, so CListUI::SetAttribute does not hand those names to its layout.
 */
#include "ui/list_item.h"

#include "ui/attribute_text.h"

namespace nurak::ui {

void IListOwnerUI::SetItemFont(int font) {
    listInfo_.font = font;
    ListInfoChanged(true);
}
void IListOwnerUI::SetItemTextStyle(uint32_t style) {
    listInfo_.textStyle = style;
    ListInfoChanged(false);
}
void IListOwnerUI::SetItemTextPadding(const UiRect& padding) {
    listInfo_.textPadding = padding;
    ListInfoChanged(true);
}
void IListOwnerUI::SetItemHeight(int height) {
    // Zero or negative becomes 0, which items read as no item height, so they fall back to their
    // own default.
    listInfo_.itemHeight = height > 0 ? height : 0;
    ListInfoChanged(true);
}
void IListOwnerUI::SetItemTextColor(UiColor color) {
    listInfo_.textColor = color;
    ListInfoChanged(false);
}
void IListOwnerUI::SetItemBkColor(UiColor color) {
    listInfo_.bkColor = color;
    ListInfoChanged(false);
}
void IListOwnerUI::SetItemBkImage(const std::string& image) {
    listInfo_.bkImage = image;
    ListInfoChanged(false);
}
void IListOwnerUI::SetItemHotTextColor(UiColor color) {
    listInfo_.hotTextColor = color;
    ListInfoChanged(false);
}
void IListOwnerUI::SetItemHotBkColor(UiColor color) {
    listInfo_.hotBkColor = color;
    ListInfoChanged(false);
}
void IListOwnerUI::SetItemHotImage(const std::string& image) {
    listInfo_.hotImage = image;
    ListInfoChanged(false);
}
void IListOwnerUI::SetItemSelectedTextColor(UiColor color) {
    listInfo_.selectedTextColor = color;
    ListInfoChanged(false);
}
void IListOwnerUI::SetItemSelectedBkColor(UiColor color) {
    listInfo_.selectedBkColor = color;
    ListInfoChanged(false);
}
void IListOwnerUI::SetItemSelectedImage(const std::string& image) {
    listInfo_.selectedImage = image;
    ListInfoChanged(false);
}
void IListOwnerUI::SetItemDisabledTextColor(UiColor color) {
    listInfo_.disabledTextColor = color;
    ListInfoChanged(false);
}
void IListOwnerUI::SetItemDisabledBkColor(UiColor color) {
    listInfo_.disabledBkColor = color;
    ListInfoChanged(false);
}
void IListOwnerUI::SetItemLineColor(UiColor color) {
    listInfo_.lineColor = color;
    ListInfoChanged(false);
}

bool IListOwnerUI::SetItemAttribute(std::string_view name, std::string_view value) {
    const auto is = [&](std::string_view n) { return EqualsNoCase(name, n); };
    // An unparsable colour keeps the old value and skips ListInfoChanged, yet the name still
    // counts as handled.
    const auto color = [&](void (IListOwnerUI::*set)(UiColor)) {
        if (const auto c = ParseColor(value)) (this->*set)(*c);
        return true;
    };
    if (is("itemfont")) {
        // -1 is the fallback given to ParseInt for a value that is not a number.
        SetItemFont(ParseInt(value, -1));
    } else if (is("itemalign")) {
        // Only the centre and right bits are replaced; other style bits stay. "center" sets
        // DT_CENTER and "right" sets DT_RIGHT, a value with neither clears both, and the match is
        // a case-sensitive substring search.
        uint32_t style = listInfo_.textStyle & ~(DT_CENTER | DT_RIGHT);
        if (value.find("center") != std::string_view::npos) style |= DT_CENTER;
        if (value.find("right") != std::string_view::npos) style |= DT_RIGHT;
        SetItemTextStyle(style);
    } else if (is("itemendellipsis")) {
        // Only the ellipsis bit changes.
        SetItemTextStyle(ParseBool(value) ? (listInfo_.textStyle | DT_END_ELLIPSIS)
                                          : (listInfo_.textStyle & ~DT_END_ELLIPSIS));
    } else if (is("itemtextpadding")) {
        SetItemTextPadding(ParseRect(value));
    } else if (is("itemheight")) {
        // A value that is not a number becomes 0, which clears the item height.
        SetItemHeight(ParseInt(value, 0));
    } else if (is("itemtextcolor")) {
        return color(&IListOwnerUI::SetItemTextColor);
    } else if (is("itembkcolor")) {
        return color(&IListOwnerUI::SetItemBkColor);
    } else if (is("itembkimage")) {
        // Images are stored as given, without checking.
        SetItemBkImage(std::string(value));
    } else if (is("itemhottextcolor")) {
        return color(&IListOwnerUI::SetItemHotTextColor);
    } else if (is("itemhotbkcolor")) {
        return color(&IListOwnerUI::SetItemHotBkColor);
    } else if (is("itemhotimage")) {
        SetItemHotImage(std::string(value));
    } else if (is("itemselectedtextcolor")) {
        return color(&IListOwnerUI::SetItemSelectedTextColor);
    } else if (is("itemselectedbkcolor")) {
        return color(&IListOwnerUI::SetItemSelectedBkColor);
    } else if (is("itemselectedimage")) {
        SetItemSelectedImage(std::string(value));
    } else if (is("itemdisabledtextcolor")) {
        return color(&IListOwnerUI::SetItemDisabledTextColor);
    } else if (is("itemdisabledbkcolor")) {
        return color(&IListOwnerUI::SetItemDisabledBkColor);
    } else if (is("itemlinecolor")) {
        return color(&IListOwnerUI::SetItemLineColor);
    } else {
        // Unknown names return false so the caller handles them.
        return false;
    }
    return true;
}

}  // namespace nurak::ui
