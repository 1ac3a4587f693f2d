// What assistive technologies read of the controls through Qt's
// accessibility (AT-SPI on Linux): role, name, description, value, states
// and actions of every control kind, the default actions doing what a click
// does, the change events, and the tree from the window down.

#include <gtest/gtest.h>

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAccessible>
#include <QLineEdit>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/device_key_button.h"
#include "controls/register_controls.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/combo.h"
#include "ui/container.h"
#include "ui/control.h"
#include "ui/edit.h"
#include "ui/list.h"
#include "ui/option.h"
#include "ui/resource_manager.h"
#include "ui/slider.h"
#include "ui/tab_layout.h"

namespace nurak::ui {
namespace {

using nurak::testing::LayoutWindow;
using nurak::testing::TempDir;
using nurak::testing::UiDriver;

// ---- recording what Qt hears ------------------------------------------------

struct Heard {
    // The widget the event was about; HeardFor compares it against control->widget(), so events
    // about a hosted child widget, such as an editor inside an edit, do not count for the control.
    QObject* object = nullptr;
    QAccessible::Event type = QAccessible::InvalidEvent;
    // Filled only for StateChanged events. It holds the flags that changed, not the new state, so
    // a flag set here can mean turned off as well as turned on.
    QAccessible::State changed;
    // Filled only for ValueChanged events; it stays an invalid QVariant for every other type.
    QVariant value;
};

// A function-local static, so the recorder installed once per suite and every test share one list.
// SetUp clears it, and a test can clear it again to drop the events that opening a window
// produced.
std::vector<Heard>& HeardEvents() {
    static std::vector<Heard> events;
    return events;
}

// Installed as Qt's update handler. It copies the fields it needs into a Heard instead of keeping
// the event pointer. Each downcast is done only after the type check that makes it valid.
void RecordEvent(QAccessibleEvent* event) {
    Heard heard{event->object(), event->type(), {}, {}};
    if (event->type() == QAccessible::StateChanged)
        heard.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    if (event->type() == QAccessible::ValueChanged)
        heard.value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
    HeardEvents().push_back(heard);
}

// Events of one type about one control's widget.
std::vector<Heard> HeardFor(CControlUI* control, QAccessible::Event type) {
    // Keeps the order in which events were heard. It matches on both the widget pointer and the
    // exact event type, so a NameChanged never counts as a StateChanged for the same control.
    std::vector<Heard> out;
    for (const Heard& h : HeardEvents())
        if (h.object == control->widget() && h.type == type) out.push_back(h);
    return out;
}

// The state flags a test looks at, by name, in a fixed order.
std::string StateText(const QAccessible::State& s) {
    // The order of this table, not the order in which flags were set, fixes the output. A checked
    // radio button therefore reads "focusable checkable checked". Flags not listed here, such as
    // active or hotTracked, never appear, so the tests compare only these sixteen.
    const std::pair<bool, const char*> flags[] = {
        {s.disabled, "disabled"},     {s.invisible, "invisible"},   {s.offscreen, "offscreen"},
        {s.focusable, "focusable"},   {s.focused, "focused"},       {s.checkable, "checkable"},
        {s.checked, "checked"},       {s.selectable, "selectable"}, {s.selected, "selected"},
        {s.readOnly, "readOnly"},     {s.editable, "editable"},     {s.multiLine, "multiLine"},
        {s.passwordEdit, "password"}, {s.hasPopup, "hasPopup"},     {s.expanded, "expanded"},
        {s.collapsed, "collapsed"},
    };
    // If no listed flag is on, the result is the empty string, which is what the tables use for
    // "no states".
    std::string out;
    for (const auto& [on, name] : flags) {
        if (!on) continue;
        if (!out.empty()) out += ' ';
        out += name;
    }
    return out;
}

// A null control gives a null interface rather than a crash, so ASSERT_NE(iface, nullptr) in the
// table test reports a control name that Find did not resolve.
QAccessibleInterface* Iface(CControlUI* control) {
    return control ? QAccessible::queryAccessibleInterface(control->widget()) : nullptr;
}

// Converted to std::string so that EXPECT_EQ can compare it with string literals and print both
// sides on failure.
std::string Text(QAccessibleInterface* iface, QAccessible::Text t) {
    return iface->text(t).toStdString();
}

std::string Actions(QAccessibleInterface* iface) {
    QAccessibleActionInterface* actions = iface->actionInterface();
    return actions ? actions->actionNames().join(' ').toStdString() : "<none>";
}

// Runs an action as an assistive technology does, then lets it happen.
void DoAction(CControlUI* control, const QString& action) {
    // There is no null check here: callers pass only controls whose action interface exists.
    // doAction queues the work and Settle lets it run, as
    // DefaultActionRunsFromTheEventLoopNotInsideTheCaller checks.
    Iface(control)->actionInterface()->doAction(action);
    LayoutWindow::Settle();
}

// ---- the layout ----------------------------------------------------------------

const char* const kLayout = R"(<Window size="960,760">
  <HorizontalLayout name="root" childpadding="8">
    <VerticalLayout name="column_1" width="300" childpadding="2">
      <Button name="btn_text" text="Apply" tooltip="Apply the settings" height="24"/>
      <Button name="btn_tip" tooltip="Close the window" normalimage="images/close.svg" height="24"/>
      <Button name="btn_bare" normalimage="images/close.svg" height="24"/>
      <Button name="btn_lang" text="apply_key" resourcetext="true" height="24"/>
      <Button name="btn_disabled" text="Off" enabled="false" height="24"/>
      <Option name="opt_a" text="400" group="dpi" selected="true" height="24"/>
      <Option name="opt_b" text="800" group="dpi" height="24"/>
      <Option name="opt_free" text="Lock" height="24"/>
      <CheckBox name="check" text="Angle snapping" height="24"/>
      <Label name="label" text="A label" height="24"/>
      <Text name="text" text="A text that wraps" height="24"/>
      <Label name="picture" bkimage="images/logo.svg" tooltip="Logo" height="24"/>
      <Control name="spacer" height="8"/>
      <Slider name="DPI_slider_2" min="100" max="26000" value="1600" step="50" tooltip="DPI level 2" height="24"/>
      <Slider name="slider_off" min="0" max="10" value="5" enabled="false" height="24"/>
      <Progress name="progress" min="0" max="10" value="4" height="10"/>
      <CircleProgress name="circle" min="0" max="100" value="50" text="50%" height="40"/>
    </VerticalLayout>
    <VerticalLayout name="column_2" width="300" childpadding="2">
      <Edit name="edit" text="profile1" tooltip="Profile name" height="26"/>
      <Edit name="edit_tip" tipvalue="Type a name" height="26"/>
      <Edit name="edit_ro" text="fixed" readonly="true" height="26"/>
      <RichEdit name="richedit" text="two lines" height="40"/>
      <Combo name="combo" tooltip="Profile" height="26">
        <ListLabelElement name="combo_1" text="Profile 1" selected="true"/>
        <ListLabelElement name="combo_2" text="Profile 2"/>
      </Combo>
      <List name="list" height="100">
        <ListLabelElement name="item_1" text="First"/>
        <ListLabelElement name="item_2" text="Second"/>
        <ListContainerElement name="row" height="28">
          <Label text="Left button"/>
          <Label text="down"/>
        </ListContainerElement>
      </List>
      <TabLayout name="tabs" height="30">
        <Label name="page_0" text="Light page"/>
        <Label name="page_1" text="Keys page"/>
      </TabLayout>
      <HorizontalLayout name="pane" height="10"/>
      <VerticalLayout name="group" tooltip="Buttons" height="10"/>
    </VerticalLayout>
    <VerticalLayout name="column_3" childpadding="2">
      <ColorPalette name="palette" height="60"/>
      <SelectPanel name="select_panel" height="60">
        <DeviceKeyButton name="key_q" text="Q" float="true" pos="4,4,44,44"/>
        <DeviceKeyButton name="key_3" float="true" pos="50,4,90,44" selectedmark="1"/>
        <DeviceKeyButton name="key_tip" tooltip="Left button" float="true" pos="96,4,136,44"/>
      </SelectPanel>
      <ChartView name="chart" items="Left:48;Right:22.5" height="60"/>
      <HandImgButton name="hand" handimage="images/hand.svg" tooltip="Picture" height="40"/>
      <RedioMacroButton name="record" text="Start recording" height="24"/>
      <HandImgSelectButton name="pan" handimage="images/pan_picture.svg" height="40"/>
      <List name="macro_rows" height="40">
        <ComboEditContainerElement name="row_down" text1="Left button" text2="down" delay="30"/>
      </List>
    </VerticalLayout>
  </HorizontalLayout>
</Window>)";

// The fixture shares the suite-wide event recorder and a per-test language directory. Each test
// opens its own window from kLayout through Open.
class Accessibility : public ::testing::Test {
  public:
    // Runs once before any test in the suite, so control registration and the update handler are
    // installed a single time for all of them.
    static void SetUpTestSuite() {
        controls::RegisterSystemControls();
        // What a screen reader connecting does: Qt reports changes from now
        // on, here to the recorder instead of AT-SPI.
        QAccessible::installUpdateHandler(&RecordEvent);
        // Tests stop here if the platform integration offers no accessibility backend, since no
        // interface could then be queried.
        QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
        ASSERT_NE(platform, nullptr);
        platform->setActive(true);
    }

