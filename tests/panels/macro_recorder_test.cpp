// The macro event list and its recorder: the editor's edits as tables (the
// view always told the same), the 2000-row limit on every path that adds a
// row, the delay rule, the filters, and the handlers fed from a fake
// capture backend through the input hook into the macro panel, on a clock
// the test turns.

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "controls/combo_edit_container_element.h"
#include "fake_capture_backend.h"
#include "panels/device_hook.h"
#include "panels/macro_control.h"
#include "panels/macro_recorder.h"
#include "profile/json_file_store.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/edit.h"
#include "ui/list.h"
#include "ui/option.h"

namespace nurak::panels {
namespace {

namespace fs = std::filesystem;
using nurak::testing::FakeCaptureBackend;
using nurak::testing::FakeCaptureState;
using nurak::testing::LayoutWindow;
using nurak::testing::UiDriver;
using profile::MacroEventRow;

// ---- describing rows -------------------------------------------------------

// "down 10 4 50": action, type, button, delay field.
std::string Describe(const MacroEventRow& row) {
    // Parses the row's stored JSON and reads each field with a fallback ("?" for Action, -1 for
    // Type and Button), so a row missing a field still prints instead of failing. For example, a
    // left press with delay 40 reads "down 1 1 40".
    const Json::Value event = profile::ParseJsonText(row.jsonText);
    std::string text = profile::JsonString(event, "Action", "?") + " " +
                       std::to_string(profile::JsonInt(event, "Type", -1)) + " " +
                       std::to_string(profile::JsonInt(event, "Button", -1)) + " " + row.delayText;
    // The JSON says the same delay as the field.
    if (profile::JsonString(event, "Delay", "?") != row.delayText)
        text += " (json " + event["Delay"].asString() + ")";
    return text;
}

// Describes each row in list order, so whole tables can be compared with one EXPECT_EQ on vectors
// of strings.
std::vector<std::string> Describe(const std::vector<MacroEventRow>& rows) {
    std::vector<std::string> out;
    for (const MacroEventRow& row : rows) out.push_back(Describe(row));
    return out;
}

// A list as a word: keys by their button digit, mouse buttons L R M F K
// (back) pressed and l r m f k released, moves < > ^ v; the selected row in
// brackets.
std::string Word(const MacroEventList& list) {
    std::string word;
    // Each row becomes one character, and a type the table below does not name stays '?'. The word
    // therefore has as many characters as the list has rows, plus two for the brackets.
    for (int i = 0; i < list.Count(); ++i) {
        const Json::Value e = profile::ParseJsonText(list.Row(i).jsonText);
        // Missing fields read as 0, and a missing Action counts as a release. A malformed row
        // still maps to some character.
        const int type = profile::JsonInt(e, "Type", 0);
        const int button = profile::JsonInt(e, "Button", 0);
        const bool down = profile::JsonString(e, "Action", "") == "down";
        char c = '?';
        // A key is written as one digit, so Fill and Word only round-trip for buttons 0 to 9,
        // which is all the edit table uses.
        if (type == kMacroTypeKey) c = static_cast<char>('0' + button);
        if (type == kMacroTypeMouseButton) {
            // Mouse buttons map by bit value: 1 is left, 2 right, 4 middle and 0x10 forward. Any
            // other value, such as 8, falls to the back pair. The first letter of each pair is the
            // press and the second the release.
            const char* names = button == 1      ? "Ll"
                                : button == 2    ? "Rr"
                                : button == 4    ? "Mm"
                                : button == 0x10 ? "Ff"
                                                 : "Kk";
            c = names[down ? 0 : 1];
        }
        // Moves reuse Action as a direction. On type MoveX, down is left and up is right. On
        // MoveY, down is up and up is down. This matches the inserted-row table, where variants 0
        // to 3 give down/up on types 4 and 5.
        if (type == kMacroTypeMoveX) c = down ? '<' : '>';
        if (type == kMacroTypeMoveY) c = down ? '^' : 'v';
        // Brackets go around the row whose index equals Selected(). With a selection of -1, no row
        // is bracketed.
        if (i == list.Selected()) {
            word += '[';
            word += c;
            word += ']';
        } else {
            word += c;
        }
    }
    return word;
}

// Rows from a word of key digits; a bracketed one is selected.
void Fill(MacroEventList& list, const std::string& word) {
    // Every character other than a bracket is read as a key digit and becomes a key press with
    // delay 10. '[' records the index the next row will get, so "12[3]4" selects index 2.
    std::vector<MacroEventRow> rows;
    int selected = -1;
    for (char c : word) {
        if (c == '[') {
            selected = static_cast<int>(rows.size());
            continue;
        }
        if (c == ']') continue;
        rows.push_back(MakeEventRow(true, c - '0', kMacroTypeKey, 10));
    }
    // The rows are reset before the selection is set, so the index points into the new rows. With
    // no '[', Select is called with -1 and the word prints without brackets.
    list.Reset(std::move(rows));
    list.Select(selected);
}

// Keeps its own copy of the rows from what it is told alone.
class MirrorView : public MacroEventList::View {
  public:
    // Holds a reference, so the list must outlive the view. Each callback copies the row from the
    // list at the moment it is told, so the list must already hold the changed row when it
    // notifies.
    explicit MirrorView(const MacroEventList& list) : list_(list) {}
    // A reset copies every row and clears the selection. The edit test seeds the selection by hand
    // afterwards, because Fill selected before this view was attached.
    void RowsReset() override {
        rows = list_.Rows();
        selected = -1;
    }
    void RowInserted(int index) override {
        // An index equal to the row count is accepted, since an insert may land after the last
        // row.
        ASSERT_GE(index, 0);
        ASSERT_LE(index, static_cast<int>(rows.size()));
        rows.insert(rows.begin() + index, list_.Row(index));
        // A selection at or after the inserted index moves down by one, following the row it
        // pointed at. For example, selection 2 with an insert at 1 becomes 3.
        if (selected >= index) ++selected;
    }
    void RowRemoved(int index) override {
        ASSERT_GE(index, 0);
        ASSERT_LT(index, static_cast<int>(rows.size()));
        rows.erase(rows.begin() + index);
        // Removing the selected row leaves no selection until the list reports one. Removing an
        // earlier row pulls the selection up by one.
        if (selected == index)
            selected = -1;
        else if (selected > index)
            --selected;
    }
    void RowChanged(int index) override {
        ASSERT_GE(index, 0);
        ASSERT_LT(index, static_cast<int>(rows.size()));
        // A change replaces the copy in place, and the row count stays the same.
        rows[static_cast<size_t>(index)] = list_.Row(index);
    }
    // The reported index overrides whatever the shifts above computed. A list that moves or
    // deletes a selected row must therefore report the new selection for the final comparison to
    // match.
    void SelectionChanged(int index) override { selected = index; }

