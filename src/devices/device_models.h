#pragma once

// The supported device models, one row each: which interfaces of the
// identification table belong to the model, its data folder and default
// profile, its key and LED counts. The CLI, the drivers and the main window
// all look models up here.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "device/device_tables.h"

namespace nurak::devices {

// In the order of the device selector's items, which the update query rows
// follow as well.
enum class ModelId : uint8_t { Mouse, Keyboard, MousePad, Headset, Mouse3389 };

inline constexpr size_t kModelCount = 5;

// The device type number a device control is given (SetModelCode).
enum class DeviceType : int { Keyboard = 0, Mouse = 1, Mousepad = 2, Headset = 3 };

struct DeviceModel {
    ModelId id;
    // Kind name, data folder name and base name of the default profile.
    const char* name;
    DeviceType type;
    size_t commandRow;  // identification row of the command interface
    int notifyRow;      // identification row of the notification interface, -1 for none
    int ledCount;
    int keyCount;
    bool hasStatus;            // answers status polls
    int logoLed;               // LED index of the logo, -1 for none (mice)
    const char* lightLibrary;  // base name of the user light library file
    // The sensor a mouse profile is read for while no device has said which
    // one it has; 0 for models without a sensor.
    uint32_t profileSensor;

    const DeviceMatchEntry& CommandInterface() const;
    // Nothing for a model without a notification interface.
    const DeviceMatchEntry* NotifyInterface() const;
    uint16_t vendorId() const { return CommandInterface().vendorId; }
    uint16_t productId() const { return CommandInterface().productId; }
    DeviceKind kind() const { return CommandInterface().kind; }
    bool IsMouse() const { return type == DeviceType::Mouse; }

    std::string_view folder() const { return name; }
    // "mouse.Json": the file in the shipped defaults.
    std::string DefaultProfileFile() const;
};

std::span<const DeviceModel, kModelCount> DeviceModels();
const DeviceModel& ModelById(ModelId id);
size_t ModelIndex(const DeviceModel& model);

// By kind and data folder name, compared exactly (folders are case-sensitive
// here); nothing for an unknown name.
const DeviceModel* FindModelByName(std::string_view name);
// By the ids and kind of a command interface; a mouse on a slow link is
// looked up as a mouse.
const DeviceModel* FindModelByIds(uint16_t vendorId, uint16_t productId, DeviceKind kind);
// The model an identification row or slot belongs to, through its command or
// its notification interface.
const DeviceModel* ModelForInterface(const DeviceMatchEntry& entry);
// The model whose command interface an interface path names (vendor,
// product, interface and collection from the path); nothing otherwise.
const DeviceModel* ModelForCommandPath(std::string_view path);

// "mouse, keyboard, MousePad, HD, mouse3389", for messages.
std::string ModelNames();

// The user's data folder of the model and its shipped default profile.
std::filesystem::path ModelDataFolder(const DeviceModel& model);
// The same folder, without creating it (for readers).
std::filesystem::path ModelDataFolderPath(const DeviceModel& model);
std::filesystem::path ModelDefaultProfilePath(const DeviceModel& model);

}  // namespace nurak::devices