  protected:
    // Writes two language files into this test's temporary directory. It loads en.xml so that
    // btn_lang reads "Apply now"; other.xml is switched to only by ChangesReachQtAsEvents.
    // Clearing the events afterwards drops anything heard while loading.
    void SetUp() override {
        std::ofstream(lang_.path() / "en.xml") << R"(<Language name="English">
            <Text id="apply_key" value="Apply now"/></Language>)";
        std::ofstream(lang_.path() / "other.xml") << R"(<Language name="Other">
            <Text id="apply_key" value="Apply at once"/></Language>)";
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage((lang_.path() / "en.xml").string()));
        HeardEvents().clear();
    }
    // The resource manager is a process-wide instance. Loading an empty language keeps one test's
    // texts from carrying into the next. The result of this load is not checked.
    void TearDown() override {
        std::ofstream(lang_.path() / "none.xml") << R"(<Language name="None"></Language>)";
        CResourceManager::GetInstance()->LoadLanguage((lang_.path() / "none.xml").string());
    }

    // A window of the layout, open; nullptr (and a failure) when it is not.
    std::unique_ptr<LayoutWindow> Open() {
        // Tests follow this call with ASSERT_TRUE(window), so a layout that fails to open stops
        // the test after reporting the skin error.
        auto window = std::make_unique<LayoutWindow>(kLayout);
        if (!window->Open()) {
            ADD_FAILURE() << window->GetSkinError();
            return nullptr;
        }
        return window;
    }

    // gtest builds a fresh fixture for every test, so each test writes its language files into a
    // new directory.
    TempDir lang_;
};

