/*
 * Drives the recoil panel: one gun and one bullet are selected at a time, and that bullet's stored
 * setting is read through files_, clamped, and shown in two direction checks and three number
 * edits. The content is built once from kLayout on first need, and its controls are then looked up
 * by name. shown_ holds the setting last read or saved; CommitFields compares the fields with it
 * and writes only on a difference. Selection changes, checks, edits losing focus, saves and
 * exports all commit first, and operations report a ShootResult whose status maps to a description
 * and a language message key.
 */
#include "panels/shoot_control.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <json/value.h>

#include "panels/panel_parts.h"
#include "platform/trace.h"
#include "profile/json_file_store.h"
#include "ui/attribute_text.h"
#include "ui/dialog_builder.h"
#include "ui/edit.h"
#include "ui/option.h"
#include "ui/resource_manager.h"
#include "ui/tab_layout.h"

namespace nurak::panels {

using profile::BulletSetting;

namespace {

// A field's number: digits, perhaps with a sign; a negative number gives 0,
// one above `max` (however long) gives `max`, an empty field 0. Anything
// else is no number.
std::optional<int> FieldNumber(const std::string& text, int max) {
    // Leading and trailing spaces are stripped first. Traced: " -12 " gives 0, "+7" gives 7, "12a"
    // and a lone "-" give no number, and with max 255 both "300" and a twenty-digit string give
    // 255.
    std::string_view digits = text;
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
    if (digits.empty()) return 0;
    bool negative = false;
    if (digits.front() == '-' || digits.front() == '+') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // This runs before the sign is acted on, so "-x" is no number rather than 0.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    if (negative) return 0;
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The digits are already checked, so from_chars can fail here only by range; that case is
    // tested first, so an overlong number clamps instead of being rejected.
    if (error == std::errc::result_out_of_range || value > max) return max;
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return static_cast<int>(value);
}

// What the fields can show of a stored bullet: a file edited by hand or
// imported may hold values the mouse cannot take.
BulletSetting Clamped(BulletSetting setting) {
    // A stored xDistance of -5 shows as 0, and one above kMaxDistance shows as kMaxDistance; the
    // direction flags pass through unchanged.
    setting.xDistance = std::clamp(setting.xDistance, 0, CShootControlUI::kMaxDistance);
    setting.yDistance = std::clamp(setting.yDistance, 0, CShootControlUI::kMaxDistance);
    setting.delay = std::clamp(setting.delay, 0, CShootControlUI::kMaxDelay);
    return setting;
}

bool IsRecoilFile(const std::filesystem::path& file) {
    // Only a root object with an array member "Events" counts; ImportGun checks this before
    // writing anything.
    const Json::Value root = profile::JsonFileStore().ReadJsonFile(file);
    return root.isObject() && profile::JsonMember(root, "Events").isArray();
}

bool HoldsJsonObject(const std::filesystem::path& file) {
    // A gun file whose root is not a JSON object is treated as needing its factory copy.
    return profile::JsonFileStore().ReadJsonFile(file).isObject();
}

// Sets a field's text without a notification, and only when it differs,
// so the caret of a focused field stays where it is.
void ShowNumber(ui::CEditUI* edit, int value) {
    if (edit == nullptr) return;
    const std::string text = std::to_string(value);
    // Comparing the text first avoids rewriting an equal value, which would move the caret.
    if (edit->GetText() != text) edit->SetText(text);
}

}  // namespace

// The return after the switch covers values outside the enumerators.
const char* ShootStatusText(ShootStatus status) {
    switch (status) {
        case ShootStatus::Done:
            return "done";
        case ShootStatus::NoDataFolder:
            return "no data folder";
        case ShootStatus::WriteFailed:
            return "the gun file could not be written";
        case ShootStatus::NoFactoryFile:
            return "the factory gun file is missing or damaged";
        case ShootStatus::BadImportFile:
            return "the file is not a recoil file";
        case ShootStatus::ExportFailed:
            return "the gun file could not be exported";
        case ShootStatus::EmptyPath:
            return "no file chosen";
    }
    return "unknown";
}

const char* ShootStatusMessageKey(ShootStatus status) {
    switch (status) {
        case ShootStatus::Done:
        case ShootStatus::EmptyPath:
            // Done and an empty path show no message.
            return "";
        case ShootStatus::NoDataFolder:
        case ShootStatus::WriteFailed:
            return "shoot_message_write_failed";
        case ShootStatus::NoFactoryFile:
            return "shoot_message_no_factory";
        case ShootStatus::BadImportFile:
            return "shoot_message_bad_import";
        case ShootStatus::ExportFailed:
            return "shoot_message_export_failed";
    }
    return "";
}

CShootControlUI::CShootControlUI() = default;

CShootControlUI::~CShootControlUI() = default;

CShootControlUI* CShootControlUI::CreateIn(ui::CControlUI* holder) {
    return AddPanelTo<CShootControlUI>(holder);
}

std::string CShootControlUI::GetClass() const {
    return kClassName;
}

void* CShootControlUI::GetInterface(std::string_view name) {
    if (ui::EqualsNoCase(name, kClassName)) return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

// ---- content ---------------------------------------------------------------

void CShootControlUI::DoInit() {
    CHorizontalLayoutUI::DoInit();
    EnsureContent();
}

void CShootControlUI::EnsureContent() {
    if (built_) return;
    // Set before building, so a layout that fails is not retried: later calls return at once and
    // every control pointer stays null, which each user checks.
    built_ = true;
    ui::CControlUI* content = BuildPanelContent(kLayout, manager_, "recoil panel", layoutError_);
    if (content == nullptr) return;
    const auto find = [content](const std::string& name) { return ui::FindDescendant(content, name); };
    // One suffix for this panel, appended to both the gun and the bullet groups, so another
    // panel's options with the same group names stay apart.
    const std::string groupSuffix = NextGroupSuffix();
    const auto own = [&groupSuffix](ui::COptionUI* option) {
        if (option != nullptr && !option->GetGroup().empty())
            option->SetGroup(option->GetGroup() + groupSuffix);
        return option;
    };
    // Controls are named by prefix and index: kGunOptionPrefix followed by 0, 1 and so on.
    for (int gun = 0; gun < profile::kGunCount; ++gun)
        guns_[static_cast<size_t>(gun)] = own(AsOption(find(kGunOptionPrefix + std::to_string(gun))));
    for (int bullet = 0; bullet < profile::kBulletCount; ++bullet)
        bullets_[static_cast<size_t>(bullet)] =
            own(AsOption(find(kBulletOptionPrefix + std::to_string(bullet))));
    // dynamic_cast gives null for a control of another type, so a wrong layout shows up as a
    // missing control.
    imageSwitch_ = dynamic_cast<ui::CTabLayoutUI*>(find(kImageSwitchName));
    indexLabel_ = find(kIndexLabelName);
    xCheck_ = AsOption(find(kXCheckName));
    yCheck_ = AsOption(find(kYCheckName));
    xEdit_ = dynamic_cast<ui::CEditUI*>(find(kXEditName));
    yEdit_ = dynamic_cast<ui::CEditUI*>(find(kYEditName));
    delayEdit_ = dynamic_cast<ui::CEditUI*>(find(kDelayEditName));

    // The direction options show a language key; the edits show numbers,
    // never keys, and their tooltips and hints are translated here.
    for (ui::COptionUI* check : {xCheck_, yCheck_})
        if (check != nullptr) check->SetResourceText(true);
    // Index 0 is X, 1 is Y, 2 is the delay; editTipKeys_ and editHintKeys_ keep the same order,
    // which TranslateEditTips relies on.
    const std::array<ui::CEditUI*, 3> edits = {xEdit_, yEdit_, delayEdit_};
    for (size_t i = 0; i < edits.size(); ++i) {
        if (edits[i] == nullptr) continue;
        edits[i]->SetResourceText(false);
        // The untranslated keys are kept so that a later language change can translate them again.
        editTipKeys_[i] = edits[i]->GetToolTip();
        editHintKeys_[i] = edits[i]->GetTipValue();
    }
    TranslateEditTips();

    controlsFound_ = std::none_of(guns_.begin(), guns_.end(), [](auto* c) { return c == nullptr; }) &&
                     std::none_of(bullets_.begin(), bullets_.end(), [](auto* c) { return c == nullptr; }) &&
                     imageSwitch_ != nullptr && indexLabel_ != nullptr && xCheck_ != nullptr &&
                     yCheck_ != nullptr && xEdit_ != nullptr && yEdit_ != nullptr && delayEdit_ != nullptr;
    // Missing controls are only traced; the content is still added, and the panel works with
    // whatever it found.
    if (!controlsFound_ && trace::Enabled())
        trace::Write("recoil panel: the layout lacks some of its controls");
    RemoveAll();
    Add(content);
    ShowSelection();
    // Shows shown_ as it stands; the files are read later, by ShowBullet.
    ShowSetting(shown_);
}

void CShootControlUI::TranslateEditTips() {
    const std::array<ui::CEditUI*, 3> edits = {xEdit_, yEdit_, delayEdit_};
    for (size_t i = 0; i < edits.size(); ++i) {
        if (edits[i] == nullptr) continue;
        edits[i]->SetToolTip(Translated(editTipKeys_[i]));
        edits[i]->SetTipValue(Translated(editHintKeys_[i]));
    }
}

void CShootControlUI::ReloadText() {
    CHorizontalLayoutUI::ReloadText();
    // The edits have resource text turned off, so the base reload does not cover their tips and
    // hints, which are redone here.
    TranslateEditTips();
}

// ---- the files' state on screen --------------------------------------------

void CShootControlUI::ShowSelection() {
    // Without notifications: the main window would route them to a
    // selection again. Group members are deselected here too, since outside
    // a window the group does not do it.
    for (int gun = 0; gun < profile::kGunCount; ++gun)
        if (ui::COptionUI* option = guns_[static_cast<size_t>(gun)]) option->Selected(gun == gun_, false);
    for (int bullet = 0; bullet < profile::kBulletCount; ++bullet)
        if (ui::COptionUI* option = bullets_[static_cast<size_t>(bullet)])
            option->Selected(bullet == bullet_, false);
    // The image page at the gun's index is chosen only when the tab layout has that many pages.
    if (imageSwitch_ != nullptr && gun_ < imageSwitch_->GetCount()) imageSwitch_->SelectItem(gun_, false);
    // Bullets are counted from 1 on screen: bullet_ 0 shows "1".
    if (indexLabel_ != nullptr) indexLabel_->SetText(std::to_string(bullet_ + 1));
}

void CShootControlUI::ShowSetting(const BulletSetting& setting) {
    if (xCheck_ != nullptr) xCheck_->Selected(setting.xLeft, false);
    if (yCheck_ != nullptr) yCheck_->Selected(setting.yUp, false);
    // Selecting without a notification never reaches OnCheck, so the direction labels are
    // refreshed here.
    UpdateDirectionText(kXCheckName);
    UpdateDirectionText(kYCheckName);
    ShowNumber(xEdit_, setting.xDistance);
    ShowNumber(yEdit_, setting.yDistance);
    ShowNumber(delayEdit_, setting.delay);
}

void CShootControlUI::ShowBullet() {
    EnsureContent();
    // Clamped, so shown_ holds values the fields can show; it is the baseline CommitFields
    // compares against.
    shown_ = Clamped(files_.ReadBullet(gun_, bullet_));
    ShowSetting(shown_);
}

BulletSetting CShootControlUI::ShownBullet() const {
    // Starting from shown_ keeps the stored value of any field whose edit is missing.
    BulletSetting setting = shown_;
    const auto field = [](const ui::CEditUI* edit, int max, int& value) {
        if (edit == nullptr) return;
        // Text that is no number (only the program could put it there)
        // keeps the stored value.
        if (const std::optional<int> number = FieldNumber(edit->GetText(), max)) value = *number;
    };
    field(xEdit_, kMaxDistance, setting.xDistance);
    field(yEdit_, kMaxDistance, setting.yDistance);
    field(delayEdit_, kMaxDelay, setting.delay);
    if (xCheck_ != nullptr) setting.xLeft = xCheck_->IsSelected();
    if (yCheck_ != nullptr) setting.yUp = yCheck_->IsSelected();
    return setting;
}

void CShootControlUI::UpdateDirectionText(std::string_view name) {
    if (ui::EqualsNoCase(name, kXCheckName) && xCheck_ != nullptr)
        xCheck_->SetText(xCheck_->IsSelected() ? kLeftText : kRightText);
    else if (ui::EqualsNoCase(name, kYCheckName) && yCheck_ != nullptr)
        yCheck_->SetText(yCheck_->IsSelected() ? kUpText : kDownText);
}

ShootResult CShootControlUI::CommitFields() {
    EnsureContent();
    const BulletSetting typed = ShownBullet();
    // Writes the normalised values back, so a field holding "-4" or " 007" shows "0" or "7" even
    // when nothing is saved.
    ShowSetting(typed);
    // No difference means no write and a default result; the data folder is not checked on this
    // path.
    if (typed == shown_) return {};
    if (files_.DataFolder().empty()) return {ShootStatus::NoDataFolder, false};
    if (!files_.SaveBullet(gun_, bullet_, typed)) return {ShootStatus::WriteFailed, false};
    // shown_ moves only after a successful save, so a failed write is tried again at the next
    // commit.
    shown_ = typed;
    return {ShootStatus::Done, true};
}

// ---- set-up and selection --------------------------------------------------

void CShootControlUI::SetDataFolder(const std::filesystem::path& folder) {
    files_.SetDataFolder(folder);
}

void CShootControlUI::SetDefaultFolder(const std::filesystem::path& folder) {
    files_.SetDefaultFolder(folder);
}

ShootResult CShootControlUI::InitControls() {
    EnsureContent();
    ShootResult result;
    if (files_.DataFolder().empty()) {
        result.status = ShootStatus::NoDataFolder;
    } else {
        // A failing reset sets NoFactoryFile but the loop goes on, and filesChanged still records
        // any reset that worked.
        for (int gun = 0; gun < profile::kGunCount; ++gun) {
            if (HoldsJsonObject(files_.GunFile(gun))) continue;
            if (files_.ResetGun(gun))
                result.filesChanged = true;
            else
                result.status = ShootStatus::NoFactoryFile;
        }
    }
    // The selection and bullet are shown even when there is no data folder.
    ShowSelection();
    ShowBullet();
    return result;
}

ShootResult CShootControlUI::SelectGun(int gun) {
    // Fields are committed to the bullet still selected before gun_ changes; the switch happens
    // even when that commit failed, and the commit's result is returned.
    const ShootResult result = CommitFields();
    gun_ = profile::ClampGun(gun);
    ShowSelection();
    ShowBullet();
    return result;
}

ShootResult CShootControlUI::SelectBullet(int bullet) {
    const ShootResult result = CommitFields();
    bullet_ = profile::ClampBullet(bullet);
    ShowSelection();
    ShowBullet();
    return result;
}

ui::COptionUI* CShootControlUI::GetGunOption(int gun) const {
    return gun >= 0 && gun < profile::kGunCount ? guns_[static_cast<size_t>(gun)] : nullptr;
}

ui::COptionUI* CShootControlUI::GetBulletOption(int bullet) const {
    return bullet >= 0 && bullet < profile::kBulletCount ? bullets_[static_cast<size_t>(bullet)] : nullptr;
}

// ---- notifications ---------------------------------------------------------

ShootResult CShootControlUI::OnEditLeft(std::string_view name) {
    if (!ui::EqualsNoCase(name, kXEditName) && !ui::EqualsNoCase(name, kYEditName) &&
        !ui::EqualsNoCase(name, kDelayEditName))
        return {};
    return CommitFields();
}

ShootResult CShootControlUI::OnCheck(std::string_view name) {
    if (!ui::EqualsNoCase(name, kXCheckName) && !ui::EqualsNoCase(name, kYCheckName)) return {};
    // The label is updated before the commit reads the check.
    UpdateDirectionText(name);
    // A direction is part of the bullet like its distances: written now,
    // not only once an edit happens to lose the focus.
    return CommitFields();
}

// ---- operations ------------------------------------------------------------

ShootResult CShootControlUI::SaveGun() {
    ShootResult result = CommitFields();
    // A failed commit ends the save before any gun file is repaired.
    if (!result.Ok()) return result;
    // Checked again because a commit with no change does not check the folder.
    if (files_.DataFolder().empty()) return {ShootStatus::NoDataFolder, false};
    for (int gun = 0; gun < profile::kGunCount; ++gun) {
        if (HoldsJsonObject(files_.GunFile(gun))) continue;
        // The first failed reset ends the loop, keeping filesChanged for guns already reset.
        if (!files_.ResetGun(gun)) return {ShootStatus::NoFactoryFile, result.filesChanged};
        result.filesChanged = true;
    }
    // A gun reset from its factory copy may be the one shown.
    ShowBullet();
    return result;
}

ShootResult CShootControlUI::ResetGun() {
    // There is no commit: values typed but not yet committed are replaced by the reset bullet.
    EnsureContent();
    if (files_.DataFolder().empty()) return {ShootStatus::NoDataFolder, false};
    if (!files_.ResetGun(gun_)) return {ShootStatus::NoFactoryFile, false};
    ShowBullet();
    return {ShootStatus::Done, true};
}

ShootResult CShootControlUI::ImportGun(const std::filesystem::path& file) {
    EnsureContent();
    // The checks run from the path to the folder to the file's content, so files_.ImportGun is
    // reached only with a recoil file.
    if (file.empty()) return {ShootStatus::EmptyPath, false};
    if (files_.DataFolder().empty()) return {ShootStatus::NoDataFolder, false};
    if (!IsRecoilFile(file)) return {ShootStatus::BadImportFile, false};
    if (!files_.ImportGun(gun_, file)) return {ShootStatus::WriteFailed, false};
    ShowBullet();
    return {ShootStatus::Done, true};
}

ShootResult CShootControlUI::ExportGun(const std::filesystem::path& file) {
    if (file.empty()) return {ShootStatus::EmptyPath, false};
    // The file says what the page shows.
    ShootResult result = CommitFields();
    if (!result.Ok()) return result;
    // An export failure keeps the commit's filesChanged.
    if (!files_.ExportGun(gun_, file)) result.status = ShootStatus::ExportFailed;
    return result;
}

}  // namespace nurak::panels
