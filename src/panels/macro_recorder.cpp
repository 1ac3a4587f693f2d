/*
 * Holds the tables and helpers for macro events, the editable event list and the recorder that
 * fills it from captured input. Each row is the event's compact JSON ("Action", "Button", "Type",
 * "Delay") plus the delay text shown in its field. MacroEventList keeps those rows and one
 * selected index, and tells its View after every change, so the panel redraws only what moved.
 * MacroRecorder turns captured key and mouse events into rows, inserts them at the spot the
 * placement names, and writes the measured, fixed or zero delay onto the row before each new one.
 * The menu table maps the macro action menu's command names to a recording or an inserted mouse
 * event.
 */
#include "panels/macro_recorder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include <json/value.h>

#include "devices/key_names.h"
#include "panels/device_hook.h"
#include "platform/tick.h"
#include "profile/json_file_store.h"

namespace nurak::panels {

namespace {

constexpr size_t kMouseLabelBase = 142;  // KeyLabelKeys() index of mouse row 0

// clang-format off
constexpr MouseEventRow kMouseRows[kMouseEventRows] = {
    {kMsgLeftDown, 0x10, 0x01, 0x81},   {kMsgLeftUp, 0x10, 0x01, 0x01},
    {kMsgRightDown, 0x10, 0x02, 0x81},  {kMsgRightUp, 0x10, 0x02, 0x01},
    {kMsgMiddleDown, 0x10, 0x04, 0x81}, {kMsgMiddleUp, 0x10, 0x04, 0x01},
    {kMsgXDown, 0x10, 0x10, 0x81},      {kMsgXUp, 0x10, 0x10, 0x01},   // forward
    {kMsgXDown, 0x10, 0x08, 0x81},      {kMsgXUp, 0x10, 0x08, 0x01},   // back
    {4, 0x15, 0, 0x84},                 {4, 0x15, 0, 0x04},            // left, right
    {5, 0x15, 0, 0x85},                 {5, 0x15, 0, 0x05},            // up, down
    {kMsgWheel, 0x12, 0, 0},
};
// clang-format on

constexpr int kForwardDownRow = 6;
// Each button has a down row followed by its up row, so the up row is always the down row plus
// one, as RecordedMouseRow and InsertMouseClick rely on.
constexpr int kBackDownRow = 8;

// The high bit of a row's flag marks the press rows; on cursor-move rows the low bits are the
// macro type (see InsertMouseEvent).
bool IsDown(const MouseEventRow& row) {
    return (row.flag & 0x80) != 0;
}

// Clamping in long long keeps huge field values and negative inputs from wrapping before the int
// cast.
int ClampDelay(long long delay) {
    return static_cast<int>(std::clamp<long long>(delay, 0, kMaxMacroDelay));
}

// Only the low byte is shown, e.g. 0x12C gives "0x2C".
std::string HexCode(int code) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "0x";
    text += kDigits[(code >> 4) & 0xF];
    text += kDigits[code & 0xF];
    return text;
}

// A row's JSON with "Delay" set to the row's delay; the text of a row
// whose JSON is no object is left as it is.
void WriteDelay(profile::MacroEventRow& row, int delay) {
    // The JSON keeps "Delay" as a string, the same form MakeEventRow writes.
    row.delayText = std::to_string(delay);
    Json::Value event = profile::ParseJsonText(row.jsonText);
    if (!event.isObject()) return;
    event["Delay"] = row.delayText;
    row.jsonText = profile::CompactJsonText(event);
}

// clang-format off
constexpr MacroMenuCommand kMenuCommands[] = {
    {"redio_previous_record_time", MacroMenuCommand::Kind::Record, 0, kHookModeMacroPrevious, 0, 0},
    {"redio_previous_constant_time", MacroMenuCommand::Kind::Record, kRecordFixedDelay, kHookModeMacroPrevious, 0, 0},
    {"redio_previous_ignore_time", MacroMenuCommand::Kind::Record, kRecordNoDelays, kHookModeMacroPrevious, 0, 0},
    {"redio_later_record_time", MacroMenuCommand::Kind::Record, 0, kHookModeMacroLater, 0, 0},
    {"redio_later_constant_time", MacroMenuCommand::Kind::Record, kRecordFixedDelay, kHookModeMacroLater, 0, 0},
    {"redio_later_ignore_time", MacroMenuCommand::Kind::Record, kRecordNoDelays, kHookModeMacroLater, 0, 0},
    {"macro_action_edit", MacroMenuCommand::Kind::Record, kRecordNoDelays, kHookModeMacroSingle, 0, 0},
    {"left_down", MacroMenuCommand::Kind::InsertButton, 0, 0, kMsgLeftDown, 0},
    {"left_up", MacroMenuCommand::Kind::InsertButton, 0, 0, kMsgLeftUp, 0},
    {"left_click", MacroMenuCommand::Kind::InsertClick, 0, 0, kMsgLeftDown, 0},
    {"middle_down", MacroMenuCommand::Kind::InsertButton, 0, 0, kMsgMiddleDown, 0},
    {"middle_up", MacroMenuCommand::Kind::InsertButton, 0, 0, kMsgMiddleUp, 0},
    {"middle_click", MacroMenuCommand::Kind::InsertClick, 0, 0, kMsgMiddleDown, 0},
    {"right_down", MacroMenuCommand::Kind::InsertButton, 0, 0, kMsgRightDown, 0},
    {"right_up", MacroMenuCommand::Kind::InsertButton, 0, 0, kMsgRightUp, 0},
    {"right_click", MacroMenuCommand::Kind::InsertClick, 0, 0, kMsgRightDown, 0},
    {"forward_down", MacroMenuCommand::Kind::InsertButton, 0, 0, kMsgXDown, 0},
    {"forward_up", MacroMenuCommand::Kind::InsertButton, 0, 0, kMsgXUp, 0},
    {"forward_click", MacroMenuCommand::Kind::InsertClick, 0, 0, kMsgXDown, 0},
    {"back_down", MacroMenuCommand::Kind::InsertButton, 0, 0, kMsgXDown, 1},
    {"back_up", MacroMenuCommand::Kind::InsertButton, 0, 0, kMsgXUp, 1},
    {"back_click", MacroMenuCommand::Kind::InsertClick, 0, 0, kMsgXDown, 1},
};
// clang-format on

}  // namespace

