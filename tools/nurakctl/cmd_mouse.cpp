// nurakctl mouse: a mouse's onboard settings read and changed through the
// same driver and profile files as the GUI.
//
// Every changing command reads the device information record first (one
// exchange, before any Begin): the sensor decides the stage array of the
// profile, the DPI codes and the block's "+1" rule, and nothing about it is
// guessed. Then the profile is changed and saved, and the device gets the
// sequence the page sends: Begin, the 85-byte parameter write, End.
//
// "key" changes one key's current function in the profile's key list, saves
// the profile and writes what the key panel's save button writes: the macro
// image when the key now plays a macro, then the key table.
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "commands.h"
#include "devices/key_functions.h"
#include "devices/key_positions.h"
#include "devices/mouse_driver.h"
#include "profile/data_places.h"
#include "profile/json_file_store.h"

namespace nurak::ctl {

namespace {

using devices::MouseDriver;

// Restore refuses any file whose "format" or "version" differs from these two values.
constexpr const char* kBackupFormat = "nurak-mouse-backup";
constexpr int kBackupVersion = 1;

// nurakctl's names of the logical keys, by index; key 9 has none.
constexpr const char* kKeyNames[] = {"left",   "right",    "middle", "forward", "back",
                                     "dpi-up", "dpi-down", "top",    "dpi-loop"};
// The upper bound for a key given as a number; a key that parses may still be out of range for the
// profile and is checked later.
constexpr int kMaxKeys = 255;

// Index 9 and above get an empty name, which callers print as "-" or null.
std::string KeyName(size_t key) {
    return key < std::size(kKeyNames) ? kKeyNames[key] : std::string();
}

std::string KeyNames() {
    std::string out;
    for (const char* name : kKeyNames) out += std::string(out.empty() ? "" : ", ") + name;
    return out;
}

// Names are tried first. A numeric key must be one to three digits, so stoi cannot overflow; "007"
// gives 7, "256" is refused by the bound, and "1000" or "-1" are refused by the digit check.
int ParseKey(const std::string& text) {
    for (size_t k = 0; k < std::size(kKeyNames); ++k)
        if (text == kKeyNames[k]) return static_cast<int>(k);
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 3) {
        const int key = std::stoi(text);
        if (key <= kMaxKeys) return key;
    }
    throw UsageError("bad key '" + text + "' (a number from 0, or " + KeyNames() + ")");
}

// Gives, for example, "key 7 (top)", or plain "key 12" for a key with no name.
std::string KeyLabel(size_t key) {
    const std::string name = KeyName(key);
    return "key " + std::to_string(key) + (name.empty() ? "" : " (" + name + ")");
}

// slowLink is true when the matched row's kind is SlowLinkMouse; Open is told this.
struct FoundMouse {
    std::string path;
    const devices::DeviceModel* model = nullptr;
    bool slowLink = false;
};

// The mouse at PATH, or the first supported one; a mouse behind a receiver
// is driven over the slow link.
FoundMouse FindMouse(const HidRoot& root, const std::optional<std::string>& path) {
    std::vector<HidInterfaceInfo> interfaces;
    if (!EnumerateHidInterfaces(root, interfaces))
        throw CtlError("cannot list HID devices under " + root.sys.string());
    // Interfaces are taken in enumeration order. With a path, only the one with that exact path is
    // considered; otherwise the first interface whose identification row has the Command role and
    // maps to a mouse model is returned.
    for (const auto& i : interfaces) {
        if (path && i.path != *path) continue;
        const DeviceMatchEntry* row = IdentificationRowOf(i);
        if (row == nullptr || row->role != InterfaceRole::Command) continue;
        const devices::DeviceModel* model = devices::ModelForInterface(*row);
        if (model && model->IsMouse()) return {i.path, model, row->kind == DeviceKind::SlowLinkMouse};
    }
    // A given path that fails gets its own message, so the user is not sent to look for some other
    // mouse.
    if (path) throw CtlError(*path + " is not the command interface of a supported mouse");
    throw CtlError("no supported mouse found (nurakctl list shows every HID interface)");
}

// Unwraps a StepResult, turning its error text into a CtlError so that failures leave through the
// same path as Check.
template <typename T>
T Checked(StepResult<T> result) {
    if (!result) throw CtlError(result.error().Text());
    return std::move(result).value();
}

// Parsed with INT_MAX as the limit; ranges such as stage 0-6 are checked later by the driver
// calls.
int Number(const std::string& text, const char* what) {
    return static_cast<int>(ParseNumber(text, what, INT_MAX));
}

// Only the low byte is printed, so 0x1AB becomes "ab".
std::string Hex2(unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x", value & 0xFF);
    return buf;
}

std::string Colour(uint8_t r, uint8_t g, uint8_t b) {
    return Hex2(r) + Hex2(g) + Hex2(b);
}

// A leading '#' is optional, and exactly six characters must remain; "#ff8000" gives {0xff, 0x80,
// 0x00}. ParseHexBytes handles the hex digits.
std::array<uint8_t, 3> ParseColour(const std::string& text) {
    std::string digits = text;
    if (!digits.empty() && digits[0] == '#') digits.erase(0, 1);
    if (digits.size() != 6) throw UsageError("bad colour '" + text + "' (RRGGBB)");
    const std::vector<uint8_t> bytes = ParseHexBytes(digits);
    return {bytes[0], bytes[1], bytes[2]};
}

// A missing member, a value that is not a string, bad hex and a wrong length all raise the same
// CtlError. The UsageError from ParseHexBytes is caught so that a bad file is reported as a
// restore failure and not as a usage mistake.
std::vector<uint8_t> HexField(const Json::Value& root, const char* name, size_t size,
                              const std::string& file) {
    const Json::Value& value = profile::JsonMember(root, name);
    std::vector<uint8_t> bytes;
    try {
        if (value.isString()) bytes = ParseHexBytes(value.asString());
    } catch (const UsageError&) {
        bytes.clear();
    }
    if (!value.isString() || bytes.size() != size)
        throw CtlError("restore: \"" + std::string(name) + "\" of " + file + " is not " +
                       std::to_string(size) + " bytes of hex");
    return bytes;
}

// --- show ---

void Show(MouseDriver& driver, const std::string& path, bool json) {
    // Both reads must succeed before anything is printed; the rules, limits and parameter mirror
    // used below are taken from the driver after them.
    Check(driver.ReadDeviceOnConnect());
    Check(driver.ReadParameterBlock());
    // The profile finds keys whose function was changed; without one the
    // keys still at their factory function are shown.
    (void)driver.ReloadProfile();
    const DeviceInfoBlock& info = driver.DeviceInfo();
    const devices::DpiRules& rules = *driver.Rules();
    const devices::DpiLimits limits = rules.Limits();
    const devices::MouseParameterMirror& m = driver.ParamMirror();
    // The direction is taken from byte 4 of the mirror's head, not from a named field.
    const uint8_t direction = m.head[4];
    const auto table = driver.KeyTableImage();
    const auto& positions = driver.KeyPositions();
    // The macro names let DescribeKeyFunction name the macro a key plays, not just its index.
    driver.LoadLibraries();
    const std::vector<std::string>& macroNames = driver.Libraries().macroNames;
    // Each key-table position holds 3 bytes, so position 4 is bytes 12-14, printed as six hex
    // digits.
    auto function = [&](int position) {
        const auto at = static_cast<size_t>(position) * 3;
        return HexBytes(table.subspan(at, 3));
    };
    auto described = [&](int position) {
        const auto at = static_cast<size_t>(position) * 3;
        return devices::DescribeKeyFunction({table[at], table[at + 1], table[at + 2]}, macroNames);
    };
    // The highest DPI shown is the DPI of the largest slider code, converted by the same rules as
    // each stage.
    const unsigned dpiMax = rules.ShownDpi(static_cast<uint16_t>(limits.sliderMax));

    std::string out;
    if (json) {
        out = "{\"path\":" + JsonString(path) +
              ",\"model\":" + JsonString(std::string(driver.model().folder())) +
              ",\"keys\":" + std::to_string(info.keyCount) +
              ",\"memory_bytes\":" + std::to_string(info.MemoryBytes()) +
              ",\"sensor\":" + std::to_string(info.sensor) + ",\"dpi_step\":" + std::to_string(info.dpiStep) +
              ",\"dpi_min\":" + std::to_string(info.dpiMin) + ",\"dpi_max\":" + std::to_string(dpiMax) +
              ",\"code_max\":" + std::to_string(limits.sliderMax) +
              ",\"active_profile\":" + std::to_string(m.activeProfile) + ",\"stages\":[";
        for (size_t s = 0; s < m.stages.size(); ++s) {
            // Only the X code of each stage is read, and its DPI is derived from it by the rules.
            const uint16_t code = m.stages[s].DpiX();
            out += std::string(s ? "," : "") + "{\"index\":" + std::to_string(s) +
                   ",\"dpi\":" + std::to_string(rules.ShownDpi(code)) + ",\"code\":" + std::to_string(code) +
                   ",\"colour\":\"" + Colour(m.stages[s].colorR, m.stages[s].colorG, m.stages[s].colorB) +
                   "\"}";
        }
        out += "],\"current_stage\":" + std::to_string(m.currentStage) +
               ",\"polling\":" + std::to_string(m.pollingIndex) +
               ",\"light\":{\"mode\":" + std::to_string(m.mode) +
               ",\"brightness\":" + std::to_string(m.brightness) +
               ",\"speed\":" + std::to_string(m.speedLevel) + ",\"direction\":" + std::to_string(direction) +
               ",\"multicolour\":" + std::to_string(m.multiColour) + ",\"colour\":\"" +
               Colour(m.red, m.green, m.blue) + "\"},\"key_functions\":[";
        for (size_t k = 0; k < positions.size(); ++k) {
            const std::string name = KeyName(k);
            out += std::string(k ? "," : "") + "{\"key\":" + std::to_string(k) +
                   ",\"name\":" + (name.empty() ? "null" : JsonString(name)) + ",";
            // A key with no position in the device's table gets null for its position, function
            // and description.
            if (positions[k] == devices::kKeyAbsent)
                out += "\"position\":null,\"function\":null,\"description\":null}";
            else
                out += "\"position\":" + std::to_string(positions[k]) + ",\"function\":\"" +
                       function(positions[k]) + "\",\"description\":" + JsonString(described(positions[k])) +
                       "}";
        }
        // The whole key table follows as one hex string, after the per-key entries.
        out += "],\"key_table\":\"" + HexBytes(table) + "\"}\n";
    } else {
        char line[256];
        std::snprintf(line, sizeof line,
                      "path            %s\nmodel           %s\nkeys            %u\nsensor          %s\n"
                      "DPI             %u-%u, step %u (codes 0-%d)\nactive profile  %u\n",
                      path.c_str(), std::string(driver.model().folder()).c_str(), unsigned{info.keyCount},
                      Hex4(info.sensor).c_str(), unsigned{info.dpiMin}, dpiMax, unsigned{info.dpiStep},
                      limits.sliderMax, unsigned{m.activeProfile});
        out += line;
        for (size_t s = 0; s < m.stages.size(); ++s) {
            const uint16_t code = m.stages[s].DpiX();
            // A '*' after the stage number marks the current stage.
            std::snprintf(line, sizeof line, "stage %zu%s        %5u DPI (code %u) colour %s\n", s,
                          static_cast<int>(s) == m.currentStage ? "*" : " ", rules.ShownDpi(code),
                          unsigned{code},
                          Colour(m.stages[s].colorR, m.stages[s].colorG, m.stages[s].colorB).c_str());
            out += line;
        }
        std::snprintf(line, sizeof line,
                      "polling index   %u\nlight           mode %u, brightness %u, speed %u, direction %u, "
                      "multicolour %u, colour %s\n",
                      unsigned{m.pollingIndex}, unsigned{m.mode}, unsigned{m.brightness},
                      unsigned{m.speedLevel}, unsigned{direction}, unsigned{m.multiColour},
                      Colour(m.red, m.green, m.blue).c_str());
        out += line;
        for (size_t k = 0; k < positions.size(); ++k) {
            const std::string name = KeyName(k);
            std::snprintf(line, sizeof line, "key %-2zu %-9s   ", k, name.empty() ? "-" : name.c_str());
            out += line;
            // Absent keys print "absent" and skip the position lookup, which would have no table
            // entry to read.
            if (positions[k] == devices::kKeyAbsent) {
                out += "absent\n";
                continue;
            }
            std::snprintf(line, sizeof line, "position %d, function %s: ", positions[k],
                          function(positions[k]).c_str());
            out += line + described(positions[k]) + "\n";
        }
    }
    std::fputs(out.c_str(), stdout);
}

// --- backup and restore ---

void Backup(MouseDriver& driver, const std::string& file) {
    // ReadMemory returns the information record, the active profile, every parameter block and the
    // key table as one snapshot, or throws through Checked.
    const devices::MouseMemorySnapshot snapshot = Checked(driver.ReadMemory());
    Json::Value root(Json::objectValue);
    root["format"] = kBackupFormat;
    // Format, version and model are written so that Restore can refuse a file meant for another
    // format, version or model.
    root["version"] = kBackupVersion;
    root["model"] = std::string(driver.model().folder());
    root["info"] = HexBytes(snapshot.info.raw);
    root["active_profile"] = snapshot.activeProfile;
    Json::Value& blocks = root["parameter_blocks"];
    blocks = Json::Value(Json::arrayValue);
    // Blocks are stored as hex strings in the order ReadMemory returned them, and Restore reads
    // them back in that order.
    for (const auto& block : snapshot.blocks) blocks.append(HexBytes(block));
    root["key_table"] = HexBytes(snapshot.keyTable);
    // Any nonzero return from WriteJsonFile is treated as a failed write.
    if (profile::JsonFileStore().WriteJsonFile(file, root) != 0)
        throw CtlError("backup: cannot write " + file);
    std::printf("saved %s: information record, %zu parameter blocks, key table of %zu bytes\n", file.c_str(),
                snapshot.blocks.size(), snapshot.keyTable.size());
}

void Restore(MouseDriver& driver, const std::string& file) {
    // The file is checked in order, format, version, model and then each field, and every check
    // comes before WriteMemory, so a bad file throws before the device is written.
    const Json::Value root = profile::JsonFileStore().ReadJsonFile(file);
    if (!root.isObject() || profile::JsonString(root, "format", "") != kBackupFormat)
        throw CtlError("restore: " + file + " is not a mouse backup");
    if (profile::JsonInt(root, "version", 0) != kBackupVersion)
        throw CtlError("restore: " + file + " is a backup of another version");
    const std::string model = profile::JsonString(root, "model", "");
    if (model != driver.model().folder())
        throw CtlError("restore: " + file + " is a backup of a '" + model + "', this is a '" +
                       std::string(driver.model().folder()) + "'");
    devices::MouseMemorySnapshot snapshot;
    const auto info = HexField(root, "info", DeviceInfoBlock::kSize, file);
    // HexField has already checked that info holds exactly kSize bytes, which the fixed-extent
    // span requires.
    snapshot.info =
        DeviceInfoBlock::Decode(std::span<const uint8_t, DeviceInfoBlock::kSize>(info.data(), info.size()));
    // The default of -1 makes a missing member fail the range check; the valid range is 0 to
    // kMouseOnboardProfiles - 1.
    const int active = profile::JsonInt(root, "active_profile", -1);
    if (active < 0 || active >= devices::kMouseOnboardProfiles)
        throw CtlError("restore: \"active_profile\" of " + file + " is not 0-" +
                       std::to_string(devices::kMouseOnboardProfiles - 1));
    snapshot.activeProfile = static_cast<uint8_t>(active);
    const Json::Value& blocks = profile::JsonMember(root, "parameter_blocks");
    // The array must hold exactly one block per onboard profile.
    if (!blocks.isArray() || blocks.size() != static_cast<unsigned>(devices::kMouseOnboardProfiles))
        throw CtlError("restore: " + file + " does not hold " +
                       std::to_string(devices::kMouseOnboardProfiles) + " parameter blocks");
    for (Json::ArrayIndex p = 0; p < blocks.size(); ++p) {
        // Each array element is wrapped in a one-member object so that HexField, which looks up a
        // named member, can check it.
        Json::Value holder(Json::objectValue);
        holder["block"] = blocks[p];
        const auto bytes = HexField(holder, "block", devices::kMouseBlockSize, file);
        std::array<uint8_t, devices::kMouseBlockSize> block{};
        std::copy(bytes.begin(), bytes.end(), block.begin());
        snapshot.blocks.push_back(block);
    }
    // The key table's length comes from the backup's own information record, not from the
    // connected mouse.
    snapshot.keyTable = HexField(root, "key_table", snapshot.info.KeyTableBytes(), file);
    Check(driver.WriteMemory(snapshot));
    std::printf("restored %s: every block read back as written\n", file.c_str());
}

// --- key ---

void AssignKey(MouseDriver& driver, int key, const std::vector<std::string>& functionWords) {
    // What can be refused is refused before the device sees a Begin: the
    // profile is read for the sensor the information record names.
    Check(driver.ReadDeviceInformation());
    // Unlike Show, a profile that cannot be reloaded stops the command here, since the change is
    // made in the profile's key list.
    Check(driver.ReloadProfile());
    driver.LoadLibraries();
    // The names are copied, so they stay as they were at parse time through the rest of the
    // command.
    const std::vector<std::string> macroNames = driver.Libraries().macroNames;
    // The function words are parsed against the library's macro names, so "macro NAME" resolves to
    // an index.
    const auto parsed = devices::ParseKeyFunction(functionWords, macroNames);
    if (!parsed) throw UsageError(parsed.error());
    const auto k = static_cast<size_t>(key);
    // The key must lie inside the profile's key list; with 9 keys, 0-8 are accepted and 9 is
    // refused.
    const size_t keys = driver.KeyList().size();
    if (k >= keys)
        throw CtlError("key " + std::to_string(key) + ": the profile lists " +
                       (keys == 0 ? std::string("no keys")
                                  : std::to_string(keys) + " keys (0-" + std::to_string(keys - 1) + ")"));

    // The key table must be read on this connection before it is written.
    Check(driver.ReadDeviceOnConnect());
    // The list is copied after the device read, and list[k] below is within range because of the
    // check above.
    std::vector<profile::KeyAssignmentRecord> list = driver.KeyList();
    const auto& positions = driver.KeyPositions();
    // A key the profile lists may still lack a position in the device's key table, and such a key
    // is refused before the profile is changed.
    if (k >= positions.size() || positions[k] == devices::kKeyAbsent)
        throw CtlError(KeyLabel(k) + " is not on this mouse: its key table holds no position for it");

    const profile::KeyCode& current = list[k].current;
    // "default" rebuilds the code from the key's default bytes, in the order byte2, byte1, byte0,
    // and keeps the current key index; any other function goes through WithFunction on the current
    // code.
    const profile::KeyCode wanted = parsed->useDefault
                                        ? profile::KeyCode{current.keyIndex, list[k].defaults.byte2,
                                                           list[k].defaults.byte1, list[k].defaults.byte0}
                                        : devices::WithFunction(current, parsed->function);
    // The profile takes the new assignment here, before anything is written to the device.
    Check(driver.SetKeyAssignment(key, wanted));

    const devices::KeyFunction function = devices::FunctionOf(wanted);
    const std::string text = devices::DescribeKeyFunction(function, macroNames);
    // Macro and repeating-macro functions go through WriteKeyChanges; every other function writes
    // only the key table.
    if (function.type == devices::kKeyTypeMacro || function.type == devices::kKeyTypeMacroRepeat) {
        // A macro the device does not hold would play whatever sits at its index.
        const auto written = driver.WriteKeyChanges();
        // The profile already holds the new function at this point, and the message says so, since
        // the device was not updated.
        if (!written)
            throw CtlError(written.error().Text() + "; the key table was not written (the profile keeps " +
                           KeyLabel(k) + " as " + text + ")");
        std::printf("%s: %s\n", KeyLabel(k).c_str(), text.c_str());
        return;
    }
    // Non-macro functions only need the key table stored.
    Check(driver.StoreCurrentKeyTable());
    std::printf("%s: %s\n", KeyLabel(k).c_str(), text.c_str());
}

}  // namespace