// ---- every control kind --------------------------------------------------------

struct Expected {
    // The name given in kLayout; it is also what the Description text must equal.
    const char* control;
    QAccessible::Role role;
    // The expected QAccessible::Name text, and likewise Value for the next field.
    std::string name;
    std::string value;
    // Expected StateText output, and likewise Actions output for the next field, where "" means an
    // action interface that lists nothing.
    std::string states;
    std::string actions;
    // Present exactly for controls that expose a value interface; an empty optional asserts that
    // there is none.
    std::optional<std::array<int, 3>> range = std::nullopt;  // current, min, max
};

// Checks one row per control against the same seven properties, so adding a control kind to
// kLayout means adding a row here.
TEST_F(Accessibility, EveryControlKindReadsItsRoleNameValueStatesAndActions) {
    auto window = Open();
    ASSERT_TRUE(window);
    const Expected table[] = {
        {"btn_text", QAccessible::Button, "Apply", "", "focusable", "Press"},
        {"btn_tip", QAccessible::Button, "Close the window", "", "focusable", "Press"},
        // Never the control name: a script's handle is not a spoken name.
        {"btn_bare", QAccessible::Button, "", "", "focusable", "Press"},
        {"btn_lang", QAccessible::Button, "Apply now", "", "focusable", "Press"},
        {"btn_disabled", QAccessible::Button, "Off", "", "disabled", ""},
        {"opt_a", QAccessible::RadioButton, "400", "", "focusable checkable checked", "Press"},
        {"opt_b", QAccessible::RadioButton, "800", "", "focusable checkable", "Press"},
        {"opt_free", QAccessible::Button, "Lock", "", "focusable checkable", "Toggle"},
        {"check", QAccessible::CheckBox, "Angle snapping", "", "focusable checkable", "Toggle"},
        {"label", QAccessible::StaticText, "A label", "", "", ""},
        {"text", QAccessible::StaticText, "A text that wraps", "", "", ""},
        {"picture", QAccessible::Graphic, "Logo", "", "", ""},
        {"spacer", QAccessible::Client, "", "", "", ""},
        {"DPI_slider_2", QAccessible::Slider, "DPI level 2", "1600", "", "Increase Decrease",
         std::array<int, 3>{1600, 100, 26000}},
        {"slider_off", QAccessible::Slider, "", "5", "disabled", "", std::array<int, 3>{5, 0, 10}},
        {"progress", QAccessible::ProgressBar, "", "4", "readOnly", "", std::array<int, 3>{4, 0, 10}},
        {"circle", QAccessible::ProgressBar, "50%", "50", "readOnly", "", std::array<int, 3>{50, 0, 100}},
        {"edit", QAccessible::EditableText, "Profile name", "profile1", "focusable editable", "SetFocus"},
        {"edit_tip", QAccessible::EditableText, "Type a name", "", "focusable editable", "SetFocus"},
        {"edit_ro", QAccessible::EditableText, "", "fixed", "focusable readOnly", "SetFocus"},
        {"richedit", QAccessible::EditableText, "", "two lines", "focusable editable multiLine", "SetFocus"},
        {"combo", QAccessible::ComboBox, "Profile", "Profile 1", "focusable hasPopup collapsed", "Press"},
        {"combo_1", QAccessible::ListItem, "Profile 1", "", "offscreen selectable selected", "Press"},
        {"list", QAccessible::List, "", "", "focusable", ""},
        {"item_1", QAccessible::ListItem, "First", "", "selectable", "Press"},
        {"row", QAccessible::ListItem, "Left button down", "", "selectable", "Press"},
        {"tabs", QAccessible::PageTabList, "", "", "", ""},
        {"page_0", QAccessible::PageTab, "Light page", "", "selectable selected", ""},
        {"page_1", QAccessible::PageTab, "Keys page", "", "invisible selectable", ""},
        {"pane", QAccessible::Pane, "", "", "", ""},
        {"group", QAccessible::Grouping, "Buttons", "", "", ""},
        {"palette", QAccessible::ColorChooser, "", "#FF0000", "", ""},
        {"select_panel", QAccessible::Pane, "", "", "", ""},
        {"key_q", QAccessible::Button, "Q", "", "focusable selectable", "Press"},
        {"key_3", QAccessible::Button, "Key 3", "", "focusable selectable selected", "Press"},
        {"key_tip", QAccessible::Button, "Left button", "", "focusable selectable", "Press"},
        {"chart", QAccessible::Chart, "", "Left 48, Right 22.5", "", ""},
        {"hand", QAccessible::Button, "Picture", "", "focusable", "Press"},
        {"record", QAccessible::Button, "Start recording", "", "focusable", "Press"},
        {"pan", QAccessible::Button, "", "", "focusable", "Press"},
        // A row without a name of its own reads as what it shows.
        {"row_down", QAccessible::ListItem, "Left button down 30", "", "selectable", "Press"},
    };
    for (const Expected& row : table) {
        // Tags every failure in this iteration with the control's name, since the expectations
        // inside the loop carry no row identity of their own.
        SCOPED_TRACE(row.control);
        QAccessibleInterface* iface = Iface(window->Find(row.control));
        ASSERT_NE(iface, nullptr);
        ASSERT_TRUE(iface->isValid());
        EXPECT_EQ(iface->role(), row.role);
        EXPECT_EQ(Text(iface, QAccessible::Name), row.name);
        // This holds for every row, including controls with an empty spoken name, so scripts can
        // still find them.
        EXPECT_EQ(Text(iface, QAccessible::Description), row.control) << "scripts find controls by name";
        EXPECT_EQ(Text(iface, QAccessible::Value), row.value);
        EXPECT_EQ(StateText(iface->state()), row.states);
        EXPECT_EQ(Actions(iface), row.actions);
        QAccessibleValueInterface* value = iface->valueInterface();
        // A control that gains or loses a value interface without a matching range in its row
        // fails here, before its values are compared.
        ASSERT_EQ(value != nullptr, row.range.has_value());
        if (value != nullptr) {
            // Read through toInt, so fractional values would be truncated. Every range in the
            // table is whole numbers.
            EXPECT_EQ(value->currentValue().toInt(), (*row.range)[0]);
            EXPECT_EQ(value->minimumValue().toInt(), (*row.range)[1]);
            EXPECT_EQ(value->maximumValue().toInt(), (*row.range)[2]);
        }
    }
    // Only DPI_slider_2 declares step="50", so its step size is the one checked.
    EXPECT_EQ(Iface(window->Find("DPI_slider_2"))->valueInterface()->minimumStepSize().toInt(), 50);
    window->DestroyWindow();
}