// ---- tables and rows -------------------------------------------------------

std::span<const MouseEventRow> MouseEventTable() {
    return kMouseRows;
}

// An out-of-range row, or a label table too short to reach it, gives an empty key, which
// LookOfEvent turns into hex text.
const char* MouseEventNameKey(int row) {
    const auto labels = devices::KeyLabelKeys();
    if (row < 0 || row >= kMouseEventRows || kMouseLabelBase + static_cast<size_t>(row) >= labels.size())
        return "";
    return labels[kMouseLabelBase + static_cast<size_t>(row)];
}

// xButton is the high word of the capture's mouseData: 2 picks forward, 1 back, e.g. kMsgXUp with
// 1 gives row 9. Wheel, move and unknown messages give -1, so the recorder drops them.
int RecordedMouseRow(uint32_t message, int xButton) {
    switch (message) {
        case kMsgLeftDown:
            return 0;
        case kMsgLeftUp:
            return 1;
        case kMsgRightDown:
            return 2;
        case kMsgRightUp:
            return 3;
        case kMsgMiddleDown:
            return 4;
        case kMsgMiddleUp:
            return 5;
        case kMsgXDown:
        case kMsgXUp: {
            const int up = message == kMsgXUp ? 1 : 0;
            if (xButton == 2) return kForwardDownRow + up;
            if (xButton == 1) return kBackDownRow + up;
            return -1;
        }
        default:
            return -1;
    }
}

// The variant numbering differs from the capture's: variant 0 (forward) is passed on as xButton 2,
// variant 1 (back) as 1. Cursor moves take variants 0..3 as rows from kFirstCursorMoveRow; other
// buttons ignore the variant.
int InsertedMouseRow(uint32_t message, int variant) {
    if (message == kMsgMouseMove) return variant >= 0 && variant < 4 ? kFirstCursorMoveRow + variant : -1;
    if (message == kMsgXDown || message == kMsgXUp) {
        if (variant != 0 && variant != 1) return -1;
        return RecordedMouseRow(message, variant == 0 ? 2 : 1);
    }
    return RecordedMouseRow(message, 0);
}

