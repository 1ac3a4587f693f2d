/*
 * Fades per-position glow values and turns a 24-place ring (23 bytes plus a carry) that the ripple
 * effect reads. The engine calls SeedRipple, then ShiftRipple, then DecayKeyGlow for each group on
 * every ripple step; ClearKeyGlow resets all of it.
 */
#include "devices/light_reactions.h"

#include <algorithm>

namespace nurak::devices {

void ReactionBuffers::DecayKeyGlow(size_t position, bool slow) {
    if (position >= kGlowSize) return;
    uint8_t& glow = keyGlow[position];
    int drop = 0;
    // The drop depends on the highest set bit: from 255 with slow on, the glow goes 215, 175, 135,
    // 95, 65, 35, 25, 17, 9, 8, 7 and so on.
    if (glow & 0x80) {
        drop = 40;
    } else if (glow & 0x40) {
        drop = 30;
    } else if (glow & 0x20) {
        drop = 10;
    } else if (glow > 16) {
        drop = 8;
    } else if (glow != 0) {
        drop = slow ? 1 : 4;
    }
    // A faint glow fades out instead of wrapping round to full light.
    glow = static_cast<uint8_t>(std::max(0, glow - drop));
}

void ReactionBuffers::SeedRipple() {
    // Only ring bytes 0-8 light the glow, one glow value per position; ring bytes 9-22 and the
    // carry only travel.
    for (size_t i = 0; i < kSeededPositions; ++i) {
        if (ripple[i] != 0) keyGlow[i] = 255;
    }
}

void ReactionBuffers::ShiftRipple(bool forward) {
    if (forward) {
        // Forward: the byte at 22 goes into the carry and the old carry enters at 0, so a spot
        // goes round all 24 places.
        const uint8_t out = ripple[kRingSize - 1];
        std::copy_backward(ripple.begin(), ripple.end() - 1, ripple.end());
        ripple[0] = carry;
        carry = out;
    } else {
        const uint8_t out = ripple[0];
        std::copy(ripple.begin() + 1, ripple.end(), ripple.begin());
        ripple[kRingSize - 1] = carry;
        carry = out;
    }
}

void ReactionBuffers::ClearKeyGlow() {
    keyGlow.fill(0);
    ripple.fill(0);
    carry = 0;
}

}  // namespace nurak::devices
