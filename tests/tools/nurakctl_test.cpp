// nurakctl run as its own process against virtual devices served by this one.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/command_channel.h"
#include "device/device_exchange_lock.h"
#include "emulator/firmware.h"
#include "emulator/virtual_hid.h"
#include "support/child_process.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/virtual_paths.h"

namespace nurak::emu {
namespace {

using nurak::testing::RunResult;

RunResult RunCtl(const std::vector<std::string>& args) {
    return nurak::testing::RunProgram(NURAK_CTL_PROGRAM, args);
}

std::string Hex(std::span<const uint8_t> bytes) {
    // Lowercase, two digits per byte and no separators, so {0x0a, 0xff} becomes "0aff". buf has
    // room for the two digits and the terminator snprintf writes.
    std::string s;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

std::vector<std::string> Lines(const std::string& text) {
    // Splits on '\n' only. A trailing newline adds no empty last entry, so "a\nb\n" and "a\nb"
    // both give {"a", "b"}, while "a\n\nb" keeps the empty middle line; an empty text gives no
    // lines at all.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t eol; (eol = text.find('\n', start)) != std::string::npos; start = eol + 1)
        lines.push_back(text.substr(start, eol - start));
    // Text after the last newline is kept as a final line.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The 64 bytes printed in the two hex lines that follow the line `title`;
// empty when the title is missing or the lines do not hold 32 bytes each.
std::vector<uint8_t> HexBlockAfter(const std::string& text, const std::string& title) {
    // Only the first line equal to title is used; later repeats of the title are ignored.
    const auto lines = Lines(text);
    const auto it = std::find(lines.begin(), lines.end(), title);
    // The title and two more lines must remain, or there is no block to read.
    if (it == lines.end() || lines.end() - it < 3) return {};
    std::vector<uint8_t> bytes;
    for (int l = 1; l <= 2; ++l) {
        std::string digits;
        for (char c : *(it + l)) {
            // Spaces between digit groups are allowed, so "0a 0b ..." and "0a0b..." read the same;
            // any other non-hex character rejects the whole block.
            if (c == ' ') continue;
            if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
            digits += c;
        }
        // 64 digits per line is 32 bytes, so a full block is 64 bytes, the size the tests compare
        // with kReportSize.
        if (digits.size() != 64) return {};
        for (size_t i = 0; i < digits.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Copies a report into a vector so it compares directly with what HexBlockAfter returns.
std::vector<uint8_t> ToVector(const Report& r) { return {r.begin(), r.end()}; }

// A failure as the program must report it: the exit code and one line on
// stderr that says what went wrong.
void ExpectOneLineError(const RunResult& r, int exitCode, std::string_view mentions) {
    // Each check streams stderr, so a failing case shows what the program actually printed.
    EXPECT_EQ(r.exitCode, exitCode) << r.err;
    EXPECT_TRUE(r.err.starts_with("nurakctl: ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
    // With the prefix and suffix checks, exactly one newline means the message is a single line
    // ending at the end of stderr.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(mentions), std::string::npos) << "stderr: " << r.err << "\nwanted: " << mentions;
}

// Each test gets a fresh temporary folder with a virtual HID root inside it, so devices added by
// one test never appear in another's listing.
class NurakctlTest : public ::testing::Test {
  protected:
    // emu_ is built from dir_'s path; this relies on dir_ being declared before emu_, since
    // members are constructed in declaration order.
    NurakctlTest() : emu_(dir_.path()) {}

    // Adds a virtual device of the model to this test's root and returns it for later firmware
    // inspection.
    VirtualDevice& Add(Model model, const DeviceOptions& options = {}) { return emu_.Add(model, options); }

    // Runs the program on this test's root.
    RunResult Ctl(std::vector<std::string> args) {
        // Prepending the root makes every run look only at this test's virtual devices; args is
        // taken by value, so the caller's vector is left as it was.
        args.insert(args.begin(), {"--hid-root", dir_.path().string()});
        return RunCtl(args);
    }

    // The interface path the listing gives a collection.
    static std::string PathOf(const emu::VirtualDevice& d, int interfaceNumber, int collection) {
        // Delegates to the support helper so expected paths are built the same way for every test.
        return nurak::testing::VirtualInterfacePath(d, interfaceNumber, collection);
    }
    // The path of the device's command collection, which the list JSON below shows as interface 1,
    // collection 4.
    static std::string CommandPath(const emu::VirtualDevice& d) { return nurak::testing::VirtualCommandPath(d); }

    static std::array<uint8_t, kInfoSize> InfoOf(VirtualDevice& d) {
        // A snapshot: later changes to the firmware's record do not alter the returned array.
        std::array<uint8_t, kInfoSize> record{};
        d.WithFirmware([&](Firmware& f) { std::copy(f.info().begin(), f.info().end(), record.begin()); });
        return record;
    }

    nurak::testing::TempDir dir_{"nurakctl-test"};
    VirtualHidRoot emu_;
};

// ---- list -------------------------------------------------------------

// The object of one listed path, braces included; empty when absent.
std::string ListEntry(const std::string& json, const std::string& path) {
    // The key includes the closing quote, so a path that is a prefix of another path does not
    // match the longer one.
    const std::string key = "{\"path\":\"" + path + "\"";
    const size_t at = json.find(key);
    if (at == std::string::npos) return {};
    // Entries hold no nested objects, so the first '}' after the key closes this entry.
    const size_t end = json.find('}', at);
    return end == std::string::npos ? std::string() : json.substr(at, end - at + 1);
}

TEST_F(NurakctlTest, ListJsonDescribesEveryInterfacePath) {
    auto& mouse = Add(Model::Mouse);
    auto& keyboard = Add(Model::Keyboard);
    const auto r = Ctl({"list", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(r.out.starts_with("{\"interfaces\":[")) << r.out;
    ASSERT_TRUE(r.out.ends_with("]}\n")) << r.out;
    // The whole JSON document is one line.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);

    struct Case {
        std::string path;
        std::string rest;  // the entry after its path
    };
    // Three kinds of path are checked in full: the mouse command collection, a keyboard
    // notification collection, and an interface-0 collection with no supported role, shown with
    // "row":null and without kind or role.
    const Case cases[] = {
        {CommandPath(mouse),
         ",\"vendor_id\":3141,\"product_id\":30275,\"interface\":1,\"collection\":4,\"usage_page\":65308,"
         "\"usage\":146,\"input_len\":64,\"output_len\":64,\"feature_len\":0,\"version\":261,\"row\":2,"
         "\"kind\":\"mouse\",\"role\":\"command\"}"},
        {PathOf(keyboard, 1, 3),
         ",\"vendor_id\":0,\"product_id\":0,\"interface\":1,\"collection\":3,\"usage_page\":12,\"usage\":1,"
         "\"input_len\":3,\"output_len\":0,\"feature_len\":0,\"version\":261,\"row\":1,\"kind\":\"keyboard\","
         "\"role\":\"notification\"}"},
        {PathOf(mouse, 0, 0),
         ",\"vendor_id\":3141,\"product_id\":30275,\"interface\":0,\"collection\":0,\"usage_page\":1,\"usage\":2,"
         "\"input_len\":5,\"output_len\":0,\"feature_len\":0,\"version\":261,\"row\":null}"},
    };
    // The comparison runs from the entry's opening brace to its closing one, so an extra, missing
    // or reordered field fails.
    for (const auto& c : cases)
        EXPECT_EQ(ListEntry(r.out, c.path), "{\"path\":\"" + c.path + "\"" + c.rest) << c.path;

    // Every collection of both devices once, and nothing else.
    std::set<std::string> expected;
    // Each device has interface 0 with collection 0 and interface 1 with collections 1 to 4: five
    // paths each, ten in all.
    for (auto* d : {&mouse, &keyboard}) {
        expected.insert(PathOf(*d, 0, 0));
        for (int col = 1; col <= 4; ++col) expected.insert(PathOf(*d, 1, col));
    }
    std::multiset<std::string> listed;
    const std::string key = "{\"path\":\"";
    // Collects every listed path by scanning for the entry key; the search resumes one past each
    // match so every entry is counted once.
    for (size_t at = r.out.find(key); at != std::string::npos; at = r.out.find(key, at + 1)) {
        const size_t start = at + key.size();
        listed.insert(r.out.substr(start, r.out.find('"', start) - start));
    }
    // A multiset on the listed side means a path listed twice fails the comparison instead of
    // collapsing as it would in a set.
    EXPECT_EQ(listed, std::multiset<std::string>(expected.begin(), expected.end()));
}

TEST_F(NurakctlTest, ListTextNamesTheSupportedRow) {
    auto& mouse = Add(Model::Mouse);
    auto& keyboard = Add(Model::Keyboard);
    const auto r = Ctl({"list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);

    struct Case {
        std::string path;
        std::string supported;  // empty: the path is listed without a row
    };
    // Supported here: mouse command (row 2), mouse collection 3 as notification (row 3) and
    // keyboard command (row 0); interface 0 and keyboard collection 1 get no supported line.
    const Case cases[] = {
        {CommandPath(mouse), "  supported: row 2, mouse command interface"},
        {PathOf(mouse, 1, 3), "  supported: row 3, mouse notification interface"},
        {CommandPath(keyboard), "  supported: row 0, keyboard command interface"},
        {PathOf(mouse, 0, 0), ""},
        {PathOf(keyboard, 1, 1), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto it = std::find(lines.begin(), lines.end(), c.path);
        ASSERT_NE(it, lines.end()) << r.out;
        // The path's block: the indented lines under it.
        std::vector<std::string> block;
        // The block ends at the first line without the two-space indent, which is the next path or
        // the end of output.
        for (auto l = it + 1; l != lines.end() && l->starts_with("  "); ++l) block.push_back(*l);
        ASSERT_FALSE(block.empty());
        // The first indented line always carries the ids; a supported path adds exactly one more
        // line.
        EXPECT_TRUE(block[0].starts_with("  vid ")) << block[0];
        if (c.supported.empty()) {
            EXPECT_EQ(block.size(), 1u) << block.back();
        } else {
            ASSERT_EQ(block.size(), 2u);
            EXPECT_EQ(block[1], c.supported);
        }
    }
}

TEST_F(NurakctlTest, ListOfAnEmptyRootSucceeds) {
    // No devices were added, so the root is empty; this is still success with exit code 0, not an
    // error.
    const auto text = Ctl({"list"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, "no HID interfaces found\n");
    EXPECT_EQ(text.err, "");
    const auto json = Ctl({"list", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    // JSON mode keeps the document shape with an empty array.
    EXPECT_EQ(json.out, "{\"interfaces\":[]}\n");
}

// Nodes that exist but cannot be used are named with the reason, in the list
// and when a command is pointed at one; the others are listed as usual.
TEST_F(NurakctlTest, ListAndInfoNameNodesThatCannotBeUsed) {
    namespace fs = std::filesystem;
    // One usable mouse, one mouse whose report descriptor is replaced by a FIFO, and one keyboard
    // whose device node is replaced by a regular file.
    auto& good = Add(Model::Mouse);
    auto& badDescriptor = Add(Model::Mouse);
    auto& badNode = Add(Model::Keyboard);
    const fs::path descriptor = badDescriptor.HidFolder(1) / "report_descriptor";
    fs::remove(descriptor);
    // A FIFO with no writer would block a plain open or read, so the program has to notice the
    // file type instead of reading it.
    ASSERT_EQ(::mkfifo(descriptor.c_str(), 0644), 0);
    const fs::path node = badNode.DevNode(1);
    fs::remove(node);
    // The node becomes a one-byte regular file; its size is checked at the end to show that
    // nothing was written to it.
    std::ofstream(node).put('x');

    struct Case {
        std::string node;
        std::string path;  // the command collection's path
        std::string reason;
    };
    // For the descriptor only its file name is required in the reason; for the node the full path
    // is.
    const Case cases[] = {
        {badDescriptor.DevNode(1).string(), CommandPath(badDescriptor),
         descriptor.filename().string() + " is a FIFO, not a regular file"},
        {node.string(), CommandPath(badNode),
         node.string() + " is a regular file, not a character device or socket"},
    };
    const auto text = Ctl({"list"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const auto lines = Lines(text.out);
    // The usable mouse is still listed despite the broken nodes next to it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), CommandPath(good)), lines.end()) << text.out;
    const auto json = Ctl({"list", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(json.out.ends_with("]}\n")) << json.out;
    EXPECT_FALSE(ListEntry(json.out, CommandPath(good)).empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.starts_with("skipped " + c.node + ": ");
        });
        ASSERT_NE(line, lines.end()) << text.out;
        EXPECT_NE(line->find(c.reason), std::string::npos) << *line;
        // A skipped node's command path must not also appear as a normal listing entry.
        EXPECT_EQ(std::find(lines.begin(), lines.end(), c.path), lines.end());
        // In JSON a skipped node appears as an object with node and reason, not as a path entry.
        EXPECT_NE(json.out.find("{\"node\":\"" + c.node + "\",\"reason\":\""), std::string::npos) << json.out;
        EXPECT_TRUE(ListEntry(json.out, c.path).empty());

        // Pointing info at the skipped path fails with the same reason, not a generic error.
        const auto info = Ctl({"info", c.path});
        ExpectOneLineError(info, 1, c.reason);
    }
    // The FIFO was never written: it reads empty with a writer of ours attached.
    const int fd = ::open(descriptor.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    char byte;
    EXPECT_EQ(::read(fd, &byte, 1), -1);
    ::close(fd);
    // Still the single 'x' byte: no run wrote to the regular file.
    EXPECT_EQ(fs::file_size(node), 1u);
}

// ---- info -------------------------------------------------------------

// Fills a device's information record so that every field, and the bytes
// between them, differ from the factory record.
void SetInfo(VirtualDevice& d, uint8_t seed) {
    // Byte i becomes seed + 7*i modulo 256, so neighbouring bytes differ and two seeds give
    // different records; for seed 0xB1, byte 6 is 0xB1 + 42 = 0xDB.
    d.WithFirmware([&](Firmware& f) {
        auto info = f.info();
        for (size_t i = 0; i < info.size(); ++i) info[i] = static_cast<uint8_t>(seed + 7 * i);
    });
}

std::string InfoJson(const std::string& path, const std::array<uint8_t, kInfoSize>& r) {
    // Builds the exact expected JSON line from a record: 16-bit fields are little-endian byte
    // pairs (bytes 9 and 10 as 0x89, 0x33 give sensor 0x3389 = 13193), memory_bytes is byte 6
    // times 128 (0x20 gives 4096), and raw is the whole record in Hex.
    return "{\"path\":\"" + path + "\",\"keys\":" + std::to_string(r[5]) +
           ",\"memory_bytes\":" + std::to_string(r[6] * 128) + ",\"sensor\":" + std::to_string(r[9] | r[10] << 8) +
           ",\"dpi_step\":" + std::to_string(r[11]) + ",\"slider_max\":" + std::to_string(r[12] | r[13] << 8) +
           ",\"dpi_min\":" + std::to_string(r[14] | r[15] << 8) + ",\"raw\":\"" + Hex(r) + "\"}\n";
}

TEST_F(NurakctlTest, InfoJsonReportsTheFirstMouseRecord) {
    // A keyboard comes first: its command interface must not be taken for a mouse's.
    Add(Model::Keyboard);
    auto& mouse = Add(Model::Mouse);
    auto& other = Add(Model::Mouse3389);
    // Different seeds for the two mice, so output taken from the wrong mouse would not match.
    SetInfo(mouse, 0xB1);
    SetInfo(other, 0x12);
    const auto record = InfoOf(mouse);
    // 219 units: the byte count does not fit the unit byte.
    ASSERT_EQ(record[6], 0xDB);

    // No path given: the program has to pick the first supported mouse itself.
    const auto r = Ctl({"info", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // With byte 6 at 219, memory_bytes must read 219 * 128 = 28032.
    EXPECT_EQ(r.out, InfoJson(CommandPath(mouse), record));
    // The sequence is closed again, and the other mouse was left alone.
    mouse.WithFirmware([](Firmware& f) {
        // One Begin and one End: info opens exactly one sequence around its read.
        EXPECT_EQ(f.beginCount(), 1u);
        EXPECT_EQ(f.endCount(), 1u);
        EXPECT_FALSE(f.inSequence());
    });
    // Zero requests shows the second mouse was not even probed.
    other.WithFirmware([](Firmware& f) { EXPECT_EQ(f.requestCount(), 0u); });
}

TEST_F(NurakctlTest, InfoWithPathReadsThatDevice) {
    auto& mouse = Add(Model::Mouse);
    auto& other = Add(Model::Mouse3389);
    SetInfo(mouse, 0x40);
    // Hand-set fields whose decoded values are checked in the text output below: 6 keys, 0x20 *
    // 128 = 4096 bytes, sensor 0x3389, step 50, slider max 0x01F4 = 500, minimum 100.
    other.WithFirmware([](Firmware& f) {
        auto info = f.info();
        info[5] = 6;
        info[6] = 0x20;  // 4096 bytes
        info[9] = 0x89;
        info[10] = 0x33;
        info[11] = 50;
        info[12] = 0xF4;
        info[13] = 0x01;
        info[14] = 0x64;
        info[15] = 0x00;
    });
    const std::string path = CommandPath(other);

    const auto json = Ctl({"info", "--json", path});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // The explicit path is honoured even though the mouse added first would be picked without it.
    EXPECT_EQ(json.out, InfoJson(path, InfoOf(other)));
    mouse.WithFirmware([](Firmware& f) { EXPECT_EQ(f.requestCount(), 0u); });

    const auto text = Ctl({"info", path});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const auto lines = Lines(text.out);
    // Labels are padded to a fixed column, so each of these lines is compared whole.
    for (const std::string& want : {"path          " + path, std::string("keys          6"),
                                   std::string("memory bytes  4096"), std::string("sensor        0x3389"),
                                   std::string("DPI step      50"), std::string("slider max    500"),
                                   std::string("DPI minimum   100"), "record        " + Hex(InfoOf(other))})
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want << "\n" << text.out;
}

TEST_F(NurakctlTest, InfoNamesWhatADriverWouldRefuseInTheRecord) {
    auto& mouse = Add(Model::Mouse);
    // The factory record is sound: no problem line.
    const auto sound = Ctl({"info"});
    ASSERT_EQ(sound.exitCode, 0) << sound.err;
    EXPECT_EQ(sound.out.find("problem"), std::string::npos) << sound.out;

    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
        const char* problem;
    };
    // Each case sets one byte: byte 11 (DPI step) to 0, byte 5 (key count) to 200, or byte 15, the
    // high byte of the DPI minimum, to 0xFF, which with the factory low byte gives 65480 = 0xFFC8.
    const Case cases[] = {
        {"step 0", 11, 0, "problem       the device reports a DPI step of 0 for sensor 0x3327"},
        {"200 keys", 5, 200,
         "problem       the device reports 200 keys: a key table of 600 bytes exceeds the 512 bytes"},
        {"minimum 65480", 15, 0xFF,
         "problem       the device's DPI minimum 65480 is above the largest DPI (12000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is saved before the change and restored at the end of the iteration, so each
        // case starts from the factory record rather than piling up changes.
        std::array<uint8_t, kInfoSize> before{};
        mouse.WithFirmware([&](Firmware& f) {
            std::copy(f.info().begin(), f.info().end(), before.begin());
            f.info()[c.at] = c.value;
        });
        const auto text = Ctl({"info"});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        const auto lines = Lines(text.out);
        // Only the line's start is fixed; the problem line may carry more text after it.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.starts_with(c.problem);
        })) << text.out;
        // The JSON form stays the record as the device states it.
        const auto json = Ctl({"info", "--json"});
        ASSERT_EQ(json.exitCode, 0) << json.err;
        // The problem shows only in text; JSON still mirrors the record byte for byte.
        EXPECT_EQ(json.out, InfoJson(CommandPath(mouse), InfoOf(mouse)));
        mouse.WithFirmware([&](Firmware& f) { std::copy(before.begin(), before.end(), f.info().begin()); });
    }
}

TEST_F(NurakctlTest, InfoWithoutSupportedMouseFails) {
    struct Case {
        const char* name;
        std::vector<Model> models;
        std::optional<uint16_t> productId;
    };
    // Nothing at all, only non-mouse devices, a different device class, and a mouse whose product
    // id is replaced.
    const Case cases[] = {
        {"empty root", {}, std::nullopt},
        {"keyboard and mousepad", {Model::Keyboard, Model::Mousepad}, std::nullopt},
        {"headset", {Model::Headset}, std::nullopt},
        {"mouse of an unknown product", {Model::Mouse}, 0x1234},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root per case, since devices added to the fixture root are not removed between
        // cases.
        nurak::testing::TempDir dir("nurakctl-test");
        VirtualHidRoot root(dir.path());
        DeviceOptions options;
        // An unset productId leaves the model's own id; 0x1234 overrides it for the last case.
        options.productId = c.productId;
        for (Model m : c.models) root.Add(m, options);
        const auto r = RunCtl({"--hid-root", dir.path().string(), "info", "--json"});
        ExpectOneLineError(r, 1, "no supported mouse");
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(NurakctlTest, InfoReportsDeviceFaults) {
    struct Case {
        FaultRule fault;
        const char* mentions;
    };
    // Faults on the read command and on the begin command; each expected message names the step
    // and how it failed.
    const Case cases[] = {
        {{FaultKind::StatusFF, command::kReadInfo, -1, 0}, "read device information: the device refused the command (status 0xff)"},
        {{FaultKind::StatusFE, command::kReadInfo, -1, 0}, "(status 0xfe)"},
        {{FaultKind::NoReply, command::kReadInfo, -1, 0}, "read device information: the device did not reply (timeout)"},
        {{FaultKind::StatusFF, command::kBegin, -1, 0}, "begin: the device refused the command (status 0xff)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mentions);
        // A separate root per case, so the fault added to one mouse does not carry into the next
        // case.
        nurak::testing::TempDir dir("nurakctl-test");
        VirtualHidRoot root(dir.path());
        auto& mouse = root.Add(Model::Mouse);
        mouse.AddFault(c.fault);
        const auto r = RunCtl({"--hid-root", dir.path().string(), "info", "--json"});
        ExpectOneLineError(r, 1, c.mentions);
        // A failing run prints nothing on stdout, not even partial JSON.
        EXPECT_EQ(r.out, "");
        // A failed read still closes the sequence it opened.
        mouse.WithFirmware([](nurak::emu::Firmware& f) { EXPECT_FALSE(f.inSequence()); });
    }
}

// ---- descriptor -------------------------------------------------------

constexpr const char* kVendorCollections[] = {
    "{\"index\":1,\"usage_page\":1,\"usage\":6,\"report_ids\":[1],\"input_len\":9,\"output_len\":2,\"feature_len\":0}",
    "{\"index\":2,\"usage_page\":1,\"usage\":128,\"report_ids\":[2],\"input_len\":2,\"output_len\":0,\"feature_len\":0}",
    "{\"index\":3,\"usage_page\":12,\"usage\":1,\"report_ids\":[3],\"input_len\":3,\"output_len\":0,\"feature_len\":0}",
    "{\"index\":4,\"usage_page\":65308,\"usage\":146,\"report_ids\":[4],\"input_len\":64,\"output_len\":64,"
    "\"feature_len\":0}",
};

TEST_F(NurakctlTest, DescriptorJsonOfVirtualNode) {
    auto& mouse = Add(Model::Mouse);
    // The raw node holds all four collections of interface 1 in index order, with the 64-byte in
    // and out command collection last.
    const std::string all = std::string("{\"collections\":[") + kVendorCollections[0] + "," + kVendorCollections[1] +
                            "," + kVendorCollections[2] + "," + kVendorCollections[3] + "]}\n";
    struct Case {
        std::string source;
        std::string out;
    };
    // A node path describes its whole descriptor, an interface path only the collection it names;
    // interface 0 declares no report ids, so its list is empty.
    const Case cases[] = {
        {mouse.DevNode(1).string(), all},
        // An interface path names one collection.
        {CommandPath(mouse), std::string("{\"collections\":[") + kVendorCollections[3] + "]}\n"},
        {PathOf(mouse, 1, 2), std::string("{\"collections\":[") + kVendorCollections[1] + "]}\n"},
        {PathOf(mouse, 0, 0),
         "{\"collections\":[{\"index\":1,\"usage_page\":1,\"usage\":2,\"report_ids\":[],\"input_len\":5,"
         "\"output_len\":0,\"feature_len\":0}]}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto r = Ctl({"descriptor", c.source, "--json"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(NurakctlTest, DescriptorOfMissingCollectionFails) {
    auto& mouse = Add(Model::Mouse);
    // The node has four collections; a fifth is nothing to show.
    for (const char* flag : {"--json", ""}) {
        std::vector<std::string> args = {"descriptor", PathOf(mouse, 1, 5)};
        // *flag is false for the empty string, so no empty argument is passed.
        if (*flag) args.push_back(flag);
        const auto r = Ctl(args);
        ExpectOneLineError(r, 1, "collection 5");
        EXPECT_EQ(r.out, "");
    }
}

// Two collections: a vendor one with an input and a feature report under
// two ids, and a consumer one.
const std::vector<uint8_t> kSmallDescriptor = {
    0x06, 0x00, 0xFF,  // usage page 0xFF00
    0x09, 0x01,        // usage 1
    0xA1, 0x01,        // collection: application
    0x15, 0x00,        //   logical minimum 0
    0x26, 0xFF, 0x00,  //   logical maximum 255
    0x75, 0x08,        //   report size 8
    0x85, 0x05,        //   report id 5
    0x95, 0x04,        //   report count 4
    0x09, 0x02,        //   usage 2
    0x81, 0x02,        //   input: data, variable, absolute
    0x85, 0x06,        //   report id 6
    0x95, 0x10,        //   report count 16
    0x09, 0x03,        //   usage 3
    0xB1, 0x02,        //   feature: data, variable, absolute
    0xC0,              // end collection
    0x05, 0x0C,        // usage page: consumer
    0x09, 0x01,        // usage: consumer control
    0xA1, 0x01,        // collection: application
    0x85, 0x07,        //   report id 7
    0x19, 0x00,        //   usage minimum 0
    0x2A, 0xFF, 0x03,  //   usage maximum 0x3FF
    0x15, 0x00,        //   logical minimum 0
    0x26, 0xFF, 0x03,  //   logical maximum 0x3FF
    0x75, 0x10,        //   report size 16
    0x95, 0x01,        //   report count 1
    0x81, 0x00,        //   input: data, array
    0xC0,              // end collection
};

void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed write fails the test through ASSERT_TRUE, which returns only from this helper, not
    // from the calling test.
    ASSERT_TRUE(f.good());
}

TEST_F(NurakctlTest, DescriptorOfFile) {
    const auto file = dir_.path() / "small.bin";
    WriteFile(file, kSmallDescriptor);

    // Lengths include the report id byte: id 5 with four 8-bit fields gives input 5, id 6 with
    // sixteen gives feature 17, and id 7 with one 16-bit field gives input 3.
    const auto json = Ctl({"descriptor", "--json", file.string()});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"collections\":[{\"index\":1,\"usage_page\":65280,\"usage\":1,\"report_ids\":[5,6],\"input_len\":5,"
              "\"output_len\":0,\"feature_len\":17},{\"index\":2,\"usage_page\":12,\"usage\":1,\"report_ids\":[7],"
              "\"input_len\":3,\"output_len\":0,\"feature_len\":0}]}\n");

    const auto text = Ctl({"descriptor", file.string()});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const auto lines = Lines(text.out);
    // One line per collection and nothing else.
    ASSERT_EQ(lines.size(), 2u) << text.out;
    // Text mode prints usage page and usage as four hex digits each.
    EXPECT_TRUE(lines[0].starts_with(
        "collection 1: usage page 0xff00 usage 0x0001  report ids [5 6]  in 5 out 0 feature 17"))
        << lines[0];
    EXPECT_TRUE(lines[1].starts_with("collection 2: usage page 0x000c usage 0x0001  report ids [7]  in 3 out 0 feature 0"))
        << lines[1];
}

TEST_F(NurakctlTest, DescriptorErrors) {
    // Cut inside the logical maximum of the second collection: an item whose data is missing.
    const auto truncated = dir_.path() / "truncated.bin";
    // Index 46 is the 0x26 item of the second collection, whose two data bytes sit at 47 and 48;
    // keeping 48 bytes leaves only the first of them.
    ASSERT_EQ(kSmallDescriptor[46], 0x26);
    WriteFile(truncated, std::span(kSmallDescriptor).first(48));
    const auto missing = (dir_.path() / "missing.bin").string();

    const auto json = Ctl({"descriptor", truncated.string(), "--json"});
    // A malformed descriptor under --json exits 1 but reports on stdout as an error object, unlike
    // the missing file below.
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_TRUE(json.out.starts_with("{\"error\":\"")) << json.out;
    EXPECT_TRUE(json.out.ends_with("\"}\n")) << json.out;
    // The reason inside the object must not be empty.
    EXPECT_GT(json.out.size(), std::string("{\"error\":\"\"}\n").size()) << "an empty reason";
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << json.out;

    const auto text = Ctl({"descriptor", truncated.string()});
    ExpectOneLineError(text, 1, "malformed descriptor: ");
    EXPECT_EQ(text.out, "");

    // A missing file is reported on stderr in both modes, naming the path.
    for (const char* flag : {"--json", ""}) {
        std::vector<std::string> args = {"descriptor", missing};
        if (*flag) args.push_back(flag);
        const auto r = Ctl(args);
        ExpectOneLineError(r, 1, missing);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(NurakctlTest, DescriptorFileLimits) {
    // Exactly the kernel's 4096 bytes: the small descriptor after size-0
    // Physical Minimum items, which change nothing.
    std::vector<uint8_t> full(4096 - kSmallDescriptor.size(), 0x34);
    // 4096 - 56 = 4040 filler bytes, then the 56-byte descriptor, 4096 bytes in all.
    full.insert(full.end(), kSmallDescriptor.begin(), kSmallDescriptor.end());
    const auto fullFile = dir_.path() / "full.bin";
    WriteFile(fullFile, full);
    const auto r = Ctl({"descriptor", fullFile.string(), "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The fillers are skipped, so the first collection is still the vendor one.
    EXPECT_TRUE(r.out.starts_with("{\"collections\":[{\"index\":1,\"usage_page\":65280")) << r.out;

    // One byte more, and a sparse file of 1 GiB that must not be read whole.
    full.insert(full.begin(), 0x34);
    const auto longer = dir_.path() / "longer.bin";
    WriteFile(longer, full);
    const auto huge = dir_.path() / "huge.bin";
    {
        std::ofstream f(huge, std::ios::binary);
        f.write(reinterpret_cast<const char*>(kSmallDescriptor.data()),
                static_cast<std::streamsize>(kSmallDescriptor.size()));
    }
    // 1 << 30 bytes; everything past the first 56 bytes is a hole that reads as zeros.
    std::filesystem::resize_file(huge, uint64_t{1} << 30);
    // A FIFO nobody writes to and a folder: refused without waiting.
    const auto fifo = dir_.path() / "pipe";
    // No writer ever opens this FIFO, so a read of it would block.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto folder = dir_.path() / "folder";
    std::filesystem::create_directory(folder);

    struct Case {
        std::string source;
        std::string mentions;
    };
    const Case cases[] = {
        {longer.string(), longer.string() + " is larger than 4096 bytes"},
        {huge.string(), huge.string() + " is larger than 4096 bytes"},
        {fifo.string(), fifo.string() + " is not a regular file"},
        {folder.string(), folder.string() + " is not a regular file"},
    };
    for (const auto& c : cases) {
        for (const char* flag : {"--json", ""}) {
            SCOPED_TRACE(c.source + " " + flag);
            std::vector<std::string> args = {"descriptor", c.source};
            if (*flag) args.push_back(flag);
            // The clock is read around each run, so a blocking read or a full read of the gigabyte
            // shows up as a slow run.
            const auto start = std::chrono::steady_clock::now();
            const auto result = Ctl(args);
            ExpectOneLineError(result, 1, c.mentions);
            EXPECT_EQ(result.out, "");
            // Generous: proof that nothing waited on the FIFO or read the gigabyte.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        }
    }
}

// ---- raw --------------------------------------------------------------

TEST_F(NurakctlTest, RawReadShowsRequestAndReply) {
    auto& mouse = Add(Model::Mouse);
    // A seeded record, so the reply payload can be told apart from the factory one.
    SetInfo(mouse, 0x21);
    // Recording lets the test compare the bytes the device received with the request nurakctl
    // prints.
    mouse.WithFirmware([](Firmware& f) { f.RecordRequests(true); });
    const auto record = InfoOf(mouse);

    // Because the received request must equal MakeRequest(command::kReadInfo, 34, 0), --cmd 3 with
    // --len 34 is the same read info performs.
    const auto r = Ctl({"raw", "--cmd", "3", "--len", "34"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const auto expectedRequest = MakeRequest(command::kReadInfo, 34, 0);
    std::vector<Report> received;
    mouse.WithFirmware([&](Firmware& f) { received = f.recordedRequests(); });
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], expectedRequest);
    // The printed request block must be byte for byte what the device got.
    EXPECT_EQ(HexBlockAfter(r.out, "request"), ToVector(expectedRequest)) << r.out;

    const auto reply = HexBlockAfter(r.out, "reply");
    // kReportSize bytes, the two printed hex lines together.
    ASSERT_EQ(reply.size(), kReportSize) << r.out;
    Report replyReport;
    std::copy(reply.begin(), reply.end(), replyReport.begin());
    EXPECT_TRUE(ChecksumValid(replyReport));
    // Byte 0 is 4, the report id listed for the command collection; bytes 3 and 4 echo the command
    // and length, and byte 7 holds the status.
    EXPECT_EQ(reply[0], 4);
    EXPECT_EQ(reply[3], command::kReadInfo);
    EXPECT_EQ(reply[4], 34);
    EXPECT_EQ(reply[7], kStatusOk);
    // The payload from kPayloadOffset holds the whole record seeded above.
    EXPECT_EQ(Hex(std::span(reply).subspan(kPayloadOffset, kInfoSize)), Hex(record));
    // The summary line comes last.
    EXPECT_TRUE(r.out.ends_with("echo 3  status 0x00\n")) << r.out;
}

TEST_F(NurakctlTest, RawWriteChangesParameters) {
    auto& mouse = Add(Model::Mouse);
    std::vector<uint8_t> before;
    mouse.WithFirmware([&](Firmware& f) { before.assign(f.parameters().begin(), f.parameters().end()); });
    // Rules out a write that would go unnoticed because the byte already held 0xAA.
    ASSERT_NE(before[0x200], 0xAA);

    // Offset 0x200 = 512 and two data bytes, given with a space between them.
    const auto r = Ctl({"raw", "--cmd", "6", "--len", "2", "--offset", "0x200", "--data", "aa bb"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto request = HexBlockAfter(r.out, "request");
    ASSERT_EQ(request.size(), kReportSize) << r.out;
    // The offset goes out little-endian: low byte 0x00 in byte 5, high byte 0x02 in byte 6.
    EXPECT_EQ(request[5], 0x00);
    EXPECT_EQ(request[6], 0x02);

    std::vector<uint8_t> after;
    mouse.WithFirmware([&](Firmware& f) { after.assign(f.parameters().begin(), f.parameters().end()); });
    auto expected = before;
    expected[0x200] = 0xAA;
    expected[0x201] = 0xBB;
    // Compared as hex strings so a mismatch shows the whole area; only bytes 0x200 and 0x201 may
    // change.
    EXPECT_EQ(Hex(after), Hex(expected));
}

TEST_F(NurakctlTest, RawRefusedByDeviceFails) {
    auto& mouse = Add(Model::Mouse);
    // 99 is no command the device knows; the reply is shown, then the refusal reported.
    const auto r = Ctl({"raw", CommandPath(mouse), "--cmd", "99"});
    // Exit 1 with a one-line message, yet stdout still holds the reply.
    ExpectOneLineError(r, 1, "status 0xff");
    const auto reply = HexBlockAfter(r.out, "reply");
    ASSERT_EQ(reply.size(), kReportSize) << r.out;
    EXPECT_EQ(reply[3], 99);
    EXPECT_EQ(reply[7], kStatusRefused);
    // The emulator counted exactly one refusal of 99, so the request was sent once.
    mouse.WithFirmware([](Firmware& f) { EXPECT_EQ(f.RefusedCount(99), 1u); });
}

TEST_F(NurakctlTest, UsageErrorsExitTwoWithoutTouchingTheDevice) {
    auto& mouse = Add(Model::Mouse);
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    // Each case fails while parsing: out-of-range or malformed numbers, bad hex, 57 data bytes
    // where at most 56 fit, a length of 57, an offset of 0x10000, unknown options and commands,
    // and wrong argument counts.
    const Case cases[] = {
        {{"raw", "--cmd", "300"}, "bad command '300'"},
        {{"raw", "--cmd", "-1"}, "bad command"},
        {{"raw", "--cmd", "3x"}, "bad command"},
        {{"raw", "--cmd", "3", "--data", "abc"}, "odd number"},
        {{"raw", "--cmd", "3", "--data", "zz"}, "bad hex"},
        {{"raw", "--cmd", "6", "--data", std::string(57 * 2, 'a')}, "at most 56"},
        {{"raw", "--cmd", "3", "--len", "57"}, "bad length"},
        {{"raw", "--cmd", "3", "--offset", "0x10000"}, "bad offset"},
        {{"raw", "--cmd", "3", "--bogus"}, "unknown option --bogus"},
        {{"raw", "--cmd"}, "--cmd needs a value"},
        {{"raw"}, "needs --cmd"},
        {{"raw", "--cmd", "3", "a", "b"}, "at most one PATH"},
        {{}, "no command"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"list", "extra"}, "no arguments"},
        {{"info", "a", "b"}, "at most one PATH"},
        {{"info", "--verbose"}, "unknown option --verbose"},
        {{"descriptor"}, "one FILE or PATH"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const auto r = Ctl(c.args);
        // Exit code 2 marks a usage error, apart from 1 for failures at the device.
        ExpectOneLineError(r, 2, c.mentions);
        EXPECT_EQ(r.out, "");
    }
    // A missing folder after --hid-root.
    const auto r = RunCtl({"--hid-root"});
    ExpectOneLineError(r, 2, "--hid-root needs a folder");
    // No request from any of these runs reached the mouse.
    mouse.WithFirmware([](Firmware& f) { EXPECT_EQ(f.requestCount(), 0u); });
}

// ---- trace ------------------------------------------------------------

TEST_F(NurakctlTest, TraceWritesExchangesToStderr) {
    Add(Model::Mouse);
    // --trace is accepted both before the command and among its options.
    const std::vector<std::string> placements[] = {
        {"--trace", "raw", "--cmd", "3", "--len", "34"},
        {"raw", "--cmd", "3", "--trace", "--len", "34"},
    };
    for (const auto& args : placements) {
        SCOPED_TRACE(args[0]);
        const auto r = Ctl(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto request = HexBlockAfter(r.out, "request");
        const auto reply = HexBlockAfter(r.out, "reply");
        ASSERT_EQ(request.size(), kReportSize) << r.out;
        ASSERT_EQ(reply.size(), kReportSize) << r.out;
        // The same reports, under the trace titles, on stderr only.
        EXPECT_EQ(HexBlockAfter(r.err, "命令"), request) << r.err;
        EXPECT_EQ(HexBlockAfter(r.err, "返回"), reply) << r.err;
        // Trace titles never reach stdout.
        EXPECT_EQ(r.out.find("命令"), std::string::npos);
    }

    // The JSON on stdout stays what it is without the trace.
    const auto plain = Ctl({"info", "--json"});
    const auto traced = Ctl({"--trace", "info", "--json"});
    ASSERT_EQ(traced.exitCode, 0) << traced.err;
    // Tracing changes nothing on stdout.
    EXPECT_EQ(traced.out, plain.out);
    EXPECT_EQ(plain.err, "");
    // Begin, the record read and End: three exchanges.
    const auto lines = Lines(traced.err);
    // Each exchange prints one request block and one reply block under the two titles.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "命令"), 3) << traced.err;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "返回"), 3) << traced.err;
}

// ---- two programs, one device -----------------------------------------

std::string OwnProgram() {
    // The process name the kernel keeps in /proc/self/comm, which the busy message is expected to
    // show.
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The firmware's request count, copied out of the WithFirmware callback.
uint64_t RequestsOf(VirtualDevice& d) {
    uint64_t n = 0;
    d.WithFirmware([&](Firmware& f) { n = f.requestCount(); });
    return n;
}

// While this test holds the device, each command waits out the bound, sends
// nothing and names this program as the one using the device.
TEST_F(NurakctlTest, BusyDeviceNamesTheProgramHoldingIt) {
    auto& mouse = Add(Model::Mouse);
    // This test process takes the lock on the device node itself and opens a sequence with a zero
    // wait, so it holds the device until EndSequence below.
    DeviceExchangeLock held;
    ASSERT_TRUE(held.Attach(mouse.DevNode(1).string())) << held.reason();
    ASSERT_EQ(held.BeginSequence(0).status, DeviceExchangeLock::Status::Held);
    // The expected holder text: name and pid of this test program.
    const std::string holder = OwnProgram() + " (pid " + std::to_string(::getpid()) + ")";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"raw", "--cmd", "3", "--len", "34"}, "exchange: device busy: " + holder + " is using it"},
        {{"info"}, "begin: device busy: " + holder + " is using it"},
    };
    // Both at once: each waits out the same bound.
    std::vector<std::unique_ptr<nurak::testing::ChildProcess>> runs;
    // Both runs start before either is waited on, so they wait out the lock bound side by side.
    const auto start = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--hid-root", dir_.path().string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        runs.push_back(std::make_unique<nurak::testing::ChildProcess>());
        ASSERT_TRUE(runs.back()->Start(NURAK_CTL_PROGRAM, args));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].args[0]);
        RunResult r;
        // Each child's exit code and stderr go through the same one-line check as a RunProgram
        // result.
        r.exitCode = runs[i]->Wait(30000);
        r.err = runs[i]->err();
        ExpectOneLineError(r, 1, cases[i].message);
        EXPECT_EQ(runs[i]->out(), "") << "a busy device shows no request";
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    // At least the channel's lock wait elapsed: neither run gave up before the bound.
    EXPECT_GE(waited, std::chrono::milliseconds(DeviceCommandChannel::kLockWaitMs));
    // Nothing from either run reached the firmware.
    EXPECT_EQ(RequestsOf(mouse), 0u);

    // Once let go, the device is theirs again.
    held.EndSequence();
    const auto r = Ctl({"raw", "--cmd", "3", "--len", "34"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// The other way round: while nurakctl is in an exchange, it is named as the holder.
TEST_F(NurakctlTest, ExchangeOfNurakctlHoldsTheDevice) {
    auto& mouse = Add(Model::Mouse);
    mouse.SetLatency(1500);  // no reply within nurakctl's timeout
    nurak::testing::ChildProcess ctl;
    ASSERT_TRUE(ctl.Start(NURAK_CTL_PROGRAM,
                          {"--hid-root", dir_.path().string(), "raw", "--cmd", "3", "--len", "34"}));
    // Polls every 2 ms until nurakctl's request arrives, giving up after 20 seconds; from then on
    // nurakctl is inside its exchange.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (mouse.counters().commandRequests == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(mouse.counters().commandRequests, 1u);
    DeviceExchangeLock other;
    ASSERT_TRUE(other.Attach(mouse.DevNode(1).string()));
    // A zero wait gives an immediate answer on who holds the device.
    const auto busy = other.Acquire(0);
    const pid_t pid = ctl.pid();
    EXPECT_EQ(busy.status, DeviceExchangeLock::Status::Busy);
    // The holder recorded in the lock is the child's pid and the program name nurakctl.
    EXPECT_EQ(busy.holder.pid, pid);
    EXPECT_EQ(busy.holder.program, "nurakctl");
    RunResult r;
    r.exitCode = ctl.Wait(30000);
    r.err = ctl.err();
    ExpectOneLineError(r, 1, "exchange: the device did not reply (timeout)");
    // After nurakctl exited, the lock is free again.
    EXPECT_EQ(other.Acquire(0).status, DeviceExchangeLock::Status::Held) << "let go when it ended";
}

TEST_F(NurakctlTest, GoneDeviceIsNoTimeout) {
    struct Case {
        std::vector<std::string> args;
        std::vector<FaultRule> faults;
        const char* mentions;
    };
    // A raw exchange whose reply never comes and whose device is unplugged, and info with an
    // unplug only; both must call the device gone.
    const Case cases[] = {
        {{"raw", "--cmd", "3", "--len", "34"},
         {{FaultKind::NoReply, -1, -1, 0}, {FaultKind::UnplugAfter, -1, 1, 0}},
         "exchange: the device is gone (unplugged or closed)"},
        {{"info"}, {{FaultKind::UnplugAfter, -1, 1, 0}}, "read device information: the device is gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mentions);
        nurak::testing::TempDir dir("nurakctl-test");
        VirtualHidRoot root(dir.path());
        auto& mouse = root.Add(Model::Mouse);
        for (const FaultRule& f : c.faults) mouse.AddFault(f);
        std::vector<std::string> args = {"--hid-root", dir.path().string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Timed: an unplugged device must be reported quickly, not after a reply time-out.
        const auto start = std::chrono::steady_clock::now();
        const auto r = RunCtl(args);
        ExpectOneLineError(r, 1, c.mentions);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900))
            << "told before any time-out";
    }
}

// nurakctl runs (single exchanges and whole info sequences) while this
// program runs its own sequences on the same mouse. Every exchange must get
// its own reply, and no write may land outside a sequence.
TEST_F(NurakctlTest, ProgramsSharingADeviceNeverTakeEachOthersReplies) {
    auto& mouse = Add(Model::Mouse);
    SetInfo(mouse, 0x31);
    // Parameter byte i becomes i*13 + 5 modulo 256 for the first 512 bytes, so any 56-byte window
    // shows where it was read from.
    mouse.WithFirmware([](Firmware& f) {
        for (size_t i = 0; i < 512; ++i) f.parameters()[i] = static_cast<uint8_t>(i * 13 + 5);
    });
    const auto record = InfoOf(mouse);
    // The expected 56-byte window at an offset, by the same formula: offset 64 starts with 64*13 +
    // 5 = 837, which is 69 (0x45) modulo 256.
    auto expected = [](size_t offset) {
        std::vector<uint8_t> v(56);
        for (size_t i = 0; i < 56; ++i) v[i] = static_cast<uint8_t>((offset + i) * 13 + 5);
        return v;
    };

    std::atomic<bool> stop{false};
    int ownFailures = 0, ownCrossed = 0, ownRounds = 0;
    // This program's own user of the device, on a command channel of its own.
    std::thread own([&] {
        DeviceCommandChannel channel(HidRoot::Under(dir_.path()));
        {
            // The device is opened and marked open while the channel's transfer lock is held.
            std::lock_guard lock(channel.transferLock());
            // If the open fails the thread ends with no rounds, which the ownRounds check below
            // catches.
            if (!channel.device().Open(CommandPath(mouse), true, true, true, false)) {
                ++ownFailures;
                return;
            }
            channel.SetOpened(true);
        }
        const std::vector<uint8_t> mine(8, 0x77);
        while (!stop) {
            uint8_t block[56] = {};
            // Begin and the first write run here; the later entries start as kResultOk and are
            // overwritten below.
            int results[] = {channel.Begin(), channel.WriteParameters(mine.data(), 8, 768), kResultOk,
                             kResultOk, kResultOk};
            // The pause keeps the sequence open while nurakctl runs try to reach the device.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            // Writes go to 768 and 776, past the 512 filled bytes, so they never change a window
            // any reader checks.
            results[2] = channel.WriteParameters(mine.data(), 8, 776);
            results[3] = channel.ReadParameters(block, 56, 256);
            results[4] = channel.End();
            for (int result : results) ownFailures += result != kResultOk;
            // The read at 256 must return its own window; a zeroed block left by a failed read
            // also counts here.
            ownCrossed += std::vector<uint8_t>(block, block + 56) != expected(256);
            ++ownRounds;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    struct Tally {
        int runs = 0, failures = 0, crossed = 0;
        std::string first;
    };
    // Each nurakctl thread runs ten times, alternating info and a 56-byte raw read at offset 64 *
    // index.
    auto runCtl = [&](int index, Tally& tally) {
        for (int i = 0; i < 10; ++i) {
            // The parity is shifted by index, so at each step one thread runs info while the other
            // runs a raw read.
            const bool info = (i + index) % 2 == 0;
            const size_t offset = 64 * static_cast<size_t>(index);
            const auto r =
                info ? Ctl({"info", "--json"})
                     : Ctl({"raw", "--cmd", "5", "--len", "56", "--offset", std::to_string(offset)});
            ++tally.runs;
            if (r.exitCode != 0) {
                // Only the first failure's stderr is kept for the report.
                if (tally.failures++ == 0) tally.first = r.err;
                continue;
            }
            if (info) {
                // The record seeded by SetInfo must appear as raw; anything else is another
                // exchange's reply.
                tally.crossed += r.out.find("\"raw\":\"" + Hex(record) + "\"") == std::string::npos;
            } else {
                const auto reply = HexBlockAfter(r.out, "reply");
                // A raw reply must be full size, echo the read-parameters command and carry this
                // thread's own window.
                tally.crossed +=
                    reply.size() != kReportSize || reply[3] != command::kReadParameters ||
                    std::vector<uint8_t>(reply.begin() + kPayloadOffset, reply.end()) != expected(offset);
            }
        }
    };
    Tally a, b;
    // Two nurakctl threads run while the own thread keeps looping.
    std::thread second([&] { runCtl(1, b); });
    runCtl(0, a);
    second.join();
    // The own thread is stopped only after both nurakctl threads finish, so it overlaps all their
    // runs.
    stop = true;
    own.join();

    EXPECT_EQ(a.failures + b.failures, 0) << a.first << b.first;
    EXPECT_EQ(a.crossed + b.crossed, 0) << "nurakctl runs shown another program's reply";
    EXPECT_GT(ownRounds, 0);
    EXPECT_EQ(ownFailures, 0);
    EXPECT_EQ(ownCrossed, 0) << "of " << ownRounds << " sequences";
    // Every write arrived inside a Begin/End sequence.
    mouse.WithFirmware([](Firmware& f) { EXPECT_EQ(f.writesOutsideSequence(), 0u); });
}

}  // namespace
}  // namespace nurak::emu