// Builds the row's label from the event's Type and Button; "Action" decides the down/up style.
MacroRowLook LookOfEvent(const Json::Value& event) {
    MacroRowLook look;
    look.down = profile::JsonString(event, "Action", std::string()) == "down";
    const int type = profile::JsonInt(event, "Type", 0);
    const int button = profile::JsonInt(event, "Button", 0);
    const auto keys = devices::KeyNameTable();
    switch (type) {
        case kMacroTypeKey:
            look.keyboard = true;
            // Button 0 never matches, so a key event without a code falls back to hex text.
            for (const devices::KeyNameRow& row : keys) {
                if (row.function.type == devices::kKeyTypeKeyboard && row.function.byte4 == button &&
                    button != 0) {
                    look.nameKey = row.nameKey;
                    break;
                }
            }
            break;
        case kMacroTypeModifier:
            look.keyboard = true;
            // Modifiers are matched by byte3 among the first kModifierRows entries of the key name
            // table.
            for (size_t i = 0; i < devices::kModifierRows; ++i) {
                if (keys[i].function.byte3 == button) {
                    look.nameKey = keys[i].nameKey;
                    break;
                }
            }
            break;
        case kMacroTypeMouseButton:
            // Only the down rows are searched (step 2), since a button's down and up rows share
            // the button bit; both events take the down row's label.
            for (int row = 0; row < kFirstCursorMoveRow; row += 2) {
                if (kMouseRows[row].button == button) {
                    look.nameKey = MouseEventNameKey(row);
                    break;
                }
            }
            break;
        case kMacroTypeMoveX:
        case kMacroTypeMoveY:
            look.move = true;
            look.distance = button;
            // For moves the Action picks the direction: "down" is the first row of the pair (left
            // or up), "up" the second, e.g. a MoveY "up" event takes row kFirstCursorMoveRow + 3.
            // The distance travels in "Button".
            look.nameKey = MouseEventNameKey(kFirstCursorMoveRow + (type == kMacroTypeMoveY ? 2 : 0) +
                                             (look.down ? 0 : 1));
            break;
        default:
            break;
    }
    // A code the tables do not know (a file edited elsewhere) shows as it is.
    if (look.nameKey.empty()) look.nameText = HexCode(button & 0xFF);
    return look;
}

MacroRowLook LookOfRow(const profile::MacroEventRow& row) {
    return LookOfEvent(profile::ParseJsonText(row.jsonText));
}

// The delay is clamped before it is written to both the JSON and the delay text, e.g. -5 gives
// "0".
profile::MacroEventRow MakeEventRow(bool down, int button, int type, int delay) {
    Json::Value event(Json::objectValue);
    event["Action"] = down ? "down" : "up";
    event["Button"] = button;
    event["Type"] = type;
    const int clamped = ClampDelay(delay);
    event["Delay"] = std::to_string(clamped);
    return {profile::CompactJsonText(event), std::to_string(clamped)};
}

