// The device pages of the shipped skin, built offscreen as the main window
// builds them: the controls that the device controls, the panels and the
// main window find by name are there, in the tab pages the feature tabs
// select, and every key and light button of a device picture can be clicked
// and rubber-band selected.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/controls_harness.h"
#include "controls/device_key_button.h"
#include "controls/select_panel.h"
#include "ui/container.h"
#include "ui/linear_layout.h"

namespace nurak::controls {
namespace {

using nurak::testing::LayoutWindow;
using nurak::testing::UiDriver;
using ui::CControlUI;
using ui::UiPoint;
using ui::UiRect;

constexpr int kPageWidth = 1000;
constexpr int kPageHeight = 540;

struct Page {
    const char* file;  // under XML/DeviceXml
    const char* root;  // the device control's element
    int keys;          // key_0 … key_(keys-1), at least
    int lights;        // light_0 … light_(lights-1)
    const char* pictureHolder;
    const char* panel;
    int functionTabs;  // items of "device_function_switch"
};

const Page kPages[] = {
    {"mousedevice.xml", "TavrinoxMouseDevice", 8, 7, "mouse_device_seting_layout", "mouse_device_key_light",
     4},
    {"keyboarddevice.xml", "TavrinoxKeyboardDevice", 0, 0, "keyboard_device_key_light", "device_key_light",
     4},
    {"mousepaddevice.xml", "TavrinoxMousePadDevice", 0, 15, "mousepad_device_key_light", "mousepad_key_light",
     1},
    {"hs6533device.xml", "TavrinoxHS6533Device", 0, 13, "hs6533_device_key_light", "hs6533_key_light", 2},
};

const Page& PageOf(const std::string& file) {
    for (const Page& p : kPages)
        if (file == p.file) return p;
    throw std::invalid_argument(file);
}

// The page as the main window holds it: the device control's element stands
// for a horizontal layout, which is what the device controls are.
std::unique_ptr<LayoutWindow> OpenPage(const Page& page) {
    // The skin markup is a single Include of the page file under XML\DeviceXml. The page therefore
    // arrives inside whatever root the harness puts around it, at the same width and height the
    // window is opened with.
    auto window = std::make_unique<LayoutWindow>(testing::ControlsWindow(
        std::string(R"(<Include source="XML\\DeviceXml\\)") + page.file + R"("/>)", kPageWidth, kPageHeight));
    const std::string root = page.root;
    // Only the device control's own tag gets a control from this hook; every other tag gets
    // nullptr. The root name is copied into the lambda, so the hook does not hold a reference into
    // the Page.
    window->onCreateControl = [root](const std::string& tag) -> CControlUI* {
        return tag == root ? new ui::CHorizontalLayoutUI : nullptr;
    };
    // When the skin fails to load, the error is recorded as a non-fatal failure and nullptr comes
    // back. Every caller asserts on that before using the window.
    if (!window->Open(kPageWidth, kPageHeight)) {
        ADD_FAILURE() << page.file << ": " << window->GetSkinError();
        return nullptr;
    }
    return window;
}

// Visits in pre-order, depth first, starting with `control` itself. It descends only into controls
// that answer the "Container" interface, so children of any other control are not visited.
void Walk(CControlUI* control, const std::function<void(CControlUI*)>& visit) {
    visit(control);
    if (auto* container = static_cast<ui::CContainerUI*>(control->GetInterface("Container")))
        for (int i = 0; i < container->GetCount(); ++i) Walk(container->GetItemAt(i), visit);
}

// The index of the tab page of `tabs` that holds `control`, -1 when none does.
int TabPageOf(CControlUI* control, CControlUI* tabs) {
    // Climbs from the control itself towards the root and stops at the ancestor whose parent is
    // `tabs`. It returns that ancestor's index among the items of `tabs`. For example, a control
    // two levels below item 3 returns 3. If the control is itself an item, its own index is
    // returned. If `tabs` is not an ancestor, the loop runs out at the root and gives -1.
    for (CControlUI* c = control; c != nullptr; c = c->GetParent())
        if (c->GetParent() == tabs)
            return static_cast<ui::CContainerUI*>(tabs->GetInterface("Container"))->GetItemIndex(c);
    return -1;
}

// Edges are compared inclusively, so a rectangle equal to `outer`, or sharing an edge with it,
// still counts as inside.
bool Inside(const UiRect& inner, const UiRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The comparisons are strict, so rectangles that only share an edge do not overlap. For example,
// {10,10,50,50} and {50,10,90,50} fail on 50 < 50.
bool Overlap(const UiRect& a, const UiRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(DevicePages, TheNamedControlsAreThereWithTheirKinds) {
    struct Case {
        const char* file;
        std::string name;
        const char* cls;
    };
    // The cases come from three sources. Some controls must be on every page. Some named controls
    // belong to a single page. The rest are the numbered series built in the loops below.
    std::vector<Case> cases;
    for (const Page& p : kPages)
        for (const char* name : {"DeviceProfileItem", "LightControlItem"})
            cases.push_back({p.file, name, "ContainerUI"});
    for (const Page& p : kPages)
        for (const char* name : {"device_function_switch", "device_key_function_switch"})
            cases.push_back({p.file, name, "TabLayoutUI"});
    const std::vector<Case> named = {
        {"mousedevice.xml", "mouse_device_seting_layout", "TabLayoutUI"},
        {"mousedevice.xml", "mouse_option_layout", "HorizontalLayoutUI"},
        {"mousedevice.xml", "mouse_device_seting_option_0", "OptionUI"},
        {"mousedevice.xml", "mouse_device_seting_option_1", "OptionUI"},
        {"mousedevice.xml", "device_setkeyinfo_list", "ListUI"},
        {"mousedevice.xml", "device_tishi_info", "TextUI"},
        {"mousedevice.xml", "KeySetControlItem", "ContainerUI"},
        {"mousedevice.xml", "MacroControlItem", "ContainerUI"},
        {"mousedevice.xml", "ShootControlItem", "ContainerUI"},
        {"mousedevice.xml", "pointer_speed_slider", "SliderUI"},
        {"mousedevice.xml", "pointer_precision_check", "CheckBoxUI"},
        {"mousedevice.xml", "MSH_set_comboSelect", "ComboUI"},
        {"mousedevice.xml", "scrolls_page_check", "CheckBoxUI"},
        {"mousedevice.xml", "scroll_speed_slider", "SliderUI"},
        {"mousedevice.xml", "double_click_slider", "SliderUI"},
        {"keyboarddevice.xml", "KeySetControlItem", "ContainerUI"},
        {"keyboarddevice.xml", "MacroControlItem", "ContainerUI"},
        {"keyboarddevice.xml", "winlockflag_option", "CheckBoxUI"},
        {"keyboarddevice.xml", "wflag_option", "CheckBoxUI"},
        {"keyboarddevice.xml", "6flag_option", "CheckBoxUI"},
        {"keyboarddevice.xml", "repeat_rate_slider", "SliderUI"},
        {"keyboarddevice.xml", "repeat_delay_time_label1", "LabelUI"},
        {"keyboarddevice.xml", "repeat_input_richedit", "RichEditUI"},
        {"keyboarddevice.xml", "reset_repeat_btn", "ButtonUI"},
        {"hs6533device.xml", "Voice6533ControlItem", "ContainerUI"},
        {"hs6533device.xml", "MagicControlItem", "ContainerUI"},
    };
    cases.insert(cases.end(), named.begin(), named.end());
    // Seven DPI rows, 0 to 6, each with its layout, enable check, slider and edit.
    for (int n = 0; n < 7; ++n) {
        const std::string i = std::to_string(n);
        cases.push_back({"mousedevice.xml", "DPI_layout_" + i, "HorizontalLayoutUI"});
        cases.push_back({"mousedevice.xml", "DPI_enable_check_" + i, "CheckBoxUI"});
        cases.push_back({"mousedevice.xml", "DPI_slider_" + i, "SliderUI"});
        cases.push_back({"mousedevice.xml", "DPI_edit_" + i, "EditUI"});
    }
    // Mouse polling rates 0 to 4. The absence of a sixth one is checked after the loop.
    for (int n = 0; n < 5; ++n)
        cases.push_back({"mousedevice.xml", "polling_rate_option_" + std::to_string(n), "OptionUI"});
    // The keyboard has four polling rates and four repeat delays, 0 to 3 each.
    for (int n = 0; n < 4; ++n) {
        cases.push_back({"keyboarddevice.xml", "polling_rate_option_" + std::to_string(n), "OptionUI"});
        cases.push_back({"keyboarddevice.xml", "repeat_delay_check_" + std::to_string(n), "OptionUI"});
    }

    // Each page is opened once and shared by all its cases. A page that fails to open is stored as
    // nullptr, and the first case that uses it stops the test.
    std::map<std::string, std::unique_ptr<LayoutWindow>> windows;
    for (const Page& p : kPages) windows[p.file] = OpenPage(p);
    for (const Case& c : cases) {
        LayoutWindow* window = windows[c.file].get();
        ASSERT_NE(window, nullptr) << c.file;
        CControlUI* control = window->Find(c.name);
        ASSERT_NE(control, nullptr) << c.file << ": " << c.name;
        // GetClass is compared with the class name as a string, for example "TabLayoutUI" for both
        // feature switches.
        EXPECT_EQ(control->GetClass(), c.cls) << c.file << ": " << c.name;
    }
    // A page with a sixth polling rate or a fifth repeat delay would offer
    // settings the devices do not have.
    EXPECT_EQ(windows["mousedevice.xml"]->Find("polling_rate_option_5"), nullptr);
    // The keyboard's fifth polling rate and fifth repeat delay must be missing too, so the series
    // end exactly at index 3.
    EXPECT_EQ(windows["keyboarddevice.xml"]->Find("polling_rate_option_4"), nullptr);
    EXPECT_EQ(windows["keyboarddevice.xml"]->Find("repeat_delay_check_4"), nullptr);
    for (auto& [file, window] : windows) window->DestroyWindow();
}

TEST(DevicePages, EachFeatureTabShowsItsPanel) {
    // Feature tab n selects an item of one of the two tab layouts; the panel
    // of that feature has to be in that item.
    struct Case {
        const char* file;
        const char* control;
        const char* tabs;
        int item;
    };
    // The mouse picture's panel is item 0 of both device_function_switch and its own
    // mouse_device_seting_layout, so both tab layouts are ancestors of it.
    const Case cases[] = {
        {"mousedevice.xml", "mouse_device_key_light", "device_function_switch", 0},
        {"mousedevice.xml", "LightControlItem", "device_key_function_switch", 0},
        {"mousedevice.xml", "KeySetControlItem", "device_key_function_switch", 1},
        {"mousedevice.xml", "MacroControlItem", "device_function_switch", 1},
        {"mousedevice.xml", "ShootControlItem", "device_function_switch", 2},
        {"mousedevice.xml", "DPI_layout_0", "device_function_switch", 3},
        {"mousedevice.xml", "polling_rate_option_0", "device_function_switch", 3},
        {"mousedevice.xml", "double_click_slider", "device_function_switch", 3},
        {"mousedevice.xml", "mouse_device_key_light", "mouse_device_seting_layout", 0},
        {"mousedevice.xml", "device_setkeyinfo_list", "mouse_device_seting_layout", 1},
        {"keyboarddevice.xml", "device_key_light", "device_function_switch", 0},
        {"keyboarddevice.xml", "LightControlItem", "device_key_function_switch", 0},
        {"keyboarddevice.xml", "KeySetControlItem", "device_key_function_switch", 1},
        {"keyboarddevice.xml", "MacroControlItem", "device_function_switch", 1},
        {"keyboarddevice.xml", "winlockflag_option", "device_function_switch", 3},
        {"keyboarddevice.xml", "polling_rate_option_0", "device_function_switch", 3},
        {"mousepaddevice.xml", "mousepad_key_light", "device_function_switch", 0},
        {"mousepaddevice.xml", "LightControlItem", "device_key_function_switch", 0},
        {"hs6533device.xml", "hs6533_key_light", "device_function_switch", 0},
        {"hs6533device.xml", "LightControlItem", "device_key_function_switch", 0},
        {"hs6533device.xml", "Voice6533ControlItem", "device_key_function_switch", 1},
        {"hs6533device.xml", "MagicControlItem", "device_key_function_switch", 2},
    };
    std::map<std::string, std::unique_ptr<LayoutWindow>> windows;
    for (const Page& p : kPages) windows[p.file] = OpenPage(p);
    // For each case, both the control and the tab layout must exist before their relation is
    // checked. A missing one stops the test at that case.
    for (const Case& c : cases) {
        LayoutWindow* window = windows[c.file].get();
        ASSERT_NE(window, nullptr) << c.file;
        CControlUI* control = window->Find(c.control);
        CControlUI* tabs = window->Find(c.tabs);
        ASSERT_NE(control, nullptr) << c.file << ": " << c.control;
        ASSERT_NE(tabs, nullptr) << c.file << ": " << c.tabs;
        EXPECT_EQ(TabPageOf(control, tabs), c.item) << c.file << ": " << c.control << " in " << c.tabs;
    }
    // Per page, device_function_switch has as many items as Page::functionTabs says (1 for the
    // mouse pad, 4 for the mouse). device_key_function_switch has 3 items on every page.
    for (const Page& p : kPages) {
        LayoutWindow* window = windows[p.file].get();
        auto count = [&](const char* name) {
            return static_cast<ui::CContainerUI*>(window->Find(name)->GetInterface("Container"))->GetCount();
        };
        EXPECT_EQ(count("device_function_switch"), p.functionTabs) << p.file;
        EXPECT_EQ(count("device_key_function_switch"), 3) << p.file;
    }
    // One option per page of the mouse's own switch.
    LayoutWindow* mouse = windows["mousedevice.xml"].get();
    // The number of views in the mouse's own tab layout decides the options expected. Options 0 to
    // views-1 must exist as children of mouse_option_layout, and option `views` must be absent, so
    // options and views match one to one.
    const int views =
        static_cast<ui::CContainerUI*>(mouse->Find("mouse_device_seting_layout")->GetInterface("Container"))
            ->GetCount();
    for (int n = 0; n < views; ++n) {
        CControlUI* option = mouse->Find("mouse_device_seting_option_" + std::to_string(n));
        ASSERT_NE(option, nullptr) << n;
        EXPECT_EQ(option->GetParent(), mouse->Find("mouse_option_layout")) << n;
    }
    EXPECT_EQ(mouse->Find("mouse_device_seting_option_" + std::to_string(views)), nullptr);
    for (auto& [file, window] : windows) window->DestroyWindow();
}

TEST(DevicePages, EveryKeyAndLightOfAPictureCanBeClickedAndSelected) {
    for (const Page& page : kPages) {
        // Every failure inside this loop iteration is tagged with the page's file name.
        SCOPED_TRACE(page.file);
        std::unique_ptr<LayoutWindow> window = OpenPage(page);
        ASSERT_NE(window, nullptr);
        auto* panel = window->Find<CSelectPanelUI>(page.panel);
        ASSERT_NE(panel, nullptr);
        // The device control binds the first selection panel of its page.
        std::vector<CControlUI*> panels;
        // The whole tree from the root is searched for controls of class "SelectPanel". Comparing
        // with a one-element vector requires exactly one such panel on the page, and it must be
        // the named one.
        Walk(window->GetPaintManager().GetRoot(), [&](CControlUI* c) {
            if (c->GetClass() == "SelectPanel") panels.push_back(c);
        });
        EXPECT_EQ(panels, std::vector<CControlUI*>{panel});
        // The panel must sit somewhere under an item of the picture holder's tab layout.
        EXPECT_GE(TabPageOf(panel, window->Find(page.pictureHolder)), 0) << "the panel is inside its holder";
        EXPECT_TRUE(Inside(panel->GetPos(), {0, 0, kPageWidth, kPageHeight})) << "the whole picture is shown";

        std::vector<CDeviceKeyButtonUI*> buttons;
        std::set<std::string> names;
        // Only direct children of the panel that are device key buttons are counted. Other
        // children are skipped, and names must be unique among the buttons.
        for (int i = 0; i < panel->GetCount(); ++i)
            if (auto* b = dynamic_cast<CDeviceKeyButtonUI*>(panel->GetItemAt(i))) {
                buttons.push_back(b);
                EXPECT_TRUE(names.insert(b->GetName()).second) << b->GetName() << " twice";
            }
        // The Page counts are minimums here: key_0 up to key_(keys-1), and light_0 up to
        // light_(lights-1), must each be present.
        for (int n = 0; n < page.keys; ++n)
            EXPECT_TRUE(names.count("key_" + std::to_string(n))) << "key_" << n;
        for (int n = 0; n < page.lights; ++n)
            EXPECT_TRUE(names.count("light_" + std::to_string(n))) << "light_" << n;
        // The number is taken after a 4-character "key_" prefix, otherwise after 6 characters. For
        // example, "light_12" gives 12, which must be below page.lights. Together with the check
        // above, this means a page has exactly its listed lights. Key numbers only have to stay
        // below 126.
        for (const std::string& name : names) {
            const bool key = name.rfind("key_", 0) == 0;
            const int n = std::stoi(name.substr(key ? 4 : 6));
            EXPECT_TRUE(key || name.rfind("light_", 0) == 0) << name;
            EXPECT_LT(n, key ? 126 : page.lights) << name;
        }

        // Each unordered pair of buttons is checked once, j running after i. Every button must
        // also lie within the panel and show a tool tip or a text.
        for (size_t i = 0; i < buttons.size(); ++i) {
            CDeviceKeyButtonUI* b = buttons[i];
            EXPECT_TRUE(Inside(b->GetPos(), panel->GetPos())) << b->GetName();
            EXPECT_FALSE(b->GetToolTip().empty() && b->GetText().empty())
                << b->GetName() << " has no name to read";
            for (size_t j = i + 1; j < buttons.size(); ++j)
                EXPECT_FALSE(Overlap(b->GetPos(), buttons[j]->GetPos()))
                    << b->GetName() << " and " << buttons[j]->GetName();
        }
        // A click in the middle of each button is that button's.
        window->notifications.clear();
        // Buttons are clicked in panel order, so the click notifications must name the buttons in
        // that same order, one each.
        std::vector<std::string> expected;
        for (CDeviceKeyButtonUI* b : buttons) {
            UiDriver::Click(b, UiDriver::Centre(b));
            expected.push_back(b->GetName());
        }
        EXPECT_EQ(window->Senders("click"), expected);

        // A band over the whole picture, from a corner of its own background,
        // marks every button.
        const UiRect r = panel->GetPos();
        // The band starts 1 pixel inside the panel's top-left corner and ends 2 pixels inside its
        // bottom-right corner, with one move through the middle. Every button was checked above to
        // lie inside the panel, so each one meets the band.
        UiDriver::Press(panel, {r.left + 1, r.top + 1});
        UiDriver::Drag(panel, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        UiDriver::Drag(panel, {r.right - 2, r.bottom - 2});
        UiDriver::Release(panel, {r.right - 2, r.bottom - 2});
        // After the release, every button on the panel must carry mark 1.
        for (CDeviceKeyButtonUI* b : buttons) EXPECT_EQ(b->GetSelectedMark(), 1) << b->GetName();
        window->DestroyWindow();
    }
}

TEST(DevicePages, KeyboardKeysCarryTheirLights) {
    // A keyboard key is its own light: the key's user data names it.
    std::unique_ptr<LayoutWindow> window = OpenPage(PageOf("keyboarddevice.xml"));
    // The keyboard page is looked up by file, so a renamed entry in kPages makes PageOf throw
    // here.
    ASSERT_NE(window, nullptr);
    auto* panel = window->Find<CSelectPanelUI>("device_key_light");
    ASSERT_NE(panel, nullptr);
    int keys = 0;
    // Every device key button on the panel must be named key_n; the first one that is not stops
    // the test. Its user data must be light_n with the same number, for example key_37 carrying
    // "light_37".
    for (int i = 0; i < panel->GetCount(); ++i) {
        auto* b = dynamic_cast<CDeviceKeyButtonUI*>(panel->GetItemAt(i));
        if (b == nullptr) continue;
        ++keys;
        ASSERT_EQ(b->GetName().rfind("key_", 0), 0u) << b->GetName();
        EXPECT_EQ(b->GetUserData(), "light_" + b->GetName().substr(4)) << b->GetName();
    }
    // Besides these at least 104 keys, key_0, key_108 and key_110 must each be found in the window
    // by name.
    EXPECT_GE(keys, 104) << "a full keyboard";
    // Escape, space, and the Fn key that the page enables and disables.
    for (const char* name : {"key_0", "key_108", "key_110"}) EXPECT_NE(window->Find(name), nullptr) << name;
    window->DestroyWindow();
}

TEST(DevicePages, EveryTextKeyIsInBothLanguages) {
    // Keys the pages translate: texts, tool tips and place holders of
    // resource-text controls.
    const std::string skin = NURAK_SOURCE_DIR "/skin/";
    // The language files and pages are read straight from the source tree with pugixml, without
    // opening a window. NURAK_SOURCE_DIR is joined to the path by literal string concatenation.
    std::map<std::string, std::set<std::string>> languages;
    // The ids of the Text children of each file's Language root form that language's set of known
    // keys.
    for (const char* language : {"lang/en.xml", "lang/zh_CN.xml"}) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file((skin + language).c_str())) << language;
        for (const pugi::xml_node& text : doc.child("Language").children("Text"))
            languages[language].insert(text.attribute("id").as_string());
    }
    for (const Page& page : kPages) {
        pugi::xml_document doc;
        const std::string path = skin + "XML/DeviceXml/" + page.file;
        ASSERT_TRUE(doc.load_file(path.c_str())) << path;
        std::set<std::string> keys;
        // XPath picks every element anywhere in the page whose resourcetext is 'true'. Its
        // non-empty text, tooltip and tipvalue attributes are each taken as a key.
        for (const pugi::xpath_node& n : doc.select_nodes("//*[@resourcetext='true']"))
            for (const char* attribute : {"text", "tooltip", "tipvalue"})
                if (const std::string key = n.node().attribute(attribute).as_string(); !key.empty())
                    keys.insert(key);
        // Requiring more than five keys keeps the check from passing on a page where the query
        // matches nothing.
        EXPECT_GT(keys.size(), 5u) << page.file;
        for (const auto& [language, ids] : languages)
            for (const std::string& key : keys)
                EXPECT_TRUE(ids.count(key)) << page.file << ": " << key << " missing from " << language;
    }
}

}  // namespace
}  // namespace nurak::controls