// Flips visibility and enablement on live controls and reads the state again each time, so the
// states must follow changes rather than be fixed when the window opens.
TEST_F(Accessibility, HiddenControlsReadInvisibleAndDisabledOnesUnavailable) {
    auto window = Open();
    ASSERT_TRUE(window);
    CControlUI* button = window->Find("btn_text");
    CControlUI* column = window->Find("column_3");
    EXPECT_FALSE(Iface(button)->state().invisible);
    EXPECT_FALSE(Iface(button)->state().disabled);

    button->SetVisible(false);
    EXPECT_TRUE(Iface(button)->state().invisible);
    button->SetVisible(true);
    EXPECT_FALSE(Iface(button)->state().invisible);

    // Hidden with its parent: what the user cannot see is invisible too.
    column->SetVisible(false);
    // key_q sits inside select_panel inside column_3. It was never hidden itself, so its invisible
    // flag must come from an ancestor.
    EXPECT_TRUE(Iface(window->Find("key_q"))->state().invisible);
    column->SetVisible(true);

    button->SetEnabled(false);
    EXPECT_TRUE(Iface(button)->state().disabled);
    EXPECT_EQ(Actions(Iface(button)), "") << "a disabled control offers nothing to do";
    Iface(button)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    LayoutWindow::Settle();
    EXPECT_EQ(window->Count("click"), 0u);
    window->DestroyWindow();
}

