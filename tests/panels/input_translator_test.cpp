// Raw capture events to the key and mouse messages and records the
// receiving code expects.

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <optional>
#include <vector>

#include "panels/input_translator.h"

namespace nurak::panels {
namespace {

using Kind = RawInputEvent::Kind;

// Builds a key event with only kind, code and time set; the other fields keep RawInputEvent's
// defaults, and time defaults to 0 so most cases need not give one.
RawInputEvent Key(uint32_t code, bool down, uint32_t time = 0) {
    RawInputEvent e;
    e.kind = down ? Kind::KeyDown : Kind::KeyUp;
    e.code = code;
    e.time = time;
    return e;
}

// One translated key message flattened to the four values the cases compare; the defaulted
// operator== lets EXPECT_EQ compare whole vectors of them.
struct KeyOut {
    uint32_t message;
    uint32_t vk;
    uint32_t scan;
    uint32_t flags;
    bool operator==(const KeyOut&) const = default;
};

// Lets gtest print a mismatching KeyOut in hex, the notation the expected tables are written in.
void PrintTo(const KeyOut& k, std::ostream* os) {
    *os << std::hex << "{msg 0x" << k.message << " vk 0x" << k.vk << " scan 0x" << k.scan << " flags 0x"
        << k.flags << "}";
}

// Feeds the events through one translator in order, so modifier state carries from event to event,
// and keeps only the events Key() turns into a message.
std::vector<KeyOut> Translate(InputTranslator& t, const std::vector<RawInputEvent>& events) {
    std::vector<KeyOut> out;
    for (const RawInputEvent& e : events)
        if (auto k = t.Key(e))
            out.push_back({k->message, k->record.vkCode, k->record.scanCode, k->record.flags});
    return out;
}

struct KeySequence {
    const char* what;
    std::vector<RawInputEvent> events;
    std::vector<KeyOut> expected;
};

// From the cases: a press gives 0x100 and a release 0x101 with flag 0x80, and an extended key adds
// flag 0x01. While an Alt is held without Ctrl, messages become 0x104/0x105 and carry 0x20. With
// Ctrl also held they stay 0x100/0x101 but keep 0x20. Releasing the last Alt is itself a plain
// 0x101 without 0x20.
TEST(InputTranslator, KeySequencesBecomeTheMessagesWindowsSends) {
    const KeySequence cases[] = {
        {"a letter",
         {Key(KEY_A, true), Key(KEY_A, false)},
         {{0x100, 0x41, 0x1E, 0x00}, {0x101, 0x41, 0x1E, 0x80}}},
        {"an extended key",
         {Key(KEY_RIGHT, true), Key(KEY_RIGHT, false)},
         {{0x100, 0x27, 0x4D, 0x01}, {0x101, 0x27, 0x4D, 0x81}}},
        {"Alt+B: system keys while Alt is held, Alt's release is plain",
         {Key(KEY_LEFTALT, true), Key(KEY_B, true), Key(KEY_B, false), Key(KEY_LEFTALT, false)},
         {{0x104, 0xA4, 0x38, 0x20},
          {0x104, 0x42, 0x30, 0x20},
          {0x105, 0x42, 0x30, 0xA0},
          {0x101, 0xA4, 0x38, 0x80}}},
        {"right Alt is extended and counts as Alt",
         {Key(KEY_RIGHTALT, true), Key(KEY_F4, true), Key(KEY_F4, false), Key(KEY_RIGHTALT, false)},
         {{0x104, 0xA5, 0x38, 0x21},
          {0x104, 0x73, 0x3E, 0x20},
          {0x105, 0x73, 0x3E, 0xA0},
          {0x101, 0xA5, 0x38, 0x81}}},
        {"Ctrl+Alt+Del: plain key messages, Alt flagged",
         {Key(KEY_LEFTCTRL, true), Key(KEY_LEFTALT, true), Key(KEY_DELETE, true), Key(KEY_DELETE, false),
          Key(KEY_LEFTALT, false), Key(KEY_LEFTCTRL, false)},
         {{0x100, 0xA2, 0x1D, 0x00},
          {0x100, 0xA4, 0x38, 0x20},
          {0x100, 0x2E, 0x53, 0x21},
          {0x101, 0x2E, 0x53, 0xA1},
          {0x101, 0xA4, 0x38, 0x80},
          {0x101, 0xA2, 0x1D, 0x80}}},
        {"Alt held on one side while the other is released",
         {Key(KEY_LEFTALT, true), Key(KEY_RIGHTALT, true), Key(KEY_RIGHTALT, false), Key(KEY_X, true)},
         {{0x104, 0xA4, 0x38, 0x20},
          {0x104, 0xA5, 0x38, 0x21},
          {0x105, 0xA5, 0x38, 0xA1},
          {0x104, 0x58, 0x2D, 0x20}}},
        {"unknown keys are left out",
         {Key(KEY_POWER, true), Key(KEY_POWER, false), Key(KEY_ESC, true)},
         {{0x100, 0x1B, 0x01, 0x00}}},
    };
    for (const KeySequence& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh translator per case, so an Alt or Ctrl still held at the end of one case cannot
        // change the next.
        InputTranslator t;
        EXPECT_EQ(Translate(t, c.events), c.expected);
    }
}

TEST(InputTranslator, ResetForgetsHeldModifiersAndTimePassesThrough) {
    InputTranslator t;
    t.Key(Key(KEY_LEFTALT, true));
    // After Reset the Alt pressed above no longer counts, so the A below comes out as a plain
    // 0x100 with flags 0 rather than a system message carrying 0x20.
    t.Reset();
    const auto k = t.Key(Key(KEY_A, true, 123456));
    ASSERT_TRUE(k);
    EXPECT_EQ(k->message, 0x100u);
    EXPECT_EQ(k->record.flags, 0u);
    EXPECT_EQ(k->record.time, 123456u);
    EXPECT_EQ(k->record.extraInfo, 0u);
    // A default-built RawInputEvent is taken as a pointer move here, and Key() returns nothing for
    // it.
    EXPECT_FALSE(t.Key(RawInputEvent{})) << "a pointer move is no key";
}

struct MouseCase {
    Kind kind;
    uint32_t code;
    int32_t delta;
    std::optional<uint32_t> message;  // nothing: no message
    uint32_t mouseData;
};

// Mouse() is called without an instance. From the cases: wheel deltas go into the high 16 bits of
// mouseData as a signed value, 120 giving 0x0078 and -120 giving 0xFF88, and 40000 is clamped to
// 0x7FFF. Buttons 8 and 9 share messages 0x20B/0x20C and differ by 0x10000 versus 0x20000. A zero
// wheel delta, button 10 and a key event give no message.
TEST(InputTranslator, PointerEventsBecomeMouseMessages) {
    const MouseCase cases[] = {
        {Kind::Move, 0, 0, 0x200, 0},
        {Kind::ButtonDown, 1, 0, 0x201, 0},
        {Kind::ButtonUp, 1, 0, 0x202, 0},
        {Kind::ButtonDown, 3, 0, 0x204, 0},
        {Kind::ButtonUp, 3, 0, 0x205, 0},
        {Kind::ButtonDown, 2, 0, 0x207, 0},
        {Kind::ButtonUp, 2, 0, 0x208, 0},
        {Kind::ButtonDown, 8, 0, 0x20B, 0x10000},
        {Kind::ButtonUp, 8, 0, 0x20C, 0x10000},
        {Kind::ButtonDown, 9, 0, 0x20B, 0x20000},
        {Kind::ButtonUp, 9, 0, 0x20C, 0x20000},
        {Kind::Wheel, 0, 120, 0x20A, 0x00780000},
        {Kind::Wheel, 0, -120, 0x20A, 0xFF880000},
        {Kind::Wheel, 0, 40000, 0x20A, 0x7FFF0000},
        {Kind::HWheel, 0, 120, 0x20E, 0x00780000},
        {Kind::Wheel, 0, 0, std::nullopt, 0},
        {Kind::ButtonDown, 10, 0, std::nullopt, 0},
        {Kind::KeyDown, KEY_A, 0, std::nullopt, 0},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(c.kind)) + " code " + std::to_string(c.code) +
                     " delta " + std::to_string(c.delta));
        RawInputEvent e;
        e.kind = c.kind;
        e.code = c.code;
        e.delta = c.delta;
        // A negative x and a large y let the checks below show that coordinates pass through
        // unchanged, with no clamping.
        e.x = -5;
        e.y = 1070;
        e.time = 77;
        const auto m = InputTranslator::Mouse(e);
        // Checking presence first keeps the dereferences below from running on an empty optional.
        ASSERT_EQ(m.has_value(), c.message.has_value());
        if (!m) continue;
        EXPECT_EQ(m->message, *c.message);
        EXPECT_EQ(m->record.mouseData, c.mouseData);
        EXPECT_EQ(m->record.x, -5);
        EXPECT_EQ(m->record.y, 1070);
        EXPECT_EQ(m->record.time, 77u);
        EXPECT_EQ(m->record.flags, 0u);
    }
}

}  // namespace
}  // namespace nurak::panels
