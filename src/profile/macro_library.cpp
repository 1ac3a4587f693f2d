/*
 * Keeps a device folder's macro list in step with its library file and the per-macro event files.
 * The free functions read the library without a lock. MacroLibraryModel holds rows_, one per
 * "MacroInfo" element in file order, and selection_ as an index into them. Every change goes
 * through BeginChange, which takes the folder lock, rereads the library into rows_ and remaps the
 * selection, then edits the JSON root it returned and writes it back; rows_ changes only after
 * that write succeeds. An imported event file is copied before the library names it, and a deleted
 * macro's file is removed only after the library stops naming it.
 */
#include "profile/macro_library.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/file_io.h"
#include "profile/data_places.h"
#include "profile/json_file_store.h"
#include "profile/macro_event.h"
#include "profile/name_compare.h"
#include "profile/stored_names.h"
#include "profile/time_stamp_name.h"

namespace nurak::profile {

namespace {

// Every element of "MacroInfo" yields one entry, even a non-object one, whose name and Guid then
// come out empty. So an entry's index stays its element's index, which DeleteMacro, AppendEntry
// and RenameMacro rely on to address the same element in the JSON root. A root without a
// "MacroInfo" array gives no entries.
std::vector<MacroEntry> EntriesOf(const Json::Value& root) {
    std::vector<MacroEntry> entries;
    const Json::Value& info = JsonMember(root, "MacroInfo");
    if (!info.isArray()) return entries;
    entries.reserve(info.size());
    for (Json::ArrayIndex i = 0; i < info.size(); ++i) {
        const Json::Value& element = JsonArrayItem(info, i);
        entries.push_back(
            {JsonString(element, "MacroName", std::string()), JsonString(element, "Guid", std::string())});
    }
    return entries;
}

// The library as an object to change and write back. A missing or empty
// one starts empty; one that is there but cannot be used (not JSON, too
// large, not an object, "MacroInfo" not a list) still names the user's
// macros and is never replaced: false.
bool ReadLibraryForUpdate(const std::filesystem::path& file, Json::Value& root) {
    JsonFileRead read = JsonFileStore().ReadJsonFileChecked(file);
    if (read.Damaged()) return false;
    const Json::Value& value = read.value;
    // Missing and empty files read as null. Null, [] and {} all start a new object, so a library
    // holding only [] is replaced by {} on the next write.
    if (value.isNull() || ((value.isArray() || value.isObject()) && value.empty())) {
        root = Json::Value(Json::objectValue);
        return true;
    }
    if (!value.isObject()) return false;
    const Json::Value& info = JsonMember(value, "MacroInfo");
    // A missing "MacroInfo" is accepted because AppendEntry creates it, but any other non-array
    // value is left untouched.
    if (!info.isNull() && !info.isArray()) return false;
    root = std::move(read.value);
    return true;
}

bool WriteLibrary(const std::filesystem::path& file, const Json::Value& root) {
    // Only success or failure is passed on; the store's reason is dropped.
    return JsonFileStore().WriteJsonFile(file, root) == 0;
}

// A new name must be valid UTF-8 without control characters; GUI input is
// repaired rather than refused.
std::string CleanMacroName(std::string_view name) {
    // The flag CleanName reports is not used, so a repaired name is accepted as it is.
    bool changed = false;
    return CleanName(name, changed);
}

}  // namespace

std::optional<std::vector<MacroEntry>> ReadMacroLibrary(const std::filesystem::path& folder,
                                                        std::string_view libraryFileName) {
    // An empty folder would make the path relative to the working directory, so nothing is read.
    if (folder.empty()) return std::nullopt;
    const Json::Value root = JsonFileStore().ReadJsonFile(folder / std::string(libraryFileName));
    // ReadJsonFile gives null for every read problem, so a missing, damaged or non-object library
    // all end here as nullopt.
    if (!root.isObject()) return std::nullopt;
    return EntriesOf(root);
}

std::vector<std::string> LibraryMacroNames(const std::filesystem::path& folder,
                                           std::string_view libraryFileName) {
    std::vector<std::string> names;
    if (const auto entries = ReadMacroLibrary(folder, libraryFileName))
        for (const MacroEntry& entry : *entries) names.push_back(entry.name);
    return names;
}

std::optional<std::filesystem::path> MacroFilePath(const std::filesystem::path& folder,
                                                   const MacroEntry& entry) {
    if (folder.empty()) return std::nullopt;
    // IdentifiedFile decides whether the Guid is usable. An entry it rejects gets no path, which
    // is what keeps broken entries from ever touching a file.
    return IdentifiedFile(folder, entry.guid, kMacroFileExtension);
}

MacroLibraryModel::MacroLibraryModel(std::filesystem::path folder, std::string libraryFileName)
    : folder_(std::move(folder)), libraryFileName_(std::move(libraryFileName)) {}

void MacroLibraryModel::SetFolder(std::filesystem::path folder) {
    folder_ = std::move(folder);
}

void MacroLibraryModel::SetLibraryFileName(std::string libraryFileName) {
    libraryFileName_ = std::move(libraryFileName);
}

std::vector<std::string> MacroLibraryModel::MacroNames() const {
    std::vector<std::string> names;
    names.reserve(rows_.size());
    for (const MacroEntry& row : rows_) names.push_back(row.name);
    return names;
}

void MacroLibraryModel::LoadMacroList() {
    // An unreadable library shows as an empty list, and the old selection no longer applies to the
    // new rows.
    rows_ = ReadMacroLibrary(folder_, libraryFileName_).value_or(std::vector<MacroEntry>{});
    selection_ = -1;
}

std::optional<std::filesystem::path> MacroLibraryModel::RowFile(std::size_t row) const {
    if (row >= rows_.size()) return std::nullopt;
    return MacroFilePath(folder_, rows_[row]);
}

bool MacroLibraryModel::NameTaken(std::string_view name) const {
    for (const MacroEntry& row : rows_)
        if (SameNameIgnoringCase(row.name, name)) return true;
    return false;
}

std::string MacroLibraryModel::FreeMacroName() const {
    // At most rows_.size() names can be taken, so this ends by n = size + 1.
    for (std::size_t n = 1;; ++n) {
        // Names compare ignoring case: with rows "macro_1" and "MACRO_2" this gives "macro_3".
        std::string name = "macro_" + std::to_string(n);
        if (!NameTaken(name)) return name;
    }
}

std::string MacroLibraryModel::FreeGuid() const {
    // Called with the folder locked and the rows just read: names only
    // increase, but a library edited elsewhere may already use a later one,
    // or a stray ".mac" may be lying there.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string guid = MakeTimeStampName();
        bool used = false;
        for (const MacroEntry& row : rows_) used = used || row.guid == guid;
        // symlink_status does not follow links, so a dangling link with the candidate's name is
        // seen as a symlink, not as absent. Only a plain not_found frees the Guid; an error of
        // another kind gives type none and is skipped.
        const auto file = IdentifiedFile(folder_, guid, kMacroFileExtension);
        std::error_code error;
        const auto status =
            file ? std::filesystem::symlink_status(*file, error) : std::filesystem::file_status();
        if (!used && file && status.type() == std::filesystem::file_type::not_found) return guid;
    }
    // After 1000 clashes, the empty text tells callers to give up before anything is written.
    return std::string();
}

