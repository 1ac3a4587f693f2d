/*
 * Builds, per sensor, at most two linear pieces that map stored DPI codes to shown DPI, along with
 * the slider and edit limits, and converts both ways over them. ShownDpi evaluates the piece a
 * code falls in; CodeForDpi tries each piece for the largest shown DPI not above the typed one.
 */
#include "devices/dpi_rules.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "profile/mouse_profile_data.h"

namespace nurak::devices {

namespace {

constexpr uint32_t kLastCode = 0xFFFF;

std::string SensorText(uint32_t sensor) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04x", sensor);
    return buf;
}

}  // namespace

Result<DpiRules> DpiRules::FromInfo(const DeviceInfoBlock& info) {
    return For(info.sensor, info.dpiStep, info.sliderMax, info.dpiMin);
}

Result<DpiRules> DpiRules::For(uint32_t sensor, uint8_t step, uint16_t sliderMax, uint16_t minimum) {
    DpiRules r;
    r.sensor_ = sensor;
    r.step_ = step;
    r.minimum_ = minimum;
    const uint32_t s = step;
    switch (sensor) {
        case profile::kSensor3389:
        case profile::kSensor3360:
            // Code c shows minimum + step * c: with minimum 100 and step 50, code 10 shows 600.
            r.pieces_[0] = {0, kLastCode, minimum, s};
            r.pieceCount_ = 1;
            r.limits_ = {0, sliderMax, 0, sensor == profile::kSensor3389 ? 16000 : 12000};
            break;
        case profile::kSensor3327:
            // Up to code 60 by one step from the minimum; above, by two steps
            // with code 62 at 6200.
            r.pieces_[0] = {0, 60, minimum, s};
            // The base is set so that code 61 shows 6200 - 2s and code 62 shows 6200. With step 50
            // and minimum 50, codes 60, 61 and 62 show 3050, 6100 and 6200.
            r.pieces_[1] = {61, kLastCode, 6200 - 2 * s, 2 * s};
            r.pieceCount_ = 2;
            r.limits_ = {0, sliderMax, 0, 12000};
            break;
        case profile::kSensor3335:
            // Up to code 159 by one step; above, by two steps from 16000.
            r.pieces_[0] = {0, 159, minimum, s};
            r.pieces_[1] = {160, kLastCode, 16000 + 2 * s, 2 * s};
            r.pieceCount_ = 2;
            r.limits_ = {0, 239, 0, 32000};
            break;
        default:
            // The code is the DPI.
            r.pieces_[0] = {0, kLastCode, 0, 1};
            r.pieceCount_ = 1;
            r.limits_ = {0, static_cast<int>(kLastCode), 0, static_cast<int>(kLastCode)};
            return r;
    }
    // Checked after the switch, which the default case leaves early, so only stepping sensors
    // refuse a record.
    if (step == 0) return Fail("the device reports a DPI step of 0 for sensor " + SensorText(sensor));
    if (minimum > r.limits_.editMax)
        return Fail("the device's DPI minimum " + std::to_string(minimum) + " is above the largest DPI (" +
                    std::to_string(r.limits_.editMax) + ") of sensor " + SensorText(sensor));
    return r;
}

const DpiRules::Piece& DpiRules::PieceOf(uint16_t code) const {
    // Scans from the last piece down; the first piece whose first code is not above the code wins,
    // and piece 0, starting at 0, takes the rest.
    for (int i = pieceCount_ - 1; i > 0; --i)
        if (code >= pieces_[static_cast<size_t>(i)].first) return pieces_[static_cast<size_t>(i)];
    return pieces_[0];
}

uint32_t DpiRules::ShownDpi(uint16_t code) const {
    const Piece& p = PieceOf(code);
    return p.base + p.slope * (code - p.first);
}

uint16_t DpiRules::CodeForDpi(uint32_t dpi) const {
    dpi = std::max<uint32_t>(dpi, minimum_);
    const auto sliderMax = static_cast<uint32_t>(limits_.sliderMax);
    uint32_t bestCode = 0;
    uint32_t bestShown = 0;
    bool found = false;
    for (int i = 0; i < pieceCount_; ++i) {
        const Piece& p = pieces_[static_cast<size_t>(i)];
        // Skipping a piece whose base is above dpi also keeps dpi - p.base from wrapping.
        if (p.first > sliderMax || dpi < p.base) continue;
        const uint32_t last = std::min(p.last, sliderMax);
        // Floor division gives the largest code not above dpi, clamped to the piece and the
        // slider. Example: sensor 0x3327, step 100, minimum 100, slider max 120, dpi 6250. Piece 0
        // gives code 60 (6100) and piece 1 gives code 62 (6200), so 62 is chosen.
        const uint32_t code = p.first + std::min((dpi - p.base) / p.slope, last - p.first);
        const uint32_t shown = p.base + p.slope * (code - p.first);
        // The strict > keeps the earlier, lower code when two pieces show the same DPI.
        if (!found || shown > bestShown) {
            bestCode = code;
            bestShown = shown;
            found = true;
        }
    }
    return static_cast<uint16_t>(bestCode);
}

}  // namespace nurak::devices