namespace {

// The value of a field of digits; nullopt when it holds anything else.
std::optional<long long> FieldValue(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // Signs, decimal points and inner spaces are refused, so callers turn them into 0.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Too many digits counts as the largest value, so "99999999999999999999" clamps to the maximum
    // instead of falling back to 0.
    if (error == std::errc::result_out_of_range) return std::numeric_limits<long long>::max();
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// E.g. " 120 " gives 120; "abc" or an empty field gives 0.
int DelayOfText(std::string_view text) {
    return ClampDelay(FieldValue(text).value_or(0));
}

// Same parsing as delays, clamped to 0..kMaxCursorDistance.
int DistanceOfText(std::string_view text) {
    return static_cast<int>(std::clamp<long long>(FieldValue(text).value_or(0), 0, kMaxCursorDistance));
}

// ---- the list --------------------------------------------------------------

bool MacroEventList::Select(int index) {
    // -1 clears the selection; the view is told even when the index did not change.
    if (index < -1 || index >= Count()) return false;
    selected_ = index;
    if (view_ != nullptr) view_->SelectionChanged(index);
    return true;
}

// Takes a selection the screen already shows, so the view is not told; out-of-range indexes are
// ignored.
void MacroEventList::TakeSelection(int index) {
    if (index >= -1 && index < Count()) selected_ = index;
}

// Only the shown text changes; the row's JSON keeps its old "Delay".
void MacroEventList::TakeDelayText(int index, std::string text) {
    if (index >= 0 && index < Count()) rows_[static_cast<size_t>(index)].delayText = std::move(text);
}

// Rows beyond kMaxMacroEvents are dropped; the selection is cleared and the view rebuilds
// everything at once.
void MacroEventList::Reset(std::vector<profile::MacroEventRow> rows) {
    if (rows.size() > static_cast<size_t>(kMaxMacroEvents)) rows.resize(kMaxMacroEvents);
    rows_ = std::move(rows);
    selected_ = -1;
    if (view_ != nullptr) view_->RowsReset();
}

// With the same count only differing rows are replaced and reported, and the selection stays; a
// different count falls back to Reset, which clears it.
void MacroEventList::TakeSaved(std::vector<profile::MacroEventRow> rows) {
    if (rows.size() != rows_.size()) {
        Reset(std::move(rows));
        return;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] == rows_[i]) continue;
        rows_[i] = std::move(rows[i]);
        if (view_ != nullptr) view_->RowChanged(static_cast<int>(i));
    }
}

// index == Count() appends. A selection at or after the new row shifts down so it stays on the
// same event.
bool MacroEventList::Insert(int index, profile::MacroEventRow row) {
    if (Full() || index < 0 || index > Count()) return false;
    rows_.insert(rows_.begin() + index, std::move(row));
    if (selected_ >= index) ++selected_;
    if (view_ != nullptr) view_->RowInserted(index);
    return true;
}

void MacroEventList::Remove(int index) {
    if (index < 0 || index >= Count()) return;
    rows_.erase(rows_.begin() + index);
    // Removing the selected row leaves nothing selected.
    if (selected_ == index)
        selected_ = -1;
    else if (selected_ > index)
        --selected_;
    if (view_ != nullptr) view_->RowRemoved(index);
}

void MacroEventList::Replace(int index, profile::MacroEventRow row) {
    if (index < 0 || index >= Count()) return;
    rows_[static_cast<size_t>(index)] = std::move(row);
    if (view_ != nullptr) view_->RowChanged(index);
}

void MacroEventList::SetDelay(int index, int delay) {
    if (index < 0 || index >= Count()) return;
    WriteDelay(rows_[static_cast<size_t>(index)], ClampDelay(delay));
    if (view_ != nullptr) view_->RowChanged(index);
}

// The row is copied because Remove destroys it. Remove and Insert keep the count, so `to` is the
// row's index in the final list, e.g. from 3 to 1 pushes rows 1 and 2 down to 2 and 3.
bool MacroEventList::Move(int to) {
    const int from = selected_;
    if (from < 0 || to < 0 || to >= Count() || to == from) return false;
    profile::MacroEventRow row = rows_[static_cast<size_t>(from)];
    Remove(from);
    Insert(to, std::move(row));
    Select(to);
    return true;
}

bool MacroEventList::MoveRowUp() {
    return selected_ > 0 && Move(selected_ - 1);
}

bool MacroEventList::MoveRowDown() {
    // Move refuses to >= Count(), so the last row returns false.
    return selected_ >= 0 && Move(selected_ + 1);
}

bool MacroEventList::MoveRowTop() {
    // A row already at the top returns false, and nothing is saved.
    return selected_ > 0 && Move(0);
}

bool MacroEventList::MoveRowBottom() {
    return selected_ >= 0 && Move(Count() - 1);
}

// E.g. with 5 rows, deleting row 4 selects row 3; deleting the only row selects -1.
bool MacroEventList::DeleteRow() {
    const int s = selected_;
    if (s < 0) return false;
    Remove(s);
    // The user can go on deleting from where they were.
    Select(std::min(s, Count() - 1));
    return true;
}

