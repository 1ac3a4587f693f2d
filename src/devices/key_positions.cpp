/*
 * Finds where each logical mouse key sits in a key table read from the device, by matching the
 * table's three-byte entries against the factory function of each key. MouseFactoryFunctions
 * supplies the built-in rows, and FindKeyPositions scans the table once for each row, giving every
 * table slot to at most one key.
 */
#include "devices/key_positions.h"

#include <algorithm>

namespace nurak::devices {

namespace {

// The row order is what ties a function to a logical key: row k is looked up for key k and its
// result lands in positions[k].
constexpr KeyFunction kMouseFactory[] = {
    {0x10, 0x01, 0x02},                      // left button
    {0x10, 0x02, 0x01},                      // right button
    {0x10, 0x04, 0x04},                      // middle button
    {0x10, 0x10, 0x00},                      // forward
    {0x10, 0x08, 0x00},                      // back
    {0x13, 0x01, 0x00},                      // DPI up
    {0x13, 0x02, 0x00},                      // DPI down
    {0xA0, 0x02, 0x00}, {0x13, 0x03, 0x00},  // DPI loop
    {0x16, 0x1B, 0x00},
};

}  // namespace

std::span<const KeyFunction> MouseFactoryFunctions() {
    return kMouseFactory;
}

std::vector<int> FindKeyPositions(std::span<const uint8_t> keyTable, int keyCount,
                                  std::span<const KeyFunction> factory) {
    // A negative keyCount counts as 0, so the result always has at least one entry per factory
    // row; keys past the factory rows stay kKeyAbsent.
    const size_t keys = std::max<size_t>(keyCount > 0 ? static_cast<size_t>(keyCount) : 0, factory.size());
    std::vector<int> positions(keys, kKeyAbsent);
    // Only whole entries count: a 10-byte table gives 3 slots and its last byte is ignored.
    // Capping at kKeyAbsent keeps any found position from equalling the absent marker.
    const size_t slots = std::min<size_t>(keyTable.size() / 3, kKeyAbsent);
    std::vector<bool> taken(slots, false);
    for (size_t key = 0; key < factory.size(); ++key) {
        for (size_t p = 0; p < slots; ++p) {
            const KeyFunction at{keyTable[3 * p], keyTable[3 * p + 1], keyTable[3 * p + 2]};
            // A slot already given to an earlier key is skipped, so a second key with the same
            // function takes the next matching slot, or stays absent.
            if (!taken[p] && at == factory[key]) {
                positions[key] = static_cast<int>(p);
                taken[p] = true;
                break;
            }
        }
    }
    return positions;
}

}  // namespace nurak::devices
