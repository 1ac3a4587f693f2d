// nurakctl macro: a device's macro library, on the same files the GUI's
// macro editor uses. list, show and export only read; import and delete
// change the library under its folder lock, as the editor does. Deleting a
// macro also moves the keys of the folder's selected profile that play a
// macro after it (a mouse folder's): keys name macros by their place.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "commands.h"
#include "devices/mouse_driver.h"
#include "profile/data_places.h"
#include "profile/light_library.h"
#include "profile/macro_event.h"
#include "profile/macro_library.h"
#include "profile/name_compare.h"
#include "profile/stored_names.h"

namespace nurak::ctl {

namespace {

using profile::MacroLibraryModel;

// Names are passed through TerminalText before they reach the terminal, then wrapped in single
// quotes.
std::string Quoted(const std::string& name) {
    return "'" + profile::TerminalText(name) + "'";
}

// The index of the macro called `name` (letter case ignored, as the
// library compares names), or a number given as the index.
int FindMacro(const MacroLibraryModel& model, const std::string& name) {
    // The scan runs in list order and the first name that matches wins, so when two names differ
    // only in letter case the earlier one is found. No match throws, naming the library file.
    const std::vector<std::string> names = model.MacroNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (profile::SameNameIgnoringCase(names[i], name)) return static_cast<int>(i);
    throw CtlError("no macro " + Quoted(name) + " in " + model.LibraryPath().string());
}

void Select(MacroLibraryModel& model, const std::string& name) {
    // The index comes from FindMacro, so it is in range; a false return from SelectMacro is still
    // turned into an error.
    if (!model.SelectMacro(FindMacro(model, name))) throw CtlError("cannot select macro " + Quoted(name));
}

void ListMacros(const MacroLibraryModel& model, bool json) {
    const std::vector<std::string> names = model.MacroNames();
    if (json) {
        std::string out = "[";
        // The JSON array pairs each name with its list position; that position is the index the
        // other commands and the keys use.
        for (size_t i = 0; i < names.size(); ++i)
            out += std::string(i ? "," : "") + "{\"index\":" + std::to_string(i) + ",\"name\":" + JsonString(names[i]) +
                   "}";
        std::printf("%s]\n", out.c_str());
        return;
    }
    // An empty library prints one line in text mode and nothing else, since the loop below has
    // nothing to print.
    if (names.empty()) std::printf("no macros in %s\n", model.LibraryPath().string().c_str());
    for (size_t i = 0; i < names.size(); ++i) std::printf("%-3zu %s\n", i, profile::TerminalText(names[i]).c_str());
}

// One event as a line: its delay, press or release, type and code.
std::string EventLine(const profile::MacroEventRow& row) {
    // Each row keeps its event as JSON text, which is parsed again here to get the press flag,
    // type and button.
    Json::Value event;
    Json::CharReaderBuilder builder;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const char* text = row.jsonText.c_str();
    // A row that does not parse becomes a placeholder line instead of an error, so the rest of the
    // macro is still listed.
    if (!reader->parse(text, text + row.jsonText.size(), &event, &errors)) return "unreadable event";
    const profile::MacroEvent e = profile::ToMacroEvent(event);
    char line[96];
    // The top bit of the type is masked off before printing, so a type byte of 0x81 prints as 1;
    // the delay is printed as the row's text, unchanged.
    std::snprintf(line, sizeof line, "%-7s type %-3u code %-3u delay %s ms", e.IsPress() ? "down" : "up",
                  unsigned{e.type & 0x7Fu}, unsigned{e.button}, row.delayText.c_str());
    return line;
}

void ShowMacro(const MacroLibraryModel& model, const std::string& name, bool json) {
    // The events are those of the selected macro; RunMacro calls Select before it calls this.
    const std::vector<profile::MacroEventRow> rows = model.LoadMacroEvents();
    if (json) {
        std::string out = "{\"name\":" + JsonString(name) + ",\"events\":[";
        // Each row's JSON text goes into the output unchanged, one array element per event.
        for (size_t i = 0; i < rows.size(); ++i) out += std::string(i ? "," : "") + rows[i].jsonText;
        std::printf("%s]}\n", out.c_str());
        return;
    }
    // The event count comes first, then one numbered line per event from EventLine.
    std::printf("%s: %zu events\n", Quoted(name).c_str(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) std::printf("%-4zu %s\n", i, EventLine(rows[i]).c_str());
}

// The selected profile of a mouse folder forgets macro `deleted`.
void ForgetInProfile(const devices::DeviceModel& device, int deleted) {
    // A folder that is not a mouse's returns at once, and its profile is left untouched.
    if (!device.IsMouse()) return;
    devices::MouseDriver driver(device);
    // When the profile cannot be reloaded the macro stays deleted and only a warning is printed,
    // so the command still succeeds.
    if (auto loaded = driver.ReloadProfile(); !loaded) {
        std::fprintf(stderr, "the keys of the selected profile were not checked: %s\n",
                     loaded.error().Text().c_str());
        return;
    }
    // An error here throws after the macro is already gone. A true value means some keys changed,
    // and those changes reach the mouse only through a later apply.
    const auto changed = driver.ForgetMacro(deleted);
    if (!changed) throw CtlError("the keys of the selected profile could not be updated: " + changed.error().Text());
    if (*changed)
        std::printf("keys of the selected profile that played it or a later macro were updated; "
                    "`nurakctl mouse apply` writes them to the mouse\n");
}

// The word count must match exactly, and the first word is returned; export uses this to check for
// two words, then reads the second one itself.
const std::string& OneWord(const std::vector<std::string>& words, size_t count, const std::string& command,
                           const char* what) {
    if (words.size() != count) throw UsageError("macro " + command + " needs " + what);
    return words[0];
}

}  // namespace

int RunMacro(const Args& args) {
    // The folder, an optional data directory, the subcommand and the remaining words are split out
    // by ParseFolderCommand.
    FolderCommand words = ParseFolderCommand(args.words, "macro");
    const std::string& folderName = words.folder;
    const auto& dataDir = words.dataDir;
    const std::string& command = words.command;
    std::vector<std::string>& rest = words.rest;
    bool json = false;
    // --json is taken only for list and show; for any other subcommand it stays a positional word
    // and fails that subcommand's count check.
    if (command == "list" || command == "show") {
        OptionReader own(rest);
        json = own.Flag("--json");
        rest = own.Positionals();
    }

    // An unknown folder name is a usage error that lists the known model names.
    const devices::DeviceModel* device = devices::FindModelByName(folderName);
    if (device == nullptr)
        throw UsageError("unknown device folder '" + folderName + "' (" + devices::ModelNames() + ")");
    // The data folder is set before any folder path is worked out below, so that those paths use
    // it.
    if (dataDir) profile::SetShippedDataFolder(*dataDir);

    // The library file is chosen from the numeric value of the device type.
    const int libraryIndex = static_cast<int>(device->type);
    // Subcommands that only read (list, show, export) get their folder from ModelDataFolderPath,
    // and import and delete get it from ModelDataFolder.
    MacroLibraryModel model(command == "list" || command == "show" || command == "export"
                                ? devices::ModelDataFolderPath(*device)
                                : devices::ModelDataFolder(*device),
                            profile::MacroLibraryFileName(libraryIndex));
    // The list is loaded before any subcommand runs, because FindMacro and ListMacros read its
    // names.
    model.LoadMacroList();

    if (command == "list") {
        if (!rest.empty()) throw UsageError("macro list takes no arguments");
        ListMacros(model, json);
    } else if (command == "show") {
        const std::string& name = OneWord(rest, 1, command, "a macro NAME");
        Select(model, name);
        // The name printed is the library's stored spelling, found through the selected index, not
        // the spelling the user typed.
        ShowMacro(model, model.MacroNames()[static_cast<size_t>(model.GetSelectedMacro())], json);
    } else if (command == "export") {
        const std::string& name = OneWord(rest, 2, command, "a macro NAME and a FILE");
        Select(model, name);
        if (!model.ExportMacro(rest[1])) throw CtlError("cannot export " + Quoted(name) + " to " + rest[1]);
        std::printf("exported %s to %s\n", Quoted(name).c_str(), rest[1].c_str());
    } else if (command == "import") {
        const std::string& file = OneWord(rest, 1, command, "a FILE");
        // An empty returned name means the import failed; the message gives the possible causes
        // together, since the return value does not tell them apart.
        const std::string name = model.ImportMacro(file);
        if (name.empty())
            throw CtlError("cannot import " + file + ": not a macro file, the library is full (" +
                           std::to_string(profile::kMaxMacros) + " macros) or it cannot be written");
        std::printf("imported %s as %s\n", file.c_str(), Quoted(name).c_str());
    } else if (command == "delete") {
        const std::string& name = OneWord(rest, 1, command, "a macro NAME");
        Select(model, name);
        // DeleteMacro gives the position the macro had, or a negative value on failure; that
        // position is what the profile's keys are shifted against.
        const int deleted = model.DeleteMacro();
        if (deleted < 0) throw CtlError("cannot delete " + Quoted(name) + ": the library cannot be written");
        std::printf("deleted %s\n", Quoted(name).c_str());
        // Only once the macro is gone: keys follow the list as it now is.
        ForgetInProfile(*device, deleted);
    } else {
        throw UsageError("unknown macro command '" + command + "' (nurakctl --help lists them)");
    }
    return 0;
}

}  // namespace nurak::ctl
