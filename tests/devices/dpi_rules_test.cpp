/*
 * Pins down how DpiRules turns a slider code into the DPI shown and a typed DPI back into a code,
 * for each sensor id with its step, slider maximum and minimum. Fixed cases give exact numbers per
 * formula. Sweeps over every code check that typing a shown DPI returns the lowest code showing
 * it, and that any typed DPI takes the code of the largest shown DPI not above it. The last tests
 * cover the limits per sensor and which info records FromInfo refuses.
 */
#include "devices/dpi_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nurak::devices {
namespace {

struct Sensor {
    const char* name;
    uint32_t sensor;
    uint8_t step;
    uint16_t sliderMax;
    uint16_t minimum;
};

// Builds rules from the four fields and records a failure naming the sensor when For refuses them.
DpiRules RulesOf(const Sensor& s) {
    auto r = DpiRules::For(s.sensor, s.step, s.sliderMax, s.minimum);
    EXPECT_TRUE(r.ok()) << s.name << ": " << (r.ok() ? "" : r.error());
    return r.value();
}

TEST(DpiRules, ShownDpiFollowsEachSensorsFormula) {
    struct Case {
        Sensor sensor;
        uint16_t code;
        uint32_t shown;
    };
    // 3327 with step 50 and minimum 100 is code*50+100 up to code 60 (3100), then jumps to 6100 at
    // 61 and adds 100 per code, reaching 12000 at 120.
    const Sensor s3327{"3327 step 50 min 100", 0x3327, 50, 120, 100};
    // 3335 with step 100 and minimum 100 is code*100+100 up to 16000 at code 159, then adds 2*step
    // per code: 160 gives 16200, and 239 gives 16000+80*200 = 32000.
    const Sensor s3335{"3335 step 100 min 100", 0x3335, 100, 0, 100};
    const Case cases[] = {
        {{"3389 step 50 min 50", 0x3389, 50, 319, 50}, 7, 400},
        {{"3389 step 50 min 50", 0x3389, 50, 319, 50}, 319, 16000},
        {{"3360 step 100 min 100", 0x3360, 100, 119, 100}, 0, 100},
        {{"3360 step 100 min 100", 0x3360, 100, 119, 100}, 119, 12000},
        {s3327, 0, 100},
        {s3327, 60, 3100},
        {s3327, 61, 6100},
        {s3327, 62, 6200},
        {s3327, 70, 7000},
        {s3327, 120, 12000},
        {{"3327 step 100 min 200", 0x3327, 100, 91, 200}, 63, 6400},
        {{"3327 step 100 min 200", 0x3327, 100, 91, 200}, 91, 12000},
        {s3335, 0, 100},
        {s3335, 159, 16000},
        {s3335, 160, 16200},
        {s3335, 239, 32000},
        // Codes past the slider, as a device or profile may hold them, do not overflow.
        {{"3335 step 255", 0x3335, 255, 0, 255}, 0xFFFF, 16000 + 2 * 255 * (0xFFFF - 159)},
        {{"3389 step 255", 0x3389, 255, 10, 1000}, 0xFFFF, 0xFFFF * 255 + 1000},
        {{"unknown sensor", 0x1234, 0, 0, 0}, 800, 800},
        {{"no sensor", 0, 0, 0, 0}, 0xFFFF, 0xFFFF},
    };
    // The expected values are uint32_t because codes past the slider go far beyond 16 bits:
    // 16000+2*255*(65535-159) = 33,357,760.
    for (const auto& c : cases)
        EXPECT_EQ(RulesOf(c.sensor).ShownDpi(c.code), c.shown) << c.sensor.name << ", code " << c.code;
}

TEST(DpiRules, TypedDpiTakesTheCodeOfTheLargestShownDpiNotAboveIt) {
    struct Case {
        Sensor sensor;
        uint32_t typed;
        uint16_t code;
    };
    // With step 50 and minimum 100, code 10 shows 10*50+100 = 600; code 160 shows 16100, so both
    // 16000 and 16099 fall back to code 159.
    const Sensor s3327{"3327 step 50 min 100", 0x3327, 50, 120, 100};
    const Sensor s3335{"3335 step 50 min 100", 0x3335, 50, 0, 100};
    const Case cases[] = {
        {s3327, 7000, 70},
        {s3327, 150, 1},
        {s3327, 3100, 60},
        // Between 3100 (code 60) and 6100 (code 61) the lower one is taken; the
        // old rule gave codes 61-122, which show 6100-12200.
        {s3327, 3150, 60},
        {s3327, 5000, 60},
        {s3327, 6099, 60},
        {s3327, 6100, 61},
        {s3327, 6150, 61},
        {s3327, 6200, 62},
        {s3327, 12000, 120},
        {s3327, 50000, 120},  // never above the slider's maximum
        {s3327, 99, 0},       // raised to the minimum
        {s3327, 0, 0},
        // Codes 61 and 62 show 6000 and 6200, which codes 58 and 60 show already.
        {{"3327 step 100 min 200", 0x3327, 100, 91, 200}, 6000, 58},
        {{"3327 step 100 min 200", 0x3327, 100, 91, 200}, 6200, 60},
        {{"3327 step 100 min 200", 0x3327, 100, 91, 200}, 6399, 60},
        {{"3327 step 100 min 200", 0x3327, 100, 91, 200}, 6400, 63},
        {{"3389 step 50 min 50", 0x3389, 50, 319, 50}, 400, 7},
        {{"3389 step 50 min 50", 0x3389, 50, 319, 50}, 449, 7},
        {{"3389 step 50 min 50", 0x3389, 50, 319, 50}, 16000, 319},
        {{"3389 step 50 min 50", 0x3389, 50, 319, 50}, 20000, 319},
        {{"3389 step 50 min 50", 0x3389, 50, 319, 50}, 10, 0},
        // The old rule for DPI under 16000 subtracted the step, not the
        // minimum: 600 gave code 11, which shows 650.
        {s3335, 600, 10},
        {s3335, 16000, 159},
        {s3335, 16099, 159},
        {s3335, 16100, 160},
        {{"3335 step 100 min 100", 0x3335, 100, 0, 100}, 16000, 159},
        {{"3335 step 100 min 100", 0x3335, 100, 0, 100}, 16199, 159},
        {{"3335 step 100 min 100", 0x3335, 100, 0, 100}, 16200, 160},
        {{"3335 step 100 min 100", 0x3335, 100, 0, 100}, 32000, 239},
        {{"3335 step 100 min 100", 0x3335, 100, 0, 100}, 40000, 239},
        {{"unknown sensor, min 100", 0x1234, 0, 0, 100}, 800, 800},
        {{"unknown sensor, min 100", 0x1234, 0, 0, 100}, 50, 100},
        {{"unknown sensor, min 100", 0x1234, 0, 0, 100}, 70000, 0xFFFF},
    };
    // Typed DPI below the minimum is raised to it, and DPI above the top shown value falls to the
    // slider maximum; an unknown sensor keeps the typed DPI, raised to the minimum and capped at
    // 0xFFFF.
    for (const auto& c : cases)
        EXPECT_EQ(RulesOf(c.sensor).CodeForDpi(c.typed), c.code) << c.sensor.name << ", typed " << c.typed;
}

// Every code comes back from the DPI it shows (unless a lower code shows the
// same DPI), and every typed DPI gets the code of the largest shown DPI not
// above it, checked against a plain search over all codes.
TEST(DpiRules, ConversionIsTheInverseOfTheDisplayForEveryCode) {
    const Sensor sensors[] = {
        {"3389 step 50 min 50", 0x3389, 50, 319, 50},     {"3389 step 50 min 100", 0x3389, 50, 318, 100},
        {"3389 step 100 min 100", 0x3389, 100, 159, 100}, {"3360 step 100 min 100", 0x3360, 100, 119, 100},
        {"3360 step 50 min 100", 0x3360, 50, 238, 100},   {"3327 step 50 min 100", 0x3327, 50, 120, 100},
        {"3327 step 100 min 200", 0x3327, 100, 91, 200},  {"3327 step 50 min 50", 0x3327, 50, 120, 50},
        {"3335 step 100 min 100", 0x3335, 100, 0, 100},   {"3335 step 50 min 50", 0x3335, 50, 0, 50},
        {"3335 step 50 min 100", 0x3335, 50, 0, 100},     {"unknown sensor", 0x1234, 0, 0, 0},
    };
    for (const Sensor& s : sensors) {
        SCOPED_TRACE(s.name);
        const DpiRules rules = RulesOf(s);
        // For the unknown sensor the slider runs to 0xFFFF, so the loop counters are uint32_t; a
        // 16-bit counter would never pass the bound.
        const auto sliderMax = static_cast<uint32_t>(rules.Limits().sliderMax);
        // (shown, code), ordered so that a sweep keeps the lowest code of the largest shown DPI.
        std::vector<std::pair<uint32_t, uint32_t>> shown;
        for (uint32_t c = 0; c <= sliderMax; ++c)
            shown.emplace_back(rules.ShownDpi(static_cast<uint16_t>(c)), c);
        // emplace keeps the first insert and codes go in rising order, so each DPI maps to the
        // lowest code that shows it.
        std::map<uint32_t, uint32_t> firstCodeShowing;
        for (const auto& [dpi, code] : shown) firstCodeShowing.emplace(dpi, code);
        int mismatches = 0;
        // At most five failures per sensor are reported, so one broken formula does not flood the
        // output.
        for (uint32_t c = 0; c <= sliderMax && mismatches < 5; ++c) {
            const uint32_t back = rules.CodeForDpi(shown[c].first);
            if (back != firstCodeShowing.at(shown[c].first)) {
                ++mismatches;
                ADD_FAILURE() << "code " << c << " shows " << shown[c].first << " but that DPI gives code "
                              << back;
            }
        }
        std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : a.second > b.second;
        });
        // Typed values run 3*step+2 past the top shown DPI to check that anything above it takes
        // the top's code.
        const uint32_t top = shown.back().first + 3u * s.step + 2;
        size_t next = 0;
        // best starts at the code of the smallest shown DPI.
        uint32_t best = shown.front().second;
        for (uint32_t dpi = s.minimum; dpi <= top && mismatches < 5; ++dpi) {
            while (next < shown.size() && shown[next].first <= dpi) best = shown[next++].second;
            if (rules.CodeForDpi(dpi) != best) {
                ++mismatches;
                ADD_FAILURE() << "typed " << dpi << " gives code " << rules.CodeForDpi(dpi) << ", expected "
                              << best;
            }
        }
        // Below the minimum the minimum counts.
        for (uint32_t dpi = 0; dpi < s.minimum; dpi += 7)
            EXPECT_EQ(rules.CodeForDpi(dpi), rules.CodeForDpi(s.minimum));
    }
}

