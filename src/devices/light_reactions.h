#pragma once

// The reaction buffers of the lighting: a glow value per LED (or LED group)
// that fades step by step, and a ring that carries lit spots along; the
// ripple effect seeds the glow from the ring.

#include <array>
#include <cstddef>
#include <cstdint>

namespace nurak::devices {

struct ReactionBuffers {
    static constexpr size_t kGlowSize = 126;
    static constexpr size_t kRingSize = 23;
    // Ring positions that light a glow value when seeded.
    static constexpr size_t kSeededPositions = 9;

    std::array<uint8_t, kGlowSize> keyGlow{};
    std::array<uint8_t, kRingSize> ripple{};
    // The ring turns through this byte: together they form a ring of 24.
    uint8_t carry = 0;

    // Lowers the glow at `position`: by 40 while bit 7 is set, else 30 while
    // bit 6 is, else 10 while bit 5 is, else 8 above 16, else (not zero) by
    // 1 when `slow`, by 4 otherwise, stopping at 0. A position outside the
    // buffer is ignored.
    void DecayKeyGlow(size_t position, bool slow);
    // Full glow (255) at each of the first nine positions whose ring byte is set.
    void SeedRipple();
    // Forward: every ring byte one place up, the carry in front and the last
    // byte into the carry. Backward: the exact reverse.
    void ShiftRipple(bool forward);
    // Zeroes every glow value, the ring and the carry.
    void ClearKeyGlow();
};

}  // namespace nurak::devices
