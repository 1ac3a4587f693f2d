/*
 * Holds one device's element of a profile file, "Device"[DeviceElement()], in device_, and
 * converts its sections to records (lighting, light list, key assignments, custom effect steps)
 * and back. Load reads a file into device_, falling back to the default profile's element and,
 * when repairing, writing that element into the file. The Read methods parse device_ into cached
 * members; the Write methods update both the cache and device_, which reaches disk only through
 * Save. Save re-reads the file under the folder's lock and replaces only this element, so other
 * elements and changes made meanwhile by other processes survive.
 */
#include "profile/basic_profile_data.h"

#include <string>

#include "profile/data_places.h"
#include "profile/folder_lock.h"

namespace nurak::profile {

namespace {

// "Device"[index] of a file's root when it is an object; null otherwise
// (an element of another type is as useless to every reader as a missing one).
const Json::Value& DeviceElementOf(const Json::Value& root, std::size_t index) {
    // A static so the reference returned for an unusable element stays valid after the call.
    static const Json::Value null;
    const Json::Value& element = JsonArrayItem(JsonMember(root, "Device"), index);
    return element.isObject() ? element : null;
}

std::filesystem::path FolderOf(const std::filesystem::path& file) {
    // A bare file name like "p.json" gives ".", so the lock is taken on the current folder.
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// Present but unusable: unreadable, or a root that holds something other
// than an object (null, [] and {} hold nothing to lose).
bool FileIsDamaged(const JsonFileRead& read) {
    if (read.Damaged()) return true;
    const Json::Value& root = read.value;
    // A null root, an empty array or an object count as usable; [1] or "x" as root is damaged.
    return !root.isObject() && !root.isNull() && !(root.isArray() && root.empty());
}

// Stores `value` as "Device"[index], making the root an object and "Device"
// an array first when they are of another type.
void PutDeviceElement(Json::Value& root, std::size_t index, const Json::Value& value) {
    // A non-object root is replaced here, losing what it held, so both callers check FileIsDamaged
    // first.
    if (!root.isObject()) root = Json::Value(Json::objectValue);
    JsonArrayElement(JsonObjectMember(root, "Device"), index) = value;
}

}  // namespace

void CBasicProfiledata::SetProfilePath(const std::filesystem::path& path) {
    // An empty path is ignored and the previous one kept.
    if (!path.empty()) profilePath_ = path;
}

void CBasicProfiledata::SetDefaultProfilePath(const std::filesystem::path& path) {
    if (!path.empty()) defaultProfilePath_ = path;
}

void CBasicProfiledata::SetDeviceIndex(int index) {
    // Indexes outside 0 to kMaxWritableIndex are ignored and the previous index kept.
    if (index >= 0 && index <= kMaxWritableIndex) deviceIndex_ = index;
}

Json::Value CBasicProfiledata::LoadProfile(const std::filesystem::path& path) {
    // May write the file when the element is missing; ReadProfile reads the same way but never
    // writes.
    return Load(path, true);
}

Json::Value CBasicProfiledata::ReadProfile(const std::filesystem::path& path) {
    return Load(path, false);
}

Json::Value CBasicProfiledata::Load(const std::filesystem::path& path, bool repair) {
    JsonFileRead read = store_.ReadJsonFileChecked(path);
    // lastLoadState_, damaged_ and device_ are replaced on each call, whatever the outcome.
    lastLoadState_ = read.state;
    damaged_ = FileIsDamaged(read);
    Json::Value root = std::move(read.value);
    device_ = DeviceElementOf(root, DeviceElement());
    if (device_.isNull()) {
        const Json::Value defaults = store_.ReadJsonFile(defaultProfilePath_);
        // The default profile's element at the same index stands in; device_ holds it even when
        // nothing gets written.
        device_ = DeviceElementOf(defaults, DeviceElement());
        // Rebuild a new or incomplete profile from the default one; with no
        // default either there is nothing worth writing. A damaged file keeps
        // what it holds for the user to rescue.
        if (!device_.isNull() && repair && !damaged_) {
            // Under the folder's lock, read again: a change of the profile
            // list (a rename, a reset) may have come in between.
            FolderLock lock;
            if (lock.Acquire(FolderOf(path)) == FolderLock::Status::Held) {
                JsonFileRead again = store_.ReadJsonFileChecked(path);
                // Written only if the file is still usable and the element still missing, so an
                // element another process added meanwhile is kept; when the lock is not held
                // nothing is written.
                if (!FileIsDamaged(again) && DeviceElementOf(again.value, DeviceElement()).isNull()) {
                    PutDeviceElement(again.value, DeviceElement(), device_);
                    store_.WriteJsonFile(path, again.value);
                }
            }
        }
    }
    return device_;
}

int CBasicProfiledata::Save() {
    // Writes to profilePath_ from SetProfilePath, not to the path last given to Load.
    return SaveDeviceObject(device_, profilePath_);
}

int CBasicProfiledata::SaveDeviceObject(const Json::Value& value, const std::filesystem::path& path) {
    // Read, change, write under the folder's lock: nurakctl renaming or
    // resetting this profile meanwhile would otherwise be undone.
    FolderLock lock;
    // Gives 1 when the lock is not held or the file is damaged; otherwise the result of
    // WriteJsonFile.
    if (lock.Acquire(FolderOf(path)) != FolderLock::Status::Held) return 1;
    JsonFileRead read = store_.ReadJsonFileChecked(path);
    if (FileIsDamaged(read)) return 1;
    Json::Value root = std::move(read.value);
    PutDeviceElement(root, DeviceElement(), value);
    return store_.WriteJsonFile(path, root);
}

int CBasicProfiledata::WriteWholeFile(const Json::Value& value, const std::filesystem::path& path) {
    // Replaces the whole file with value, without the lock or a fresh read, so other elements
    // survive only if value holds them.
    return store_.WriteJsonFile(path, value);
}

LightInfoRecord CBasicProfiledata::ReadLightInfo() {
    const Json::Value& info = ObjectSection("LightInfo");
    // With no LightInfo object the cached record comes back unchanged; deviceBytes are never read
    // from the file.
    if (info.isNull()) return lightInfo_;
    lightInfo_.selectItem = ByteMember(info, "SelectItem");
    lightInfo_.light = ByteMember(info, "Light");
    lightInfo_.speed = ByteMember(info, "Speed");
    lightInfo_.fx = ByteMember(info, "Fx");
    lightInfo_.multiColor = FlagMember(info, "MultiColor");
    lightInfo_.red = ByteMember(info, "Red");
    lightInfo_.green = ByteMember(info, "Green");
    lightInfo_.blue = ByteMember(info, "Blue");
    return lightInfo_;
}

void CBasicProfiledata::WriteLightInfo(std::uint32_t first, std::uint32_t second, std::uint32_t third) {
    // n counts bytes from the least significant: first = 0x04030201 gives selectItem 1, light 2,
    // speed 3 and fx 4.
    const auto byteOf = [](std::uint32_t word, int n) { return static_cast<std::uint8_t>(word >> (8 * n)); };
    lightInfo_.selectItem = byteOf(first, 0);
    lightInfo_.light = byteOf(first, 1);
    lightInfo_.speed = byteOf(first, 2);
    lightInfo_.fx = byteOf(first, 3);
    lightInfo_.multiColor = byteOf(second, 0);
    lightInfo_.red = byteOf(second, 1);
    lightInfo_.green = byteOf(second, 2);
    lightInfo_.blue = byteOf(second, 3);
    // The top byte of third is dropped, and deviceBytes stay in the cache only, never in device_.
    lightInfo_.deviceBytes = {byteOf(third, 0), byteOf(third, 1), byteOf(third, 2)};

    Json::Value& info = WritableObjectSection("LightInfo");
    SetMember(info, "SelectItem", lightInfo_.selectItem);
    SetMember(info, "Light", lightInfo_.light);
    SetMember(info, "Speed", lightInfo_.speed);
    SetMember(info, "Fx", lightInfo_.fx);
    SetMember(info, "MultiColor", lightInfo_.multiColor != 0 ? 1 : 0);
    SetMember(info, "Red", lightInfo_.red);
    SetMember(info, "Green", lightInfo_.green);
    SetMember(info, "Blue", lightInfo_.blue);
}

std::vector<LightListEntry> CBasicProfiledata::ReadLightList() {
    lightList_.clear();
    const Json::Value& list = ArraySection("LightList");
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Json::Value& element = list[i];
        LightListEntry entry;
        entry.mode = ByteMember(element, "LEDREGMode");
        entry.brightness = ByteMember(element, "LEDBrightness");
        entry.speed = ByteMember(element, "LEDSpeed");
        entry.direction = FlagMember(element, "LEDDirection");
        entry.multiColor = FlagMember(element, "LEDMultiColor");
        entry.red = ByteMember(element, "red");
        entry.green = ByteMember(element, "green");
        entry.blue = ByteMember(element, "blue");
        // Elements that are not objects still yield an entry, marked not present, so entries keep
        // the list's positions.
        entry.present = element.isObject() ? 1 : 0;
        lightList_.push_back(entry);
    }
    return lightList_;
}

std::vector<KeyAssignmentRecord> CBasicProfiledata::ReadKeyList() {
    keyList_.clear();
    const Json::Value& list = ArraySection("KeyList");
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        // A key's index is its position in KeyList, cut to 16 bits; both the current and the
        // default assignment are read.
        const auto keyIndex = static_cast<std::uint16_t>(i);
        keyList_.push_back({KeyCode::FromCode(keyIndex, WordMember(list[i], "Assignment")),
                            KeyCode::FromCode(keyIndex, WordMember(list[i], "DefaultAssignment"))});
    }
    return keyList_;
}