// ---- default actions do what a click does -----------------------------------------

// Notifications as "type:sender", in order.
std::vector<std::string> Sent(const LayoutWindow& window) {
    // Keeps the notification order, so EXPECT_EQ on two of these results compares whole sequences,
    // not just sets.
    std::vector<std::string> out;
    for (const auto& n : window.notifications) out.push_back(n.type + ":" + n.sender);
    return out;
}

// Each row opens two fresh windows, one driven by a click and one by the accessibility action.
// Neither sees the other's state, and their notifications and states must match.
TEST_F(Accessibility, DefaultActionsSendWhatAClickSends) {
    struct Row {
        const char* control;
        QString action;
        // What must be among the notifications of both.
        std::vector<std::string> must;
        // The state afterwards, as StateText gives it.
        std::string states;
    };
    // Choosing opt_b in group "dpi" deselects opt_a, so both options announce selectchanged.
    // opt_free has no group and toggles on its own.
    const Row table[] = {
        {"btn_text", QAccessibleActionInterface::pressAction(), {"click:btn_text"}, "focusable"},
        {"opt_b",
         QAccessibleActionInterface::pressAction(),
         {"click:opt_b", "selectchanged:opt_a", "selectchanged:opt_b"},
         "focusable checkable checked"},
        {"opt_free",
         QAccessibleActionInterface::toggleAction(),
         {"click:opt_free", "selectchanged:opt_free"},
         "focusable checkable checked"},
        {"check",
         QAccessibleActionInterface::toggleAction(),
         {"click:check", "selectchanged:check"},
         "focusable checkable checked"},
        {"item_2",
         QAccessibleActionInterface::pressAction(),
         {"itemselect:list", "itemclick:item_2"},
         "selectable selected"},
        {"row",
         QAccessibleActionInterface::pressAction(),
         {"itemselect:list", "itemclick:row"},
         "selectable selected"},
        {"key_q", QAccessibleActionInterface::pressAction(), {"click:key_q"}, "focusable selectable"},
        {"record", QAccessibleActionInterface::pressAction(), {"click:record"}, "focusable"},
        {"combo",
         QAccessibleActionInterface::pressAction(),
         {"dropdown:combo"},
         "focusable hasPopup expanded"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.control);
        auto clicked = Open();
        ASSERT_TRUE(clicked);
        // Drops what opening the window sent, so only the click's notifications are compared.
        clicked->notifications.clear();
        UiDriver::Click(clicked->Find(row.control));
        const std::string clickedState = StateText(Iface(clicked->Find(row.control))->state());
        const std::vector<std::string> byClick = Sent(*clicked);
        clicked->DestroyWindow();
        // Lets the destroyed window's teardown finish before the second window of the same layout
        // opens.
        LayoutWindow::Settle();

        auto acted = Open();
        ASSERT_TRUE(acted);
        acted->notifications.clear();
        DoAction(acted->Find(row.control), row.action);
        const std::string actedState = StateText(Iface(acted->Find(row.control))->state());
        const std::vector<std::string> byAction = Sent(*acted);
        acted->DestroyWindow();
        LayoutWindow::Settle();

        // Each listed notification must appear in both runs. The next check then requires the full
        // sequences, including any extra notifications, to be identical.
        for (const std::string& n : row.must) {
            EXPECT_NE(std::find(byClick.begin(), byClick.end(), n), byClick.end()) << "click lacks " << n;
            EXPECT_NE(std::find(byAction.begin(), byAction.end(), n), byAction.end()) << "action lacks " << n;
        }
        EXPECT_EQ(byAction, byClick);
        EXPECT_EQ(actedState, clickedState);
        // Pins the result as well, so a click and an action that both do nothing would still fail.
        EXPECT_EQ(actedState, row.states);
    }
}