    std::vector<MacroEventRow> rows;
    int selected = -1;

  private:
    // Referenced, not owned.
    const MacroEventList& list_;
};

// ---- the editor's edits ----------------------------------------------------

struct EditCase {
    // Each case names its starting word, the edit, whether the edit should report a change, and
    // the word expected after it, all in Word's notation.
    const char* what;
    const char* before;
    std::function<bool(MacroEventList&)> edit;
    bool changed;
    const char* after;
};

bool Up(MacroEventList& l) {
    return l.MoveRowUp();
}
bool Down(MacroEventList& l) {
    return l.MoveRowDown();
}
bool Top(MacroEventList& l) {
    return l.MoveRowTop();
}
bool Bottom(MacroEventList& l) {
    return l.MoveRowBottom();
}
bool Delete(MacroEventList& l) {
    return l.DeleteRow();
}
bool DeleteAll(MacroEventList& l) {
    return l.DeleteAllRows();
}
// Binds message, variant and distance with a delay of 0, so a table row can name an insert as one
// callable. The cursor-move cases use the distance.
std::function<bool(MacroEventList&)> Insert(uint32_t message, int variant, int distance = 0) {
    return [=](MacroEventList& l) { return l.InsertMouseEvent(message, variant, distance, 0); };
}
// A click inserts a press row followed by a release row, so it needs the message of a press.
std::function<bool(MacroEventList&)> Click(uint32_t message, int variant) {
    return [=](MacroEventList& l) { return l.InsertMouseClick(message, variant, 0); };
}

TEST(MacroEventListTest, EditsAsTheEditorMakesThem) {
    // Read each row as before, then after. For example, Up on "12[3]4" swaps indexes 2 and 1, and
    // the selection follows the moved row to give "1[3]24". An edit that cannot apply returns
    // false and leaves both rows and selection unchanged. An insert without a selection goes after
    // row 0. An insert into an empty list goes at 0. Either way the new row is selected.
    const EditCase cases[] = {
        {"up from the middle", "12[3]4", Up, true, "1[3]24"},
        {"up on the first row", "[1]234", Up, false, "[1]234"},
        {"up without a selection", "1234", Up, false, "1234"},
        {"down from the middle", "1[2]34", Down, true, "13[2]4"},
        {"down on the last row", "123[4]", Down, false, "123[4]"},
        {"down without a selection", "1234", Down, false, "1234"},
        {"top", "123[4]", Top, true, "[4]123"},
        {"top on the first row", "[1]234", Top, false, "[1]234"},
        {"bottom", "[1]234", Bottom, true, "234[1]"},
        {"bottom on the last row", "123[4]", Bottom, false, "123[4]"},
        {"bottom without a selection", "1234", Bottom, false, "1234"},
        {"delete in the middle: the next row is selected", "1[2]34", Delete, true, "1[3]4"},
        {"delete the last row: the new last is selected", "123[4]", Delete, true, "12[3]"},
        {"delete the only row", "[1]", Delete, true, ""},
        {"delete without a selection", "1234", Delete, false, "1234"},
        {"delete all", "1[2]34", DeleteAll, true, ""},
        {"delete all of nothing", "", DeleteAll, false, ""},
        {"insert after the selected row", "1[2]34", Insert(kMsgLeftDown, 0), true, "12[L]34"},
        {"insert after the last row", "123[4]", Insert(kMsgRightUp, 0), true, "1234[r]"},
        {"insert without a selection: after the first row", "1234", Insert(kMsgMiddleDown, 0), true,
         "1[M]234"},
        {"insert into an empty list", "", Insert(kMsgLeftUp, 0), true, "[l]"},
        {"forward is variant 0", "[1]", Insert(kMsgXDown, 0), true, "1[F]"},
        {"back is variant 1", "[1]", Insert(kMsgXUp, 1), true, "1[k]"},
        {"an X button without a variant", "[1]", Insert(kMsgXDown, 2), false, "[1]"},
        {"a wheel is no button", "[1]", Insert(kMsgWheel, 0), false, "[1]"},
        {"cursor moves: left", "[1]", Insert(kMsgMouseMove, 0, 5), true, "1[<]"},
        {"cursor moves: right", "[1]", Insert(kMsgMouseMove, 1, 5), true, "1[>]"},
        {"cursor moves: up", "[1]", Insert(kMsgMouseMove, 2, 5), true, "1[^]"},
        {"cursor moves: down", "[1]", Insert(kMsgMouseMove, 3, 5), true, "1[v]"},
        {"no fifth direction", "[1]", Insert(kMsgMouseMove, 4, 5), false, "[1]"},
        {"a click is press and release", "[1]2", Click(kMsgLeftDown, 0), true, "1L[l]2"},
        {"a back click", "[1]", Click(kMsgXDown, 1), true, "1K[k]"},
        {"a click from a release is none", "[1]", Click(kMsgLeftUp, 0), false, "[1]"},
    };
    for (const EditCase& c : cases) {
        MacroEventList list;
        Fill(list, c.before);
        // The view is attached only after Fill, so it is seeded by hand. RowsReset copies the
        // rows, and the selection is copied from the list. From then on, the view learns only
        // through callbacks.
        MirrorView view(list);
        view.RowsReset();
        view.selected = list.Selected();
        list.SetView(&view);
        // Four things are checked: the return value, the final word, and the mirrored rows and
        // selection. An edit that changes the rows without telling the view fails here even when
        // the list itself is right.
        EXPECT_EQ(c.edit(list), c.changed) << c.what;
        EXPECT_EQ(Word(list), c.after) << c.what;
        EXPECT_EQ(view.rows, list.Rows()) << c.what << ": the view was told something else";
        EXPECT_EQ(view.selected, list.Selected()) << c.what << ": the view shows another selection";
    }
}

TEST(MacroEventListTest, InsertedRowsCarryTheirDistanceTypeAndDelay) {
    struct Case {
        const char* what;
        uint32_t message;
        int variant;
        int distance;
        int delay;
        const char* row;
    };
    // Rows read as action, type, button, delay. Mouse buttons are type 1 with the button's bit.
    // Moves are type 4 (X) or 5 (Y), with the distance in the button field clamped to 0..255, so
    // 300 becomes 255 and -3 becomes 0. Delays are clamped to 0..65535, so 70000 becomes 65535 and
    // -1 becomes 0.
    const Case cases[] = {
        {"left button press", kMsgLeftDown, 0, 0, 40, "down 1 1 40"},
        {"right button release", kMsgRightUp, 0, 0, 0, "up 1 2 0"},
        {"middle", kMsgMiddleDown, 0, 0, 0, "down 1 4 0"},
        {"forward", kMsgXDown, 0, 0, 0, "down 1 16 0"},
        {"back", kMsgXUp, 1, 0, 0, "up 1 8 0"},
        {"left move", kMsgMouseMove, 0, 12, 0, "down 4 12 0"},
        {"right move", kMsgMouseMove, 1, 12, 0, "up 4 12 0"},
        {"up move", kMsgMouseMove, 2, 12, 0, "down 5 12 0"},
        {"down move", kMsgMouseMove, 3, 12, 0, "up 5 12 0"},
        {"a distance a row cannot hold", kMsgMouseMove, 0, 300, 0, "down 4 255 0"},
        {"a negative distance", kMsgMouseMove, 1, -3, 0, "up 4 0 0"},
        {"a delay above 16 bits", kMsgLeftDown, 0, 0, 70000, "down 1 1 65535"},
        {"a negative delay", kMsgLeftDown, 0, 0, -1, "down 1 1 0"},
    };
    for (const Case& c : cases) {
        MacroEventList list;
        // Each case starts from an empty list, so the inserted row is always index 0.
        ASSERT_TRUE(list.InsertMouseEvent(c.message, c.variant, c.distance, c.delay)) << c.what;
        EXPECT_EQ(Describe(list.Row(0)), c.row) << c.what;
    }
}

TEST(MacroEventListTest, FieldTextsBecomeNumbersARowCanHold) {
    struct Case {
        const char* text;
        int delay;
        int distance;
    };
    // Surrounding spaces are trimmed. Empty, negative or non-digit text, including exponent form
    // such as "1e3", reads as 0. Large values saturate rather than wrap: the same text gives a
    // delay capped at 65535 and a distance capped at 255. So "256" is 256 as a delay but 255 as a
    // distance, and an overlong digit string gives both caps.
    const Case cases[] = {
        {"", 0, 0},
        {"0", 0, 0},
        {"17", 17, 17},
        {" 17 ", 17, 17},
        {"255", 255, 255},
        {"256", 256, 255},
        {"65535", 65535, 255},
        {"65536", 65535, 255},
        {"99999999999999999999", 65535, 255},
        {"-5", 0, 0},
        {"1e3", 0, 0},
        {"abc", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DelayOfText(c.text), c.delay) << '"' << c.text << '"';
        EXPECT_EQ(DistanceOfText(c.text), c.distance) << '"' << c.text << '"';
    }
}

// Every path that adds rows stops at 2000; a click needs room for both
// of its rows.
TEST(MacroEventListTest, NoPathGoesPastTheRowLimit) {
    KeyboardEventRecord key;
    // In the capture-table test, scan code 0x1E becomes key row button 4.
    key.scanCode = 0x1E;  // A
    struct Case {
        const char* what;
        int rowsBefore;
        std::function<void(MacroEventList&, MacroRecorder&)> add;
        int rowsAfter;
    };
    // Each recording case sends a press and a release through OnKey, two rows wanted, starting one
    // row below the limit. Only the press fits, so the count ends at exactly the limit. Message
    // 0x101 is the one the other tests record as a release.
    const auto record = [key](RecordPlacement placement) {
        return [=](MacroEventList&, MacroRecorder& r) {
            r.OnKey(placement, kMsgKeyDown, key);
            r.OnKey(placement, 0x101, key);
        };
    };
    // A click is all or nothing: with room for one row it adds neither. Single replaces the
    // selected row instead of adding one, so it still works on a full list.
    const Case cases[] = {
        {"insert at the limit", kMaxMacroEvents,
         [](MacroEventList& l, MacroRecorder&) { EXPECT_FALSE(l.Insert(0, MakeEventRow(true, 4, 10, 0))); },
         kMaxMacroEvents},
        {"mouse event at the limit", kMaxMacroEvents,
         [](MacroEventList& l, MacroRecorder&) { EXPECT_FALSE(l.InsertMouseEvent(kMsgLeftDown, 0, 0, 0)); },
         kMaxMacroEvents},
        {"cursor move at the limit", kMaxMacroEvents,
         [](MacroEventList& l, MacroRecorder&) { EXPECT_FALSE(l.InsertMouseEvent(kMsgMouseMove, 2, 9, 0)); },
         kMaxMacroEvents},
        {"a click with room for one row", kMaxMacroEvents - 1,
         [](MacroEventList& l, MacroRecorder&) { EXPECT_FALSE(l.InsertMouseClick(kMsgLeftDown, 0, 0)); },
         kMaxMacroEvents - 1},
        {"a click with room for both", kMaxMacroEvents - 2,
         [](MacroEventList& l, MacroRecorder&) { EXPECT_TRUE(l.InsertMouseClick(kMsgLeftDown, 0, 0)); },
         kMaxMacroEvents},
        {"recording appended", kMaxMacroEvents - 1, record(RecordPlacement::Append), kMaxMacroEvents},
        {"recording before the selection", kMaxMacroEvents - 1, record(RecordPlacement::Previous),
         kMaxMacroEvents},
        {"recording after the selection", kMaxMacroEvents - 1, record(RecordPlacement::Later),
         kMaxMacroEvents},
        {"replacing a row at the limit still works", kMaxMacroEvents, record(RecordPlacement::Single),
         kMaxMacroEvents},
        {"a loaded list longer than the limit", 0,
         [](MacroEventList& l, MacroRecorder&) {
             // Reset with 500 rows over the limit keeps only kMaxMacroEvents, so the limit also
             // holds for loaded lists.
             l.Reset(std::vector<MacroEventRow>(kMaxMacroEvents + 500, MakeEventRow(true, 4, 10, 0)));
         },
         kMaxMacroEvents},
    };
    for (const Case& c : cases) {
        MacroEventList list;
        // MakeEventRow takes press, button, type and delay. Type 10 is the key type, as Describe
        // shows it. The filler rows are key releases of button 5.
        list.Reset(
            std::vector<MacroEventRow>(static_cast<size_t>(c.rowsBefore), MakeEventRow(false, 5, 10, 0)));
        // Row 0 is selected whenever rows exist, so Previous, Later and Single have a row to place
        // against. An empty list gets no selection.
        list.Select(c.rowsBefore > 0 ? 0 : -1);
        uint32_t now = 0;
        // The clock is a lambda over a local, so the test decides the time. Here it never moves.
        MacroRecorder recorder(list, [&now] { return now; });
        // The recorder adds nothing until Start, as the test of recording outside a recording
        // shows.
        recorder.Start(kRecordRealDelays, 0);
        c.add(list, recorder);
        EXPECT_EQ(list.Count(), c.rowsAfter) << c.what;
    }
}

// ---- the recorder on its own -------------------------------------------------

KeyboardEventRecord KeyRecord(uint32_t scan, bool extended = false) {
    // Only the scan code and the extended flag are set. The other fields keep their defaults.
    KeyboardEventRecord key;
    key.scanCode = scan;
    key.flags = extended ? kKeyFlagExtended : 0;
    return key;
}

TEST(MacroRecorderTest, DelaysAreMeasuredAcrossTheTickWrapAndCutTo16Bits) {
    MacroEventList list;
    // The clock starts 256 ticks below the 32-bit wrap, so the next step of 0x180 crosses zero.
    // The unsigned difference still comes out as 384.
    uint32_t now = 0xFFFFFF00u;
    MacroRecorder recorder(list, [&now] { return now; });
    recorder.Start(kRecordRealDelays, 0);
    const KeyboardEventRecord a = KeyRecord(0x1E);
    // A row's delay is the time until the next recorded event. It is therefore filled in when that
    // event arrives, and the last row keeps 0.
    recorder.OnKey(RecordPlacement::Append, kMsgKeyDown, a);
    now += 0x180;  // wraps
    recorder.OnKey(RecordPlacement::Append, 0x101, a);
    // 100000 ticks do not fit in 16 bits, so the release's delay is cut to 65535 rather than
    // wrapped to 34464.
    now += 100000;
    recorder.OnKey(RecordPlacement::Append, kMsgKeyDown, a);
    EXPECT_EQ(Describe(list.Rows()),
              (std::vector<std::string>{"down 10 4 384", "up 10 4 65535", "down 10 4 0"}));

    // A fixed delay is clamped when Start receives it: 70000 reads back as 65535.
    recorder.Start(kRecordFixedDelay, 70000);
    EXPECT_EQ(recorder.FixedDelay(), 65535);
}

TEST(MacroRecorderTest, KeysTakeTheirCodeFromTheCaptureTable) {
    struct Case {
        const char* what;
        uint32_t message;
        KeyboardEventRecord key;
        const char* row;  // nullptr: dropped
    };
    // Plain keys become type 10 rows and modifiers type 9 rows. A system-key press is recorded
    // like a plain press. The extended flag picks its own entry, so 0x1D with the flag is type 9
    // button 16, and 0x1C with it is button 88. A code with no entry, or one wider than a byte,
    // adds no row.
    const Case cases[] = {
        {"A", kMsgKeyDown, KeyRecord(0x1E), "down 10 4 0"},
        {"Alt+A comes as a system key", kMsgSysKeyDown, KeyRecord(0x1E), "down 10 4 0"},
        {"left shift is a modifier", kMsgKeyDown, KeyRecord(0x2A), "down 9 2 0"},
        {"right control is the extended control", kMsgKeyDown, KeyRecord(0x1D, true), "down 9 16 0"},
        {"keypad Enter is the extended Enter", 0x101, KeyRecord(0x1C, true), "up 10 88 0"},
        {"a scan code no row has", kMsgKeyDown, KeyRecord(0x59), nullptr},
        {"a scan code beyond a byte", kMsgKeyDown, KeyRecord(0x11E), nullptr},
    };
    for (const Case& c : cases) {
        MacroEventList list;
        // A clock fixed at 0 and the no-delay mode keep every delay at 0, so only action, type and
        // button vary between cases.
        MacroRecorder recorder(list, [] { return 0u; });
        recorder.Start(kRecordNoDelays, 0);
        // OnKey's return value says whether a row was added.
        EXPECT_EQ(recorder.OnKey(RecordPlacement::Append, c.message, c.key), c.row != nullptr) << c.what;
        EXPECT_EQ(Describe(list.Rows()), c.row ? std::vector<std::string>{c.row} : std::vector<std::string>{})
            << c.what;
    }
}

TEST(MacroRecorderTest, NothingIsRecordedOutsideARecording) {
    MacroEventList list;
    MacroRecorder recorder(list, [] { return 0u; });
    MouseEventRecord left;
    // Before Start, and again after Stop, both handlers return false and leave the list empty.
    EXPECT_FALSE(recorder.OnKey(RecordPlacement::Append, kMsgKeyDown, KeyRecord(0x1E)));
    EXPECT_FALSE(recorder.OnMouse(RecordPlacement::Append, kMsgLeftDown, left));
    recorder.Start(kRecordNoDelays, 0);
    recorder.Stop();
    EXPECT_FALSE(recorder.OnMouse(RecordPlacement::Append, kMsgLeftDown, left));
    EXPECT_EQ(list.Count(), 0);
}

TEST(MacroRecorderTest, StopAreaIsScaledToDevicePixels) {
    struct Case {
        const char* what;
        PointerArea logical;
        int32_t originX;
        int32_t originY;
        double ratio;
        PointerArea device;
    };
    // Each edge is taken relative to the screen origin, scaled, and moved back, rounding outward.
    // For example, the left edge 101 × 1.5 = 151.5 floors to 151, and the right edge 129 × 1.5 =
    // 193.5 rounds up to 194. On the second screen, (1940 − 1920) × 2 + 1920 = 1960.
    const Case cases[] = {
        {"unscaled", {100, 50, 228, 82}, 0, 0, 1.0, {100, 50, 228, 82}},
        {"twice", {100, 50, 228, 82}, 0, 0, 2.0, {200, 100, 456, 164}},
        {"one and a half, partial pixels inside", {101, 51, 129, 83}, 0, 0, 1.5, {151, 76, 194, 125}},
        {"a second screen keeps its corner", {1940, 60, 2068, 92}, 1920, 0, 2.0, {1960, 120, 2216, 184}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToDevicePixels(c.logical, c.originX, c.originY, c.ratio), c.device) << c.what;
}

// ---- the handlers fed from the capture ----------------------------------------

const char* kPage = R"(<Window size="1000,480"><VerticalLayout>
    <Container name="MacroControlItem"/>
  </VerticalLayout></Window>)";

class RecordingTest : public ::testing::Test {
  public:
    // The order matters. The backend, clock and listener are installed before any recording
    // starts. The folder is set and loaded before NewMacro, which must name the first macro
    // "macro_1" in the empty temp folder, so that recordings have a macro to save into.
    void SetUp() override {
        ASSERT_TRUE(window_.Open(1000, 480)) << window_.GetSkinError();
        panel_ = CMacroControlUI::CreateIn(window_.FindControl(CMacroControlUI::kHolderName));
        ASSERT_NE(panel_, nullptr);
        ASSERT_TRUE(panel_->ControlsFound()) << panel_->GetLayoutError();
        // The fake backend shares state_ with the test. Through it the test reaches the installed
        // key and mouse sinks and sets refusal flags.
        panel_->SetCaptureBackend(std::make_unique<FakeCaptureBackend>(state_));
        // The panel reads time from now_, which the Key and Button helpers advance.
        panel_->SetClock([this] { return now_; });
        panel_->SetRecordingListener([this](bool on) { recordingCalls_.push_back(on); });
        panel_->SetMacroFolder(folder_.path());
        panel_->LoadMacroList();
        ASSERT_EQ(panel_->NewMacro(), "macro_1");
        LayoutWindow::Settle();
    }
    // The window goes before the members, so the panel is gone before the temp folder is removed.
    void TearDown() override { window_.DestroyWindow(); }

