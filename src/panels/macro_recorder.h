#pragma once

// The event list of the macro being edited and the recording into it, as
// plain logic: the rows and the selection, the editor's moves, deletions
// and inserts, and the recording handlers with their filters and delay
// rule. Nothing here knows a window; the macro panel shows the list through
// MacroEventList::View and feeds the recorder the captured key and mouse
// events.
//
// A row is the event record as JSON text ("Action", "Button", "Type",
// "Delay") with the text of its delay field. No path makes a list longer
// than kMaxMacroEvents rows.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "panels/input_records.h"
#include "profile/macro_library.h"

namespace Json {
class Value;
}

namespace nurak::panels {

inline constexpr int kMaxMacroEvents = 2000;
inline constexpr int kMaxMacroDelay = 65535;
// A cursor move keeps its distance in the event's button byte.
inline constexpr int kMaxCursorDistance = 255;

// "Type" of the events the editor makes.
inline constexpr int kMacroTypeMouseButton = 1;
inline constexpr int kMacroTypeMoveX = 4;  // "down" to the left, "up" to the right
inline constexpr int kMacroTypeMoveY = 5;  // "down" up, "up" down
inline constexpr int kMacroTypeModifier = 9;
inline constexpr int kMacroTypeKey = 10;

// Record modes: the real delays, a fixed delay, no delays.
inline constexpr int kRecordRealDelays = 1;
inline constexpr int kRecordFixedDelay = 2;
inline constexpr int kRecordNoDelays = 3;

// Mouse messages of the recorder (Windows numbering, as the capture gives them).
inline constexpr uint32_t kMsgMouseMove = 0x200;
inline constexpr uint32_t kMsgLeftDown = 0x201;
inline constexpr uint32_t kMsgLeftUp = 0x202;
inline constexpr uint32_t kMsgRightDown = 0x204;
inline constexpr uint32_t kMsgRightUp = 0x205;
inline constexpr uint32_t kMsgMiddleDown = 0x207;
inline constexpr uint32_t kMsgMiddleUp = 0x208;
inline constexpr uint32_t kMsgWheel = 0x20A;
inline constexpr uint32_t kMsgXDown = 0x20B;
inline constexpr uint32_t kMsgXUp = 0x20C;
inline constexpr uint32_t kMsgKeyDown = 0x100;
inline constexpr uint32_t kMsgSysKeyDown = 0x104;

// `MouseEventTable`: window message, type byte, button bit, flag (bit 7
// down, low 7 bits the event type). Rows 0-9 the buttons (down, up) left,
// right, middle, forward, back; 10-13 the cursor moves left, right, up,
// down; 14 the wheel, which the editor does not use.
struct MouseEventRow {
    uint32_t message;
    uint8_t typeByte;
    uint8_t button;
    uint8_t flag;
};
inline constexpr int kMouseEventRows = 15;
inline constexpr int kFirstCursorMoveRow = 10;
std::span<const MouseEventRow> MouseEventTable();
// The language key of a row's name (the key label table from index 142).
const char* MouseEventNameKey(int row);
// The row of a captured mouse message: the X button messages take the
// forward rows for X button 2 and the back rows for X button 1. -1 for any
// message the recorder does not take (moves, wheels, other buttons).
int RecordedMouseRow(uint32_t message, int xButton);
// The row InsertMouseEvent makes: buttons by message (X buttons: variant 0
// forward, 1 back), cursor moves from kMsgMouseMove with variant 0 left,
// 1 right, 2 up, 3 down. -1 for anything else.
int InsertedMouseRow(uint32_t message, int variant);

// How a row is shown.
struct MacroRowLook {
    std::string nameKey;    // language key of the key or button; empty when unknown
    std::string nameText;   // shown instead when there is no key (an unknown code)
    bool keyboard = false;  // keyboard style, else mouse style
    bool down = false;
    bool move = false;  // a cursor move: the action label shows the distance
    int distance = 0;
};
MacroRowLook LookOfEvent(const Json::Value& event);
MacroRowLook LookOfRow(const profile::MacroEventRow& row);

// A row of the editor's kind. The delay is clamped to 0..kMaxMacroDelay.
profile::MacroEventRow MakeEventRow(bool down, int button, int type, int delay);

// A delay field's text as a number: digits only, at most kMaxMacroDelay;
// empty (or no number) is 0.
int DelayOfText(std::string_view text);
// A distance field's text, clamped to 0..kMaxCursorDistance; no number is 0.
int DistanceOfText(std::string_view text);

class MacroEventList {
  public:
    // Told of every change, after it happened.
    class View {
      public:
        virtual ~View() = default;
        virtual void RowsReset() = 0;
        virtual void RowInserted(int index) = 0;
        virtual void RowRemoved(int index) = 0;
        virtual void RowChanged(int index) = 0;
        virtual void SelectionChanged(int index) = 0;
    };

    void SetView(View* view) { view_ = view; }

    int Count() const { return static_cast<int>(rows_.size()); }
    bool Full() const { return Count() >= kMaxMacroEvents; }
    const std::vector<profile::MacroEventRow>& Rows() const { return rows_; }
    const profile::MacroEventRow& Row(int index) const { return rows_.at(static_cast<size_t>(index)); }

