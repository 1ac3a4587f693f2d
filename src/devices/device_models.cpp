/*
 * Keeps the fixed table of supported models and the lookups over it: by id (which is the row
 * index), by name, by command interface ids, by identification row and by interface path. Each
 * model refers by index to rows of the shared identification table for its command interface and
 * its optional notification interface. Its data paths come from the profile folder helpers, keyed
 * by the model's name.
 */
#include "devices/device_models.h"

#include <array>

#include "profile/data_places.h"
#include "profile/mouse_profile_data.h"

namespace nurak::devices {

namespace {

// Identification rows of each model's interfaces (slot index = row index).
// The mice's notification rows carry the consumer collection that reports
// on-device changes.
constexpr std::array<DeviceModel, kModelCount> kModels = {{
    {ModelId::Mouse, "mouse", DeviceType::Mouse, 2, 3, 7, 8, false, -1, "nurak_light", profile::kSensor3327},
    {ModelId::Keyboard, "keyboard", DeviceType::Keyboard, 0, 1, 126, 126, false, -1, "nurak_light", 0},
    {ModelId::MousePad, "MousePad", DeviceType::Mousepad, 6, 7, 15, 0, false, -1, "nurak_light", 0},
    {ModelId::Headset, "HD", DeviceType::Headset, 8, -1, 13, 0, false, -1, "nurak_light", 0},
    {ModelId::Mouse3389, "mouse3389", DeviceType::Mouse, 4, 5, 6, 7, false, -1, "nurak_light",
     profile::kSensor3389},
}};

// Checked at compile time: each id equals its row index, so ModelById and ModelIndex can index the
// table directly. Both rows must also lie inside the identification table; a notifyRow of -1
// passes, since it is below the bound.
static_assert([] {
    for (size_t i = 0; i < kModels.size(); ++i)
        if (static_cast<size_t>(kModels[i].id) != i || kModels[i].commandRow >= kIdentificationRows ||
            kModels[i].notifyRow >= static_cast<int>(kIdentificationRows))
            return false;
    return true;
}());

// Lookups compare kinds as the command rows hold them, so a slow-link mouse is matched as a plain
// mouse.
DeviceKind CommandKind(DeviceKind kind) {
    return kind == DeviceKind::SlowLinkMouse ? DeviceKind::Mouse : kind;
}

}  // namespace

const DeviceMatchEntry& DeviceModel::CommandInterface() const {
    return IdentificationTable()[commandRow];
}

const DeviceMatchEntry* DeviceModel::NotifyInterface() const {
    return notifyRow < 0 ? nullptr : &IdentificationTable()[static_cast<size_t>(notifyRow)];
}

std::string DeviceModel::DefaultProfileFile() const {
    return std::string(name) + ".Json";
}

std::span<const DeviceModel, kModelCount> DeviceModels() {
    return kModels;
}

const DeviceModel& ModelById(ModelId id) {
    return kModels[static_cast<size_t>(id)];
}

size_t ModelIndex(const DeviceModel& model) {
    return static_cast<size_t>(model.id);
}

// The first exact, case-sensitive match wins: "mousepad" finds nothing, as the row says
// "MousePad".
const DeviceModel* FindModelByName(std::string_view name) {
    for (const DeviceModel& m : kModels)
        if (name == m.name) return &m;
    return nullptr;
}

const DeviceModel* FindModelByIds(uint16_t vendorId, uint16_t productId, DeviceKind kind) {
    kind = CommandKind(kind);
    for (const DeviceModel& m : kModels)
        if (m.vendorId() == vendorId && m.productId() == productId && m.kind() == kind) return &m;
    return nullptr;
}

const DeviceModel* ModelForInterface(const DeviceMatchEntry& entry) {
    const DeviceKind kind = CommandKind(entry.kind);
    for (const DeviceModel& m : kModels) {
        const DeviceMatchEntry* notify = m.NotifyInterface();
        // A notification entry is compared with the model's notification row. A model without one,
        // such as the headset, falls back to its command row, which the role test then rejects
        // unless that row has the same role.
        const DeviceMatchEntry& row =
            entry.role == InterfaceRole::Notification && notify ? *notify : m.CommandInterface();
        if (row.role == entry.role && row.vendorId == entry.vendorId && row.productId == entry.productId &&
            row.kind == kind && row.interfaceNumber == entry.interfaceNumber &&
            row.collectionNumber == entry.collectionNumber)
            return &m;
    }
    return nullptr;
}

const DeviceModel* ModelForCommandPath(std::string_view path) {
    const DeviceMatchEntry parsed = MatchEntryFromPath(path);
    for (const DeviceModel& m : kModels) {
        // Only the four numbers taken from the path are compared, not kind or role; the first
        // model in table order whose command row has them wins.
        const DeviceMatchEntry& row = m.CommandInterface();
        if (row.vendorId == parsed.vendorId && row.productId == parsed.productId &&
            row.interfaceNumber == parsed.interfaceNumber && row.collectionNumber == parsed.collectionNumber)
            return &m;
    }
    return nullptr;
}

std::string ModelNames() {
    std::string out;
    for (const DeviceModel& m : kModels) {
        if (!out.empty()) out += ", ";
        out += m.name;
    }
    return out;
}

std::filesystem::path ModelDataFolder(const DeviceModel& model) {
    return profile::DeviceDataFolder(model.name);
}

std::filesystem::path ModelDataFolderPath(const DeviceModel& model) {
    return profile::DeviceDataFolderPath(model.name);
}

std::filesystem::path ModelDefaultProfilePath(const DeviceModel& model) {
    return profile::DefaultProfilePath(model.name);
}

}  // namespace nurak::devices
