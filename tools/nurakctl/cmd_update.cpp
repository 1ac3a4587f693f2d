// nurakctl update: the update check the main window runs, and the download
// of an installer.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "device/device_tables.h"
#include "device/hid_enumerate.h"
#include "windows/http_client.h"
#include "windows/update_check.h"

namespace nurak::ctl {

namespace {

using namespace nurak::update;

// The entries as the main window builds them: the row of each model gets
// the version of its connected device, the program's row its own version.
std::array<UpdateEntry, kUpdateRows> EntriesForConnectedDevices(const HidRoot& root) {
    // The query table supplies each row's key and display name, and this function fills in only
    // the version fields.
    std::array<UpdateEntry, kUpdateRows> entries = UpdateQueryTable();
    std::vector<HidInterfaceInfo> interfaces;
    EnumerateHidInterfaces(root, interfaces);
    for (const HidInterfaceInfo& i : interfaces) {
        const DeviceMatchEntry* r = IdentificationRowOf(i);
        // Only interfaces with an identification row and the Command role count, so a device's
        // other interfaces are ignored.
        if (r == nullptr || r->role != InterfaceRole::Command) continue;
        const devices::DeviceModel* model = devices::ModelForInterface(*r);
        if (model == nullptr) continue;
        const size_t row = devices::ModelIndex(*model);
        // The first connected device of a model sets its row, and later ones are ignored because
        // the version is already non-zero. Rows at or beyond kProgramUpdateRow are never written
        // from a device.
        if (row < kProgramUpdateRow && entries[row].version == 0) entries[row].version = i.version;
    }
    entries[kProgramUpdateRow].version = ApplicationVersionNumber();
    return entries;
}

const char* StatusText(uint32_t status, const std::string& name) {
    if (status == kUpdateAvailable) return "new version available";
    if (status == kUpdateCurrent) return "up to date";
    // Any other status is split by the returned name: kNoLinkServer means the service was never
    // reached.
    return name == kNoLinkServer ? "no server reached" : "no answer";
}

int RunCheck(const Args& args, std::vector<std::string> words) {
    OptionReader options(std::move(words));
    const bool json = options.Flag("--json");
    // --url replaces the configured service address for every request in this run.
    const std::string base = options.Value("--url").value_or(ConfiguredServiceAddress());
    if (!options.Positionals().empty()) throw UsageError("update check takes no arguments");

    std::string out = json ? "{\"entries\":[" : "";
    bool first = true;
    for (const UpdateEntry& entry : EntriesForConnectedDevices(args.root)) {
        // A row whose version is still 0 has no connected device and is not queried.
        if (entry.version == 0) continue;
        const std::string key = ApplicationKey(entry);
        const UpdateInfo info = CheckForUpdate(entry, key, base);
        if (json) {
            out += std::string(first ? "" : ",") + "{\"key\":" + JsonString(key) +
                   ",\"installed\":" + JsonString(info.installedVersionText) +
                   ",\"new\":" + JsonString(info.newVersionText) + ",\"status\":" + std::to_string(info.status) +
                   ",\"name\":" + JsonString(info.name) + ",\"path\":" + JsonString(info.downloadAddress) + "}";
        } else {
            out += entry.displayName + " (" + key + "): installed " + info.installedVersionText;
            if (!info.newVersionText.empty()) out += ", offered " + info.newVersionText;
            out += ", " + std::string(StatusText(info.status, info.name));
            if (!info.downloadAddress.empty()) out += ", " + info.downloadAddress;
            out += "\n";
        }
        first = false;
    }
    if (json) out += "]}\n";
    // If no row was queried, text output gets a single line instead, while JSON output stays an
    // empty entries array.
    if (!json && first) out = "nothing to ask about\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

// terminal tells whether stderr is a terminal, and lastShown holds the percent last drawn, where
// -1 means nothing has been drawn yet.
struct Bar {
    bool terminal = false;
    int lastShown = -1;
};

void ShowProgress(double total, double done, void* context) {
    auto* bar = static_cast<Bar*>(context);
    // If output is not a terminal or the total size is unknown, nothing is drawn.
    if (!bar->terminal || total <= 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    // The bar is redrawn only when the whole percent changes, not on every callback.
    if (percent == bar->lastShown) return;
    bar->lastShown = percent;
    constexpr int kWidth = 40;
    // At 50 percent, 50 * 40 / 100 gives 20 '#' followed by 20 spaces.
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%  %.0f / %.0f KiB", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), percent, done / 1024, total / 1024);
    std::fflush(stderr);
}

int RunDownload(std::vector<std::string> words) {
    OptionReader options(std::move(words));
    const std::vector<std::string> rest = options.Positionals();
    if (rest.empty() || rest.size() > 2) throw UsageError("update download needs URL [FILE]");
    const std::string& url = rest[0];
    std::filesystem::path file;
    if (rest.size() == 2) {
        file = rest[1];
    } else {
        // The installer's own name in the folder the settings window uses.
        std::string name = url.substr(url.find_last_of('/') + 1);
        name = name.substr(0, name.find_first_of("?#"));
        // A URL ending in '/' leaves no name.
        if (name.empty()) throw UsageError("the URL names no file: give FILE");
        file = UpdateDownloadFolder() / name;
    }
    Bar bar;
    bar.terminal = ::isatty(STDERR_FILENO) != 0;
    double received = 0;
    // The lambda keeps the last byte count for the failure message and passes &bar through as the
    // context.
    const bool ok = DownloadFile(
        url, file,
        [&](double total, double done, void* context) {
            received = done;
            ShowProgress(total, done, context);
        },
        &bar);
    // The progress line is ended only if a bar was actually drawn.
    if (bar.terminal && bar.lastShown >= 0) std::fputc('\n', stderr);
    if (!ok)
        throw CtlError("download of " + url + " failed after " + std::to_string(static_cast<long long>(received)) +
                       " bytes");
    std::printf("downloaded %.0f bytes to %s\n", received, file.c_str());
    return 0;
}

}  // namespace

int RunUpdate(const Args& args) {
    if (args.words.empty()) throw UsageError("update needs check or download (nurakctl --help lists them)");
    const std::string& command = args.words[0];
    // The subcommand word is dropped, and the remaining words go to the subcommand's own option
    // parsing.
    std::vector<std::string> rest(args.words.begin() + 1, args.words.end());
    if (command == "check") return RunCheck(args, std::move(rest));
    if (command == "download") return RunDownload(std::move(rest));
    throw UsageError("unknown update command '" + command + "' (check, download)");
}

}  // namespace nurak::ctl
