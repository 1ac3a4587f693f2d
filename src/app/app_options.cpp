/*
 * Parses the window program's own command line into an AppOptions that says whether to run, print
 * help or the version, or fail with a one-line message. It also applies the run options to the
 * trace, the HID root and the shipped data folder. WithoutQtOptions runs first on the raw argv and
 * drops the options the toolkit reads itself. That way ParseAppOptions, which rejects anything it
 * does not know, sees only the program's own options. ApplyAppOptions is then called with the
 * parsed result.
 */
#include "app/app_options.h"

#include <string_view>

#include "device/hid_root.h"
#include "platform/trace.h"
#include "profile/data_places.h"

namespace nurak::app {

namespace {

// The two options that take a folder share one parsing path below; --trace is a flag and takes no
// value.
constexpr std::string_view kHidRoot = "--hid-root";
constexpr std::string_view kDataDir = "--data-dir";
constexpr std::string_view kTrace = "--trace";

// An argument quoted in a message, kept to one line.
std::string Quoted(std::string_view argument) {
    // Control bytes and DEL become '?', so a stray newline or escape in an argument cannot break
    // the one-line message. Bytes from 0x80 up pass through, which keeps UTF-8 text. Example:
    // "a\tb" gives 'a?b'.
    std::string out = "'";
    for (const char c : argument) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return out + "'";
}

// A fresh AppOptions is returned, so on Action::Error nothing parsed before the error is kept and
// only action and error carry meaning.
AppOptions Failed(std::string message) {
    AppOptions failed;
    failed.action = AppOptions::Action::Error;
    failed.error = std::move(message);
    return failed;
}

}  // namespace

AppOptions ParseAppOptions(int argc, const char* const* argv) {
    AppOptions options;
    // A null argv reads as no arguments, so the program runs with the defaults.
    if (argv == nullptr) return options;
    // argv[0] is the program name and is skipped; a null entry ends the list early, whatever argc
    // says.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) break;
        const std::string_view word = argv[i];
        if (word == "--help" || word == "-h") {
            options.action = AppOptions::Action::Help;
            return options;
        }
        if (word == "--version") {
            options.action = AppOptions::Action::Version;
            return options;
        }
        if (word == kTrace) {
            options.trace = true;
            continue;
        }
        // Example: "--trace=1" is rejected here rather than being reported as an unknown option.
        if (word.starts_with(std::string(kTrace) + "=")) return Failed("--trace takes no value");

        std::string* target = nullptr;
        std::string_view name;
        for (auto [option, field] :
             {std::pair{kHidRoot, &options.hidRoot}, std::pair{kDataDir, &options.dataDir}}) {
            // Matches the bare option, or the option followed directly by '='. "--hid-rootx"
            // matches neither and falls through to the unknown-option error.
            if (word == option ||
                (word.starts_with(option) && word.size() > option.size() && word[option.size()] == '=')) {
                target = field;
                name = option;
            }
        }
        if (target != nullptr) {
            std::string_view value;
            // A word longer than the name is the "=value" form, so the value starts after the '='.
            // Example: "--data-dir=/opt/d" gives "/opt/d".
            if (word.size() > name.size()) {
                value = word.substr(name.size() + 1);
            } else if (i + 1 < argc && argv[i + 1] != nullptr && argv[i + 1][0] != '-') {
                value = argv[++i];
            } else {
                // A following "-x" is more likely a forgotten value than a
                // folder; "--opt=-x" still names such a folder.
                return Failed(std::string(name) + " needs a folder");
            }
            // Catches "--hid-root=" as well as an empty next argument. The check above lets an
            // empty argument through because its first byte is not '-'.
            if (value.empty()) return Failed(std::string(name) + " needs a folder");
            *target = std::string(value);
            continue;
        }

        // "--" ends the options; the program takes nothing after it.
        if (word == "--") {
            // Anything after "--", even a second "--", is an error; a "--" at the end is accepted.
            if (i + 1 < argc && argv[i + 1] != nullptr)
                return Failed("unexpected argument " + Quoted(argv[i + 1]) +
                              " (nurak takes options only; nurakctl is the command-line tool)");
            return options;
        }
        // A lone "-" is not treated as an option and gets the unexpected-argument message below.
        if (word.size() > 1 && word[0] == '-')
            return Failed("unknown option " + Quoted(word) + " (nurak --help lists the options)");
        return Failed("unexpected argument " + Quoted(word) +
                      " (nurak takes options only; nurakctl is the command-line tool)");
    }
    // With no help, version or error seen, the action stays Run and each folder keeps the last
    // value given for it.
    return options;
}

