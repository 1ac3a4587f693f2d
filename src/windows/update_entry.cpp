/*
 * Builds the fixed table of products the update check asks about, and turns one entry into the
 * strings that a request and the list need. UpdateQueryTable puts each device row at the index of
 * its ModelId and the program's row at kProgramUpdateRow, all with version 0. ApplicationKey and
 * InstalledVersionText read an entry whose version the caller has filled in. VersionNumberFromText
 * turns the program's dotted version into a plain number.
 */
#include "windows/update_entry.h"

#include <cstdio>

namespace nurak::update {

namespace {

UpdateEntry Row(uint32_t kind, const char* model, const char* product, const char* display, const char* label) {
    UpdateEntry e;
    e.kind = kind;
    e.keyNumber = 1;
    e.version = 0;
    e.brand = "NURAK";
    e.modelCode = model;
    e.productName = product;
    e.displayName = display;
    e.versionLabel = label;
    return e;
}

}  // namespace

std::array<UpdateEntry, kUpdateRows> UpdateQueryTable() {
    using devices::ModelId;
    std::array<UpdateEntry, kUpdateRows> table;
    // Indexing by the model's enum value keeps each row at the same position as its model in the
    // model table.
    const auto at = [&](ModelId id) -> UpdateEntry& { return table[static_cast<size_t>(id)]; };
    at(ModelId::Mouse) = Row(1, "M7643", "GamingMouse", "Gaming Mouse", "Ver1.2");
    at(ModelId::Keyboard) = Row(1, "K126", "GamingKeyboard", "Gaming Keyboard", "");
    at(ModelId::MousePad) = Row(2, "P15", "RGBMousePad", "RGB Mousepad", "");
    at(ModelId::Headset) = Row(1, "CM6533", "USBHeadset", "USB Headset", "Ver1.2");
    at(ModelId::Mouse3389) = Row(1, "M21FD", "GamingMouse3389", "Gaming Mouse 3389", "Ver1.2");
    // The program's row comes after every model, and its kind 0 makes its version print in
    // decimal.
    table[kProgramUpdateRow] = Row(0, "ALL", "ConfigTool", "Brakk 400100 Gaming Mouse", "Ver1.2");
    return table;
}

std::string ApplicationKey(const UpdateEntry& entry) {
    // An entry whose version was never filled in gets no built key.
    if (entry.version == 0) return "NULL";
    // Example: the Mouse row with a nonzero version and keyNumber 1 gives
    // "NURAK_1_M7643_GamingMouse_1".
    return entry.brand + "_" + std::to_string(entry.kind) + "_" + entry.modelCode + "_" + entry.productName + "_" +
           std::to_string(entry.keyNumber);
}

std::string InstalledVersionText(const UpdateEntry& entry) {
    char text[32];
    if (entry.kind != 0)
        std::snprintf(text, sizeof text, "V%04x", entry.version);
    else
        std::snprintf(text, sizeof text, "V%d", static_cast<int32_t>(entry.version));
    return text;
}

uint32_t VersionNumberFromText(const std::string& dotted) {
    uint64_t value = 0;
    for (const char c : dotted) {
        if (c == '.') continue;
        // Dots are skipped and the first other non-digit ends the reading, so "1.2.0-rc" gives
        // 120.
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Past 0x7FFFFFFF the result is 0, the same value as "no version". Any value kept fits the
        // signed int that "V%d" prints.
        if (value > 0x7FFFFFFF) return 0;
    }
    return static_cast<uint32_t>(value);
}

uint32_t ApplicationVersionNumber() {
    return VersionNumberFromText(NURAK_VERSION);
}

}  // namespace nurak::update