// With the sensors' usual records no two codes show the same DPI, so every
// code of the slider comes back.
TEST(DpiRules, UsualRecordsRoundTripEveryCode) {
    const Sensor sensors[] = {
        {"3327 step 50 min 100", 0x3327, 50, 120, 100},
        {"3389 step 50 min 50", 0x3389, 50, 319, 50},
        {"3360 step 100 min 100", 0x3360, 100, 119, 100},
        {"3335 step 100 min 100", 0x3335, 100, 0, 100},
    };
    for (const Sensor& s : sensors) {
        const DpiRules rules = RulesOf(s);
        // Every code must come back exactly, so two codes showing one DPI fail here; the ASSERT
        // stops at the first miss.
        for (int c = 0; c <= rules.Limits().sliderMax; ++c)
            ASSERT_EQ(rules.CodeForDpi(rules.ShownDpi(static_cast<uint16_t>(c))), c) << s.name;
    }
}

TEST(DpiRules, LimitsPerSensor) {
    struct Case {
        Sensor sensor;
        DpiLimits limits;
    };
    // The top of the edit range is the largest DPI shown: 319*50+50 = 16000 for the 3389 record.
    // 3335 gets 239 and 32000 whatever slider maximum the record holds, and an unknown sensor
    // takes 0 to 0xFFFF.
    const Case cases[] = {
        {{"3389", 0x3389, 50, 319, 50}, {0, 319, 0, 16000}},
        {{"3327", 0x3327, 100, 91, 200}, {0, 91, 0, 12000}},
        {{"3360", 0x3360, 100, 119, 100}, {0, 119, 0, 12000}},
        {{"3335 ignores the record's slider maximum", 0x3335, 100, 500, 100}, {0, 239, 0, 32000}},
        {{"unknown sensor stores the DPI", 0x1234, 0, 500, 0}, {0, 0xFFFF, 0, 0xFFFF}},
    };
    for (const auto& c : cases) {
        const DpiLimits l = RulesOf(c.sensor).Limits();
        EXPECT_EQ(l.sliderMin, c.limits.sliderMin) << c.sensor.name;
        EXPECT_EQ(l.sliderMax, c.limits.sliderMax) << c.sensor.name;
        EXPECT_EQ(l.editMin, c.limits.editMin) << c.sensor.name;
        EXPECT_EQ(l.editMax, c.limits.editMax) << c.sensor.name;
    }
}