bool MacroEventList::DeleteAllRows() {
    // An empty list returns false, so nothing is saved.
    if (rows_.empty()) return false;
    Reset({});
    return true;
}

// Inserts after the selected row, or after row 0 when none is selected, e.g. 3 rows and no
// selection give index 1; an empty list takes index 0.
bool MacroEventList::InsertMouseEvent(uint32_t message, int variant, int distance, int delay) {
    const int tableRow = InsertedMouseRow(message, variant);
    if (tableRow < 0 || Full()) return false;
    const MouseEventRow& m = kMouseRows[tableRow];
    const bool move = tableRow >= kFirstCursorMoveRow;
    // A cursor move stores its clamped distance in "Button" and its type from the table flag's low
    // bits.
    const int button = move ? std::clamp(distance, 0, kMaxCursorDistance) : m.button;
    const int type = move ? (m.flag & 0x7F) : kMacroTypeMouseButton;
    const int s = std::max(selected_, 0);
    const int at = rows_.empty() ? 0 : s + 1;
    Select(-1);
    Insert(at, MakeEventRow(IsDown(m), button, type, delay));
    Select(at);
    return true;
}

// Both halves go after the selection: the press is selected once inserted, so the release follows
// it.
bool MacroEventList::InsertMouseClick(uint32_t downMessage, int variant, int delay) {
    const int down = InsertedMouseRow(downMessage, variant);
    if (down < 0 || down >= kFirstCursorMoveRow || !IsDown(kMouseRows[down])) return false;
    // Half a click would leave the button held when the macro plays.
    if (Count() + 2 > kMaxMacroEvents) return false;
    InsertMouseEvent(downMessage, variant, 0, delay);
    InsertMouseEvent(kMouseRows[down + 1].message, variant, 0, delay);
    return true;
}

// ---- recording -------------------------------------------------------------

PointerArea ToDevicePixels(const PointerArea& logical, int32_t originX, int32_t originY, double ratio) {
    // Scales each coordinate about the origin, e.g. ratio 1.5, origin 0, left 3 and right 5 give 4
    // (floor 4.5) and 8 (ceil 7.5).
    const auto scale = [ratio](int32_t value, int32_t origin, bool end) {
        const double scaled = origin + (value - origin) * ratio;
        // Every device pixel a logical pixel covers is inside.
        return static_cast<int32_t>(end ? std::ceil(scaled) : std::floor(scaled));
    };
    return {scale(logical.left, originX, false), scale(logical.top, originY, false),
            scale(logical.right, originX, true), scale(logical.bottom, originY, true)};
}

// The recorder keeps a reference to the list, which must outlive it.
MacroRecorder::MacroRecorder(MacroEventList& rows, Clock clock) : rows_(rows) {
    SetClock(std::move(clock));
}

// An empty clock falls back to the tick count.
void MacroRecorder::SetClock(Clock clock) {
    clock_ = clock ? std::move(clock) : Clock([] { return TickCount(); });
}

void MacroRecorder::Start(int mode, int fixedDelay) {
    mode_ = mode;
    fixedDelay_ = ClampDelay(fixedDelay);
    // The first measured delay counts from the start of recording.
    lastTick_ = clock_();
    // Until the first recorded row, no existing row's delay is overwritten.
    recordedRow_ = false;
    lastKeyDown_.reset();
    lastMouseRow_ = -1;
    recording_ = true;
}

// Only the last pressed key is remembered, so a repeat is dropped only while no other key went
// down since. Scan codes above 0xFF and keys not in the capture table are not recorded.
bool MacroRecorder::OnKey(RecordPlacement placement, uint32_t message, const KeyboardEventRecord& event) {
    if (!recording_) return false;
    const bool down = message == kMsgKeyDown || message == kMsgSysKeyDown;
    const std::pair<uint32_t, bool> key{event.scanCode, (event.flags & kKeyFlagExtended) != 0};
    if (down) {
        // A held key repeats its key-down.
        if (lastKeyDown_ == key) return false;
        lastKeyDown_ = key;
    } else if (lastKeyDown_ == key) {
        lastKeyDown_.reset();
    }
    const int row = event.scanCode <= 0xFF
                        ? devices::FindCaptureRow(static_cast<uint8_t>(event.scanCode), key.second)
                        : -1;
    if (row < 0) return false;
    const devices::KeyFunction& function = devices::KeyCaptureTable()[static_cast<size_t>(row)].function;
    // Keys with a byte4 code are recorded as keys, all others as modifiers by byte3.
    if (function.byte4 != 0) return Record(placement, down, function.byte4, kMacroTypeKey);
    return Record(placement, down, function.byte3, kMacroTypeModifier);
}

