#pragma once

// How a mouse's DPI codes (what a stage stores) relate to the DPI the page
// shows and the user types, per sensor, and the limits of the DPI sliders and
// edits. The rules exist only for a device information record that makes
// sense, so nothing here divides by a step of 0.

#include <array>
#include <cstdint>

#include "device/device_info_block.h"
#include "platform/result.h"

namespace nurak::devices {

struct DpiLimits {
    int sliderMin = 0;
    int sliderMax = 0;  // largest code a stage slider offers
    int editMin = 0;
    int editMax = 0;  // largest DPI one may type
};

class DpiRules {
  public:
    // Sensors counting in steps (0x3389, 0x3360, 0x3327, 0x3335) refuse a step
    // of 0 and a minimum above the largest DPI the sensor takes. Other
    // sensors store the DPI itself and take any record.
    static Result<DpiRules> FromInfo(const DeviceInfoBlock& info);
    static Result<DpiRules> For(uint32_t sensor, uint8_t step, uint16_t sliderMax, uint16_t minimum);

    uint32_t sensor() const { return sensor_; }
    uint8_t step() const { return step_; }
    uint16_t minimum() const { return minimum_; }
    DpiLimits Limits() const { return limits_; }

    // The DPI the page shows for a stored code (any code, also one above the
    // slider's maximum that a device or profile holds).
    uint32_t ShownDpi(uint16_t code) const;

    // The code for a typed DPI: raised to the minimum first, then the code
    // whose shown DPI is the largest not above it (the lowest such code when
    // several show the same), never above the slider's maximum. So every
    // code that shows a DPI no lower code shows comes back from that DPI.
    uint16_t CodeForDpi(uint32_t dpi) const;

  private:
    // Codes first..last show base + slope * (code - first).
    struct Piece {
        uint32_t first;
        uint32_t last;
        uint32_t base;
        uint32_t slope;
    };

    DpiRules() = default;
    const Piece& PieceOf(uint16_t code) const;

    uint32_t sensor_ = 0;
    uint8_t step_ = 0;
    uint16_t minimum_ = 0;
    DpiLimits limits_;
    std::array<Piece, 2> pieces_{};
    int pieceCount_ = 0;
};

}  // namespace nurak::devices