bool MacroLibraryModel::BeginChange(FolderLock& lock, Json::Value& root) {
    if (!HasFolder()) return false;
    // Without a folder or without the lock, nothing is read and the rows and selection stay as
    // they were.
    if (lock.Acquire(folder_, lockWait_) != FolderLock::Status::Held) return false;
    if (!ReadLibraryForUpdate(LibraryPath(), root)) return false;
    // The rows become what the file holds now; the selection follows its
    // macro, which another program may have moved or removed.
    const int s = GetSelectedMacro();
    const std::optional<MacroEntry> selected =
        s < 0 ? std::nullopt : std::optional<MacroEntry>(rows_[static_cast<std::size_t>(s)]);
    rows_ = EntriesOf(root);
    selection_ = -1;
    if (selected) {
        const auto at = static_cast<std::size_t>(s);
        // The same index is tried first, then the first row equal in both name and Guid. For
        // example, if row 2 {"a", g} is selected and another program deleted row 0, it is found
        // again at row 1. With no match, nothing is selected.
        if (at < rows_.size() && rows_[at] == *selected) {
            selection_ = s;
        } else {
            const auto found = std::find(rows_.begin(), rows_.end(), *selected);
            if (found != rows_.end()) selection_ = static_cast<int>(found - rows_.begin());
        }
    }
    return true;
}

bool MacroLibraryModel::AppendEntry(Json::Value& root, const std::string& name, const std::string& guid) {
    // rows_ was just rebuilt from root, so rows_.size() is the element count and this index
    // appends one element. A missing "MacroInfo" becomes an array first.
    Json::Value& element = JsonArrayElement(JsonObjectMember(root, "MacroInfo"), rows_.size());
    // The new element starts as null and is replaced by an object before its members are set.
    element = Json::Value(Json::objectValue);
    element["MacroName"] = name;
    element["Guid"] = guid;
    if (!WriteLibrary(LibraryPath(), root)) return false;
    rows_.push_back({name, guid});
    return true;
}