TEST_F(Accessibility, DefaultActionRunsFromTheEventLoopNotInsideTheCaller) {
    auto window = Open();
    ASSERT_TRUE(window);
    // A click may open a dialog; a script waiting on D-Bus for its answer
    // must get it first.
    Iface(window->Find("btn_text"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Right after doAction returns, nothing has been clicked yet, because the press waits for the
    // event loop.
    EXPECT_EQ(window->Count("click"), 0u);
    LayoutWindow::Settle();
    EXPECT_EQ(window->Count("click"), 1u);
    window->DestroyWindow();
}

// DPI_slider_2 has min 100, max 26000 and step 50, and values set through the interface go through
// the same snapping and clamping as wheel steps.
TEST_F(Accessibility, SlidersTakeValuesAndStepsAsTheWheelGivesThem) {
    auto window = Open();
    ASSERT_TRUE(window);
    auto* slider = window->Find<CSliderUI>("DPI_slider_2");
    QAccessibleValueInterface* value = Iface(slider)->valueInterface();
    ASSERT_NE(value, nullptr);

    // 2010 is 38.2 steps of 50 above 100, and it lands on step 38: 100 + 38 × 50 = 2000.
    value->setCurrentValue(2010);
    EXPECT_EQ(slider->GetValue(), 2000) << "snapped to the 50 steps from 100";
    // Above the maximum, the value is clamped to 26000.
    value->setCurrentValue(99999);
    EXPECT_EQ(slider->GetValue(), 26000);
    value->setCurrentValue(26000);  // no change, no notification
    // One step down from 26000 gives 25950, and the increase that follows brings it back to 26000.
    DoAction(slider, QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(slider->GetValue(), 25950);
    DoAction(slider, QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(slider->GetValue(), 26000);

    // Collects the value carried by each valuechanged notification. Four are expected, because
    // setting 26000 while the slider already held 26000 sent none.
    std::vector<intptr_t> sent;
    for (const auto& n : window->notifications)
        if (n.type == "valuechanged" && n.sender == "DPI_slider_2") sent.push_back(n.lParam);
    EXPECT_EQ(sent, (std::vector<intptr_t>{2000, 26000, 25950, 26000}));

    auto* off = window->Find<CSliderUI>("slider_off");
    Iface(off)->valueInterface()->setCurrentValue(9);
    // slider_off has enabled="false", and setting 9 leaves its 5 in place.
    EXPECT_EQ(off->GetValue(), 5) << "a disabled slider keeps its value";
    auto* progress = window->Find("progress");
    // Setting a value on the progress bar is accepted by the interface but leaves the read value
    // at 4.
    Iface(progress)->valueInterface()->setCurrentValue(9);
    EXPECT_EQ(Text(Iface(progress), QAccessible::Value), "4") << "progress is read-only";
    window->DestroyWindow();
}

// ---- change events --------------------------------------------------------------

TEST_F(Accessibility, ChangesReachQtAsEvents) {
    auto window = Open();
    ASSERT_TRUE(window);
    // Drops the events raised while opening, so each count below starts from this point.
    HeardEvents().clear();

    CControlUI* label = window->Find("label");
    label->SetText("Another text");
    EXPECT_EQ(HeardFor(label, QAccessible::NameChanged).size(), 1u);
    label->SetToolTip("Tip");
    // A tooltip change counts as a name change too, so the second change brings the count to two.
    EXPECT_EQ(HeardFor(label, QAccessible::NameChanged).size(), 2u);

    CResourceManager::GetInstance()->LoadLanguage((lang_.path() / "other.xml").string());
    CResourceManager::GetInstance()->ReloadText();
    // A reload may announce a name more than once, so this checks only at least one. The text that
    // follows must be the new language's value.
    EXPECT_GE(HeardFor(window->Find("btn_lang"), QAccessible::NameChanged).size(), 1u);
    EXPECT_EQ(Text(Iface(window->Find("btn_lang")), QAccessible::Name), "Apply at once");

    auto* slider = window->Find<CSliderUI>("DPI_slider_2");
    // Exactly one ValueChanged, carrying the new value 3200.
    slider->SetValue(3200);
    const auto values = HeardFor(slider, QAccessible::ValueChanged);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].value.toInt(), 3200);

    // The click moves the selection from opt_a to opt_b. Both hear one StateChanged with checked
    // among the changed flags, including opt_a, whose checked state went off.
    UiDriver::Click(window->Find("opt_b"));
    const auto checkedB = HeardFor(window->Find("opt_b"), QAccessible::StateChanged);
    const auto checkedA = HeardFor(window->Find("opt_a"), QAccessible::StateChanged);
    ASSERT_EQ(checkedB.size(), 1u);
    EXPECT_TRUE(checkedB[0].changed.checked);
    ASSERT_EQ(checkedA.size(), 1u) << "the option that lost the selection says so too";
    EXPECT_TRUE(checkedA[0].changed.checked);

    CControlUI* button = window->Find("btn_text");
    // Disabling yields a StateChanged with disabled among the changed flags, while hiding and
    // showing yield ObjectHide and ObjectShow instead.
    button->SetEnabled(false);
    const auto disabled = HeardFor(button, QAccessible::StateChanged);
    ASSERT_EQ(disabled.size(), 1u);
    EXPECT_TRUE(disabled[0].changed.disabled);
    button->SetVisible(false);
    EXPECT_EQ(HeardFor(button, QAccessible::ObjectHide).size(), 1u);
    button->SetVisible(true);
    EXPECT_EQ(HeardFor(button, QAccessible::ObjectShow).size(), 1u);

    // Index 1 is item_2, the second row of "list", and only its StateChanged is counted.
    window->Find<CListUI>("list")->SelectItem(1);
    const auto selected = HeardFor(window->Find("item_2"), QAccessible::StateChanged);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_TRUE(selected[0].changed.selected);

    // The combo's value becomes the new item's text, and combo_1, which was selected in the
    // layout, hears one StateChanged for losing the selection.
    window->Find<CComboUI>("combo")->SelectItem(1);
    const auto combo = HeardFor(window->Find("combo"), QAccessible::ValueChanged);
    ASSERT_EQ(combo.size(), 1u);
    EXPECT_EQ(combo[0].value.toString().toStdString(), "Profile 2");
    EXPECT_EQ(HeardFor(window->Find("combo_1"), QAccessible::StateChanged).size(), 1u) << "deselected";

    // Switching to page index 1 makes page_1 selected and visible and page_0 invisible. Each page
    // hears one StateChanged.
    window->Find<CTabLayoutUI>("tabs")->SelectItem(1);
    EXPECT_EQ(HeardFor(window->Find("page_0"), QAccessible::StateChanged).size(), 1u);
    EXPECT_EQ(HeardFor(window->Find("page_1"), QAccessible::StateChanged).size(), 1u);
    EXPECT_EQ(StateText(Iface(window->Find("page_1"))->state()), "selectable selected");
    EXPECT_EQ(StateText(Iface(window->Find("page_0"))->state()), "invisible selectable");

    CControlUI* edit = window->Find("edit");
    // The edit's text is its accessible value, so setting it yields one ValueChanged carrying
    // "profile2".
    edit->SetText("profile2");
    const auto text = HeardFor(edit, QAccessible::ValueChanged);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].value.toString().toStdString(), "profile2");

    auto* key = window->Find<controls::CDeviceKeyButtonUI>("key_q");
    // Mark 1 is what selectedmark="1" gives key_3 in the layout, and it reads as the selected
    // state.
    key->SetSelectedMark(1);
    ASSERT_EQ(HeardFor(key, QAccessible::StateChanged).size(), 1u);
    EXPECT_TRUE(Iface(key)->state().selected);
    window->DestroyWindow();
}