    // Returns a deferred event. When run, it first advances the clock by wait, then delivers a key
    // event to the backend's key sink. With no sink installed, the event goes nowhere.
    std::function<void()> Key(uint32_t code, bool down, uint32_t wait = 0) {
        return [=, this] {
            now_ += wait;
            RawInputEvent e;
            e.kind = down ? RawInputEvent::Kind::KeyDown : RawInputEvent::Kind::KeyUp;
            e.code = code;
            if (state_->key) state_->key(e);
        };
    }
    // Like Key but for mouse buttons. The position defaults to (5, 5), and the stop-click case
    // passes the stop button's centre instead.
    std::function<void()> Button(uint32_t button, bool down, uint32_t wait = 0, int32_t x = 5,
                                 int32_t y = 5) {
        return [=, this] {
            now_ += wait;
            RawInputEvent e;
            e.kind = down ? RawInputEvent::Kind::ButtonDown : RawInputEvent::Kind::ButtonUp;
            e.code = button;
            e.x = x;
            e.y = y;
            if (state_->mouse) state_->mouse(e);
        };
    }

    // Plays events with waits that the UI thread sees: each is handled at
    // the time it was played.
    void PlayTimed(const std::vector<std::function<void()>>& events) {
        // Settling after each event lets the UI thread handle it before the clock moves again. The
        // time it reads is therefore the time the event was played.
        for (const auto& e : events) {
            e();
            LayoutWindow::Settle();
        }
    }