// The usage text is printed by mouse --help.
const char* MouseUsage() {
    return "  mouse [--path PATH] [--data-dir DIR] MOUSE-COMMAND\n"
           "                                     the first supported mouse (or PATH) and the selected "
           "profile\n"
           "                                     of its data folder (mouse or mouse3389), as the GUI keeps "
           "it;\n"
           "                                     each change saves the profile, then writes the parameter "
           "block\n"
           "                                     (Begin, 85 bytes, End) after reading the device "
           "information:\n"
           "    show [--json]                    device information, active onboard profile, the stages' "
           "DPI,\n"
           "                                     current stage, polling index, light and each key's "
           "function\n"
           "    dpi STAGE DPI                    sets the DPI of a stage (0-6), as the page rounds it\n"
           "    stage STAGE on|off               switches a stage on or off (the last one stays on)\n"
           "    current STAGE                    makes a stage that is on the current one\n"
           "    polling INDEX                    the polling-rate index 0-4\n"
           "    light [--mode N] [--brightness L] [--speed L] [--direction 0|1] [--multicolour 0|1]\n"
           "          [--colour RRGGBB]          the light: mode 0-11 (12 and up: custom lights), levels "
           "0-4\n"
           "    key KEY FUNCTION...              what a key does: KEY is 0-9 or left, right, middle, "
           "forward,\n"
           "                                     back, dpi-up, dpi-down, top, dpi-loop; saves the profile, "
           "then\n"
           "                                     writes the macro image (for a macro) and the key table\n"
           "      FUNCTION: default | mouse left|middle|right|forward|back | dpi up|down|loop\n"
           "        | tilt left|right [count 0-127] [delay 0-15] [speed 0-15]\n"
           "        | wheel up|down [count N] [delay 0-15] [speed 0-15]   (up 0-127, down 1-128)\n"
           "        | fire interval 0-255 count 0-255 | keyboard [MODIFIER+...]KEY, e.g. ctrl+c, shift+f1\n"
           "          (MODIFIER ctrl, shift, alt, win, rctrl, rshift, ralt, rwin; KEY a-z, 0-9, f1-f12,\n"
           "          enter, esc, space, tab, backspace, insert, delete, home, end, pageup, pagedown,\n"
           "          left, right, up, down, num0-num9, num+, -, =, [, ], ;, ', `, \\, comma, ., /, ...)\n"
           "        | combo ctrl+o|n|z|s|c|x|v|f|a|-|= | media WORD (play, stop, prev, next, mute,\n"
           "          volume-up, volume-down, player, mail, calculator, computer, web-home, web-back,\n"
           "          web-forward, web-refresh, web-stop, web-search, web-favorites)\n"
           "        | system power|sleep|wake | macro NAME|INDEX [mode 0-3 | repeat 0-255] | gun 1-4\n"
           "        | raw TYPE BYTE3 BYTE4\n"
           "    apply                            writes the selected profile whole as a profile switch does\n"
           "                                     (parameters, macros, key table), then the recoil image\n"
           "    recoil apply                     the four recoil files (ShootData_0-3.Shoot) as the recoil\n"
           "                                     image, as the recoil page's save does\n"
           "    backup FILE                      device information, parameter memory and key table to FILE\n"
           "    restore FILE                     writes a backup of the same model back, each block read "
           "back\n";
}