TEST_F(Accessibility, NothingIsComputedForControlsOutsideAWindow) {
    // Controls being built are in no window: their changes tell nobody.
    CSliderUI slider;
    // The slider is built without a window. Its value and text change, but no recorded event may
    // name its widget.
    slider.SetValue(40);
    slider.SetText("x");
    for (const Heard& h : HeardEvents()) EXPECT_NE(h.object, slider.widget());
}

// ---- the tree ---------------------------------------------------------------------

// Depth first from `node`; every child's parent is the node it was reached
// from. Collects descriptions in order.
void Walk(QAccessibleInterface* node, std::vector<std::string>& descriptions, int depth = 0) {
    // Bounds the recursion at 40 levels, so a cycle in parent and child links fails the test
    // instead of recursing without end.
    ASSERT_LT(depth, 40);
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        ASSERT_NE(child, nullptr) << "child " << i << " of " << Text(node, QAccessible::Description);
        // Each child must point back to the node that listed it, and report the same index, so
        // that walking up and down the tree agree.
        EXPECT_EQ(child->parent(), node) << Text(child, QAccessible::Description);
        EXPECT_EQ(node->indexOfChild(child), i);
        // Pre-order: a node's description is recorded before those of its descendants, which the
        // layout-order check relies on, for example "combo" before "combo_1".
        descriptions.push_back(Text(child, QAccessible::Description));
        Walk(child, descriptions, depth + 1);
    }
}