    // Shown is the panel's list in memory. Saved reloads the selected macro from its stored file,
    // so comparing the two checks that the rows were written.
    std::vector<std::string> Shown() const { return Describe(panel_->Events().Rows()); }
    std::vector<std::string> Saved() const {
        std::vector<MacroEventRow> rows = panel_->Library().LoadMacroEvents();
        return Describe(rows);
    }
    // Rows written to the selected macro's file before a test records.
    void Existing(const std::vector<MacroEventRow>& rows) {
        // Builds an object with an "Events" array from the rows' JSON. It writes this to the
        // selected macro's file, named by its guid with ".mac", then reselects the macro so the
        // panel loads it.
        Json::Value root(Json::objectValue);
        root["Events"] = Json::Value(Json::arrayValue);
        for (const MacroEventRow& row : rows) root["Events"].append(profile::ParseJsonText(row.jsonText));
        // at() throws when no macro is selected, so Existing needs one selected.
        const auto& entry = panel_->Library().Rows().at(static_cast<size_t>(panel_->GetSelectedMacro()));
        testing::WriteFileText(folder_.path() / (entry.guid + ".mac"), profile::CompactJsonText(root));
        panel_->OnMacroSelected();
        ASSERT_EQ(panel_->Events().Count(), static_cast<int>(rows.size()));
    }
    // An index of -1 is used to leave no row selected.
    void SelectRow(int index) { panel_->GetActionList()->SelectItem(index, false, false); }