int RunMouse(const Args& args) {
    OptionReader options(args.words);
    // --help is handled before any other option is read or checked.
    if (options.Flag("--help") || options.Flag("-h")) {
        std::printf("usage: nurakctl [--hid-root DIR] [--data-dir DIR] [--trace] mouse ...\n%s",
                    MouseUsage());
        return 0;
    }
    const auto path = options.Value("--path");
    if (const auto dataDir = options.Value("--data-dir")) profile::SetShippedDataFolder(*dataDir);
    const bool json = options.Flag("--json");
    devices::MouseLightChange light;
    bool lightGiven = false;
    // The option name without its leading "--" (name + 2) is used in error messages, so "--mode"
    // is reported as "mode".
    auto lightValue = [&](const char* name, std::optional<int>& into) {
        if (const auto v = options.Value(name)) {
            into = Number(*v, name + 2);
            lightGiven = true;
        }
    };
    lightValue("--mode", light.mode);
    lightValue("--brightness", light.brightness);
    lightValue("--speed", light.speed);
    lightValue("--direction", light.direction);
    lightValue("--multicolour", light.multiColour);
    if (const auto v = options.Value("--colour")) {
        light.colour = ParseColour(*v);
        lightGiven = true;
    }
    // Positionals are taken after every option is consumed, so options may appear anywhere among
    // the words.
    const auto words = options.Positionals();
    if (words.empty()) throw UsageError("mouse needs a command (nurakctl --help lists them)");
    const std::string& command = words[0];
    // `count` excludes the command word itself: dpi needs 2, so words must hold 3.
    auto arguments = [&](size_t count, const char* form) {
        if (words.size() != count + 1) throw UsageError(std::string("usage: nurakctl mouse ") + form);
    };
    // Options that belong to another command are refused, not ignored.
    if (json && command != "show") throw UsageError("--json belongs to mouse show");
    if (lightGiven && command != "light") throw UsageError("light options belong to mouse light");

    // Arguments are checked before the device is touched.
    if (command == "show")
        arguments(0, "show [--json]");
    else if (command == "dpi")
        arguments(2, "dpi STAGE DPI");
    else if (command == "stage")
        arguments(2, "stage STAGE on|off");
    else if (command == "current")
        arguments(1, "current STAGE");
    else if (command == "polling")
        arguments(1, "polling INDEX");
    else if (command == "light") {
        arguments(0,
                  "light [--mode N] [--brightness L] [--speed L] [--direction 0|1] [--multicolour 0|1] "
                  "[--colour RRGGBB]");
        if (!lightGiven) throw UsageError("mouse light needs at least one of its options");
    } else if (command == "key") {
        // key needs a KEY and at least one function word; the function words are checked later by
        // ParseKeyFunction.
        if (words.size() < 3)
            throw UsageError("usage: nurakctl mouse key KEY FUNCTION... (nurakctl mouse --help lists them)");
    } else if (command == "apply")
        arguments(0, "apply");
    else if (command == "recoil") {
        arguments(1, "recoil apply");
        if (words[1] != "apply") throw UsageError("mouse recoil takes apply, not '" + words[1] + "'");
    }
    else if (command == "backup")
        arguments(1, "backup FILE");
    else if (command == "restore")
        arguments(1, "restore FILE");
    else
        throw UsageError("unknown mouse command '" + command + "' (nurakctl --help lists them)");
    // Only the literal words on and off are accepted.
    if (command == "stage" && words[2] != "on" && words[2] != "off")
        throw UsageError("mouse stage takes on or off, not '" + words[2] + "'");
    // The first number is parsed only for the commands that take one, and its label ("polling
    // index" or "stage") appears in any error.
    const int first = command == "dpi" || command == "stage" || command == "current" || command == "polling"
                          ? Number(words[1], command == "polling" ? "polling index" : "stage")
                          : 0;
    const int dpi = command == "dpi" ? Number(words[2], "DPI") : 0;
    // The key is parsed here, before the device is searched for, so a bad key never opens a
    // device.
    const int key = command == "key" ? ParseKey(words[1]) : 0;

    // The device is found and opened only after every argument check has passed.
    const FoundMouse mouse = FindMouse(args.root, path);
    MouseDriver driver(*mouse.model, args.root);
    Check(driver.Open(mouse.path, mouse.slowLink));

    // show, backup, restore and key each run their own read sequence and return; the remaining
    // commands share the sequence below.
    if (command == "show") {
        Show(driver, mouse.path, json);
        return 0;
    }
    if (command == "backup") {
        Backup(driver, words[1]);
        return 0;
    }
    if (command == "restore") {
        Restore(driver, words[1]);
        return 0;
    }
    if (command == "key") {
        AssignKey(driver, key, std::vector<std::string>(words.begin() + 2, words.end()));
        return 0;
    }
    if (command == "recoil") {
        // What the recoil page's save button sends: the four gun files as
        // one image, refused whole when the mouse cannot hold it.
        Check(driver.ReadDeviceInformation());
        Check(driver.ReloadProfile());
        const auto recoil = Checked(driver.StoreRecoil());
        std::printf("recoil image of %zu bytes (%d guns, %d events) written\n", recoil.bytes, recoil.entries,
                    recoil.events);
        return 0;
    }
    if (command == "apply") {
        // The key table must be read on this connection before it is written.
        Check(driver.ReadDeviceOnConnect());
        // The recoil image is written only after ApplyProfile succeeds, and a recoil failure
        // throws after the profile was already applied.
        Check(driver.ApplyProfile());
        const auto recoil = Checked(driver.StoreRecoil());
        // The macro count is taken from the libraries the driver holds after the apply.
        const size_t macros = driver.Libraries().macroNames.size();
        std::printf("applied %s: parameters, %zu macros, key table, recoil image of %zu bytes\n",
                    driver.ProfilePath().string().c_str(), macros, recoil.bytes);
        return 0;
    }

    // dpi, stage, current, polling and light all need the sensor from the information record and
    // the reloaded profile before the change.
    Check(driver.ReadDeviceInformation());
    Check(driver.ReloadProfile());
    if (command == "dpi") {
        Check(driver.SetStageDpi(first, static_cast<uint32_t>(dpi)));
        // The stored code is read back after the driver has rounded the request, so the DPI
        // printed is the rounded one and not the one typed.
        const uint16_t code = driver.DpiStages()[static_cast<size_t>(first)].DpiX();
        std::printf("stage %d: %u DPI (code %u)\n", first, driver.Rules()->ShownDpi(code), unsigned{code});
    } else if (command == "stage") {
        Check(driver.SetStageEnabled(first, words[2] == "on"));
        std::printf("stage %d: %s\n", first, words[2].c_str());
    } else if (command == "current") {
        Check(driver.SetCurrentStage(first));
        std::printf("current stage: %d\n", first);
    } else if (command == "polling") {
        Check(driver.SetPolling(first));
        std::printf("polling index: %d\n", first);
    } else if (command == "light") {
        Check(driver.SetLight(light));
        // The light is printed from the driver's state after SetLight, so options that were not
        // given show their current values.
        const devices::LightState& l = driver.Light();
        std::printf("light: mode %u, brightness %u, speed %u, direction %u, multicolour %u, colour %s\n",
                    unsigned{l.mode}, unsigned{l.brightness}, unsigned{l.speed}, unsigned{l.direction},
                    unsigned{l.multiColour}, Colour(l.red, l.green, l.blue).c_str());
    }
    return 0;
}

}  // namespace nurak::ctl
