#pragma once

// What the nurakctl commands share: options, errors, output helpers and
// finding the device to talk to.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device/command_channel.h"
#include "device/device_session.h"
#include "device/device_tables.h"
#include "device/hid_enumerate.h"
#include "device/hid_root.h"
#include "devices/device_models.h"

namespace nurak::ctl {

// A failure reported as one line on stderr; exit code 1 (2 for usage errors).
struct CtlError : std::runtime_error {
    explicit CtlError(const std::string& what, int code = 1) : std::runtime_error(what), exitCode(code) {}
    int exitCode;
};

struct UsageError : CtlError {
    explicit UsageError(const std::string& what) : CtlError(what, 2) {}
};

struct Args {
    HidRoot root;
    std::vector<std::string> words;  // the command's own arguments, options included
};

// Option parsing over Args::words.
class OptionReader {
public:
    explicit OptionReader(std::vector<std::string> words) : words_(std::move(words)) {}
    bool Flag(std::string_view name);
    std::optional<std::string> Value(std::string_view name);
    // What is left after the options were taken; refuses unknown options.
    std::vector<std::string> Positionals();

private:
    std::vector<std::string> words_;
};

// A folder command's words: `--folder NAME` and `--data-dir DIR` (and any
// other option, refused later) before the subcommand, then the subcommand
// and its own words, taken verbatim (a name or file may start with '-').
struct FolderCommand {
    std::string folder;  // default "mouse"
    std::optional<std::string> dataDir;
    std::string command;
    std::vector<std::string> rest;
};
// `what` names the command in messages ("profiles", "macro").
FolderCommand ParseFolderCommand(const std::vector<std::string>& words, const std::string& what);

uint32_t ParseNumber(std::string_view text, std::string_view what, uint32_t max);
std::vector<uint8_t> ParseHexBytes(std::string_view text);
std::string HexBytes(std::span<const uint8_t> bytes);
std::string JsonString(std::string_view text);
std::string Hex4(uint32_t value);

// The identification row an interface matches, or nullptr.
const DeviceMatchEntry* IdentificationRowOf(const HidInterfaceInfo& interface);

struct FoundDevice {
    std::string path;                   // its command interface
    const devices::DeviceModel* model;  // never null
};

// The first supported mouse in the root, in listing order.
FoundDevice FindFirstMouse(const HidRoot& root);
std::string FindMouseCommandPath(const HidRoot& root);

// Opens the session's channel for commands; throws with the reason (naming
// the udev rule when access is denied).
void OpenSession(DeviceSession& session, const std::string& path);

// What a result code means, for messages; `holder` names the program that
// held the device when the result is kResultBusy.
std::string ResultText(int result, const LockHolder& holder = {});

// Throws unless a result is success, with a message for the code; the
// channel's form names the program that kept the device busy.
void Check(int result, std::string_view step);
void Check(int result, std::string_view step, const DeviceCommandChannel& channel);
// Throws with the failed step's text.
void Check(const StepResult<>& result);

}  // namespace nurak::ctl