    testing::TempDir folder_;
    LayoutWindow window_{kPage};
    CMacroControlUI* panel_ = nullptr;
    std::shared_ptr<FakeCaptureState> state_ = std::make_shared<FakeCaptureState>();
    // The clock starts at 1000 and moves only when an event helper adds its wait.
    uint32_t now_ = 1000;
    // Each call of the recording listener in order: true on start, false on stop.
    std::vector<bool> recordingCalls_;
};

TEST_F(RecordingTest, EachDelayModeGivesItsDelays) {
    struct Case {
        const char* what;
        int mode;
        const char* fixedField;
        std::vector<std::string> rows;
    };
    // The waits are: A down after 100, A up 50 later, B down 200 later, B up 30 later. With
    // recorded delays each row takes the wait before the next event, so A down is 50, A up 200, B
    // down 30 and B up, the last, 0. The first 100 belongs to no row. Fixed mode gives every row
    // the field's value, clamped to 65535.
    const Case cases[] = {
        {"recorded delays: each row waits until the next, the last 0",
         kRecordRealDelays,
         "50",
         {"down 10 4 50", "up 10 4 200", "down 10 5 30", "up 10 5 0"}},
        {"the fixed delay, also after the last row",
         kRecordFixedDelay,
         "25",
         {"down 10 4 25", "up 10 4 25", "down 10 5 25", "up 10 5 25"}},
        {"a fixed delay too large is cut to what a row holds",
         kRecordFixedDelay,
         "99999",
         {"down 10 4 65535", "up 10 4 65535", "down 10 5 65535", "up 10 5 65535"}},
        {"no delays", kRecordNoDelays, "25", {"down 10 4 0", "up 10 4 0", "down 10 5 0", "up 10 5 0"}},
    };
    for (const Case& c : cases) {
        // Clears the previous case's rows. DeleteAllRows returns false on an empty list, as in the
        // first case, so that case passes through the count check.
        ASSERT_TRUE(panel_->DeleteAllRows() || panel_->Events().Count() == 0) << c.what;
        // The field is set before each start. The cases that use other modes show that its value
        // is then ignored.
        static_cast<ui::CEditUI*>(panel_->GetPart(CMacroControlUI::kFixedTimeEditName))
            ->SetText(c.fixedField);
        ASSERT_TRUE(panel_->StartRecording(c.mode, kHookModeMacro)) << c.what;
        PlayTimed(
            {Key(KEY_A, true, 100), Key(KEY_A, false, 50), Key(KEY_B, true, 200), Key(KEY_B, false, 30)});
        ASSERT_TRUE(panel_->StopRecording()) << c.what;
        EXPECT_EQ(Shown(), c.rows) << c.what;
        EXPECT_EQ(Saved(), c.rows) << c.what << ": saved when the recording stopped";
    }
    // Four cases, each one start and one stop, give four true/false pairs.
    EXPECT_EQ(recordingCalls_, (std::vector<bool>{true, false, true, false, true, false, true, false}));
}

TEST_F(RecordingTest, TheRecordButtonTakesTheFixedDelayWhenChosen) {
    auto* check = static_cast<ui::COptionUI*>(
        panel_->GetPart(CMacroControlUI::kFixedTimeCheckName)->GetInterface("Option"));
    auto* field = static_cast<ui::CEditUI*>(panel_->GetPart(CMacroControlUI::kFixedTimeEditName));
    check->Selected(true, false);
    field->SetText("70000");
    // Starting through the button reads the check box and the field. The field is then rewritten
    // to the clamped value.
    ASSERT_TRUE(panel_->OnButton(CMacroControlUI::kStartName));
    EXPECT_TRUE(panel_->IsRecording());
    // The field shows what is used.
    EXPECT_EQ(field->GetText(), "65535");
    PlayTimed({Key(KEY_A, true, 10), Key(KEY_A, false, 10)});
    ASSERT_TRUE(panel_->OnButton(CMacroControlUI::kStopName));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"down 10 4 65535", "up 10 4 65535"}));

    // With the check cleared, the button records real delays. A down gets the 70 until A up, and A
    // up, the last row, gets 0.
    check->Selected(false, false);
    ASSERT_TRUE(panel_->DeleteAllRows());
    ASSERT_TRUE(panel_->OnButton(CMacroControlUI::kStartName));
    PlayTimed({Key(KEY_A, true, 10), Key(KEY_A, false, 70)});
    panel_->StopRecording();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"down 10 4 70", "up 10 4 0"}));
}

