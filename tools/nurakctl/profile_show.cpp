/*
 * Prints the selected profile of a device folder by building one JSON object and writing it either
 * as one compact JSON line or as text lines. ShowProfile picks the profile-data class from the
 * folder's device type and loads the profile read-only, falling back to the model's default
 * profile. It merges into the object the light section, the section from MouseJson, KeyboardJson
 * or HeadsetJson, and, for mice and keyboards, the key list. PrintText renders text only from that
 * object, so both outputs carry the same values, and prints each section only when its member is
 * present.
 */
#include "profile_show.h"

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ctl_common.h"
#include "profile/basic_profile_data.h"
#include "profile/data_places.h"
#include "profile/headset_profile_data.h"
#include "profile/json_file_store.h"
#include "profile/keyboard_profile_data.h"
#include "profile/mouse_profile_data.h"
#include "profile/stored_names.h"

namespace nurak::ctl {

namespace {

using namespace nurak::profile;

// Masks to 24 bits and pads to six uppercase digits: 0x1234 gives "001234", and 0x1ABCDEF keeps
// only "ABCDEF".
std::string Hex6(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", value & 0xFFFFFFu);
    return text;
}

// Maps the record's fields to the JSON keys that PrintText reads back.
Json::Value LightJson(const LightInfoRecord& light) {
    Json::Value out(Json::objectValue);
    out["mode"] = light.selectItem;
    out["brightness"] = light.light;
    out["speed"] = light.speed;
    out["direction"] = light.fx;
    out["multiColor"] = light.multiColor;
    out["red"] = light.red;
    out["green"] = light.green;
    out["blue"] = light.blue;
    return out;
}

// One entry per key, in list order, with the current and default assignment codes as numbers;
// PrintText shows them through Hex6.
Json::Value KeysJson(const std::vector<KeyAssignmentRecord>& keys) {
    Json::Value out(Json::arrayValue);
    for (const KeyAssignmentRecord& key : keys) {
        Json::Value entry(Json::objectValue);
        entry["key"] = key.current.keyIndex;
        entry["assignment"] = key.current.Code();
        entry["default"] = key.defaults.Code();
        out.append(entry);
    }
    return out;
}

// The sensor model becomes uppercase text, e.g. 0x1A2B as "0x1A2B". Which stage array is read
// depends on the sensor model ShowProfile set before this call.
Json::Value MouseJson(CMouseProfiledata& mouse) {
    Json::Value out(Json::objectValue);
    char sensor[16];
    std::snprintf(sensor, sizeof sensor, "0x%04X", mouse.GetSensorModel());
    out["sensor"] = sensor;
    const std::vector<DpiStageRecord> stages = mouse.ReadDpiStages();
    out["activeStage"] = mouse.GetActiveDpiStage();
    Json::Value list(Json::arrayValue);
    // One object per stored stage, in order, whether or not it is active.
    for (const DpiStageRecord& stage : stages) {
        Json::Value s(Json::objectValue);
        s["active"] = stage.stageActive;
        s["separateXY"] = stage.stageXY;
        s["x"] = stage.DpiX();
        s["y"] = stage.DpiY();
        s["red"] = stage.colorR;
        s["green"] = stage.colorG;
        s["blue"] = stage.colorB;
        list.append(s);
    }
    out["stages"] = list;
    const MouseSystemSettings system = mouse.ReadMouseSystemSettings();
    Json::Value sys(Json::objectValue);
    sys["doubleClickTime"] = system.DoubleClickTime();
    sys["mouseSpeed"] = system.MouseSpeed();
    sys["pointerPrecision"] = system.PointerPrecision();
    sys["scrollPage"] = system.ScrollPage();
    sys["wheelLines"] = system.WheelLines();
    sys["reportRate"] = system.ReportRateIndex();
    sys["mshSelectItem"] = system.MshSelectItem();
    out["system"] = sys;
    return out;
}

Json::Value KeyboardJson(CKeyboardProfiledata& keyboard) {
    Json::Value out(Json::objectValue);
    const KeyboardSystemSettings system = keyboard.ReadKeyboardSystemSettings();
    Json::Value sys(Json::objectValue);
    sys["repeat"] = system.Repeat();
    sys["repeatDelay"] = system.RepeatDelay();
    sys["key6Flag"] = system.Key6Flag();
    sys["pollingRate"] = system.PollingRate();
    sys["wFlag"] = system.WFlag();
    sys["winFlag"] = system.WinFlag();
    out["system"] = sys;
    out["customLightGroup"] = keyboard.ReadCustomLightGroupIndex();
    return out;
}

// The custom equaliser names are listed in full, whichever bands are shown.
Json::Value HeadsetJson(CHs6533Profiledata& headset) {
    Json::Value out(Json::objectValue);
    const HeadsetSystemSettings s = headset.ReadHeadsetSystemSettings();
    Json::Value sys(Json::objectValue);
    sys["magicEnable"] = s.magicEnable;
    sys["magicType"] = s.magicType;
    sys["eqType"] = s.eqType;
    sys["customEqSelectIndex"] = s.customEqSeletIndex;
    sys["micInSelect"] = s.micInSelect;
    sys["micInValue"] = s.micInValue;
    sys["micMonitorSelect"] = s.micMoniterSelect;
    sys["micMonitorValue"] = s.micMoniterValue;
    out["system"] = sys;
    // The bands the device page shows: the custom equaliser for type 13.
    const std::vector<int32_t> bands =
        s.eqType == 13 ? headset.ReadCustomEqBands(s.customEqSeletIndex) : headset.ReadEqBands(s.eqType);
    Json::Value list(Json::arrayValue);
    for (int32_t band : bands) list.append(band);
    out["eqBands"] = list;
    Json::Value names(Json::arrayValue);
    for (const std::string& name : headset.ReadCustomEqNames()) names.append(name);
    out["customEqNames"] = names;
    return out;
}

// Builds the whole text first and writes it with one fwrite; numbers print in decimal through
// asString, and stored names pass through TerminalText.
void PrintText(const Json::Value& out) {
    std::string text;
    const auto line = [&](const std::string& s) { text += s + "\n"; };
    line("profile " + TerminalText(out["name"].asString()) + "  " + out["uuid"].asString() + "  (" +
         TerminalText(out["file"].asString()) + ")");
    const Json::Value& light = out["light"];
    line("light: mode " + light["mode"].asString() + ", brightness " + light["brightness"].asString() +
         ", speed " + light["speed"].asString() + ", direction " + light["direction"].asString() +
         ", multi-colour " + light["multiColor"].asString() + ", colour " + light["red"].asString() + "/" +
         light["green"].asString() + "/" + light["blue"].asString());
    if (out.isMember("stages")) {
        line("sensor " + out["sensor"].asString() + ", active stage " + out["activeStage"].asString());
        // Stages are numbered from 0; " on " and " off" have the same width, so the columns line
        // up.
        for (Json::ArrayIndex i = 0; i < out["stages"].size(); ++i) {
            const Json::Value& s = out["stages"][i];
            line("  stage " + std::to_string(i) + (s["active"].asUInt() ? " on " : " off") + "  x code " +
                 s["x"].asString() + ", y code " + s["y"].asString() +
                 (s["separateXY"].asUInt() ? " (separate)" : "") + ", colour " + s["red"].asString() + "/" +
                 s["green"].asString() + "/" + s["blue"].asString());
        }
    }
    if (out.isMember("system")) {
        std::string system = "system:";
        // Fields print as name-value pairs in the order getMemberNames returns them, not the order
        // the builders added them.
        for (const std::string& name : out["system"].getMemberNames())
            system += " " + name + " " + out["system"][name].asString();
        line(system);
    }
    if (out.isMember("eqBands")) {
        std::string bands = "equaliser bands:";
        for (const Json::Value& band : out["eqBands"]) bands += " " + band.asString();
        line(bands);
        std::string names = "custom equalisers:";
        for (const Json::Value& name : out["customEqNames"])
            names += " '" + TerminalText(name.asString()) + "'";
        line(names);
    }
    if (out.isMember("customLightGroup")) line("custom light group " + out["customLightGroup"].asString());
    if (out.isMember("keys")) {
        line("keys (assignment / default):");
        for (const Json::Value& key : out["keys"])
            line("  key " + key["key"].asString() + "  " + Hex6(key["assignment"].asUInt()) + " / " +
                 Hex6(key["default"].asUInt()));
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

void ShowProfile(const ProfileListModel& model, const ShowOptions& options) {
    // A negative selected index means no profile is selected; the index later picks the name from
    // Names().
    if (model.GetSelectedIndex() < 0) throw CtlError("no profile is selected");
    const devices::DeviceModel* device = devices::FindModelByName(options.folder);
    // The folder name selects the device model, and an unknown name is a usage error with exit
    // code 2.
    if (device == nullptr) throw UsageError("unknown device folder '" + options.folder + "'");
    const devices::DeviceType type = device->type;
    const bool mouse = type == devices::DeviceType::Mouse;
    std::unique_ptr<CBasicProfiledata> data;
    if (mouse) {
        auto m = std::make_unique<CMouseProfiledata>();
        // Must be set before reading: --sensor overrides the model's profileSensor and decides
        // which stage array MouseJson reads.
        m->SetSensorModel(options.sensorModel.value_or(device->profileSensor));
        data = std::move(m);
    } else if (type == devices::DeviceType::Keyboard) {
        data = std::make_unique<CKeyboardProfiledata>();
    } else if (type == devices::DeviceType::Headset) {
        data = std::make_unique<CHs6533Profiledata>();
    } else {
        // Device types other than mouse, keyboard and headset get only the light section.
        data = std::make_unique<CBasicProfiledata>();
    }
    data->SetProfilePath(model.CurrentProfilePath());
    data->SetDefaultProfilePath(devices::ModelDefaultProfilePath(*device));
    data->SetDeviceIndex(0);
    // Read only: a profile without settings shows the default's, as the
    // device page would, but nothing is written.
    const Json::Value settings = data->ReadProfile(model.CurrentProfilePath());
    const std::string file = TerminalText(model.CurrentProfilePath().string());
    // Tested before settings.isNull(), so a damaged file is reported with its load state rather
    // than as a profile with no settings.
    if (data->ProfileFileDamaged())
        throw CtlError("profile " + file + " cannot be read (" + JsonFileStateText(data->LastLoadState()) +
                       "); fix or remove it");
    // A profile that was never saved has an empty path, which is shown as "(not saved yet)".
    if (settings.isNull())
        throw CtlError("profile " + (file.empty() ? std::string("(not saved yet)") : file) +
                       " has no device settings and no default profile was found");

    Json::Value out(Json::objectValue);
    out["name"] = model.Names()[static_cast<std::size_t>(model.GetSelectedIndex())];
    out["uuid"] = model.GetCurrentProfileId();
    out["file"] = model.CurrentProfilePath().string();
    out["light"] = LightJson(data->ReadLightInfo());
    Json::Value kind;
    // A section comes only from the cast that matches the object's class; with the basic class
    // none matches, kind stays null, and the merge loop adds nothing.
    if (auto* m = dynamic_cast<CMouseProfiledata*>(data.get())) kind = MouseJson(*m);
    if (auto* k = dynamic_cast<CKeyboardProfiledata*>(data.get())) kind = KeyboardJson(*k);
    if (auto* h = dynamic_cast<CHs6533Profiledata*>(data.get())) kind = HeadsetJson(*h);
    // Copies each member to the top level, so "system" and "stages" sit beside name, uuid, file
    // and light.
    for (const std::string& name : kind.getMemberNames()) out[name] = kind[name];
    if (mouse || type == devices::DeviceType::Keyboard) out["keys"] = KeysJson(data->ReadKeyList());

    if (options.json) {
        // The whole object goes out as one compact line with control characters escaped, followed
        // by a newline.
        const std::string text = EscapeControlsInJson(CompactJsonText(out)) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
    } else {
        PrintText(out);
    }
}

}  // namespace nurak::ctl