// Lays the fields into a zeroed raw block at bytes 9 to 15, each 16-bit value low byte first, and
// sets raw[5] to 8 in every record built here.
DeviceInfoBlock InfoWith(uint16_t sensor, uint8_t step, uint16_t sliderMax, uint16_t minimum) {
    std::array<uint8_t, DeviceInfoBlock::kSize> raw{};
    raw[5] = 8;
    raw[9] = static_cast<uint8_t>(sensor);
    raw[10] = static_cast<uint8_t>(sensor >> 8);
    raw[11] = step;
    raw[12] = static_cast<uint8_t>(sliderMax);
    raw[13] = static_cast<uint8_t>(sliderMax >> 8);
    raw[14] = static_cast<uint8_t>(minimum);
    raw[15] = static_cast<uint8_t>(minimum >> 8);
    return DeviceInfoBlock::Decode(raw);
}

TEST(DpiRules, RecordsThatWouldBreakTheRulesAreRefused) {
    struct Case {
        const char* name;
        DeviceInfoBlock info;
        const char* refusal;  // nullptr: accepted
    };
    const Case cases[] = {
        {"3389 step 0", InfoWith(0x3389, 0, 319, 50), "DPI step of 0 for sensor 0x3389"},
        {"3360 step 0", InfoWith(0x3360, 0, 119, 100), "DPI step of 0"},
        {"3327 step 0", InfoWith(0x3327, 0, 91, 200), "DPI step of 0 for sensor 0x3327"},
        {"3335 step 0", InfoWith(0x3335, 0, 0, 100), "DPI step of 0"},
        {"3389 minimum above 16000", InfoWith(0x3389, 50, 319, 16001),
         "minimum 16001 is above the largest DPI (16000)"},
        {"3327 minimum above 12000", InfoWith(0x3327, 50, 120, 40000), "above the largest DPI (12000)"},
        {"3335 minimum above 32000", InfoWith(0x3335, 50, 0, 32001), "above the largest DPI (32000)"},
        {"3389 minimum at 16000", InfoWith(0x3389, 50, 319, 16000), nullptr},
        {"3389 slider maximum 0", InfoWith(0x3389, 50, 0, 100), nullptr},
        {"unknown sensor, step 0", InfoWith(0x1234, 0, 0, 65535), nullptr},
        {"no sensor at all", InfoWith(0, 0, 0, 0), nullptr},
    };
    // Step 0 is refused for each known sensor, and so is a minimum above the largest DPI; a
    // minimum equal to it, a slider maximum of 0, or an unknown or absent sensor is accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rules = DpiRules::FromInfo(c.info);
        if (c.refusal == nullptr) {
            ASSERT_TRUE(rules.ok()) << rules.error();
            // An accepted record's sensor, step and minimum reach the rules unchanged.
            EXPECT_EQ(rules->sensor(), c.info.sensor);
            EXPECT_EQ(rules->step(), c.info.dpiStep);
            EXPECT_EQ(rules->minimum(), c.info.dpiMin);
        } else {
            ASSERT_FALSE(rules.ok());
            // Refusals are matched as substrings, so a case can pin just part of the message.
            EXPECT_NE(rules.error().find(c.refusal), std::string::npos) << rules.error();
        }
    }
}

}  // namespace
}  // namespace nurak::devices
