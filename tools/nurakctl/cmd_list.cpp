// nurakctl list: every interface path with what identifies it.
#include <cstdio>

#include "commands.h"
#include "device/device_tables.h"
#include "device/hid_enumerate.h"

namespace nurak::ctl {

namespace {

// Every role other than Command is printed as "notification".
const char* RoleName(InterfaceRole role) { return role == InterfaceRole::Command ? "command" : "notification"; }

}  // namespace

int RunList(const Args& args) {
    OptionReader options(args.words);
    const bool json = options.Flag("--json");
    if (!options.Positionals().empty()) throw UsageError("list takes no arguments");

    std::vector<HidInterfaceInfo> interfaces;
    std::vector<HidSkippedNode> skipped;
    // Only a failure to enumerate is an error; an empty result still prints, and nodes that were
    // found but not usable come back in `skipped`.
    if (!EnumerateHidInterfaces(args.root, interfaces, &skipped))
        throw CtlError("cannot list HID devices under " + args.root.sys.string());

    std::string out = json ? "{\"interfaces\":[" : "";
    bool first = true;
    for (const auto& i : interfaces) {
        // The table entry starts from what the path gives, then takes the usage page and usage of
        // the interface's top-level collection so that it can be matched against the
        // identification table.
        DeviceMatchEntry entry = MatchEntryFromPath(i.path);
        entry.usagePage = i.tlc.usagePage;
        entry.usage = i.tlc.usage;
        // The row is an optional index into IdentificationTable(); an interface with no row is
        // listed as well, as an unsupported one.
        const auto row = FindIdentificationRow(entry);
        const auto& caps = i.tlc.caps;
        if (json) {
            out += first ? "" : ",";
            // Numbers are written in decimal in JSON, while the text form below shows them in hex
            // through Hex4.
            out += "{\"path\":" + JsonString(i.path) + ",\"vendor_id\":" + std::to_string(i.vendorId) +
                   ",\"product_id\":" + std::to_string(i.productId) +
                   ",\"interface\":" + std::to_string(i.interfaceNumber) +
                   ",\"collection\":" + std::to_string(i.collection) +
                   ",\"usage_page\":" + std::to_string(i.tlc.usagePage) + ",\"usage\":" + std::to_string(i.tlc.usage) +
                   ",\"input_len\":" + std::to_string(caps.inputReportByteLength) +
                   ",\"output_len\":" + std::to_string(caps.outputReportByteLength) +
                   ",\"feature_len\":" + std::to_string(caps.featureReportByteLength) +
                   ",\"version\":" + std::to_string(i.version) + ",\"row\":";
            // With a row, "row" is its index, and "kind" and "role" follow as sibling keys of the
            // same object; without one, "row" is null and those keys are left out.
            if (row) {
                const auto& r = IdentificationTable()[*row];
                out += std::to_string(*row) + ",\"kind\":" + JsonString(DeviceKindName(r.kind)) +
                       ",\"role\":" + JsonString(RoleName(r.role));
            } else {
                out += "null";
            }
            out += "}";
        } else {
            char line[256];
            std::snprintf(line, sizeof line,
                          "  vid %s pid %s  interface %d  collection %d  usage page %s usage %s  "
                          "in %u out %u feature %u  version %s\n",
                          Hex4(i.vendorId).c_str(), Hex4(i.productId).c_str(), i.interfaceNumber, i.collection,
                          Hex4(i.tlc.usagePage).c_str(), Hex4(i.tlc.usage).c_str(), caps.inputReportByteLength,
                          caps.outputReportByteLength, caps.featureReportByteLength, Hex4(i.version).c_str());
            // Each text entry is the path on one line and an indented detail line under it, and a
            // supported line follows when a row matched.
            out += i.path + "\n" + line;
            if (row) {
                const auto& r = IdentificationTable()[*row];
                out += "  supported: row " + std::to_string(*row) + ", " + DeviceKindName(r.kind) + " " +
                       RoleName(r.role) + " interface\n";
            }
        }
        // Cleared after the first entry so that every later JSON object is preceded by a comma.
        first = false;
    }
    if (json) {
        out += "]";
        // Nodes that exist but cannot be used, so that a missing device is explained.
        if (!skipped.empty()) {
            // The "skipped" key is written only when at least one node was skipped.
            out += ",\"skipped\":[";
            for (size_t i = 0; i < skipped.size(); ++i) {
                out += (i ? ",{\"node\":" : "{\"node\":") + JsonString(skipped[i].node.string()) +
                       ",\"reason\":" + JsonString(skipped[i].reason) + "}";
            }
            out += "]";
        }
        out += "}\n";
    } else {
        // In text mode `out` is still empty when there are no interfaces, so this message replaces
        // nothing, and the skipped lines are appended after it.
        if (interfaces.empty()) out = "no HID interfaces found\n";
        for (const auto& s : skipped) out += "skipped " + s.node.string() + ": " + s.reason + "\n";
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

}  // namespace nurak::ctl
