/*
 * Pins the byte layout of the 85-byte mouse parameter block. BuildMouseParameterBlock turns
 * stages, system settings, light and sensor into bytes, checked against BaseBlock plus per-case
 * byte differences. ParseMouseParameterBlock turns a stored block back into a mirror whose values
 * are clamped to their tables, while the first ten bytes are kept raw. A round trip checks that
 * builder and parser agree, and CopyMirrorLight is checked for which light fields a read replaces.
 */
#include "devices/mouse_parameter_block.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace nurak::devices {
namespace {

using profile::DpiStageRecord;
using profile::LightInfoRecord;
using profile::MouseSystemSettings;

// X holds the given code, and Y gets code + 1000, so a block that carried Y would differ from
// BaseBlock.
DpiStageRecord Stage(uint16_t code, uint8_t r, uint8_t g, uint8_t b, uint8_t active = 1) {
    DpiStageRecord s;
    s.stageActive = active;
    s.SetDpiX(code);
    s.SetDpiY(static_cast<uint16_t>(code + 1000));  // never sent
    s.colorR = r;
    s.colorG = g;
    s.colorB = b;
    return s;
}

MouseParameterInput BaseInput() {
    MouseParameterInput in;
    // Stage 2 is inactive, yet BaseBlock still holds its code 14 and colours 7, 8, 9. 0x0163
    // checks a code with a high byte.
    in.stages = {Stage(2, 1, 2, 3),     Stage(6, 4, 5, 6),         Stage(14, 7, 8, 9, 0),
                 Stage(30, 10, 11, 12), Stage(0x0163, 13, 14, 15), Stage(70, 16, 17, 18),
                 Stage(90, 19, 20, 21)};
    // Only the sixth value (polling index 2) and the seventh (byte 51) reach the block; the case
    // "pointer settings are not sent" shows that the first five do not.
    in.system = MouseSystemSettings::FromValues(500, 10, 1, 0, 3, 2, 1);
    in.activeStage = 3;
    in.light.selectItem = 5;
    in.light.light = 3;
    in.light.speed = 1;
    in.light.fx = 1;
    in.light.multiColor = 0;
    in.light.red = 0xA1;
    in.light.green = 0xB2;
    in.light.blue = 0xC3;
    // Only deviceBytes[0] is sent, at byte 9.
    in.light.deviceBytes = {0x5A, 0x6B, 0x7C};
    in.slowLink = false;
    // 0x3327 leaves stage codes as they are.
    in.sensor = 0x3327;
    return in;
}

// The block of BaseInput, written out byte by byte.
MouseParameterImage BaseBlock() {
    MouseParameterImage b{};
    // Bytes 0 to 14 are 0, mode, brightness, speed byte, direction, multi-colour, red, green,
    // blue, deviceBytes[0], four zeros, then the polling index. Wired speed level 1 is sent as 4 −
    // 1 = 3.
    const uint8_t head[] = {0, 5, 3, 3, 1, 0, 0xA1, 0xB2, 0xC3, 0x5A, 0, 0, 0, 0, 2};
    std::copy(std::begin(head), std::end(head), b.begin());
    // Seven codes, low byte first, from byte 15, so 0x0163 is sent as 0x63, 0x01.
    const uint8_t codes[] = {2, 0, 6, 0, 14, 0, 30, 0, 0x63, 0x01, 70, 0, 90, 0};
    std::copy(std::begin(codes), std::end(codes), b.begin() + 15);
    b[29] = 3;
    // Stage colours r, g, b fill bytes 30 to 50, matching 1 to 21 in BaseInput.
    for (uint8_t i = 0; i < 21; ++i) b[30 + i] = static_cast<uint8_t>(i + 1);
    b[51] = 1;
    return b;
}

TEST(MouseParameterBlock, EveryRowOfTheBlockTable) {
    struct Case {
        const char* name;
        std::function<void(MouseParameterInput&)> change;
        std::vector<std::pair<size_t, uint8_t>> bytes;  // differences from BaseBlock
    };
    // Wired speed is sent as 4 minus the level clamped to 4, so 0 → 4, 4 → 0 and 7 → 0. Modes
    // above 11 become 0 and brightness above 4 clamps to 4.
    const Case cases[] = {
        {"base", [](MouseParameterInput&) {}, {}},
        {"byte 0 is 0 whatever the light state holds",
         [](MouseParameterInput& in) {
             // Byte 9 takes deviceBytes[0], while byte 0 stays 0.
             in.light.deviceBytes = {1, 2, 3};
         },
         {{9, 1}}},
        {"mode 0", [](MouseParameterInput& in) { in.light.selectItem = 0; }, {{1, 0}}},
        {"mode 11", [](MouseParameterInput& in) { in.light.selectItem = 11; }, {{1, 11}}},
        {"mode 12 is a custom light: 0", [](MouseParameterInput& in) { in.light.selectItem = 12; }, {{1, 0}}},
        {"mode 13 is a custom light: 0", [](MouseParameterInput& in) { in.light.selectItem = 13; }, {{1, 0}}},
        {"mode 255", [](MouseParameterInput& in) { in.light.selectItem = 255; }, {{1, 0}}},
        {"brightness 4", [](MouseParameterInput& in) { in.light.light = 4; }, {{2, 4}}},
        {"brightness 9 clamped", [](MouseParameterInput& in) { in.light.light = 9; }, {{2, 4}}},
        {"speed 1 wired", [](MouseParameterInput& in) { in.light.speed = 1; }, {{3, 3}}},
        {"speed 1 slow link",
         [](MouseParameterInput& in) {
             in.light.speed = 1;
             // Over the slow link the level goes out unchanged: 1 stays 1 where wired sends 3.
             in.slowLink = true;
         },
         {{3, 1}}},
        {"speed 0 wired", [](MouseParameterInput& in) { in.light.speed = 0; }, {{3, 4}}},
        {"speed 4 wired", [](MouseParameterInput& in) { in.light.speed = 4; }, {{3, 0}}},
        {"speed 7 wired clamped", [](MouseParameterInput& in) { in.light.speed = 7; }, {{3, 0}}},
        {"speed 7 slow link clamped",
         [](MouseParameterInput& in) {
             // Over the slow link 7 clamps to 4 and goes out as 4.
             in.light.speed = 7;
             in.slowLink = true;
         },
         {{3, 4}}},
        {"direction", [](MouseParameterInput& in) { in.light.fx = 0; }, {{4, 0}}},
        {"multi-colour", [](MouseParameterInput& in) { in.light.multiColor = 1; }, {{5, 1}}},
        {"colour",
         [](MouseParameterInput& in) {
             in.light.red = 1;
             in.light.green = 2;
             in.light.blue = 3;
         },
         {{6, 1}, {7, 2}, {8, 3}}},
        {"polling index 4",
         [](MouseParameterInput& in) { in.system = MouseSystemSettings::FromValues(500, 10, 1, 0, 3, 4, 1); },
         {{14, 4}}},
        {"polling index 5 outside the table",
         [](MouseParameterInput& in) { in.system = MouseSystemSettings::FromValues(500, 10, 1, 0, 3, 5, 1); },
         {{14, 0}}},
        {"three stages: the others 0",
         [](MouseParameterInput& in) { in.stages.resize(3); },
         {{21, 0},
          {23, 0},
          {24, 0},
          {25, 0},
          {27, 0},
          {39, 0},
          {40, 0},
          {41, 0},
          {42, 0},
          {43, 0},
          {44, 0},
          {45, 0},
          {46, 0},
          {47, 0},
          {48, 0},
          {49, 0},
          {50, 0}}},
        {"no stages",
         [](MouseParameterInput& in) { in.stages.clear(); },
         {{15, 0}, {17, 0}, {19, 0}, {21, 0}, {23, 0}, {24, 0}, {25, 0}, {27, 0}, {30, 0}, {31, 0},
          {32, 0}, {33, 0}, {34, 0}, {35, 0}, {36, 0}, {37, 0}, {38, 0}, {39, 0}, {40, 0}, {41, 0},
          {42, 0}, {43, 0}, {44, 0}, {45, 0}, {46, 0}, {47, 0}, {48, 0}, {49, 0}, {50, 0}}},
        {"an eighth stage is not sent",
         [](MouseParameterInput& in) { in.stages.push_back(Stage(500, 99, 99, 99)); },
         {}},
        {"sensor 0x3389 sends every code plus 1",
         [](MouseParameterInput& in) { in.sensor = 0x3389; },
         {{15, 3}, {17, 7}, {19, 15}, {21, 31}, {23, 0x64}, {25, 71}, {27, 91}}},
        {"sensor 0x3389: code 99 gives 100, missing stages 1",
         [](MouseParameterInput& in) {
             // Missing stages under 0x3389 go out as code 0 + 1 = 1 with zero colours. Byte 24
             // loses 0x0163's high byte, since stage 4 is now missing.
             in.sensor = 0x3389;
             in.stages = {Stage(99, 1, 2, 3)};
         },
         {{15, 100}, {17, 1}, {19, 1}, {21, 1}, {23, 1}, {24, 0}, {25, 1}, {27, 1}, {33, 0},
          {34, 0},   {35, 0}, {36, 0}, {37, 0}, {38, 0}, {39, 0}, {40, 0}, {41, 0}, {42, 0},
          {43, 0},   {44, 0}, {45, 0}, {46, 0}, {47, 0}, {48, 0}, {49, 0}, {50, 0}}},
        {"sensor 0x3360: code 99 stays 99",
         [](MouseParameterInput& in) {
             // 0x3389 raises codes and 0x3360 sends 99 unchanged.
             in.sensor = 0x3360;
             in.stages[0] = Stage(99, 1, 2, 3);
         },
         {{15, 99}}},
        {"sensor 0x3389: code 0xffff does not wrap to 0",
         [](MouseParameterInput& in) {
             // Under 0x3389, 0xFFFF stays 0xFFFF instead of wrapping to 0; the other stages still
             // go one higher.
             in.sensor = 0x3389;
             in.stages[0] = Stage(0xFFFF, 1, 2, 3);
         },
         {{15, 0xFF}, {16, 0xFF}, {17, 7}, {19, 15}, {21, 31}, {23, 0x64}, {25, 71}, {27, 91}}},
        {"current stage 6", [](MouseParameterInput& in) { in.activeStage = 6; }, {{29, 6}}},
        {"current stage 7 outside the table", [](MouseParameterInput& in) { in.activeStage = 7; }, {{29, 0}}},
        {"current stage -1", [](MouseParameterInput& in) { in.activeStage = -1; }, {{29, 0}}},
        {"MSHSelectItem 200",
         [](MouseParameterInput& in) {
             // The seventh value goes to byte 51. Above 255 it saturates, as 300 → 255 shows in
             // the next case.
             in.system = MouseSystemSettings::FromValues(500, 10, 1, 0, 3, 2, 200);
         },
         {{51, 200}}},
        {"MSHSelectItem 300 saturates",
         [](MouseParameterInput& in) {
             in.system = MouseSystemSettings::FromValues(500, 10, 1, 0, 3, 2, 300);
         },
         {{51, 255}}},
        {"pointer settings are not sent",
         [](MouseParameterInput& in) { in.system = MouseSystemSettings::FromValues(9, 9, 9, 9, 9, 2, 1); },
         {}},
    };
    for (const auto& c : cases) {
        MouseParameterInput in = BaseInput();
        c.change(in);
        MouseParameterImage expected = BaseBlock();
        // Applies the case's differences to BaseBlock, then compares every byte and names the byte
        // on a mismatch.
        for (const auto& [at, value] : c.bytes) expected[at] = value;
        const MouseParameterImage built = BuildMouseParameterBlock(in);
        for (size_t i = 0; i < built.size(); ++i)
            EXPECT_EQ(int{built[i]}, int{expected[i]}) << c.name << ": byte " << i;
    }
    // The write size is pinned at 85, the bytes the driver sends in chunks of 56 and 29.
    EXPECT_EQ(kMouseBlockWriteSize, 85u);
}

// The parser takes one stored block of kMouseBlockSize bytes, so the image is cut to that length.
std::array<uint8_t, kMouseBlockSize> BlockOf(const MouseParameterImage& image) {
    std::array<uint8_t, kMouseBlockSize> b{};
    std::copy_n(image.begin(), b.size(), b.begin());
    return b;
}

TEST(MouseParameterBlock, ReadBlocksAreClampedToTheirTables) {
    struct Case {
        const char* name;
        std::vector<std::pair<size_t, uint8_t>> bytes;  // changes to BaseBlock
        uint32_t sensor;
        std::function<void(MouseParameterMirror&)> expect;  // changes to the base mirror
    };
    // Parsing undoes the wired speed encoding (3 → level 1, 0 → level 4, 9 → level 0) and sets
    // out-of-table mode, polling and stage values to 0, while brightness clamps to 4. Bytes 51 and
    // 52 are kept raw.
    const Case cases[] = {
        {"base", {}, 0x3327, [](MouseParameterMirror&) {}},
        {"byte 3 = 3 is speed level 1", {{3, 3}}, 0x3327, [](MouseParameterMirror& m) { m.speedLevel = 1; }},
        {"byte 3 = 0 is speed level 4", {{3, 0}}, 0x3327, [](MouseParameterMirror& m) { m.speedLevel = 4; }},
        {"byte 3 = 9 is clamped to level 0",
         {{3, 9}},
         0x3327,
         [](MouseParameterMirror& m) { m.speedLevel = 0; }},
        {"mode 11", {{1, 11}}, 0x3327, [](MouseParameterMirror& m) { m.mode = 11; }},
        {"mode 13 is no device mode: 0", {{1, 13}}, 0x3327, [](MouseParameterMirror& m) { m.mode = 0; }},
        {"brightness 7 clamped to 4", {{2, 7}}, 0x3327, [](MouseParameterMirror& m) { m.brightness = 4; }},
        {"polling 4", {{14, 4}}, 0x3327, [](MouseParameterMirror& m) { m.pollingIndex = 4; }},
        {"polling 5 outside the table: 0",
         {{14, 5}},
         0x3327,
         [](MouseParameterMirror& m) { m.pollingIndex = 0; }},
        {"current stage 6", {{29, 6}}, 0x3327, [](MouseParameterMirror& m) { m.currentStage = 6; }},
        {"current stage 200 outside the table: 0",
         {{29, 200}},
         0x3327,
         [](MouseParameterMirror& m) { m.currentStage = 0; }},
        {"bytes 51 and 52",
         {{51, 7}, {52, 9}},
         0x3327,
         [](MouseParameterMirror& m) {
             m.byte51 = 7;
             m.byte52 = 9;
         }},
        {"sensor 0x3389 stores codes plus 1",
         {{15, 100}, {17, 0}, {19, 1}},
         0x3389,
         [](MouseParameterMirror& m) {
             // Under 0x3389, stored codes are read one lower, so 100 → 99, while 0 and 1 both read
             // as 0 rather than wrapping.
             m.stages[0].SetDpiX(99);
             m.stages[1].SetDpiX(0);
             m.stages[2].SetDpiX(0);
             for (size_t s = 3; s < 7; ++s)
                 m.stages[s].SetDpiX(static_cast<uint16_t>(m.stages[s].DpiX() - 1));
         }},
    };
    for (const auto& c : cases) {
        MouseParameterImage image = BaseBlock();
        for (const auto& [at, value] : c.bytes) image[at] = value;
        const auto block = BlockOf(image);

        MouseParameterMirror expected;
        expected.activeProfile = 2;
        expected.mode = 5;
        expected.brightness = 3;
        expected.speedLevel = 1;
        expected.multiColour = 0;
        expected.red = 0xA1;
        expected.green = 0xB2;
        expected.blue = 0xC3;
        expected.spare = 0x5A;
        // The head keeps the first ten bytes as read, including the case's changes, without
        // clamping.
        std::copy_n(block.begin(), 10, expected.head.begin());  // raw, unclamped
        expected.pollingIndex = 2;
        expected.currentStage = 3;
        expected.byte51 = 1;
        const uint16_t codes[] = {2, 6, 14, 30, 0x163, 70, 90};
        for (uint8_t s = 0; s < 7; ++s) {
            expected.stages[s].SetDpiX(codes[s]);
            expected.stages[s].colorR = static_cast<uint8_t>(3 * s + 1);
            expected.stages[s].colorG = static_cast<uint8_t>(3 * s + 2);
            expected.stages[s].colorB = static_cast<uint8_t>(3 * s + 3);
        }
        c.expect(expected);
        // The 2 passed in is recorded as activeProfile.
        EXPECT_EQ(ParseMouseParameterBlock(block, 2, c.sensor), expected) << c.name;
    }
}

// For four sensors and wired speed levels 0 to 4, parsing a built block gives back the speed
// level, all seven stage codes, the current stage and the mode, so 0x3389's plus one is undone.
TEST(MouseParameterBlock, WrittenBlockReadsBackAsWritten) {
    for (const uint32_t sensor : {0x3327u, 0x3389u, 0x3360u, 0x3335u}) {
        for (uint8_t speed = 0; speed <= 4; ++speed) {
            MouseParameterInput in = BaseInput();
            in.sensor = sensor;
            in.light.speed = speed;
            const auto m = ParseMouseParameterBlock(BlockOf(BuildMouseParameterBlock(in)), 0, sensor);
            EXPECT_EQ(m.speedLevel, speed) << std::hex << sensor;
            for (size_t s = 0; s < 7; ++s)
                EXPECT_EQ(m.stages[s].DpiX(), in.stages[s].DpiX()) << std::hex << sensor;
            EXPECT_EQ(m.currentStage, in.activeStage);
            EXPECT_EQ(m.mode, in.light.selectItem);
        }
    }
}

TEST(MouseParameterBlock, MirrorLightGoesIntoTheLightState) {
    MouseParameterMirror m;
    m.mode = 4;
    m.brightness = 2;
    m.speedLevel = 3;
    m.multiColour = 1;
    m.red = 1;
    m.green = 2;
    m.blue = 3;
    m.spare = 0x44;

    LightInfoRecord light;
    light.selectItem = 9;
    light.fx = 1;
    light.deviceBytes = {0, 0x55, 0x66};
    CopyMirrorLight(m, light);
    // Mode 4, brightness 2 and speed level 3 come from the mirror, then 1 and 1 for direction and
    // multi-colour, the colour 1, 2, 3, and the spare 0x44 as the first device byte.
    LightInfoRecord expected{4, 2, 3, 1, 1, 1, 2, 3, {0x44, 0x55, 0x66}};
    EXPECT_EQ(light, expected);  // direction and the last two spare bytes kept

    // A custom light was written as mode 0; reading 0 back keeps it.
    light.selectItem = 13;
    m.mode = 0;
    CopyMirrorLight(m, light);
    EXPECT_EQ(light.selectItem, 13);
    // Any other device mode replaces it.
    m.mode = 2;
    CopyMirrorLight(m, light);
    EXPECT_EQ(light.selectItem, 2);
}

}  // namespace
}  // namespace nurak::devices