bool MacroRecorder::OnMouse(RecordPlacement placement, uint32_t message, const MouseEventRecord& event) {
    if (!recording_) return false;
    const int row = RecordedMouseRow(message, static_cast<int>(event.mouseData >> 16));
    if (row < 0) return false;
    // The same row twice in a row is dropped, e.g. a second press without its release.
    if (row == lastMouseRow_) return false;
    // Set before the stop-area test, so the stop click's release after its press is still caught
    // by that test, not by this one.
    lastMouseRow_ = row;
    // The click that stops the recording is none of the macro's.
    if (message == kMsgLeftDown || message == kMsgLeftUp) {
        if (stopArea_) {
            const std::optional<PointerArea> stop = stopArea_();
            if (stop && stop->Contains(event.x, event.y)) return false;
        }
    }
    const MouseEventRow& m = kMouseRows[row];
    return Record(placement, IsDown(m), m.button, kMacroTypeMouseButton);
}

// Returns false, changing nothing, when the list is full or a placement that needs a selection has
// none.
bool MacroRecorder::Record(RecordPlacement placement, bool down, int button, int type) {
    const int s = rows_.Selected();
    // Single rewrites only "Button" and "Type" of the selected row; its Action and Delay stay, and
    // no delay is measured.
    if (placement == RecordPlacement::Single) {
        if (s < 0) return false;
        Json::Value event = profile::ParseJsonText(rows_.Row(s).jsonText);
        if (!event.isObject()) event = Json::Value(Json::objectValue);
        event["Button"] = button;
        event["Type"] = type;
        profile::MacroEventRow row = rows_.Row(s);
        row.jsonText = profile::CompactJsonText(event);
        rows_.Replace(s, std::move(row));
        return true;
    }
    if (placement != RecordPlacement::Append && s < 0) return false;
    if (rows_.Full()) return false;

    int d = 0;
    if (mode_ == kRecordRealDelays) {
        const uint32_t now = clock_();
        // The unsigned difference survives tick wraparound; it is capped at kMaxMacroDelay.
        d = static_cast<int>(std::min<uint32_t>(now - lastTick_, kMaxMacroDelay));
        lastTick_ = now;
    } else if (mode_ == kRecordFixedDelay) {
        d = fixedDelay_;
    }

    int at = rows_.Count();
    if (placement == RecordPlacement::Previous) at = s;
    if (placement == RecordPlacement::Later) at = s + 1;
    // The new row's own delay is 0 (or the fixed delay) until a following event sets it; the first
    // row of the list always gets 0.
    const int ownDelay = at == 0 ? 0 : (mode_ == kRecordFixedDelay ? fixedDelay_ : 0);
    rows_.Insert(at, MakeEventRow(down, button, type, ownDelay));
    // The row before the new one waited d until it.
    if (at > 0 && recordedRow_) rows_.SetDelay(at - 1, d);
    recordedRow_ = true;

    // Before the selected row the selection stays on it, so later events
    // keep their order; otherwise the new row is selected.
    rows_.Select(placement == RecordPlacement::Previous ? at + 1 : at);
    return true;
}

std::span<const MacroMenuCommand> MacroMenuCommands() {
    return kMenuCommands;
}

// Linear search by exact name; unknown names give nullptr.
const MacroMenuCommand* FindMacroMenuCommand(std::string_view name) {
    for (const MacroMenuCommand& command : kMenuCommands)
        if (name == command.name) return &command;
    return nullptr;
}

}  // namespace nurak::panels