TEST_F(Accessibility, AWalkFromTheWindowReachesEveryControlInLayoutOrder) {
    auto window = Open();
    ASSERT_TRUE(window);
    // Starts from the top-level window that holds the root widget, not from any control, so the
    // walk covers the whole tree.
    QAccessibleInterface* top =
        QAccessible::queryAccessibleInterface(window->Find("root")->widget()->window());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->role(), QAccessible::Window);
    EXPECT_EQ(Text(top, QAccessible::Description), "TestWnd");

    std::vector<std::string> found;
    Walk(top, found);
    // Gives the position of a description in the walk, or found.size() when the walk never reached
    // it.
    const auto at = [&](const std::string& name) {
        return std::find(found.begin(), found.end(), name) - found.begin();
    };
    ASSERT_NE(at("DPI_slider_2"), static_cast<long>(found.size()))
        << "a script finds the slider by description";
    QAccessibleInterface* slider = Iface(window->Find("DPI_slider_2"));
    // The slider's accessible parent is its layout column, not the window, so the tree keeps the
    // layout's nesting.
    EXPECT_EQ(slider->parent(), Iface(window->Find("column_1")));
    // Layout order, across columns and into items and pages.
    const std::vector<std::string> order = {"root",     "column_1", "btn_text", "opt_a",   "DPI_slider_2",
                                            "column_2", "edit",     "combo",    "combo_1", "list",
                                            "item_1",   "row",      "tabs",     "page_0",  "page_1",
                                            "palette",  "key_q",    "key_3",    "chart",   "record"};
    // Checks only neighbouring pairs. Because order is strict, this puts the whole list in walk
    // order, across columns and into combo items, list rows and tab pages.
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i - 1] << " before " << order[i];
    window->DestroyWindow();
}

TEST_F(Accessibility, TextFieldsCarryTheirTextAndNameIntoTheirEditor) {
    auto window = Open();
    ASSERT_TRUE(window);
    CControlUI* edit = window->Find("edit");
    QAccessibleInterface* iface = Iface(edit);
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_NE(text, nullptr) << "the text is read through the hosted editor";
    // Reads from character 0 through characterCount(), so this is the whole text.
    EXPECT_EQ(text->text(0, text->characterCount()).toStdString(), "profile1");
    EXPECT_NE(iface->editableTextInterface(), nullptr);

    // The editor holds the keyboard, so it is what a screen reader meets.
    auto* editor = edit->widget()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(editor);
    EXPECT_EQ(Text(inner, QAccessible::Name), "Profile name");
    EXPECT_EQ(Text(inner, QAccessible::Description), "edit");
    EXPECT_EQ(inner->parent(), iface);
    edit->SetToolTip("Name of the profile");
    // The inner name follows a later tooltip change, not just the one in the layout.
    EXPECT_EQ(Text(inner, QAccessible::Name), "Name of the profile");

    window->notifications.clear();
    DoAction(edit, QAccessibleActionInterface::setFocusAction());
    EXPECT_TRUE(iface->state().focused);
    // Only "edit" may send setfocus, in a single notification, after the focus action.
    EXPECT_EQ(window->Senders("setfocus"), std::vector<std::string>{"edit"});

    // A password is read as it is shown.
    auto* secret = new CEditUI;
    secret->SetName("secret");
    secret->SetPasswordMode(true);
    secret->SetText("abc");
    secret->SetFixedHeight(26);
    window->Find<CContainerUI>("column_2")->Add(secret);
    LayoutWindow::Settle();
    EXPECT_TRUE(Iface(secret)->state().passwordEdit);
    const QString shown = Iface(secret)->text(QAccessible::Value);
    // The value has one character per character of "abc", three in all, but never the text itself.
    EXPECT_EQ(shown.size(), 3);
    EXPECT_FALSE(shown.contains("abc"));
    window->DestroyWindow();
}

// ---- key buttons of a device picture --------------------------------------------------

TEST(DeviceKeyButtonName, ComesFromTheControlNameWhenNothingElseNamesIt) {
    // Separators "_" and "-" become spaces, and leading and trailing ones are dropped. The first
    // letter is capitalized and the rest of the case is kept, so "DPI" stays "DPI". A name made
    // only of separators gives "", the same as an empty name.
    const std::pair<const char*, const char*> table[] = {
        {"key_3", "Key 3"},
        {"key_left_button", "Key left button"},
        {"light-zone-2", "Light zone 2"},
        {"_wheel_", "Wheel"},
        {"", ""},
        {"___", ""},
        {"DPI", "DPI"},
    };
    for (const auto& [name, expected] : table)
        EXPECT_EQ(controls::CDeviceKeyButtonUI::NameFromControlName(name), expected) << name;
}

}  // namespace
}  // namespace nurak::ui