    // -1 for none.
    int Selected() const { return selected_; }
    // Selects `index` (-1: none); false, nothing changed, for an index that
    // holds no row.
    bool Select(int index);

    // What the user changed on screen, taken over without telling the view.
    void TakeSelection(int index);
    void TakeDelayText(int index, std::string text);

    // Every row replaced (a macro was loaded); rows past kMaxMacroEvents are
    // left out. Nothing selected.
    void Reset(std::vector<profile::MacroEventRow> rows);
    // Rows as saved: the same rows with their stored texts (the view is told
    // of the rows whose texts changed).
    void TakeSaved(std::vector<profile::MacroEventRow> rows);
    // False, nothing changed, when the list is full or `index` is not 0..Count().
    bool Insert(int index, profile::MacroEventRow row);
    void Remove(int index);
    void Replace(int index, profile::MacroEventRow row);
    // The row's delay, in its field and in its JSON.
    void SetDelay(int index, int delay);

    // ---- the editor's commands; false when nothing changed
    // Up and Top do nothing on row 0, Down and Bottom on the last row; the
    // moved row stays selected. Nothing without a selection.
    bool MoveRowUp();
    bool MoveRowDown();
    bool MoveRowTop();
    bool MoveRowBottom();
    // Removes the selected row; the row now at its place (or the new last
    // row) is selected.
    bool DeleteRow();
    bool DeleteAllRows();
    // One row of InsertedMouseRow(message, variant) after the selected row
    // (after row 0 without a selection, at 0 in an empty list), selected.
    // A cursor move carries `distance` (clamped to kMaxCursorDistance).
    bool InsertMouseEvent(uint32_t message, int variant, int distance, int delay);
    // A button's press and release, both or neither.
    bool InsertMouseClick(uint32_t downMessage, int variant, int delay);

  private:
    bool Move(int to);

    std::vector<profile::MacroEventRow> rows_;
    int selected_ = -1;
    View* view_ = nullptr;
};

// Where a recorded event goes: appended, before or after the selected row,
// or into the selected row (its key or button only).
enum class RecordPlacement { Append, Previous, Later, Single };

// A rectangle of pointer positions; right and bottom exclusive.
struct PointerArea {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const PointerArea&) const = default;
};

// `logical` (Qt's logical pixels) in the device pixels of a screen scaled
// by `ratio` whose top left corner is at `origin` in both systems.
PointerArea ToDevicePixels(const PointerArea& logical, int32_t originX, int32_t originY, double ratio);

class MacroRecorder {
  public:
    // Milliseconds, wrapping like a tick count.
    using Clock = std::function<uint32_t()>;
    // Where the stop button is now, in the coordinates of the recorded
    // mouse events; nullopt when it is nowhere.
    using StopArea = std::function<std::optional<PointerArea>()>;

    // nullptr: the monotonic tick count.
    explicit MacroRecorder(MacroEventList& rows, Clock clock = nullptr);

    void SetClock(Clock clock);
    void SetStopArea(StopArea area) { stopArea_ = std::move(area); }

    // Starts a recording in `mode` (kRecordRealDelays, kRecordFixedDelay,
    // kRecordNoDelays; anything else records without delays) with the fixed
    // delay (clamped). Every memory of the last recording is forgotten.
    void Start(int mode, int fixedDelay);
    void Stop() { recording_ = false; }
    bool IsRecording() const { return recording_; }
    int Mode() const { return mode_; }
    int FixedDelay() const { return fixedDelay_; }

    // A captured key (wParam WM_KEYDOWN ... WM_SYSKEYUP) or mouse event
    // (wParam the mouse message). True when the list changed; events while
    // not recording change nothing.
    bool OnKey(RecordPlacement placement, uint32_t message, const KeyboardEventRecord& event);
    bool OnMouse(RecordPlacement placement, uint32_t message, const MouseEventRecord& event);

  private:
    bool Record(RecordPlacement placement, bool down, int button, int type);

    MacroEventList& rows_;
    Clock clock_;
    StopArea stopArea_;
    bool recording_ = false;
    int mode_ = kRecordRealDelays;
    int fixedDelay_ = 0;
    uint32_t lastTick_ = 0;
    // A row was recorded in this recording: from the second on, the row
    // before a new one gets the time between them.
    bool recordedRow_ = false;
    // The last key-down taken (filters key repeat) and the last mouse event
    // taken (its table row, so both X buttons count).
    std::optional<std::pair<uint32_t, bool>> lastKeyDown_;
    int lastMouseRow_ = -1;
};

// What a command of the macro action menu does.
struct MacroMenuCommand {
    const char* name;
    enum class Kind { Record, InsertButton, InsertClick } kind;
    // Record: the record mode (0: real delays, or the fixed delay when the
    // panel's fixed delay is chosen, as for the record button) and the
    // capture mode (kHookModeMacro...).
    int recordMode;
    int hookMode;
    // Inserts: the message and variant of InsertMouseEvent.
    uint32_t message;
    int variant;
};
std::span<const MacroMenuCommand> MacroMenuCommands();
// nullptr for a name that is no command of the menu.
const MacroMenuCommand* FindMacroMenuCommand(std::string_view name);

}  // namespace nurak::panels