void CBasicProfiledata::WriteKeyAssignments(const std::vector<KeyAssignmentRecord>& records) {
    keyList_ = records;
    Json::Value& list = WritableArraySection("KeyList");
    // Only Assignment of the first records.size() elements is set; DefaultAssignment and later
    // elements stay as they were.
    for (std::size_t i = 0; i < records.size(); ++i)
        SetMember(JsonArrayElement(list, i), "Assignment", records[i].current.Code());
}

Json::Value CBasicProfiledata::LoadLightLibrary(const std::filesystem::path& path) {
    lightLibrary_ = store_.ReadJsonFile(path);
    // The path is kept because effect files are looked up in the library's folder.
    loadedLightLibrary_ = path;
    return lightLibrary_;
}

std::vector<LightEffectStep> CBasicProfiledata::ReadCustomLightEffect() {
    lightEffect_.clear();
    if (lightLibrary_.isNull()) return lightEffect_;
    const Json::Value& lights = JsonArrayItem(JsonMember(lightLibrary_, "LightInfo"), DeviceElement());
    // The effect is found through the library's "LightInfo"[DeviceElement()][selectItem].Guid,
    // with selectItem taken from the cached lightInfo_, so ReadLightInfo or WriteLightInfo should
    // come first; Guid "abc" with library /d/lib.json reads /d/abc.light.
    const std::string guid = JsonString(JsonArrayItem(lights, lightInfo_.selectItem), "Guid", std::string());
    // The Guid names a file beside the library; anything that could lead
    // elsewhere gives no effect.
    if (!IsPlainFileName(guid)) return lightEffect_;
    const Json::Value effect = store_.ReadJsonFile(loadedLightLibrary_.parent_path() / (guid + ".light"));
    const Json::Value& steps = JsonMember(effect, "LEDEffectList");
    if (!steps.isArray()) return lightEffect_;
    lightEffect_.reserve(steps.size());
    for (Json::ArrayIndex i = 0; i < steps.size(); ++i) {
        const Json::Value& element = steps[i];
        LightEffectStep step;
        step.mode = ByteMember(element, "LEDREGMode");
        step.brightness = ByteMember(element, "LEDBrightness");
        step.speed = ByteMember(element, "LEDSpeed");
        step.direction = ByteMember(element, "LEDDirection");
        step.multiColor = ByteMember(element, "LEDMultiColor");
        step.red = ByteMember(element, "red");
        step.green = ByteMember(element, "green");
        step.blue = ByteMember(element, "blue");
        step.time = WordMember(element, "Time");
        step.cyle = WordMember(element, "Cyle");
        lightEffect_.push_back(step);
    }
    return lightEffect_;
}