std::string MacroLibraryModel::NewMacro() {
    FolderLock lock;
    Json::Value root;
    if (!BeginChange(lock, root)) return std::string();
    // The limit is checked against the rows just reread, so macros another program added count
    // too.
    if (rows_.size() >= static_cast<std::size_t>(kMaxMacros)) return std::string();
    const std::string name = FreeMacroName();
    const std::string guid = FreeGuid();
    if (guid.empty() || !AppendEntry(root, name, guid)) return std::string();
    // AppendEntry pushed the new row last, so this selects it.
    selection_ = static_cast<int>(rows_.size()) - 1;
    return name;
}

int MacroLibraryModel::DeleteMacro() {
    // This check runs before the lock, so a call without a selection waits for nothing. It runs
    // again after BeginChange because the reread may have dropped the selected macro.
    if (GetSelectedMacro() < 0) return -1;
    FolderLock lock;
    Json::Value root;
    if (!BeginChange(lock, root)) return -1;
    const int s = GetSelectedMacro();
    if (s < 0) return -1;
    const auto index = static_cast<std::size_t>(s);

    // The library goes first: when it cannot be written the macro stays
    // listed, so its events must stay too.
    Json::Value& info = root["MacroInfo"];
    Json::Value removed;
    info.removeIndex(static_cast<Json::ArrayIndex>(index), &removed);
    if (!WriteLibrary(LibraryPath(), root)) return -1;

    // A Guid listed twice (a hand-edited library) keeps its file for the other entry.
    bool shared = false;
    // rows_ still holds the removed entry here, so index still names it.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        shared = shared || (i != index && rows_[i].guid == rows_[index].guid);
    if (const auto file = RowFile(index); file && !shared) {
        std::error_code error;
        // A failed removal is ignored. The library no longer lists the macro, so at worst a stray
        // file stays, which FreeGuid steps around.
        std::filesystem::remove(*file, error);
    }
    rows_.erase(rows_.begin() + s);
    // The selection goes to the first row, not to a neighbour of the removed one.
    selection_ = rows_.empty() ? -1 : 0;
    return s;
}

std::string MacroLibraryModel::RenameMacro(std::string_view newName, int& index) {
    index = -1;
    // Input checks run before the lock, so a bad name is answered without waiting or reading.
    if (GetSelectedMacro() < 0) return std::string();
    const std::string name = CleanMacroName(newName);
    if (name.empty()) return kEmptyMacroName;
    if (CountCharacters(name) > kMaxNameLength) return kMacroNameTooLong;
    FolderLock lock;
    Json::Value root;
    // A failed BeginChange does not end the call yet. The name check below still runs on the rows
    // held, so a taken name is reported even when the library cannot be changed; only after that
    // does the failure count.
    const bool changing = BeginChange(lock, root);
    const int s = GetSelectedMacro();
    if (s < 0) return std::string();
    // The selected row takes part: its own name is "taken" too.
    if (NameTaken(name)) {
        index = s;
        return std::string();
    }
    if (!changing) return std::string();
    // This writes into the element at the selected index, which BeginChange matched to the
    // selected entry. JsonObjectMember turns a non-object element into an object first.
    Json::Value& element = JsonArrayElement(JsonObjectMember(root, "MacroInfo"), static_cast<std::size_t>(s));
    JsonObjectMember(element, "MacroName") = name;
    if (!WriteLibrary(LibraryPath(), root)) return std::string();
    // The row is renamed only after the write, so a failed write leaves rows_ matching the file.
    rows_[static_cast<std::size_t>(s)].name = name;
    index = s;
    return name;
}

bool MacroLibraryModel::SelectMacro(int index) {
    if (index < -1 || index >= static_cast<int>(rows_.size())) return false;
    selection_ = index;
    return true;
}

int MacroLibraryModel::GetSelectedMacro() const {
    // A selection left past the end by a shrunk row list reads as none rather than as a bad index.
    return (selection_ >= 0 && selection_ < static_cast<int>(rows_.size())) ? selection_ : -1;
}

