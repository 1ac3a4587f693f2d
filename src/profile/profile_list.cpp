/*
 * Manages a device's profiles: a list file that names each profile and points to its own profile
 * file by identity, and those profile files in the same folder. ProfileListModel keeps names_ and
 * identities_ as parallel vectors in list order, with selected_, currentId_ and nameField_ for the
 * chosen row. Each change calls BeginChange, which takes the folder lock and rereads the list
 * through Refresh (ReadList, or Build when no usable entry exists). It then writes profile files
 * and the list in an order where a failure or crash leaves either a whole profile or an unlisted
 * file that FindUnlisted adopts later. LoadProfileList and ExportProfile read without the lock
 * through ReadView, which shows what a change would list but writes nothing.
 */
#include "profile/profile_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "platform/file_io.h"
#include "profile/data_places.h"
#include "profile/name_compare.h"
#include "profile/stored_names.h"
#include "profile/time_stamp_name.h"

namespace nurak::profile {

namespace {

using R = ProfileListResult;

// Every entry is rebuilt from name and identity alone, so members of a stored entry other than
// these four are not carried over.
Json::Value ListEntry(const std::string& name, const std::string& identity) {
    Json::Value entry(Json::objectValue);
    entry["profilename"] = name;
    entry["profileUUID"] = identity;
    // Fixed values; nothing links a profile to a program.
    entry["profileislink"] = 0;
    entry["profilelinkmame"] = "";
    return entry;
}

// Only these members of the first "Device" element survive ResetProfile when deviceKind_ equals
// kHeadsetKind.
const char* const kKeptEqualiserMembers[] = {"CustomEQNameInfo", "CustomEQHzValueInfo"};
constexpr int kHeadsetKind = 7;
constexpr int kIdentityAttempts = 1000;

// A value that holds nothing at all: null, [] or {}.
bool HoldsNothing(const Json::Value& value) {
    return value.isNull() || ((value.isArray() || value.isObject()) && value.empty());
}

bool IsProfileFileName(const std::string& fileName, std::string& identity) {
    const std::string extension = kProfileFileExtension;
    // A name that is only the extension has no identity and is refused. Otherwise identity is set
    // even when it turns out not to be a time-stamp name, so callers look at it only on true.
    if (fileName.size() <= extension.size() || !fileName.ends_with(extension)) return false;
    identity = fileName.substr(0, fileName.size() - extension.size());
    return IsTimeStampName(identity);
}

bool Contains(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace

// The limits in these texts are written out rather than taken from the constants they describe.
const char* ProfileListResultText(ProfileListResult result) {
    switch (result) {
        case R::Done:
            return "done";
        case R::NameTaken:
            return "another profile has this name";
        case R::EmptyName:
            return "a profile name cannot be empty";
        case R::NameTooLong:
            return "a profile name can have at most 64 characters";
        case R::NameNotUtf8:
            return "a profile name must be UTF-8 text";
        case R::TooManyProfiles:
            return "there are already 50 profiles";
        case R::LastProfile:
            return "the last profile cannot be deleted";
        case R::NoSelection:
            return "no profile is selected";
        case R::BadImportFile:
            return "not a profile file (a JSON object with \"profilename\" and \"profileUUID\" is needed)";
        case R::BadIndex:
            return "no profile has this index";
        case R::MissingProfileFile:
            return "the profile's file is missing";
        case R::NoDataFolder:
            return "no device data folder";
        case R::WriteFailed:
            return "a file could not be written";
        case R::DamagedList:
            return "the profile list cannot be read; fix or remove it (the profile files are kept and "
                   "listed again when it is gone)";
        case R::DamagedProfileFile:
            return "the profile's file cannot be read; nothing was changed";
        case R::TooLarge:
            return "the file would be larger or deeper than a stored file may be (16 MiB, 256 levels)";
        case R::NotARegularFile:
            return "the target is not a regular file";
        case R::FolderBusy:
            return "another program kept changing the profiles";
    }
    return "unknown result";
}

void ProfileListModel::SetProfilePaths(const std::filesystem::path& deviceDataFolder,
                                       const std::filesystem::path& defaultProfilePath) {
    // Only the paths and the in-memory list change here; nothing is read or written until the next
    // load or change.
    folder_ = deviceDataFolder;
    defaultProfile_ = defaultProfilePath;
    // Another folder is another device: nothing of the old list applies.
    names_.clear();
    identities_.clear();
    selected_ = -1;
    currentId_.clear();
    nameField_.clear();
}

std::filesystem::path ProfileListModel::ListFilePath() const {
    return folder_ / kProfileListFileName;
}

std::filesystem::path ProfileListModel::CurrentProfilePath() const {
    return currentId_.empty() ? std::filesystem::path() : ProfileFile(currentId_);
}

std::filesystem::path ProfileListModel::ProfileFile(std::string_view identity) const {
    // Identities are checked when read, so this only guards against misuse;
    // an empty path names no file and every access to it fails.
    return IdentifiedFile(folder_, identity, kProfileFileExtension).value_or(std::filesystem::path());
}

// except is a row index left out of the comparison, so a row can be renamed to its own name in
// another letter case.
bool ProfileListModel::NameTaken(std::string_view name, int except) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (static_cast<int>(i) != except && SameNameIgnoringCase(names_[i], name)) return true;
    return false;
}

// alsoTaken holds names given out in the same pass that are not in names_ yet. For example, with
// names_ {"profile1"} and alsoTaken {"PROFILE2"}, the result is "profile3".
std::string ProfileListModel::FreeProfileName(const std::vector<std::string>& alsoTaken) const {
    for (int n = 1;; ++n) {
        std::string name = "profile" + std::to_string(n);
        const bool taken =
            NameTaken(name) || std::any_of(alsoTaken.begin(), alsoTaken.end(),
                                           [&](const auto& t) { return SameNameIgnoringCase(t, name); });
        if (!taken) return name;
    }
}

std::string ProfileListModel::NewIdentity() {
    // Called with the folder locked: every profile file another process
    // created is on disk by now, so a name taken there is never reused,
    // whatever the clocks of the processes said.
    for (int attempt = 0; attempt < kIdentityAttempts; ++attempt) {
        std::string identity = MakeTimeStampName();
        if (Contains(identities_, identity)) continue;
        struct stat st {};
        const std::filesystem::path file = ProfileFile(identity);
        // lstat does not follow links, so a link of any kind under the candidate's name makes it
        // taken. Any lstat error other than ENOENT also skips the candidate rather than risk an
        // existing file.
        if (::lstat(file.c_str(), &st) == 0 || errno != ENOENT) continue;
        return identity;
    }
    // After kIdentityAttempts candidates, callers get empty text and report WriteFailed with this
    // message.
    problem_ = folder_.string() + ": no free profile identity";
    return std::string();
}

// Turns a store result into a list result with a message. TooDeep shares R::TooLarge, whose text
// covers both limits. For Failed, the message reads errno as the store left it, so nothing may run
// between the write and this call.
ProfileListResult ProfileListModel::Written(JsonWriteResult result, const std::filesystem::path& file) {
    switch (result) {
        case JsonWriteResult::Written:
            return R::Done;
        case JsonWriteResult::TooLarge:
            problem_ = file.string() + ": would be larger than 16 MiB";
            return R::TooLarge;
        case JsonWriteResult::TooDeep:
            problem_ = file.string() + ": would nest deeper than 256 levels";
            return R::TooLarge;
        case JsonWriteResult::NotARegularFile:
            problem_ = file.string() + " is " + platform::NonRegularFileKind(file);
            return R::NotARegularFile;
        case JsonWriteResult::Failed:
            break;
    }
    problem_ = file.string() + ": " + std::strerror(errno);
    return R::WriteFailed;
}

ProfileListResult ProfileListModel::WriteList(const LoadedList& list, const std::vector<std::string>& names,
                                              const std::vector<std::string>& identities, int select) {
    // Members of the list object other than "profilelist" and "profileselect" are kept; a list
    // that was not an object starts afresh.
    Json::Value root = list.root.isObject() ? list.root : Json::Value(Json::objectValue);
    Json::Value entries(Json::arrayValue);
    // The two vectors are parallel: identities[i] belongs to names[i].
    for (std::size_t i = 0; i < names.size(); ++i) entries.append(ListEntry(names[i], identities[i]));
    JsonObjectMember(root, "profilelist") = std::move(entries);
    JsonObjectMember(root, "profileselect") = select;
    // The list on disk already says this: every start of a program would
    // otherwise rewrite (and sync) an unchanged file.
    if (!list.missing && root == list.root) return R::Done;
    return Written(store_.WriteJsonFileChecked(ListFilePath(), root), ListFilePath());
}

ProfileListResult ProfileListModel::WriteProfileFile(Json::Value value, const std::string& name,
                                                     const std::string& identity) {
    // A null value becomes an object holding only the name and identity. Null comes from a missing
    // or empty profile file, or from a default profile that cannot be read.
    if (!value.isObject()) value = Json::Value(Json::objectValue);
    JsonObjectMember(value, "profilename") = name;
    JsonObjectMember(value, "profileUUID") = identity;
    const std::filesystem::path file = ProfileFile(identity);
    return Written(store_.WriteJsonFileChecked(file, value), file);
}

ProfileListResult ProfileListModel::ReadCurrentProfile(Json::Value& value) {
    const std::filesystem::path file = ProfileFile(currentId_);
    JsonFileRead read = store_.ReadJsonFileChecked(file);
    if (read.Damaged()) {
        problem_ = file.string() + ": " + JsonFileStateText(read.state);
        return R::DamagedProfileFile;
    }
    // A missing or empty file reads as null and is accepted, and callers decide what a null
    // profile means. Any non-object with content is refused.
    if (!read.value.isObject() && !HoldsNothing(read.value)) {
        problem_ = file.string() + ": not a profile";
        return R::DamagedProfileFile;
    }
    value = std::move(read.value);
    return R::Done;
}

ProfileListResult ProfileListModel::AppendProfile(const LoadedList& list, const std::string& name,
                                                  const std::string& identity, int select) {
    // The caller has already written the profile file; the vectors change only after the list
    // naming it is written.
    std::vector<std::string> names = names_;
    std::vector<std::string> identities = identities_;
    names.push_back(name);
    identities.push_back(identity);
    const ProfileListResult result = WriteList(list, names, identities, select);
    if (result != R::Done) {
        std::error_code error;
        // Without a list entry, the new file would be adopted as an unlisted profile at the next
        // start, so it is removed.
        std::filesystem::remove(ProfileFile(identity), error);
        return result;
    }
    names_ = std::move(names);
    identities_ = std::move(identities);
    return R::Done;
}

ProfileListResult ProfileListModel::ReadList(LoadedList& list) {
    // list is reset so that each failure return leaves nothing from an earlier read in it.
    list = LoadedList{};
    const std::filesystem::path file = ListFilePath();
    JsonFileRead read = store_.ReadJsonFileChecked(file);
    // A list that is there but cannot be used still names the user's
    // profiles: it is never replaced by a fresh one.
    if (read.Damaged()) {
        problem_ = file.string() + ": " + JsonFileStateText(read.state);
        return R::DamagedList;
    }
    if (!read.value.isObject() && !HoldsNothing(read.value)) {
        problem_ = file.string() + ": not a profile list";
        return R::DamagedList;
    }
    // A null, [] or {} leaves list.root as reset above and then counts as a list without entries.
    if (read.value.isObject()) list.root = std::move(read.value);
    const Json::Value& entries = JsonMember(list.root, "profilelist");
    if (!entries.isNull() && !entries.isArray()) {
        problem_ = file.string() + ": \"profilelist\" is not a list";
        return R::DamagedList;
    }
    // This gives -1 when the member is missing or not an integer, so no entry matches.
    const int fileSelect = JsonInt(list.root, "profileselect", -1);

    // A broken entry cannot be shown or, worse, names a file outside the
    // folder; it is left out. A repeated identity would let deleting one
    // profile remove the file of another.
    std::vector<std::string> names;
    std::vector<std::string> identities;
    const std::size_t count = entries.isArray() ? entries.size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Json::Value& entry = JsonArrayItem(entries, i);
        const Json::Value& name = JsonMember(entry, "profilename");
        const std::string identity = JsonString(entry, "profileUUID", std::string());
        // IdentifiedFile refuses an identity that would not name a file in the folder. The first
        // entry with a given identity wins, and later ones are dropped.
        if (!entry.isObject() || !name.isString() ||
            !IdentifiedFile(folder_, identity, kProfileFileExtension) || Contains(identities, identity))
            continue;
        // profileselect counts raw entries, so it is mapped to the kept ones. With entries
        // [broken, A, B] and profileselect 2, B is kept at index 1 and list.select becomes 1.
        if (static_cast<int>(i) == fileSelect) list.select = static_cast<int>(names.size());
        names.push_back(name.asString());
        identities.push_back(identity);
    }
    // Entries that are all unusable make a damaged list, not a missing one, so Build never
    // replaces it.
    if (count > 0 && names.empty()) {
        problem_ = file.string() + ": no usable profile entry";
        return R::DamagedList;
    }
    // missing covers no file, an empty file, null, [], {} and an empty "profilelist"; each of
    // these leads Refresh to Build.
    list.missing = names.empty();
    names_ = std::move(names);
    identities_ = std::move(identities);
    return R::Done;
}

void ProfileListModel::FollowSelection() {
    // The selection follows its profile should the file have changed under us.
    if (selected_ < 0) return;
    // currentId_ may be empty for ReadView's unwritten profile1, which then matches that row's
    // empty identity.
    const auto found = std::find(identities_.begin(), identities_.end(), currentId_);
    if (found == identities_.end()) {
        selected_ = -1;
        currentId_.clear();
    } else {
        selected_ = static_cast<int>(found - identities_.begin());
    }
}

std::vector<ProfileListModel::Unlisted> ProfileListModel::FindUnlisted() const {
    std::vector<std::string> found;
    std::error_code error;
    // An unreadable folder yields no files rather than an error.
    std::filesystem::directory_iterator it(folder_, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string identity;
        if (!IsProfileFileName(it->path().filename().string(), identity) || Contains(identities_, identity))
            continue;
        std::error_code statusError;
        // symlink_status does not follow links, so only a regular file itself is adopted, never a
        // link to one.
        if (it->symlink_status(statusError).type() == std::filesystem::file_type::regular)
            found.push_back(identity);
    }
    // Oldest first, as they were added.
    std::sort(found.begin(), found.end());

    std::vector<Unlisted> unlisted;
    std::vector<std::string> taken;
    JsonFileStore store;
    for (const std::string& identity : found) {
        JsonFileRead read = store.ReadJsonFileChecked(ProfileFile(identity));
        // A file that cannot be used stays as it is, unlisted.
        if (read.state != JsonFileState::Read || !read.value.isObject()) continue;
        Unlisted item{identity, std::string(), std::move(read.value), false};
        bool changed = false;
        const Json::Value& stored = JsonMember(item.file, "profilename");
        // CleanName repairs the stored name. A non-string stored name gives empty text and so gets
        // a free name below.
        std::string name = CleanName(JsonString(stored, std::string()), changed);
        const bool inUse = NameTaken(name) || std::any_of(taken.begin(), taken.end(), [&](const auto& t) {
                               return SameNameIgnoringCase(t, name);
                           });
        // Names are compared against listed names and against those given earlier in this pass.
        // Two files both named "Work" give "Work" to the older and a free "profile<n>" to the
        // newer.
        if (name.empty() || CountCharacters(name) > kMaxNameLength || inUse) name = FreeProfileName(taken);
        // renamed marks a file whose stored name or profileUUID differs from what it will be
        // listed under, so ListUnlisted rewrites it.
        item.renamed = !stored.isString() || stored.asString() != name ||
                       JsonString(item.file, "profileUUID", std::string()) != identity;
        item.name = name;
        taken.push_back(name);
        unlisted.push_back(std::move(item));
    }
    return unlisted;
}

ProfileListResult ProfileListModel::ListUnlisted(LoadedList& list, const std::vector<Unlisted>& unlisted) {
    // Each file gets the name it is listed under; one that cannot be
    // rewritten is listed all the same.
    const std::string problem = problem_;
    for (const Unlisted& item : unlisted)
        if (item.renamed) (void)WriteProfileFile(item.file, item.name, item.identity);
    problem_ = problem;
    std::vector<std::string> names = names_;
    std::vector<std::string> identities = identities_;
    for (const Unlisted& item : unlisted) {
        names.push_back(item.name);
        identities.push_back(item.identity);
    }
    // The selection written is the one the read list had. Adopted files go after the listed ones,
    // oldest first.
    const ProfileListResult result = WriteList(list, names, identities, list.select);
    if (result != R::Done) return result;
    names_ = std::move(names);
    identities_ = std::move(identities);
    list.missing = names_.empty();
    return R::Done;
}

ProfileListResult ProfileListModel::Build(LoadedList& list) {
    // Build runs only when ReadList found no usable entry, so the selection starts over and ends
    // at row 0.
    selected_ = -1;
    currentId_.clear();
    list.select = 0;
    // Profile files without a list (the list was removed, or an add was cut
    // short before the first list) come back; only a folder without any
    // gets a fresh "profile1".
    const std::vector<Unlisted> unlisted = FindUnlisted();
    if (!unlisted.empty()) {
        const ProfileListResult result = ListUnlisted(list, unlisted);
        if (result != R::Done) return result;
    } else {
        names_.clear();
        identities_.clear();
        const std::string identity = NewIdentity();
        if (identity.empty()) return R::WriteFailed;
        const std::string name = "profile1";
        // A default profile that cannot be read gives null, which WriteProfileFile turns into an
        // object with only name and identity.
        ProfileListResult result = WriteProfileFile(store_.ReadJsonFile(defaultProfile_), name, identity);
        if (result != R::Done) return result;
        // The profile file exists before the list that names it; if the list write fails,
        // AppendProfile removes it.
        result = AppendProfile(list, name, identity, 0);
        if (result != R::Done) return result;
    }
    list.missing = false;
    selected_ = 0;
    // Both branches leave at least one row, so row 0 exists.
    currentId_ = identities_[0];
    nameField_ = names_[0];
    return R::Done;
}

// This runs without the lock and writes nothing. An empty identity marks a row with no file yet,
// which CurrentProfilePath turns into an empty path.
ProfileListResult ProfileListModel::ReadView(LoadedList& list) {
    const ProfileListResult result = ReadList(list);
    if (result != R::Done) return result;
    // What a change would list: the files the list lacks, or a profile1
    // not written yet.
    const std::vector<Unlisted> unlisted = FindUnlisted();
    if (list.missing && unlisted.empty()) {
        names_ = {"profile1"};
        identities_ = {std::string()};
    }
    for (const Unlisted& item : unlisted) {
        names_.push_back(item.name);
        identities_.push_back(item.identity);
    }
    if (list.missing) list.select = 0;
    FollowSelection();
    return R::Done;
}

ProfileListResult ProfileListModel::Refresh(LoadedList& list) {
    const ProfileListResult result = ReadList(list);
    if (result != R::Done) return result;
    // A list with no usable entries is built now, under the caller's lock.
    if (list.missing) return Build(list);
    FollowSelection();
    return R::Done;
}

ProfileListResult ProfileListModel::Begin() {
    problem_.clear();
    // Each public call starts with no message and no repaired-name flag left from an earlier call.
    importedNameRepaired_ = false;
    return folder_.empty() ? R::NoDataFolder : R::Done;
}

ProfileListResult ProfileListModel::BeginChange(FolderLock& lock, LoadedList& list) {
    ProfileListResult result = Begin();
    if (result != R::Done) return result;
    // The first change of a device creates its folder.
    std::error_code error;
    // Its error is ignored; the lock attempt that follows is what decides.
    std::filesystem::create_directories(folder_, error);
    switch (lock.Acquire(folder_, lockWait_)) {
        case FolderLock::Status::Held:
            break;
        case FolderLock::Status::Busy:
            problem_ = folder_.string() + ": another program held it for " +
                       std::to_string(lockWait_.count()) + " ms";
            return R::FolderBusy;
        case FolderLock::Status::NoFolder:
            // errno is read as Acquire left it.
            problem_ = folder_.string() + ": " + std::strerror(errno);
            return R::WriteFailed;
    }
    return Refresh(list);
}

ProfileListResult ProfileListModel::SelectLoaded(const LoadedList& list, int index) {
    // The index is checked against the rows just reread.
    if (index < 0 || index >= static_cast<int>(names_.size())) return R::BadIndex;
    selected_ = index;
    nameField_ = names_[static_cast<std::size_t>(index)];
    currentId_ = identities_[static_cast<std::size_t>(index)];
    // The in-memory selection changes before the write, so it stands even when the list cannot be
    // written. The write is skipped when the list already holds this selection.
    return WriteList(list, names_, identities_, index);
}

ProfileListResult ProfileListModel::InitProfileList() {
    FolderLock lock;
    LoadedList list;
    ProfileListResult result = BeginChange(lock, list);
    if (result != R::Done) return result;
    // Leftovers of a program that stopped half-way: temporary files of its
    // saves, and profile files written before the list that names them.
    platform::RemoveStaleTemporaries(folder_);
    const std::vector<Unlisted> unlisted = FindUnlisted();
    if (!unlisted.empty()) {
        result = ListUnlisted(list, unlisted);
        if (result != R::Done) return result;
    }
    // An index outside the rows gives BadIndex.
    return SelectLoaded(list, list.select);
}

ProfileListResult ProfileListModel::LoadProfileList() {
    ProfileListResult result = Begin();
    if (result != R::Done) return result;
    LoadedList list;
    result = ReadView(list);
    if (result != R::Done) return result;
    // A stored selection past the end falls back to row 0. ReadView always leaves at least one
    // row: the listed ones, the adopted ones, or profile1.
    const int index = list.select < static_cast<int>(names_.size()) ? list.select : 0;
    selected_ = index;
    nameField_ = names_[static_cast<std::size_t>(index)];
    currentId_ = identities_[static_cast<std::size_t>(index)];
    return R::Done;
}

ProfileListResult ProfileListModel::SelectProfile(int index) {
    FolderLock lock;
    LoadedList list;
    const ProfileListResult result = BeginChange(lock, list);
    if (result != R::Done) return result;
    return SelectLoaded(list, index);
}

ProfileListResult ProfileListModel::AddProfile() {
    FolderLock lock;
    LoadedList list;
    ProfileListResult result = BeginChange(lock, list);
    if (result != R::Done) return result;
    // The limit counts the rows just reread, including any another program added.
    if (names_.size() >= static_cast<std::size_t>(kMaxAddedProfiles)) return R::TooManyProfiles;
    const std::string name = FreeProfileName();
    const std::string identity = NewIdentity();
    if (identity.empty()) return R::WriteFailed;
    // The new file is written before the list, and AppendProfile removes it if the list cannot be
    // written.
    result = WriteProfileFile(store_.ReadJsonFile(defaultProfile_), name, identity);
    if (result != R::Done) return result;
    // select is the index the new row gets, so the list file records the new profile as selected.
    return AppendProfile(list, name, identity, static_cast<int>(names_.size()));
}

ProfileListResult ProfileListModel::DeleteProfile() {
    FolderLock lock;
    LoadedList list;
    ProfileListResult result = BeginChange(lock, list);
    if (result != R::Done) return result;
    if (selected_ < 0) return R::NoSelection;
    // At least one profile always stays.
    if (names_.size() < 2) return R::LastProfile;

    const auto s = static_cast<std::size_t>(selected_);
    std::vector<std::string> names = names_;
    std::vector<std::string> identities = identities_;
    const std::string gone = identities[s];
    names.erase(names.begin() + selected_);
    identities.erase(identities.begin() + selected_);
    // The row before the deleted one is selected, or row 0. Deleting row 2 of four selects row 1;
    // deleting row 0 selects what was row 1.
    const int select = selected_ == 0 ? 0 : selected_ - 1;
    // The list goes first: should it fail, the profile is still whole.
    result = WriteList(list, names, identities, select);
    if (result != R::Done) return result;
    std::error_code error;
    // A file left behind (a crash right here) is listed again at the next start.
    std::filesystem::remove(ProfileFile(gone), error);
    names_ = std::move(names);
    identities_ = std::move(identities);
    // These are cleared so that SelectLoaded sets the selection from scratch.
    selected_ = -1;
    currentId_.clear();
    return SelectLoaded(list, select);
}

ProfileListResult ProfileListModel::CopyProfile() {
    FolderLock lock;
    LoadedList list;
    ProfileListResult result = BeginChange(lock, list);
    if (result != R::Done) return result;
    if (selected_ < 0) return R::NoSelection;
    // The name is cleaned first, then " copy" is added until no row uses it: "Work" gives "Work
    // copy", or "Work copy copy" when that is taken too.
    std::string name =
        RemoveControlCharacters(RepairUtf8(names_[static_cast<std::size_t>(selected_)])) + " copy";
    while (NameTaken(name)) name += " copy";
    // The length is checked after the suffixes, so a name can fail here only because of them.
    if (CountCharacters(name) > kMaxNameLength) {
        problem_ = "the copy would be named '" + TerminalText(name) + "'";
        return R::NameTooLong;
    }
    Json::Value source;
    // A damaged source stops the copy before anything is written. A missing one copies as a
    // profile with only name and identity.
    result = ReadCurrentProfile(source);
    if (result != R::Done) return result;
    const std::string identity = NewIdentity();
    if (identity.empty()) return R::WriteFailed;
    result = WriteProfileFile(source, name, identity);
    if (result != R::Done) return result;
    // list.select keeps the stored selection, and the copy is appended last.
    return AppendProfile(list, name, identity, list.select);
}

ProfileListResult ProfileListModel::ImportProfile(const std::filesystem::path& file) {
    FolderLock lock;
    LoadedList list;
    ProfileListResult result = BeginChange(lock, list);
    if (result != R::Done) return result;
    if (selected_ < 0) return R::NoSelection;
    JsonFileRead read = store_.ReadJsonFileChecked(file);
    // Only a file that parsed is accepted. Missing, empty, damaged or too large all give
    // BadImportFile with the reason.
    if (read.state != JsonFileState::Read) {
        problem_ = file.string() + ": " + JsonFileStateText(read.state);
        return R::BadImportFile;
    }
    const Json::Value imported = std::move(read.value);
    const Json::Value& importedName = JsonMember(imported, "profilename");
    // The imported profileUUID only has to be present; the profile gets a new identity below.
    if (!imported.isObject() || !importedName.isString() || importedName.asString().empty() ||
        JsonMember(imported, "profileUUID").isNull())
        return R::BadImportFile;

    // repaired reports whether CleanName changed the name. It reaches importedNameRepaired_ only
    // when the import succeeds.
    bool repaired = false;
    std::string name = CleanName(importedName.asString(), repaired);
    if (name.empty()) {
        problem_ = file.string() + ": its \"profilename\" has nothing but control characters";
        return R::BadImportFile;
    }
    if (CountCharacters(name) > kMaxNameLength) {
        problem_ = file.string() + ": its \"profilename\" has " + std::to_string(CountCharacters(name)) +
                   " characters";
        return R::NameTooLong;
    }
    // The suffixes pile up: Work, Work(1), Work(1)(2).
    for (int n = 1; NameTaken(name); ++n) name += "(" + std::to_string(n) + ")";
    // Suffixes can push a name that fit over the limit, hence the second check.
    if (CountCharacters(name) > kMaxNameLength) {
        problem_ = "the imported profile would be named '" + TerminalText(name) + "'";
        return R::NameTooLong;
    }
    const std::string identity = NewIdentity();
    if (identity.empty()) return R::WriteFailed;
    result = WriteProfileFile(imported, name, identity);
    if (result != R::Done) return result;
    result = AppendProfile(list, name, identity, list.select);
    if (result == R::Done) importedNameRepaired_ = repaired;
    return result;
}

ProfileListResult ProfileListModel::ExportProfile(const std::filesystem::path& file) {
    ProfileListResult result = Begin();
    if (result != R::Done) return result;
    LoadedList list;
    result = ReadView(list);
    if (result != R::Done) return result;
    if (selected_ < 0) return R::NoSelection;
    // The target is checked before anything is read, so exporting onto a directory or device fails
    // early.
    const std::string kind = platform::NonRegularFileKind(file);
    if (!kind.empty()) {
        problem_ = file.string() + " is " + kind;
        return R::NotARegularFile;
    }
    Json::Value value;
    // An empty currentId_ is ReadView's row for a profile1 that no change has written yet.
    std::string identity = currentId_;
    if (identity.empty()) {
        // A profile not written yet is the default profile.
        value = store_.ReadJsonFile(defaultProfile_);
        // The fresh identity only names the exported file. Nothing is created in the folder, and
        // the identity is not checked there.
        identity = MakeTimeStampName();
    } else {
        result = ReadCurrentProfile(value);
        if (result != R::Done) return result;
        // ReadCurrentProfile accepts a missing or empty file as null, which here means the profile
        // has no content to export.
        if (!value.isObject()) {
            problem_ = CurrentProfilePath().string() + ": missing";
            return R::MissingProfileFile;
        }
    }
    if (!value.isObject()) value = Json::Value(Json::objectValue);
    // The exported file names the profile as the list does.
    JsonObjectMember(value, "profilename") = names_[static_cast<std::size_t>(selected_)];
    JsonObjectMember(value, "profileUUID") = identity;
    return Written(store_.WriteJsonFileChecked(file, value), file);
}

ProfileListResult ProfileListModel::ResetProfile() {
    FolderLock lock;
    LoadedList list;
    const ProfileListResult result = BeginChange(lock, list);
    if (result != R::Done) return result;
    if (selected_ < 0) return R::NoSelection;
    // A default that cannot be read resets to an object with only name and identity.
    Json::Value value = store_.ReadJsonFile(defaultProfile_);
    if (!value.isObject()) value = Json::Value(Json::objectValue);
    if (deviceKind_ == kHeadsetKind) {
        // The user's own equalisers survive a reset.
        const Json::Value current = store_.ReadJsonFile(ProfileFile(currentId_));
        const Json::Value& device = JsonArrayItem(JsonMember(current, "Device"), 0);
        for (const char* member : kKeptEqualiserMembers) {
            const Json::Value& kept = JsonMember(device, member);
            if (kept.isNull()) continue;  // nothing of the user's to keep: the default stays
            // JsonObjectMember and JsonArrayElement create "Device", its first element and the
            // member when the default lacks them, replacing values of the wrong type.
            JsonObjectMember(JsonArrayElement(JsonObjectMember(value, "Device"), 0), member) = kept;
        }
    }
    // Name and identity stay those of the selected row.
    return WriteProfileFile(std::move(value), names_[static_cast<std::size_t>(selected_)], currentId_);
}

ProfileListResult ProfileListModel::RenameProfile(const std::string& name) {
    FolderLock lock;
    LoadedList list;
    ProfileListResult result = BeginChange(lock, list);
    if (result != R::Done) return result;
    if (selected_ < 0) return R::NoSelection;
    if (name.empty()) return R::EmptyName;
    // Unlike import, an invalid UTF-8 name is refused, not repaired.
    if (!IsValidUtf8(name)) return R::NameNotUtf8;
    // Control characters would garble a terminal or a list of names.
    const std::string clean = RemoveControlCharacters(name);
    if (clean.empty()) return R::EmptyName;
    if (CountCharacters(clean) > kMaxNameLength) return R::NameTooLong;
    // The row itself is excepted, so changing only the letter case of its own name is allowed.
    if (NameTaken(clean, selected_)) return R::NameTaken;
    // A profile file that cannot be read keeps its content: renaming it
    // would replace it by a file holding only the name.
    Json::Value current;
    result = ReadCurrentProfile(current);
    if (result != R::Done) return result;

    std::vector<std::string> names = names_;
    names[static_cast<std::size_t>(selected_)] = clean;
    // The list is written first. The profile file is then rewritten with the new name and its old
    // content.
    result = WriteList(list, names, identities_, list.select);
    if (result != R::Done) return result;
    names_ = std::move(names);
    nameField_ = clean;
    return WriteProfileFile(std::move(current), clean, currentId_);
}

}  // namespace nurak::profile