std::string AppUsageText() {
    return "usage: nurak [--hid-root DIR] [--data-dir DIR] [--trace]\n"
           "\n"
           "The settings window for NURAK gaming mice, keyboards, mousepads and headsets.\n"
           "One window runs per user: starting nurak again brings it to the front.\n"
           "\n"
           "options:\n"
           "  --hid-root DIR   use DIR/sys and DIR/dev instead of /sys and /dev (also NURAK_HID_ROOT)\n"
           "  --data-dir DIR   the shipped data folder (holding DefaultData) instead of the installed one\n"
           "  --trace          write the protocol trace to stderr (also NURAK_TRACE=1)\n"
           "  -h, --help       show this text\n"
           "  --version        show the program's version\n"
           "\n"
           "Qt's own options (-platform NAME, -display DISPLAY, -style NAME, ...) work as well.\n"
           "\n"
           "nurakctl is the command-line tool: it lists, reads and sets devices and manages\n"
           "profiles without a window (nurakctl --help).\n";
}

std::string AppVersionText() {
    return std::string("nurak ") + NURAK_VERSION;
}

// InitFromEnvironment runs first, so --trace can only add to what the environment set and never
// switches tracing off.
void ApplyAppOptions(const AppOptions& options) {
    trace::InitFromEnvironment();
    if (options.trace) trace::SetEnabled(true);
    if (!options.hidRoot.empty()) SetCurrentHidRoot(HidRoot::Under(options.hidRoot));
    if (!options.dataDir.empty()) profile::SetShippedDataFolder(options.dataDir);
}

// Filters only for the program's own parser; the toolkit still gets the unfiltered argv. Example:
// {"nurak", "-platform", "xcb", "--trace"} keeps {"nurak", "--trace"}, while "--style=fusion" is
// dropped alone because its value is inside it.
std::vector<const char*> WithoutQtOptions(int argc, const char* const* argv) {
    // Qt's own options, those with a value first; Qt also accepts them with
    // two dashes.
    static constexpr std::string_view kWithValue[] = {
        "platform", "platformpluginpath", "platformtheme", "display", "style", "stylesheet",
        "session", "qwindowgeometry", "qwindowicon", "qwindowtitle", "plugin", "qmljsdebugger"};
    static constexpr std::string_view kFlags[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};
    std::vector<const char*> kept;
    if (argv == nullptr) return kept;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        std::string_view arg = argv[i];
        // argv[0], plain words, a lone "-" and empty strings are kept untouched and left to
        // ParseAppOptions.
        if (i == 0 || arg.size() < 2 || arg[0] != '-') {
            kept.push_back(argv[i]);
            continue;
        }
        // Strips one or two dashes and any "=value", so "-display", "--display" and "--display=:1"
        // all compare as "display".
        std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
        if (name.find('=') != std::string_view::npos) name = name.substr(0, name.find('='));
        bool takesValue = false, isQt = false;
        for (std::string_view q : kWithValue)
            if (name == q) isQt = takesValue = true;
        for (std::string_view q : kFlags)
            if (name == q) isQt = true;
        if (!isQt) {
            kept.push_back(argv[i]);
            continue;
        }
        // A value option written without '=' also swallows the next argument, even one that starts
        // with '-'. At the end of the list there is nothing to swallow, so only the option itself
        // is dropped.
        if (takesValue && arg.find('=') == std::string_view::npos && i + 1 < argc) ++i;
    }
    return kept;
}

}  // namespace nurak::app