std::uint32_t CBasicProfiledata::WordMember(const Json::Value& object, const char* name) {
    const Json::Value& value = JsonMember(object, name);
    // isInt is tested first; a negative int wraps, so -1 gives 4294967295, and doubles, strings
    // and missing members give 0.
    if (value.isInt()) return static_cast<std::uint32_t>(value.asInt());
    if (value.isUInt()) return value.asUInt();
    return 0;
}

std::uint8_t CBasicProfiledata::FlagMember(const Json::Value& object, const char* name) {
    // A missing or non-boolean member counts as false.
    return JsonBool(object, name, false) ? 1 : 0;
}

const Json::Value& CBasicProfiledata::ObjectSection(const char* name) const {
    static const Json::Value null;
    const Json::Value& section = JsonMember(device_, name);
    // Missing or wrongly typed sections read as a shared null, which Read methods take as absent;
    // jsoncpp's size() on null is 0, so loops over a null list run no times.
    return section.isObject() ? section : null;
}

const Json::Value& CBasicProfiledata::ArraySection(const char* name) const {
    static const Json::Value null;
    const Json::Value& section = JsonMember(device_, name);
    return section.isArray() ? section : null;
}

Json::Value& CBasicProfiledata::WritableObjectSection(const char* name) {
    Json::Value& section = JsonObjectMember(device_, name);
    // A section of another type is replaced by an empty one, losing what it held.
    if (!section.isObject()) section = Json::Value(Json::objectValue);
    return section;
}

Json::Value& CBasicProfiledata::WritableArraySection(const char* name) {
    Json::Value& section = JsonObjectMember(device_, name);
    if (!section.isArray()) section = Json::Value(Json::arrayValue);
    return section;
}

void CBasicProfiledata::SetMember(Json::Value& object, const char* name, std::int64_t value) {
    // Values are stored as 64-bit integers, so bytes and key codes are written as plain numbers.
    JsonObjectMember(object, name) = Json::Value(static_cast<Json::Int64>(value));
}

}  // namespace nurak::profile
