#pragma once

// Where each logical key of a mouse sits in the device's key table. The
// program does not know the order of the physical positions; it finds each
// logical key by looking for the key's factory function in the table read.

#include <cstdint>
#include <span>
#include <vector>

namespace nurak::devices {

// Position of a logical key that the key table does not hold.
inline constexpr int kKeyAbsent = 126;

// A key function as the key table stores it (bytes 2, 3 and 4 of a key
// assignment).
struct KeyFunction {
    uint8_t type = 0;
    uint8_t byte3 = 0;
    uint8_t byte4 = 0;
    bool operator==(const KeyFunction&) const = default;
};

// The factory functions of the mouse's logical keys 0-9, row k belonging to
// logical key k.
std::span<const KeyFunction> MouseFactoryFunctions();

// `keyPositions`: one entry per logical key, at least keyCount and as many as
// the factory rows; each is the first position of the table holding the
// key's factory function, or kKeyAbsent. A position is given to one logical
// key only: when two keys share a factory function, the second takes the
// next position holding it, or none. Only positions below kKeyAbsent can be
// named; a trailing partial entry of the table is ignored.
std::vector<int> FindKeyPositions(std::span<const uint8_t> keyTable, int keyCount,
                                  std::span<const KeyFunction> factory = MouseFactoryFunctions());

}  // namespace nurak::devices
