/*
 * Reads and writes one bullet's recoil setting inside a gun's JSON file, and copies whole gun
 * files between the data folder, the factory folder and user-chosen paths. A bullet's setting
 * lives in the two move events at offsets 2 and 3 of its six-event block. FirstEvent finds the
 * block, BulletEvent builds each event's four fields, and WriteEvent stores them. Every operation
 * does nothing or fails while the data folder is unset. SaveBullet holds the folder lock across
 * its read, change and write.
 */
#include "profile/recoil_files.h"

#include <algorithm>
#include <cstddef>

#include <json/value.h>

#include "platform/file_io.h"
#include "profile/folder_lock.h"
#include "profile/json_file_store.h"

namespace nurak::profile {

namespace {

// The same two strings encode both button state and move direction: a move whose flag is set is
// written as "down".
constexpr const char* kDown = "down";
constexpr const char* kUp = "up";
constexpr int kButtonEventType = 1;
constexpr int kHorizontalMoveType = 4;
constexpr int kVerticalMoveType = 5;

// One event's values, in the file's column order "Action", "Button", "Delay", "Type".
struct EventFields {
    const char* action;
    int button;
    int delay;
    int type;
};

// Event `offset` (0-5) of a bullet, as laid out in the header.
EventFields BulletEvent(int offset, const BulletSetting& setting) {
    // Offsets 4 and 5 reuse these directions with distance 0, so all four move events of a bullet
    // agree on direction.
    const char* x = setting.xLeft ? kDown : kUp;
    const char* y = setting.yUp ? kDown : kUp;
    switch (offset) {
        case 0:
            return {kDown, 1, 10, kButtonEventType};
        case 1:
            return {kUp, 1, 0, kButtonEventType};
        case 2:
            // For move events the "Button" column carries the distance, not a button number.
            return {x, setting.xDistance, 5, kHorizontalMoveType};
        case 3:
            // The bullet's delay sits on the vertical move, which is why ReadBullet takes it from
            // offset 3.
            return {y, setting.yDistance, setting.delay, kVerticalMoveType};
        case 4:
            return {x, 0, 0, kHorizontalMoveType};
        // Offset 5 and any value outside 0-4 land here.
        default:
            return {y, 0, 0, kVerticalMoveType};
    }
}

// All four members are assigned, so an existing event at `index` is fully overwritten.
void WriteEvent(Json::Value& events, std::size_t index, const EventFields& fields) {
    Json::Value& event = JsonArrayElement(events, index);
    JsonObjectMember(event, "Action") = fields.action;
    JsonObjectMember(event, "Button") = fields.button;
    JsonObjectMember(event, "Delay") = fields.delay;
    JsonObjectMember(event, "Type") = fields.type;
}

// Example: bullet 3 starts at event 18; bullet 45 is clamped to 29 and starts at 174.
std::size_t FirstEvent(int bullet) {
    return static_cast<std::size_t>(ClampBullet(bullet)) * kEventsPerBullet;
}

// True only when the read yields a JSON object; anything else counts as unusable.
bool HoldsJsonObject(const std::filesystem::path& file) {
    return JsonFileStore().ReadJsonFile(file).isObject();
}

}  // namespace

// Example: gun -1 gives 0 and gun 7 gives 3.
int ClampGun(int gun) {
    return std::clamp(gun, 0, kGunCount - 1);
}

int ClampBullet(int bullet) {
    return std::clamp(bullet, 0, kBulletCount - 1);
}

// Example: gun 9 gives "ShootData_3.Shoot".
std::string ShootFileName(int gun) {
    return "ShootData_" + std::to_string(ClampGun(gun)) + ".Shoot";
}

std::filesystem::path RecoilFiles::GunFile(int gun) const {
    if (dataFolder_.empty()) return {};
    return dataFolder_ / ShootFileName(gun);
}

std::filesystem::path RecoilFiles::FactoryFile(int gun) const {
    if (defaultFolder_.empty()) return {};
    return defaultFolder_ / ShootFileName(gun);
}

// ResetGun's result is ignored, so a slot without a usable factory copy keeps whatever file it
// has.
void RecoilFiles::Init() {
    if (dataFolder_.empty()) return;
    for (int gun = 0; gun < kGunCount; ++gun) {
        if (!HoldsJsonObject(GunFile(gun))) ResetGun(gun);
    }
}

BulletSetting RecoilFiles::ReadBullet(int gun, int bullet) const {
    BulletSetting setting;
    if (dataFolder_.empty()) return setting;
    const Json::Value file = JsonFileStore().ReadJsonFile(GunFile(gun));
    const Json::Value& events = JsonMember(file, "Events");
    const std::size_t first = FirstEvent(bullet);
    const Json::Value& xMove = JsonArrayItem(events, first + 2);
    const Json::Value& yMove = JsonArrayItem(events, first + 3);
    // Only the exact string "down" sets the flag; a missing or other action reads as false.
    setting.xLeft = JsonString(xMove, "Action", "") == kDown;
    setting.xDistance = JsonInt(xMove, "Button", 0);
    setting.yUp = JsonString(yMove, "Action", "") == kDown;
    setting.yDistance = JsonInt(yMove, "Button", 0);
    setting.delay = JsonInt(yMove, "Delay", 0);
    return setting;
}

bool RecoilFiles::SaveBullet(int gun, int bullet, const BulletSetting& setting) {
    if (dataFolder_.empty()) return false;
    // Read, change, write: another program saving a bullet of the same gun
    // meanwhile would otherwise lose its bullet.
    FolderLock lock;
    // Without the lock the call fails before reading, leaving the file untouched.
    if (lock.Acquire(dataFolder_) != FolderLock::Status::Held) return false;
    JsonFileStore store;
    const std::filesystem::path file = GunFile(gun);
    Json::Value root = store.ReadJsonFile(file);
    // Only "Events" is modified, so other members of the root are written back unchanged.
    Json::Value& events = JsonObjectMember(root, "Events");
    // A non-array "Events" is replaced by an empty list, and its old content is dropped.
    if (!events.isArray()) events = Json::Value(Json::arrayValue);

    const std::size_t first = FirstEvent(bullet);
    // Fills the gap before the bullet. Example: with 12 events and bullet 4 (first 24), indices
    // 12-23 become movement-free events, with index % 6 giving each offset. This loop does not run
    // when the list already reaches `first`.
    for (std::size_t index = events.size(); index < first; ++index) {
        WriteEvent(events, index, BulletEvent(static_cast<int>(index % kEventsPerBullet), BulletSetting{}));
    }
    // Events after this block, belonging to later bullets, are left as they were.
    for (int offset = 0; offset < kEventsPerBullet; ++offset) {
        WriteEvent(events, first + static_cast<std::size_t>(offset), BulletEvent(offset, setting));
    }
    // WriteJsonFile reports success as 0.
    return store.WriteJsonFile(file, root) == 0;
}

bool RecoilFiles::ResetGun(int gun) {
    if (dataFolder_.empty() || defaultFolder_.empty()) return false;
    const std::filesystem::path factory = FactoryFile(gun);
    // The factory file is checked before anything is copied, so the gun file stays unchanged on
    // failure.
    if (!HoldsJsonObject(factory)) return false;
    return platform::CopyFileContents(factory, GunFile(gun));
}

bool RecoilFiles::ImportGun(int gun, const std::filesystem::path& source) {
    if (dataFolder_.empty() || source.empty()) return false;
    // The source is parsed before copying, so a non-object file never replaces the gun file.
    if (!HoldsJsonObject(source)) return false;
    return platform::CopyFileContents(source, GunFile(gun));
}

bool RecoilFiles::ExportGun(int gun, const std::filesystem::path& target) const {
    if (dataFolder_.empty() || target.empty()) return false;
    // The gun file's content is not checked here; it is copied as it is.
    return platform::CopyFileContents(GunFile(gun), target);
}

}  // namespace nurak::profile
