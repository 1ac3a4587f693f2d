/*
 * Holds the fixed table of HID interfaces the program uses, matches interface records against it,
 * and keeps SlotList, a run-time copy whose rows become slots. A record built from a path carries
 * vendor, product, interface and collection. FindRowForPath can test those four numbers before the
 * interface is opened. Once usage page and usage are filled in, ClaimSlot matches all six, takes
 * kind and role from the matching row, and marks the first free equal slot with connected and the
 * path. Release clears both again. A slot counts as free only while connected is 0 and its path is
 * empty.
 */
#include "device/device_tables.h"

#include "device/device_path.h"

namespace nurak {

namespace {

// Only these fields are set; connected, paired and partnerSlot stay 0 and path stays empty, so
// every row starts out as a free slot.
DeviceMatchEntry Row(uint16_t vid, uint16_t pid, uint16_t mi, uint16_t col, DeviceKind kind, InterfaceRole role,
                     uint16_t usagePage, uint16_t usage) {
    DeviceMatchEntry e;
    e.vendorId = vid;
    e.productId = pid;
    e.interfaceNumber = mi;
    e.collectionNumber = col;
    e.kind = kind;
    e.role = role;
    e.usagePage = usagePage;
    e.usage = usage;
    return e;
}

}  // namespace

const char* DeviceKindName(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::Keyboard: return "keyboard";
        case DeviceKind::Mouse: return "mouse";
        case DeviceKind::Mousepad: return "mousepad";
        case DeviceKind::SlowLinkMouse: return "mouse (slow link)";
        case DeviceKind::Headset: return "headset";
    }
    // Reached for a value that is none of the listed enumerators, such as
    // static_cast<DeviceKind>(4), since the switch has no default.
    return "unknown";
}

bool DeviceMatchEntry::SameInterface(const DeviceMatchEntry& o) const {
    return vendorId == o.vendorId && productId == o.productId && interfaceNumber == o.interfaceNumber &&
           collectionNumber == o.collectionNumber && kind == o.kind && role == o.role && usagePage == o.usagePage &&
           usage == o.usage;
}

const std::array<DeviceMatchEntry, kIdentificationRows>& IdentificationTable() {
    using K = DeviceKind;
    constexpr auto C = InterfaceRole::Command;
    constexpr auto N = InterfaceRole::Notification;
    // Built once, on the first call. Both lookups below return the first matching row, so row
    // order matters. Rows 0 and 6 agree in all six numbers, so a six-number lookup always gives
    // row 0 and its kind, Keyboard.
    static const std::array<DeviceMatchEntry, kIdentificationRows> table = {
        Row(0x0000, 0x0000, 1, 4, K::Keyboard, C, 0xFF1C, 0x92),
        Row(0x0000, 0x0000, 1, 3, K::Keyboard, N, 0x000C, 0x01),
        Row(0x0C45, 0x7643, 1, 4, K::Mouse, C, 0xFF1C, 0x92),
        Row(0x0C45, 0x7643, 1, 3, K::Mouse, N, 0x000C, 0x01),
        Row(0x320F, 0x21FD, 1, 4, K::Mouse, C, 0xFF1C, 0x92),
        Row(0x320F, 0x21FD, 1, 3, K::Mouse, N, 0x000C, 0x01),
        Row(0x0000, 0x0000, 1, 4, K::Mousepad, C, 0xFF1C, 0x92),
        Row(0x0000, 0x0000, 1, 3, K::Mousepad, N, 0x000C, 0x01),
        Row(0x0000, 0x0000, 3, 0, K::Headset, C, 0x000C, 0x01),
    };
    return table;
}

DeviceMatchEntry MatchEntryFromPath(std::string_view path) {
    DeviceMatchEntry e;
    e.vendorId = PathVendorId(path);
    e.productId = PathProductId(path);
    e.interfaceNumber = static_cast<uint16_t>(PathInterfaceNumber(path));
    e.collectionNumber = static_cast<uint16_t>(PathCollectionNumber(path));
    // Usage page and usage stay 0 here; the caller must fill them in before FindIdentificationRow
    // or ClaimSlot can match any row, since no row has usage page 0.
    e.path = std::string(path);
    return e;
}

std::optional<size_t> FindIdentificationRow(const DeviceMatchEntry& entry) {
    const auto& table = IdentificationTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& r = table[i];
        if (r.vendorId == entry.vendorId && r.productId == entry.productId &&
            r.interfaceNumber == entry.interfaceNumber && r.collectionNumber == entry.collectionNumber &&
            r.usagePage == entry.usagePage && r.usage == entry.usage)
            return i;
    }
    return std::nullopt;
}

// Ignores interface, collection and usage. For example, (0x0C45, 0x7643, Mouse, Notification)
// gives row 3.
int FindSlotRow(uint16_t vendorId, uint16_t productId, DeviceKind kind, InterfaceRole role) {
    const auto& table = IdentificationTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& r = table[i];
        if (r.vendorId == vendorId && r.productId == productId && r.kind == kind && r.role == role)
            return static_cast<int>(i);
    }
    return -1;
}

// Slots are copied from the table, so slot index equals row index, and claims change only
// connected and path in the copy.
SlotList::SlotList() : slots_(IdentificationTable()) {}

bool SlotList::SamePathNumbers(const DeviceMatchEntry& a, const DeviceMatchEntry& b) {
    return a.vendorId == b.vendorId && a.productId == b.productId && a.interfaceNumber == b.interfaceNumber &&
           a.collectionNumber == b.collectionNumber;
}

bool SlotList::SameSix(const DeviceMatchEntry& a, const DeviceMatchEntry& b) {
    return SamePathNumbers(a, b) && a.usagePage == b.usagePage && a.usage == b.usage;
}

// Ignores usage page and usage, so it can answer before the interface is read. A true result does
// not promise a claim: vendor 0x0C45, product 0x7643, interface 1, collection 3 with usage page
// 0xFF1C passes here but matches no six-number row.
bool SlotList::FindRowForPath(const DeviceMatchEntry& entry) const {
    bool rowExists = false;
    for (const auto& row : IdentificationTable()) rowExists = rowExists || SamePathNumbers(row, entry);
    if (!rowExists) return false;
    for (const auto& slot : slots_)
        if (SamePathNumbers(slot, entry) && IsFree(slot)) return true;
    return false;
}

std::optional<size_t> SlotList::ClaimSlot(DeviceMatchEntry& entry) {
    const auto row = FindIdentificationRow(entry);
    if (!row) return std::nullopt;
    // Kind and role come from the first equal row, which is not always the slot's own row.
    // Claiming slot 6 still reports Keyboard in entry, while the slot keeps its own Mousepad kind.
    entry.kind = IdentificationTable()[*row].kind;
    entry.role = IdentificationTable()[*row].role;
    for (size_t i = 0; i < slots_.size(); ++i) {
        auto& slot = slots_[i];
        // With two equal free slots, such as 0 and 6, the lower index is claimed first. The other
        // is taken only once that one is held.
        if (SameSix(slot, entry) && IsFree(slot)) {
            slot.connected = 1;
            slot.path = entry.path;
            return i;
        }
    }
    return std::nullopt;
}

bool SlotList::AllSlotsTaken() const {
    for (const auto& slot : slots_)
        if (IsFree(slot)) return false;
    return true;
}

void SlotList::Release(size_t slot) {
    // An out-of-range index does nothing, and releasing a free slot leaves it as it was.
    if (slot >= slots_.size()) return;
    slots_[slot].connected = 0;
    slots_[slot].path.clear();
}

}  // namespace nurak