TEST_F(RecordingTest, EventsFromTheBackendThreadArriveInOrderOnTheUiThread) {
    ASSERT_TRUE(panel_->StartRecording(kRecordNoDelays, kHookModeMacro));
    // Posted, not run on the backend's thread: nothing shows before the UI
    // thread runs.
    std::thread backend([this] {
        // The helpers run at once on this thread. The panel handles their events only when the UI
        // thread runs, in the order they were sent.
        Key(KEY_LEFTSHIFT, true)();
        Key(KEY_A, true)();
        Button(3, true)();
        Key(KEY_A, false)();
        Button(3, false)();
        Key(KEY_LEFTSHIFT, false)();
    });
    backend.join();
    // Joining first queues all six events. None is handled until Settle runs the UI thread.
    EXPECT_EQ(panel_->Events().Count(), 0);
    LayoutWindow::Settle();
    panel_->StopRecording();
    // Raw button 3 becomes right (type 1, button 2), and left shift becomes a modifier row (type
    // 9, button 2).
    EXPECT_EQ(Shown(), (std::vector<std::string>{"down 9 2 0", "down 10 4 0", "down 1 2 0", "up 10 4 0",
                                                 "up 1 2 0", "up 9 2 0"}));
    // The capture is gone with the recording.
    EXPECT_EQ(state_->keyboardCaptures, 0);
    EXPECT_FALSE(state_->mouse);
}

TEST_F(RecordingTest, RecordingAppendedToOldRowsLeavesTheirDelays) {
    // The old rows keep their delays of 10 and 77. The time before the first recorded event does
    // not overwrite the last old row's 77.
    Existing({MakeEventRow(true, 6, 10, 10), MakeEventRow(false, 6, 10, 77)});
    ASSERT_TRUE(panel_->StartRecording(kRecordRealDelays, kHookModeMacro));
    // The wait before the first event is the user's, not the macro's.
    PlayTimed({Key(KEY_A, true, 5000), Key(KEY_A, false, 40)});
    panel_->StopRecording();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"down 10 6 10", "up 10 6 77", "down 10 4 40", "up 10 4 0"}));
}

TEST_F(RecordingTest, RecordingBeforeAndAfterTheSelectedRow) {
    const std::vector<MacroEventRow> old = {MakeEventRow(true, 6, 10, 11), MakeEventRow(false, 6, 10, 22),
                                            MakeEventRow(true, 7, 10, 33)};
    struct Case {
        const char* what;
        const char* command;
        int select;
        std::vector<std::string> rows;
        int selected;
    };
    // Each command picks a place and a delay mode: record, constant (the field's 15) or ignore.
    // Recording after row 1 inserts at 2, and the selection ends on the last recorded row, 3.
    // Recording before row 1 inserts at 1, and the selected old row moves to 3. With no selection
    // the command still starts a recording, but no row is added.
    const Case cases[] = {
        {"after, with the recorded delays",
         "redio_later_record_time",
         1,
         {"down 10 6 11", "up 10 6 22", "down 10 4 50", "up 10 4 0", "down 10 7 33"},
         3},
        {"before, with the recorded delays: the selection stays",
         "redio_previous_record_time",
         1,
         {"down 10 6 11", "down 10 4 50", "up 10 4 0", "up 10 6 22", "down 10 7 33"},
         3},
        {"before the first row: the new first row waits 0",
         "redio_previous_constant_time",
         0,
         {"down 10 4 15", "up 10 4 15", "down 10 6 11", "up 10 6 22", "down 10 7 33"},
         2},
        {"after the last row without delays",
         "redio_later_ignore_time",
         2,
         {"down 10 6 11", "up 10 6 22", "down 10 7 33", "down 10 4 0", "up 10 4 0"},
         4},
        {"without a selection nothing is recorded",
         "redio_later_record_time",
         -1,
         {"down 10 6 11", "up 10 6 22", "down 10 7 33"},
         -1},
    };
    // Only the constant-time case uses the fixed field's 15.
    static_cast<ui::CEditUI*>(panel_->GetPart(CMacroControlUI::kFixedTimeEditName))->SetText("15");
    for (const Case& c : cases) {
        // Each case reloads the three old rows and reselects, so earlier cases leave no trace.
        Existing(old);
        SelectRow(c.select);
        ASSERT_TRUE(panel_->OnMenuCommand(c.command)) << c.what;
        ASSERT_TRUE(panel_->IsRecording()) << c.what;
        PlayTimed({Key(KEY_A, true, 100), Key(KEY_A, false, 50)});
        // While the recording is still running, the list model and the on-screen list already
        // agree on the selection.
        EXPECT_EQ(panel_->Events().Selected(), c.selected) << c.what;
        EXPECT_EQ(panel_->GetActionList()->GetCurSel(), c.selected) << c.what;
        panel_->StopRecording();
        EXPECT_EQ(Shown(), c.rows) << c.what;
        EXPECT_EQ(Saved(), c.rows) << c.what;
    }
}

