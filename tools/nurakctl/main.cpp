// nurakctl: the device link from the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "platform/trace.h"
#include "profile/data_places.h"

namespace {

// Before the mouse commands.
constexpr const char* kUsageHead =
    "usage: nurakctl [--hid-root DIR] [--data-dir DIR] [--trace] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  list [--json]                      every HID interface path and the supported ones\n"
    "  info [--json] [PATH]               device information of the first supported mouse (or PATH)\n"
    "  descriptor FILE|PATH [--json]      the top-level collections of a report descriptor\n"
    "  raw [PATH] --cmd N [--len L] [--offset O] [--data HEX]\n"
    "                                     one framed command exchange, request and reply shown\n"
    "  profiles [--folder NAME] [--data-dir DIR] PROFILE-COMMAND\n"
    "                                     the profiles of a device folder (mouse, keyboard, MousePad,\n"
    "                                     HD, mouse3389; default mouse), as the GUI keeps them:\n"
    "    list [--json]                    every profile, the selected one marked\n"
    "    add | copy | delete | reset      a new, copied, deleted or reset (selected) profile\n"
    "    rename NAME                      renames the selected profile\n"
    "    import FILE | export FILE        a profile file from or to FILE\n"
    "    select INDEX                     selects the profile at INDEX (from 0)\n"
    "    show [--sensor HEX] [--json]     the selected profile's settings (mice: the stage array of\n"
    "                                     sensor HEX, default the folder's mouse)\n"
    "  macro [--folder NAME] [--data-dir DIR] MACRO-COMMAND\n"
    "                                     the macros of a device folder (default mouse), as the macro\n"
    "                                     editor keeps them:\n"
    "    list [--json]                    every macro with its index (keys name macros by index)\n"
    "    show NAME [--json]               the events of a macro\n"
    "    import FILE | export NAME FILE   a macro file (.mac) into the library, or out of it\n"
    "    delete NAME                      deletes a macro; keys of the selected profile that played\n"
    "                                     it get their default function, those of later macros follow\n";

// After the mouse commands.
constexpr const char* kUsageTail =
    "  update check [--url BASE] [--json]\n"
    "                                     asks the update service about every connected device and\n"
    "                                     the program (BASE: the service's \"…/api/\" address)\n"
    "  update download URL [FILE]         fetches an installer (default: the update cache folder)\n"
    "  capture [--mode N] [--seconds S] [--backend x11|window|auto]\n"
    "                                     captures keys and mouse buttons as key assignment and macro\n"
    "                                     recording do (mode N, default 4: macro recording) and prints\n"
    "                                     each event as one JSON line; the keyboard is held meanwhile\n"
    "                                     (lock keys still work); ends after S seconds or on Ctrl+C\n"
    "\n"
    "options:\n"
    "  --hid-root DIR   use DIR/sys and DIR/dev instead of /sys and /dev (also NURAK_HID_ROOT)\n"
    "  --data-dir DIR   the shipped data folder (holding DefaultData) instead of the installed one\n"
    "  --trace          write the protocol trace to stderr (also NURAK_TRACE=1)\n"
    "  -h, --help       show this text\n"
    "  --version        show the program's version\n";

}  // namespace

// Global options are read up to the first word that is not one; that word becomes the command, and
// later words go to it in Args::words. "--trace" is the exception: it is taken out wherever it
// appears. The command's return value is the exit code.
int main(int argc, char** argv) {
    using namespace nurak;
    using namespace nurak::ctl;
    // The environment is read before any word, and --trace below can only switch tracing on, never
    // off.
    trace::InitFromEnvironment();
    Args args;
    // The starting root is whatever CurrentHidRoot gives; --hid-root replaces it.
    args.root = CurrentHidRoot();
    std::string command;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string word = argv[i];
            // Help and version count only before a command; after one, "--help" is passed to the
            // command as one of its words.
            if (command.empty() && (word == "--help" || word == "-h")) {
                std::fputs(kUsageHead, stdout);
                std::fputs(MouseUsage(), stdout);
                std::fputs(kUsageTail, stdout);
                // Returns before later words are read, so "nurakctl --help bogus" still prints the
                // usage and exits with 0.
                return 0;
            }
            if (command.empty() && word == "--version") {
                std::printf("nurakctl %s\n", NURAK_VERSION);
                return 0;
            }
            if (command.empty() && word == "--hid-root") {
                // A missing folder throws a UsageError, so the catch below exits with 2.
                if (++i >= argc) throw UsageError("--hid-root needs a folder");
                args.root = HidRoot::Under(argv[i]);
            } else if (command.empty() && word.starts_with("--hid-root=")) {
                // 11 is the length of "--hid-root=", so "--hid-root=/tmp/t" gives "/tmp/t"; the
                // same length serves "--data-dir=" below.
                args.root = HidRoot::Under(word.substr(11));
            } else if (command.empty() && word == "--data-dir") {
                if (++i >= argc) throw UsageError("--data-dir needs a folder");
                // Sets the shipped data folder for the whole process; a --data-dir after the
                // command goes to the command in its words instead.
                profile::SetShippedDataFolder(argv[i]);
            } else if (command.empty() && word.starts_with("--data-dir=")) {
                profile::SetShippedDataFolder(word.substr(11));
            } else if (word == "--trace") {
                trace::SetEnabled(true);
            } else if (command.empty()) {
                command = word;
            } else {
                args.words.push_back(word);
            }
        }
        // Options alone, with no command, are a usage error with exit code 2.
        if (command.empty()) throw UsageError("no command given (nurakctl --help lists them)");
        // Set only after every word is read, so the commands see the root chosen by --hid-root.
        SetCurrentHidRoot(args.root);
        if (command == "list") return RunList(args);
        if (command == "info") return RunInfo(args);
        if (command == "descriptor") return RunDescriptor(args);
        if (command == "raw") return RunRaw(args);
        if (command == "profiles") return RunProfiles(args);
        if (command == "macro") return RunMacro(args);
        if (command == "mouse") return RunMouse(args);
        if (command == "update") return RunUpdate(args);
        // The name is always recognised, so a build without capture reports that instead of an
        // unknown command.
        if (command == "capture") {
#if NURAK_CTL_CAPTURE
            return RunCapture(args);
#else
            throw CtlError("capture is not part of this build (it was built without the Qt user interface)");
#endif
        }
        throw UsageError("unknown command '" + command + "' (nurakctl --help lists them)");
    } catch (const CtlError& e) {
        std::fprintf(stderr, "nurakctl: %s\n", e.what());
        return e.exitCode;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nurakctl: %s\n", e.what());
        return 1;
    }
}