bool MacroLibraryModel::SaveMacro(const std::filesystem::path& file, std::vector<MacroEventRow>& rows) {
    const int s = GetSelectedMacro();
    // RowFile rejects a broken entry, so a macro whose Guid is unusable is never saved, not even
    // to a caller-chosen file.
    if (s < 0 || file.empty() || !RowFile(static_cast<std::size_t>(s))) return false;
    const MacroEntry& entry = rows_[static_cast<std::size_t>(s)];

    Json::Value root(Json::objectValue);
    root["MacroName"] = entry.name;
    root["Guid"] = entry.guid;
    Json::Value events(Json::arrayValue);
    // The work is done on a copy; the caller's rows change only if the write succeeds.
    std::vector<MacroEventRow> stored = rows;
    for (MacroEventRow& row : stored) {
        // An empty delay counts as "0", and one ParseDelayText cannot read also becomes "0". This
        // runs before the stop checks, so the row that ends the list still gets its delay
        // rewritten, and rows after it are kept as given.
        const auto delay = ParseDelayText(row.delayText.empty() ? std::string_view("0") : row.delayText);
        row.delayText = std::to_string(delay ? delay->Clamped() : 0);
        if (row.jsonText.empty()) break;
        Json::Value event = ParseJsonText(row.jsonText);
        if (!event.isObject()) break;
        // The event carries the delay as text. The row's JSON text is replaced by the compact form
        // with that delay in it, so the editor shows exactly what was stored.
        event["Delay"] = row.delayText;
        row.jsonText = CompactJsonText(event);
        events.append(std::move(event));
    }
    root["Events"] = std::move(events);
    root["Version"] = kMacroFileVersion;
    if (JsonFileStore().WriteJsonFile(file, root) != 0) return false;
    rows = std::move(stored);
    return true;
}

bool MacroLibraryModel::SaveSelectedMacro(std::vector<MacroEventRow>& rows) {
    if (GetSelectedMacro() < 0) return false;
    // A macro another program deleted meanwhile is not written back as a
    // file nothing lists.
    FolderLock lock;
    Json::Value root;
    if (!BeginChange(lock, root)) return false;
    const int s = GetSelectedMacro();
    if (s < 0) return false;
    const auto file = RowFile(static_cast<std::size_t>(s));
    // The lock is still held while SaveMacro writes, so the library cannot drop the macro in
    // between.
    return file && SaveMacro(*file, rows);
}

std::vector<MacroEventRow> MacroLibraryModel::LoadMacroEvents() const {
    std::vector<MacroEventRow> rows;
    const int s = GetSelectedMacro();
    if (s < 0) return rows;
    const auto file = RowFile(static_cast<std::size_t>(s));
    if (!file) return rows;
    // A missing or unreadable file reads as null, which has no "Events", so it gives no rows.
    const Json::Value root = JsonFileStore().ReadJsonFile(*file);
    const Json::Value& events = JsonMember(root, "Events");
    if (!events.isArray()) return rows;
    for (Json::ArrayIndex i = 0; i < events.size(); ++i) {
        const Json::Value& event = JsonArrayItem(events, i);
        // Non-object events are skipped here, while SaveMacro stops at the first unusable row.
        if (!event.isObject()) continue;
        const auto delay = ReadDelay(JsonMember(event, "Delay"));
        // The JSON text keeps the event's own "Delay" member. The second field is the delay as a
        // number, or "0" when ReadDelay finds none.
        rows.push_back({CompactJsonText(event), std::to_string(delay ? delay->Clamped() : 0)});
    }
    return rows;
}

std::string MacroLibraryModel::ImportMacro(const std::filesystem::path& file) {
    if (file.empty()) return std::string();
    FolderLock lock;
    Json::Value root;
    // The limit is checked on the rows just reread, before the source file is even opened.
    if (!BeginChange(lock, root) || rows_.size() >= static_cast<std::size_t>(kMaxMacros))
        return std::string();
    // The source is only checked to be a JSON object. The copy below takes its bytes as they are,
    // not a rewritten form.
    if (!JsonFileStore().ReadJsonFile(file).isObject()) return std::string();
    const std::string name = FreeMacroName();
    const std::string guid = FreeGuid();
    if (guid.empty()) return std::string();
    const auto target = IdentifiedFile(folder_, guid, kMacroFileExtension);
    // The events are in place before the library names the macro.
    if (!target || !platform::CopyFileContents(file, *target)) return std::string();
    if (!AppendEntry(root, name, guid)) {
        std::error_code error;
        // The copied file is removed again so that no ".mac" is left that the library does not
        // list.
        std::filesystem::remove(*target, error);
        return std::string();
    }
    selection_ = static_cast<int>(rows_.size()) - 1;
    return name;
}

bool MacroLibraryModel::ExportMacro(const std::filesystem::path& file) const {
    const int s = GetSelectedMacro();
    if (s < 0 || file.empty()) return false;
    const auto source = RowFile(static_cast<std::size_t>(s));
    // The stored bytes are copied as they are; nothing is parsed and no lock is taken.
    return source && platform::CopyFileContents(*source, file);
}

}  // namespace nurak::profile