TEST_F(RecordingTest, ReplacingARowKeepsItsActionAndDelay) {
    Existing({MakeEventRow(true, 6, 10, 11), MakeEventRow(false, 6, 10, 22), MakeEventRow(true, 7, 10, 33)});
    SelectRow(1);
    // Edit replaces the selected row with the next recorded event. It keeps the row's action (up)
    // and delay (22) and takes only type and button from the input, so B makes the row a key with
    // button 5.
    ASSERT_TRUE(panel_->OnMenuCommand("macro_action_edit"));
    PlayTimed({Key(KEY_B, true, 100), Key(KEY_B, false, 50)});
    EXPECT_EQ(Shown(), (std::vector<std::string>{"down 10 6 11", "up 10 5 22", "down 10 7 33"}));
    // A mouse button makes it a mouse row; its label takes the mouse style.
    PlayTimed({Button(3, true, 10), Button(3, false, 10)});
    EXPECT_EQ(Shown(), (std::vector<std::string>{"down 10 6 11", "up 1 2 22", "down 10 7 33"}));
    // The row's label key shows it was rebuilt as a right mouse button.
    EXPECT_EQ(panel_->GetRow(1)->GetText1()->GetTextKey(), "mouse_key_right");
    panel_->StopRecording();
    // Stopping the recording writes the replaced row to the macro's file.
    EXPECT_EQ(Saved(), (std::vector<std::string>{"down 10 6 11", "up 1 2 22", "down 10 7 33"}));

    // Without a selected row there is nothing to replace.
    SelectRow(-1);
    ASSERT_TRUE(panel_->OnMenuCommand("macro_action_edit"));
    PlayTimed({Key(KEY_A, true, 100), Key(KEY_A, false, 50)});
    panel_->StopRecording();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"down 10 6 11", "up 1 2 22", "down 10 7 33"}));
}

TEST_F(RecordingTest, FiltersDropRepeatsDuplicatesAndTheStopClick) {
    struct Case {
        const char* what;
        std::function<std::vector<std::function<void()>>(RecordingTest&)> events;
        std::vector<std::string> rows;
    };
    // A second press of the same key with nothing in between counts as a hold, and another key in
    // between breaks the run. The same mouse message twice counts once. Raw buttons 8 and 9 become
    // back (8) and forward (16) and are filtered apart. Raw button 2 is the middle button (4).
    const Case cases[] = {
        {"a held key repeats its press: one press, one release",
         [](RecordingTest& t) {
             return std::vector<std::function<void()>>{t.Key(KEY_A, true), t.Key(KEY_A, true),
                                                       t.Key(KEY_A, true), t.Key(KEY_A, false)};
         },
         {"down 10 4 0", "up 10 4 0"}},
        {"another key between two presses makes the second a new press",
         [](RecordingTest& t) {
             return std::vector<std::function<void()>>{t.Key(KEY_A, true), t.Key(KEY_B, true),
                                                       t.Key(KEY_A, true)};
         },
         {"down 10 4 0", "down 10 5 0", "down 10 4 0"}},
        {"the same mouse message twice is one event",
         [](RecordingTest& t) {
             return std::vector<std::function<void()>>{t.Button(1, true), t.Button(1, true),
                                                       t.Button(1, false)};
         },
         {"down 1 1 0", "up 1 1 0"}},
        {"the second X button is an event of its own",
         [](RecordingTest& t) {
             return std::vector<std::function<void()>>{t.Button(8, true), t.Button(9, true),
                                                       t.Button(9, false), t.Button(8, false)};
         },
         {"down 1 8 0", "down 1 16 0", "up 1 16 0", "up 1 8 0"}},
        {"the same X button twice is one event",
         [](RecordingTest& t) {
             return std::vector<std::function<void()>>{t.Button(8, true), t.Button(8, true),
                                                       t.Button(8, false)};
         },
         {"down 1 8 0", "up 1 8 0"}},
        {"moves and wheels are no events",
         [](RecordingTest& t) {
             RawInputEvent move;
             move.kind = RawInputEvent::Kind::Move;
             RawInputEvent wheel;
             wheel.kind = RawInputEvent::Kind::Wheel;
             wheel.delta = 120;
             // These lambdas capture the shared state rather than the fixture and call mouse()
             // without a check. They are built after StartRecording has installed the sink.
             auto state = t.state_;
             return std::vector<std::function<void()>>{[=] { state->mouse(move); },
                                                       [=] { state->mouse(wheel); }, t.Button(2, true)};
         },
         {"down 1 4 0"}},
        {"a left click on the stop button is none of the macro's",
         [](RecordingTest& t) {
             // Takes the centre of the stop button's reported area. A left press and release there
             // are dropped. A right press there, and a left press 400 pixels aside, are kept.
             const PointerArea stop = t.panel_->StopButtonArea().value_or(PointerArea{});
             const int32_t x = (stop.left + stop.right) / 2;
             const int32_t y = (stop.top + stop.bottom) / 2;
             return std::vector<std::function<void()>>{
                 t.Button(1, true, 0, x, y), t.Button(1, false, 0, x, y), t.Button(3, true, 0, x, y),
                 t.Button(1, true, 0, x + 400, y)};
         },
         {"down 1 2 0", "down 1 1 0"}},
    };
    for (const Case& c : cases) {
        panel_->DeleteAllRows();
        ASSERT_TRUE(panel_->StartRecording(kRecordNoDelays, kHookModeMacro)) << c.what;
        // The stop-click filter needs the area to exist while recording.
        ASSERT_TRUE(panel_->StopButtonArea().has_value()) << c.what;
        PlayTimed(c.events(*this));
        panel_->StopRecording();
        EXPECT_EQ(Shown(), c.rows) << c.what;
    }
}

