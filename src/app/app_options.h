#pragma once

// The command line of the nurak window program. It shares its options with
// nurakctl: a private HID root, the shipped data folder and the trace.

#include <string>
#include <vector>

namespace nurak::app {

struct AppOptions {
    std::string hidRoot;  // --hid-root DIR: DIR/sys and DIR/dev instead of /sys and /dev
    std::string dataDir;  // --data-dir DIR: the shipped data folder (holding DefaultData)
    bool trace = false;   // --trace: the trace sink writes to stderr
    enum class Action { Run, Help, Version, Error } action = Action::Run;
    std::string error;  // one line, for Action::Error
};

// argv[0] is the program; the rest are the arguments QApplication left after
// taking its own (-platform, -display, -style, ...), so a Qt option is never
// seen here and anything else that starts with '-' is unknown.
//
// Options take "--opt value" or "--opt=value"; a later value replaces an
// earlier one. Arguments are read in order and the first of --help, -h,
// --version or an error decides the action. The program takes no other
// arguments: one that is not an option is an error, as is everything after
// "--".
AppOptions ParseAppOptions(int argc, const char* const* argv);

// The arguments without the options Qt takes for itself (-platform NAME,
// -display NAME, -style NAME, -reverse, ...), so the program's own can be
// read before any window system is reached (--help works without one).
// argv[0] is kept.
std::vector<const char*> WithoutQtOptions(int argc, const char* const* argv);

// The --help text: the options, and that nurakctl is the command-line tool.
std::string AppUsageText();

// "nurak <version>".
std::string AppVersionText();

// Applies the options as nurakctl applies its own: a HID root replaces the
// current one (NURAK_HID_ROOT is read by the HID layer itself), a data dir
// replaces the shipped data folder, and tracing is switched on by --trace or
// NURAK_TRACE (never off). Options left empty change nothing. Call it before
// any device or profile object exists.
void ApplyAppOptions(const AppOptions& options);

}  // namespace nurak::app