TEST_F(RecordingTest, EveryFilterForgetsItsLastEventWhenARecordingStarts) {
    ASSERT_TRUE(panel_->StartRecording(kRecordNoDelays, kHookModeMacro));
    PlayTimed({Key(KEY_A, true), Button(9, true)});
    panel_->StopRecording();
    // Still held when the last recording stopped: in the new one they are
    // new events, not repeats.
    ASSERT_TRUE(panel_->StartRecording(kRecordNoDelays, kHookModeMacro));
    PlayTimed({Key(KEY_A, true), Button(9, true)});
    panel_->StopRecording();
    // Both pairs appear twice: the second recording does not treat its first events as repeats of
    // the first recording's last ones.
    EXPECT_EQ(Shown(),
              (std::vector<std::string>{"down 10 4 0", "down 1 16 0", "down 10 4 0", "down 1 16 0"}));
}

TEST_F(RecordingTest, EventsAfterTheStopChangeNothing) {
    ASSERT_TRUE(panel_->StartRecording(kRecordNoDelays, kHookModeMacro));
    // Reported by the backend, not yet handled when the recording stops.
    const auto keySink = state_->key;
    // A is queued, then Stop runs before Settle handles it. B goes through the old sink after the
    // stop. Neither adds a row.
    Key(KEY_A, true)();
    panel_->StopRecording();
    LayoutWindow::Settle();
    keySink(RawInputEvent{RawInputEvent::Kind::KeyDown, KEY_B});
    LayoutWindow::Settle();
    EXPECT_EQ(panel_->Events().Count(), 0);
    // The hook message handler also refuses once the recording has stopped.
    EXPECT_FALSE(panel_->HandleHookMessage(0x100, 0, 0));
}

TEST_F(RecordingTest, RecordingLocksTheEditingControlsAndScrollsToTheNewRow) {
    const auto enabled = [this](const char* name) { return panel_->GetPart(name)->IsEnabled(); };
    const auto visible = [this](const char* name) { return panel_->GetPart(name)->IsVisible(); };
    ASSERT_TRUE(panel_->StartRecording(kRecordNoDelays, kHookModeMacro));
    for (const char* name : {CMacroControlUI::kNameTabName, CMacroControlUI::kActionEditTabName,
                             CMacroControlUI::kDelayEditTabName, CMacroControlUI::kActionListName,
                             CMacroControlUI::kNameListName, CMacroControlUI::kUpName})
        EXPECT_FALSE(enabled(name)) << name;
    EXPECT_FALSE(visible(CMacroControlUI::kStartName));
    EXPECT_TRUE(visible(CMacroControlUI::kStopName));
    EXPECT_TRUE(enabled(CMacroControlUI::kStopName));
    // A second start, a list edit or another macro wait for the stop.
    EXPECT_FALSE(panel_->StartRecording(kRecordNoDelays, kHookModeMacro));
    EXPECT_EQ(panel_->NewMacro(), "");
    EXPECT_FALSE(panel_->InsertMouseEvent(kMsgLeftDown, 0));

    std::vector<std::function<void()>> events;
    // Forty press/release pairs give rows 0 to 79.
    for (int i = 0; i < 40; ++i) {
        events.push_back(Key(KEY_A, true));
        events.push_back(Key(KEY_A, false));
    }
    PlayTimed(events);
    ASSERT_EQ(panel_->Events().Count(), 80);
    // The rows take no clicks and no typing, the recorded ones too: a
    // click would move where the next events go.
    for (int row : {0, 79}) {
        EXPECT_FALSE(panel_->GetRow(row)->GetDelayEdit()->IsEnabled()) << row;
        EXPECT_FALSE(panel_->GetRow(row)->IsMouseEnabled()) << row;
    }
    // Each new row is selected as it is added, so the last recorded row is the selection.
    EXPECT_EQ(panel_->GetActionList()->GetCurSel(), 79);
    // Timer 4101 brings the new row into view.
    LayoutWindow::Settle(2 * CMacroControlUI::kScrollTimerMs + 50);
    const ui::UiRect list = panel_->GetActionList()->GetPos();
    const ui::UiRect last = panel_->GetRow(79)->GetPos();
    EXPECT_LE(last.bottom, list.bottom);
    EXPECT_GE(last.top, list.top);
    // While recording, a click on row 78 leaves the selection on 79 in both the list and the
    // model.
    UiDriver::Click(panel_->GetRow(78));
    EXPECT_EQ(panel_->GetActionList()->GetCurSel(), 79);
    EXPECT_EQ(panel_->Events().Selected(), 79);

    // After the stop, every locked control is enabled again and a click on row 78 selects it.
    panel_->StopRecording();
    for (const char* name : {CMacroControlUI::kNameTabName, CMacroControlUI::kActionEditTabName,
                             CMacroControlUI::kDelayEditTabName, CMacroControlUI::kActionListName,
                             CMacroControlUI::kNameListName, CMacroControlUI::kUpName})
        EXPECT_TRUE(enabled(name)) << name;
    EXPECT_TRUE(visible(CMacroControlUI::kStartName));
    EXPECT_FALSE(visible(CMacroControlUI::kStopName));
    EXPECT_TRUE(panel_->GetRow(79)->IsMouseEnabled());
    EXPECT_TRUE(panel_->GetRow(79)->GetDelayEdit()->IsEnabled());
    UiDriver::Click(panel_->GetRow(78));
    EXPECT_EQ(panel_->GetActionList()->GetCurSel(), 78);
}

TEST_F(RecordingTest, ACaptureThatCannotStartStartsNothing) {
    // The fake backend refuses the keyboard capture. Start then fails, shows the capture-failed
    // message, never calls the listener and leaves Start visible.
    state_->refuseKeyboard = true;
    EXPECT_FALSE(panel_->StartRecording(kRecordNoDelays, kHookModeMacro));
    EXPECT_FALSE(panel_->IsRecording());
    EXPECT_EQ(panel_->LastMessageKey(), CMacroControlUI::kCaptureFailedKey);
    EXPECT_TRUE(recordingCalls_.empty());
    EXPECT_TRUE(panel_->GetPart(CMacroControlUI::kStartName)->IsVisible());
    // Nor does a recording without a macro to keep it.
    state_->refuseKeyboard = false;
    // Deleting the only macro leaves none selected. A start with a working backend still fails,
    // before any capture is asked for: keyboardStarts stays at the one refused attempt.
    ASSERT_GE(panel_->DeleteMacro(), 0);
    EXPECT_EQ(panel_->GetSelectedMacro(), -1);
    EXPECT_FALSE(panel_->StartRecording(kRecordNoDelays, kHookModeMacro));
    EXPECT_EQ(state_->keyboardStarts, 1);
}

}  // namespace
}  // namespace nurak::panels
