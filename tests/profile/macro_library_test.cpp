/*
 * Tests the macro side of a profile folder: ToMacroEvent and ParseDelayText, which turn stored
 * event records and delay text into the fields of a MacroEvent, and MacroLibraryModel, which keeps
 * named macros in a library JSON file and each macro's events in a ".mac" file named by its Guid.
 * The fixture points a model at a fresh data folder; helpers write libraries and event files
 * through JsonFileStore and read them back with ReadMacroLibrary, so each test compares the
 * model's Rows with what is on disk. Rows exist only after LoadMacroList or a change, and most
 * changes act on the selected row. Later tests cover Guids that must not leave the folder, refused
 * or failed writes that change no file, other models and programs changing the same library, and
 * the folder lock that orders their changes.
 */
#include "profile/macro_library.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "profile/data_places.h"
#include "profile/folder_lock.h"
#include "profile/json_file_store.h"
#include "profile/macro_event.h"
#include "profile/stored_names.h"
#include "profile/time_stamp_name.h"
#include "support/fifo_watchdog.h"
#include "support/file_text.h"
#include "support/file_tree.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace nurak::profile;
using nurak::testing::TempDir;

using nurak::testing::ReadFileText;
using nurak::testing::WriteFileText;

namespace {

// A text that fails to parse is flagged here, so an expected value cannot silently become null.
Json::Value Parse(const std::string& text) {
    Json::Value value = ParseJsonText(text);
    EXPECT_FALSE(value.isNull()) << text;
    return value;
}

// Paths relative to the folder, sorted, including files inside subfolders, so any stray file
// anywhere shows up in a comparison.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------- events

struct EventCase {
    const char* json;
    MacroEvent expected;
};

TEST(MacroEventTest, ConvertsStoredEventRecords) {
    // Expected fields are delay low byte, delay high byte, type, button; for example "300" is
    // 0x012C, giving 0x2C and 0x01, and a press sets bit 7, so type 10 becomes 0x8A.
    const EventCase cases[] = {
        {R"({"Action":"down","Button":4,"Type":10,"Delay":"100"})", {100, 0, 0x8A, 4}},
        {R"({"Action":"up","Button":4,"Type":10,"Delay":"300"})", {0x2C, 0x01, 0x0A, 4}},
        // Letter case counts: only "down" is a press.
        {R"({"Action":"Down","Button":1,"Type":1,"Delay":"0"})", {0, 0, 0x01, 1}},
        {R"({"Action":"DOWN","Button":1,"Type":1,"Delay":"0"})", {0, 0, 0x01, 1}},
        {R"({"Action":1,"Button":1,"Type":1})", {0, 0, 0x01, 1}},
        // The delay keeps its low 16 bits, however long the number is.
        {R"({"Action":"up","Button":0,"Type":9,"Delay":"65541"})", {5, 0, 0x09, 0}},
        {R"({"Action":"up","Button":0,"Type":9,"Delay":"65535"})", {0xFF, 0xFF, 0x09, 0}},
        {R"({"Action":"up","Button":0,"Type":9,"Delay":"00065541"})", {5, 0, 0x09, 0}},
        {R"({"Action":"up","Button":0,"Type":9,"Delay":"18446744073709551621"})", {5, 0, 0x09, 0}},
        // A number is read as well (the recoil files store integers).
        {R"({"Action":"down","Button":1,"Type":1,"Delay":258})", {2, 1, 0x81, 1}},
        {R"({"Action":"down","Button":1,"Type":1,"Delay":65541})", {5, 0, 0x81, 1}},
        {R"({"Action":"down","Button":1,"Type":1,"Delay":7.0})", {7, 0, 0x81, 1}},
        // Anything that is not plain decimal digits is no delay.
        {R"({"Type":4,"Delay":"12ab"})", {0, 0, 4, 0}},
        {R"({"Type":4,"Delay":" 12"})", {0, 0, 4, 0}},
        {R"({"Type":4,"Delay":"12 "})", {0, 0, 4, 0}},
        {R"({"Type":4,"Delay":"+12"})", {0, 0, 4, 0}},
        {R"({"Type":4,"Delay":"-12"})", {0, 0, 4, 0}},
        {R"({"Type":4,"Delay":"1.5"})", {0, 0, 4, 0}},
        {R"({"Type":4,"Delay":"0x10"})", {0, 0, 4, 0}},
        {R"({"Type":4,"Delay":""})", {0, 0, 4, 0}},
        {R"({"Type":4,"Delay":-5})", {0, 0, 4, 0}},
        {R"({"Type":4,"Delay":7.5})", {0, 0, 4, 0}},
        {R"({"Type":4,"Delay":true})", {0, 0, 4, 0}},
        {R"({"Type":4,"Delay":["5"]})", {0, 0, 4, 0}},
        // Type keeps bits 0-6; bit 7 comes from the action only.
        {R"({"Action":"up","Type":138,"Button":0})", {0, 0, 0x0A, 0}},
        {R"({"Action":"down","Type":133,"Button":0})", {0, 0, 0x85, 0}},
        // Button keeps 8 bits.
        {R"({"Action":"up","Type":1,"Button":511})", {0, 0, 0x01, 0xFF}},
        {R"({"Action":"up","Type":1,"Button":-1})", {0, 0, 0x01, 0xFF}},
        {R"({"Action":"up","Type":1,"Button":4294967298})", {0, 0, 0x01, 0x02}},
        {R"({"Action":"down","Type":"10","Button":"4"})", {0, 0, 0x80, 0}},
        // Not an event object at all.
        {R"(5)", {0, 0, 0, 0}},
        {R"(["down",4,10,"100"])", {0, 0, 0, 0}},
        {R"("down")", {0, 0, 0, 0}},
        {R"(null)", {0, 0, 0, 0}},
    };
    for (const EventCase& c : cases) {
        const MacroEvent got = ToMacroEvent(ParseJsonText(c.json));
        // The fields are printed as ints so one-byte values show as numbers in a failure message.
        EXPECT_EQ(got, c.expected) << c.json << " gave " << int(got.delayLow) << ',' << int(got.delayHigh)
                                   << ',' << int(got.type) << ',' << int(got.button);
    }
}

TEST(MacroEventTest, DelayTextKnowsWhenItLeavesTheDeviceRange) {
    struct Case {
        const char* text;
        bool valid;
        std::uint16_t low16;
        bool above;
        std::uint16_t clamped;
    };
    // 1000000 is 15 * 65536 + 16960, so low16 keeps 16960 while Clamped gives 65535 once the value
    // passed 16 bits; leading zeros do not count toward that.
    const Case cases[] = {
        {"0", true, 0, false, 0},
        {"65535", true, 65535, false, 65535},
        {"000000000065535", true, 65535, false, 65535},
        {"65536", true, 0, true, 65535},
        {"1000000", true, 16960, true, 65535},
        {"", false, 0, false, 0},
        {"٣", false, 0, false, 0},  // a digit of another script
    };
    for (const Case& c : cases) {
        const auto got = ParseDelayText(c.text);
        ASSERT_EQ(got.has_value(), c.valid) << c.text;
        if (!got) continue;
        EXPECT_EQ(got->low16, c.low16) << c.text;
        EXPECT_EQ(got->above16Bits, c.above) << c.text;
        EXPECT_EQ(got->Clamped(), c.clamped) << c.text;
    }
}

// ---------------------------------------------------------------- library

class MacroLibraryTest : public ::testing::Test {
  protected:
    // dir_ is declared before folder_, so the temp folder exists before folder_ is built from its
    // path.
    MacroLibraryTest() : folder_(dir_.path() / "data") {
        fs::create_directories(folder_);
        model_.SetFolder(folder_);
    }

    fs::path LibraryFile() const { return folder_ / kMacroLibraryFileName; }
    fs::path MacFile(const std::string& guid) const { return folder_ / (guid + ".mac"); }

    // Writes a library of the given entries and loads it.
    void WriteLibrary(const std::vector<MacroEntry>& entries) {
        Json::Value root;
        root["MacroInfo"] = Json::Value(Json::arrayValue);
        for (const MacroEntry& e : entries) {
            Json::Value element;
            element["MacroName"] = e.name;
            element["Guid"] = e.guid;
            root["MacroInfo"].append(element);
        }
        ASSERT_EQ(store_.WriteJsonFile(LibraryFile(), root), 0);
        model_.LoadMacroList();
    }

    std::vector<MacroEntry> Library() const {
        // An unreadable or absent library gives an empty list here.
        return ReadMacroLibrary(folder_, kMacroLibraryFileName).value_or(std::vector<MacroEntry>{});
    }

    // A ".mac" with `count` key events whose delays are 10, 20, ...
    void WriteMac(const std::string& guid, int count, const std::string& name = "stored") {
        Json::Value root;
        root["MacroName"] = name;
        root["Guid"] = guid;
        root["Version"] = 64;
        root["Events"] = Json::Value(Json::arrayValue);
        for (int i = 0; i < count; ++i) {
            Json::Value e;
            e["Action"] = (i % 2 == 0) ? "down" : "up";
            e["Button"] = 4 + i;
            e["Type"] = 10;
            e["Delay"] = std::to_string(10 * (i + 1));
            root["Events"].append(e);
        }
        ASSERT_EQ(store_.WriteJsonFile(MacFile(guid), root), 0);
    }

    // After the load the library file is a folder, so every write fails.
    void BreakLibraryWrites() {
        fs::remove(LibraryFile());
        fs::create_directories(LibraryFile() / "keep");
    }

    TempDir dir_;
    fs::path folder_;
    JsonFileStore store_;
    MacroLibraryModel model_;
};

// "macro_1 " with a trailing space and "macro_01" do not take number 1, so names are compared
// whole, ignoring letter case only.
TEST_F(MacroLibraryTest, NewMacroTakesTheFirstFreeNumberIgnoringCase) {
    struct Case {
        std::vector<std::string> existing;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, "macro_1"},          {{"macro_1", "macro_3"}, "macro_2"},   {{"MACRO_1", "Macro_2"}, "macro_3"},
        {{"macro_2"}, "macro_1"}, {{"macro_1 ", "macro_01"}, "macro_1"},
    };
    for (const Case& c : cases) {
        std::vector<MacroEntry> entries;
        // Each existing entry gets a fresh time-stamp Guid, so the library holds no duplicates.
        for (const std::string& name : c.existing) entries.push_back({name, MakeTimeStampName()});
        WriteLibrary(entries);
        const std::string name = model_.NewMacro();
        EXPECT_EQ(name, c.expected);
        const std::vector<MacroEntry> stored = Library();
        ASSERT_EQ(stored.size(), c.existing.size() + 1);
        EXPECT_EQ(stored.back().name, c.expected);
        EXPECT_TRUE(IsTimeStampName(stored.back().guid)) << stored.back().guid;
        EXPECT_EQ(model_.Rows(), stored);
        // The new macro is appended and becomes the selected row, at the index just past the old
        // rows.
        EXPECT_EQ(model_.GetSelectedMacro(), static_cast<int>(c.existing.size()));
        // The event file comes with the first save.
        EXPECT_FALSE(fs::exists(MacFile(stored.back().guid)));
    }
}

TEST_F(MacroLibraryTest, FreshFolderGetsALibraryAndGuidsStayDistinct) {
    model_.LoadMacroList();
    EXPECT_TRUE(model_.Rows().empty());
    EXPECT_EQ(model_.NewMacro(), "macro_1");
    EXPECT_EQ(model_.NewMacro(), "macro_2");
    const auto stored = Library();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_NE(stored[0].guid, stored[1].guid);
    EXPECT_EQ(LibraryMacroNames(folder_, kMacroLibraryFileName),
              (std::vector<std::string>{"macro_1", "macro_2"}));
    EXPECT_EQ(model_.MacroNames(), (std::vector<std::string>{"macro_1", "macro_2"}));
}

TEST_F(MacroLibraryTest, NewGuidAvoidsOnesAlreadyUsed) {
    // The coming milliseconds are taken: stray event files first, then
    // entries of a library written by a clock that runs ahead.
    const Clock::time_point now = Clock::now();
    // Name gives the time-stamp Guid of a moment ms milliseconds after now.
    const auto Name = [&](int ms) { return FormatTimeStampName(now + std::chrono::milliseconds(ms)); };
    std::vector<MacroEntry> ahead;
    for (int ms = 401; ms <= 410; ++ms) ahead.push_back({"ahead " + std::to_string(ms), Name(ms)});
    WriteLibrary(ahead);
    // With 401 stray files for the next 400 milliseconds and library Guids for the ten after, the
    // new Guid must skip names taken in the folder and in the library.
    for (int ms = 0; ms <= 400; ++ms) WriteFileText(MacFile(Name(ms)), "stray");

    ASSERT_EQ(model_.NewMacro(), "macro_1");
    const std::string guid = Library().back().guid;
    for (int ms = 0; ms <= 410; ++ms) EXPECT_NE(guid, Name(ms));
    EXPECT_FALSE(fs::exists(MacFile(guid)));
}

TEST_F(MacroLibraryTest, AtFiftyMacrosNothingIsAdded) {
    // kMaxMacros is 50, as the row count below confirms.
    for (int i = 0; i < kMaxMacros; ++i) ASSERT_FALSE(model_.NewMacro().empty()) << i;
    EXPECT_EQ(model_.Rows().size(), 50u);
    const std::string before = ReadFileText(LibraryFile());
    ASSERT_TRUE(model_.SelectMacro(3));
    const fs::path import = dir_.path() / "in.mac";
    WriteFileText(import, R"({"Events":[]})");
    const auto filesBefore = Listing(folder_);

    // At the limit NewMacro and ImportMacro give "" and leave the library, the folder and the
    // selection as they were.
    EXPECT_EQ(model_.NewMacro(), "");
    EXPECT_EQ(model_.ImportMacro(import), "");
    EXPECT_EQ(ReadFileText(LibraryFile()), before);
    EXPECT_EQ(Listing(folder_), filesBefore);
    EXPECT_EQ(model_.Rows().size(), 50u);
    EXPECT_EQ(model_.GetSelectedMacro(), 3);
}

// RenameMacro returns the stored name or ""; index gets the selected row when the rename is done
// or the name is taken, and -1 otherwise.
TEST_F(MacroLibraryTest, RenameChecksNamesAgainstEveryRow) {
    const std::string g1 = MakeTimeStampName(), g2 = MakeTimeStampName();
    WriteLibrary({{"alpha", g1}, {"beta", g2}});
    WriteMac(g1, 2);
    const std::string macBefore = ReadFileText(MacFile(g1));
    int index = 7;

    EXPECT_EQ(model_.RenameMacro("gamma", index), "");
    EXPECT_EQ(index, -1) << "nothing selected";

    ASSERT_TRUE(model_.SelectMacro(0));
    const std::string libraryBefore = ReadFileText(LibraryFile());
    struct Refused {
        const char* name;
        const char* result;
        int index;
    };
    // The empty name gives "IsEmpty" and index -1; a name taken by any row, the selected row's own
    // included and in any case, gives "" with the selected row as index.
    const Refused refused[] = {
        {"", "IsEmpty", -1},
        {"alpha", "", 0},  // its own name
        {"ALPHA", "", 0},
        {"Beta", "", 0},
    };
    for (const Refused& r : refused) {
        index = 7;
        EXPECT_EQ(model_.RenameMacro(r.name, index), r.result) << r.name;
        EXPECT_EQ(index, r.index) << r.name;
    }
    EXPECT_EQ(ReadFileText(LibraryFile()), libraryBefore);

    index = 7;
    EXPECT_EQ(model_.RenameMacro("Gamma Ü", index), "Gamma Ü");
    EXPECT_EQ(index, 0);
    EXPECT_EQ(Library(), (std::vector<MacroEntry>{{"Gamma Ü", g1}, {"beta", g2}}));
    EXPECT_EQ(model_.Rows(), Library());
    // A rename changes only the library; the event file is named by the Guid, not by the macro
    // name.
    EXPECT_EQ(ReadFileText(MacFile(g1)), macBefore) << "the event file keeps its name until saved";
}

TEST_F(MacroLibraryTest, DeleteRemovesTheEntryAndItsFile) {
    const std::string g0 = MakeTimeStampName(), g1 = MakeTimeStampName(), g2 = MakeTimeStampName();
    WriteLibrary({{"a", g0}, {"b", g1}, {"c", g2}});
    for (const auto& g : {g0, g1, g2}) WriteMac(g, 1);

    // DeleteMacro gives the removed row's index, or -1 with no selection.
    EXPECT_EQ(model_.DeleteMacro(), -1) << "nothing selected";
    EXPECT_EQ(Library().size(), 3u);

    ASSERT_TRUE(model_.SelectMacro(1));
    EXPECT_EQ(model_.DeleteMacro(), 1);
    EXPECT_FALSE(fs::exists(MacFile(g1)));
    EXPECT_TRUE(fs::exists(MacFile(g0)));
    EXPECT_TRUE(fs::exists(MacFile(g2)));
    EXPECT_EQ(Library(), (std::vector<MacroEntry>{{"a", g0}, {"c", g2}}));
    EXPECT_EQ(model_.Rows(), Library());
    // After a deletion the selection stays on a row while any remain, here row 0.
    EXPECT_EQ(model_.GetSelectedMacro(), 0);

    ASSERT_EQ(model_.DeleteMacro(), 0);
    ASSERT_EQ(model_.DeleteMacro(), 0);
    // The third deletion removes the last row, so the selection becomes -1 and a further delete
    // does nothing.
    EXPECT_EQ(model_.GetSelectedMacro(), -1);
    EXPECT_EQ(model_.DeleteMacro(), -1);
    EXPECT_TRUE(Library().empty());
}

// Two entries sharing one Guid: deleting one must keep the event file, since the other entry still
// names it.
TEST_F(MacroLibraryTest, DeleteKeepsAFileThatAnotherEntryNames) {
    const std::string g = MakeTimeStampName();
    WriteLibrary({{"a", g}, {"copy of a", g}});
    WriteMac(g, 2);
    ASSERT_TRUE(model_.SelectMacro(0));
    EXPECT_EQ(model_.DeleteMacro(), 0);
    EXPECT_TRUE(fs::exists(MacFile(g)));
    EXPECT_EQ(model_.LoadMacroEvents().size(), 2u);
}

TEST_F(MacroLibraryTest, SaveWritesTheRowsUpToTheFirstWithoutJson) {
    ASSERT_EQ(model_.NewMacro(), "macro_1");
    const std::string guid = model_.Rows()[0].guid;
    // Rows are the event JSON text and the delay text; the empty JSON text of the third row ends
    // the save, so the fourth is not written.
    std::vector<MacroEventRow> rows = {
        {R"({"Action":"down","Button":4,"Type":10,"Delay":"1"})", ""},
        {R"({"Action":"up","Button":4,"Type":10,"Delay":"1","Extra":true})", "007"},
        {"", "30"},
        {R"({"Action":"down","Button":5,"Type":10,"Delay":"0"})", "40"},
    };
    ASSERT_TRUE(model_.SaveSelectedMacro(rows));

    const Json::Value file = store_.ReadJsonFile(MacFile(guid));
    EXPECT_EQ(file["MacroName"], "macro_1");
    EXPECT_EQ(file["Guid"], guid);
    EXPECT_EQ(file["Version"], 64);
    ASSERT_EQ(file["Events"].size(), 2u);
    EXPECT_EQ(file["Events"][0], Parse(R"({"Action":"down","Button":4,"Type":10,"Delay":"0"})"));
    // The delay column wins over the JSON's own "Delay": "" becomes "0" and "007" becomes "7",
    // while unknown members such as "Extra" are kept.
    EXPECT_EQ(file["Events"][1], Parse(R"({"Action":"up","Button":4,"Type":10,"Delay":"7","Extra":true})"));

    // The rows show what was stored.
    EXPECT_EQ(rows[0].delayText, "0");
    EXPECT_EQ(rows[1].delayText, "7");
    EXPECT_EQ(Parse(rows[1].jsonText), file["Events"][1]);
    EXPECT_EQ(rows[2].jsonText, "");
    EXPECT_EQ(rows[3].delayText, "40") << "rows after the stop are left alone";
}

TEST_F(MacroLibraryTest, SaveNormalisesDelaysAndStopsAtJsonThatIsNoEvent) {
    ASSERT_FALSE(model_.NewMacro().empty());
    const std::string guid = model_.Rows()[0].guid;
    struct Case {
        const char* delay;
        const char* stored;
    };
    // Text that is not a delay stores "0", 70000 is clamped to 65535 instead of keeping the low 16
    // bits, and leading zeros are dropped.
    const Case delays[] = {{"abc", "0"}, {"-3", "0"}, {"65535", "65535"}, {"70000", "65535"}, {"0042", "42"}};
    std::vector<MacroEventRow> rows;
    for (const Case& c : delays) rows.push_back({R"({"Action":"up","Button":1,"Type":1})", c.delay});
    // "[1,2]" is valid JSON but no event object, so the save stops here and the row after it is
    // not stored.
    rows.push_back({"[1,2]", "5"});
    rows.push_back({R"({"Action":"up","Button":1,"Type":1})", "6"});
    ASSERT_TRUE(model_.SaveSelectedMacro(rows));

    const Json::Value events = store_.ReadJsonFile(MacFile(guid))["Events"];
    ASSERT_EQ(events.size(), std::size(delays));
    for (Json::ArrayIndex i = 0; i < events.size(); ++i) EXPECT_EQ(events[i]["Delay"], delays[i].stored);
}

TEST_F(MacroLibraryTest, SaveNeedsASelection) {
    ASSERT_FALSE(model_.NewMacro().empty());
    // -1 clears the selection; the out-of-range indexes below are refused and leave it cleared.
    ASSERT_TRUE(model_.SelectMacro(-1));
    std::vector<MacroEventRow> rows = {{R"({"Type":1})", "1"}};
    const fs::path elsewhere = dir_.path() / "out.mac";
    EXPECT_FALSE(model_.SaveSelectedMacro(rows));
    // SaveMacro to another path needs the selection too, and writes nothing without it.
    EXPECT_FALSE(model_.SaveMacro(elsewhere, rows));
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_FALSE(model_.SelectMacro(1));
    EXPECT_FALSE(model_.SelectMacro(-2));
    EXPECT_EQ(model_.GetSelectedMacro(), -1);
}

TEST_F(MacroLibraryTest, LoadedRowsShowEventsAsTheEditorDoes) {
    const std::string g = MakeTimeStampName();
    WriteLibrary({{"m", g}});
    WriteFileText(MacFile(g), R"({"Events":[
        {"Action":"down","Button":4,"Type":10,"Delay":"120"},
        {"Action":"up","Button":4,"Type":10,"Delay":"70000"},
        7,
        {"Action":"up","Button":1,"Type":1,"Delay":12},
        {"Action":"up","Button":1,"Type":1,"Delay":"x"},
        {"Action":"up","Button":1,"Type":1,"Name":"ü"}]})");
    ASSERT_TRUE(model_.SelectMacro(0));
    const std::vector<MacroEventRow> rows = model_.LoadMacroEvents();
    ASSERT_EQ(rows.size(), 5u);
    // The non-object item 7 is skipped, so six items give five rows; 70000 shows as 65535, a
    // number delay shows as its digits and a missing or non-digit delay shows 0.
    const char* delays[] = {"120", "65535", "12", "0", "0"};
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].delayText, delays[i]) << i;
    // The row's JSON text keeps the stored 70000 even though its delay column shows the clamped
    // value.
    EXPECT_EQ(Parse(rows[1].jsonText), Parse(R"({"Action":"up","Button":4,"Type":10,"Delay":"70000"})"));
    EXPECT_EQ(rows[0].jsonText.find('\n'), std::string::npos) << "compact text";
    // Non-ASCII text stays raw UTF-8 in the row and is not escaped.
    EXPECT_NE(rows[4].jsonText.find("ü"), std::string::npos) << rows[4].jsonText;

    ASSERT_TRUE(model_.SelectMacro(-1));
    EXPECT_TRUE(model_.LoadMacroEvents().empty());
}

TEST_F(MacroLibraryTest, SavedRowsLoadBackUnchanged) {
    ASSERT_FALSE(model_.NewMacro().empty());
    std::vector<MacroEventRow> rows = {
        {R"({"Action":"down","Button":2,"Type":1,"Delay":"0"})", "15"},
        {R"({"Action":"up","Button":2,"Type":1,"Delay":"0"})", "0"},
        {R"({"Action":"down","Button":30,"Type":4,"Delay":"0"})", "65535"},
    };
    ASSERT_TRUE(model_.SaveSelectedMacro(rows));
    // After a save the JSON delay matches the delay column, so loading gives back rows equal to
    // those saved.
    EXPECT_EQ(model_.LoadMacroEvents(), rows);
}

TEST_F(MacroLibraryTest, ImportThenExportGivesTheSameContent) {
    const fs::path source = dir_.path() / "shared.mac";
    const std::string text =
        "{\n   \"Events\" : [ { \"Action\" : \"down\", \"Button\" : 4, \"Type\" : 10, \"Delay\" : \"50\" } "
        "],\n"
        "   \"Guid\" : \"someone else's\",\n   \"MacroName\" : \"Theirs\",\n   \"Version\" : 64\n}\n";
    WriteFileText(source, text);
    WriteLibrary({{"macro_1", MakeTimeStampName()}});

    // The import gets the next free name and a fresh Guid of its own in the library, while the
    // copied file keeps its bytes, including the other name and Guid inside it.
    const std::string name = model_.ImportMacro(source);
    ASSERT_EQ(name, "macro_2");
    EXPECT_EQ(model_.GetSelectedMacro(), 1);
    const MacroEntry entry = Library().at(1);
    EXPECT_EQ(entry.name, "macro_2");
    EXPECT_EQ(ReadFileText(MacFile(entry.guid)), text) << "the copy keeps its own name and Guid";
    ASSERT_EQ(model_.LoadMacroEvents().size(), 1u);

    const fs::path exported = dir_.path() / "exported.mac";
    ASSERT_TRUE(model_.ExportMacro(exported));
    EXPECT_EQ(store_.ReadJsonFile(exported), store_.ReadJsonFile(source));
    // Export copies the event file as is, so the text matches the import source byte for byte.
    EXPECT_EQ(ReadFileText(exported), text);
}

TEST_F(MacroLibraryTest, ImportRefusesFilesThatAreNoJsonObject) {
    model_.LoadMacroList();
    const fs::path missing = dir_.path() / "missing.mac";
    const fs::path garbage = dir_.path() / "garbage.mac";
    const fs::path array = dir_.path() / "array.mac";
    WriteFileText(garbage, "{\"Events\": [");
    WriteFileText(array, "[1,2,3]");
    // An empty path, a missing file, unparsable text, a JSON array and a folder are all refused,
    // and nothing is created in the data folder, not even a library file.
    for (const fs::path& file : {fs::path(), missing, garbage, array, fs::path(dir_.path())}) {
        EXPECT_EQ(model_.ImportMacro(file), "") << file;
        EXPECT_TRUE(Listing(folder_).empty()) << file;
        EXPECT_TRUE(model_.Rows().empty());
    }
}

TEST_F(MacroLibraryTest, ExportNeedsASelectedMacroWithAFile) {
    ASSERT_FALSE(model_.NewMacro().empty());
    const fs::path out = dir_.path() / "out.mac";
    // A new macro has no event file until its first save, so there is nothing to export.
    EXPECT_FALSE(model_.ExportMacro(out)) << "never saved";
    EXPECT_FALSE(fs::exists(out));
    std::vector<MacroEventRow> rows = {{R"({"Type":1})", "1"}};
    ASSERT_TRUE(model_.SaveSelectedMacro(rows));
    EXPECT_FALSE(model_.ExportMacro(fs::path()));
    ASSERT_TRUE(model_.SelectMacro(-1));
    EXPECT_FALSE(model_.ExportMacro(out));
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(MacroLibraryTest, BrokenGuidsNeverReachFiles) {
    // Folder is <tmp>/data, so "../x" would be <tmp>/x.mac.
    fs::create_directories(folder_ / "a");
    // These are the places "../x", "a/b" and an empty Guid would point to; each holds an event
    // file that must neither load nor change.
    const std::vector<fs::path> bait = {dir_.path() / "x.mac", folder_ / "a" / "b.mac", folder_ / ".mac"};
    const std::string baitText = R"({"Events":[{"Action":"down","Button":9,"Type":10,"Delay":"9"}]})";
    for (const fs::path& file : bait) WriteFileText(file, baitText);
    const std::string good = MakeTimeStampName();
    WriteLibrary({{"up", "../x"}, {"sub", "a/b"}, {"none", ""}, {"good", good}});
    WriteMac(good, 1);
    // Entries with such Guids keep their rows, so the list matches the library.
    ASSERT_EQ(model_.Rows().size(), 4u) << "broken entries keep their rows";
    EXPECT_EQ(model_.Rows()[0].name, "up");

    const fs::path out = dir_.path() / "exported.mac";
    for (int row = 0; row < 3; ++row) {
        ASSERT_TRUE(model_.SelectMacro(row));
        EXPECT_TRUE(model_.LoadMacroEvents().empty()) << row;
        std::vector<MacroEventRow> rows = {{R"({"Type":1})", "1"}};
        EXPECT_FALSE(model_.SaveSelectedMacro(rows)) << row;
        EXPECT_FALSE(model_.SaveMacro(out, rows)) << row;
        EXPECT_FALSE(model_.ExportMacro(out)) << row;
        EXPECT_FALSE(fs::exists(out));
        int index = 0;
        // Renaming only touches the library, so it still works for these rows.
        EXPECT_EQ(model_.RenameMacro("renamed " + std::to_string(row), index),
                  "renamed " + std::to_string(row));
    }
    for (int i = 0; i < 3; ++i) {
        // Row 0 is deleted three times, taking the three broken entries in turn without deleting
        // any file they seem to name.
        ASSERT_TRUE(model_.SelectMacro(0));
        EXPECT_EQ(model_.DeleteMacro(), 0);
    }
    for (const fs::path& file : bait) EXPECT_EQ(ReadFileText(file), baitText) << file;
    EXPECT_EQ(Library(), (std::vector<MacroEntry>{{"good", good}}));
    EXPECT_TRUE(fs::exists(MacFile(good)));
}

TEST_F(MacroLibraryTest, FailedLibraryWritesChangeNothing) {
    const std::string g0 = MakeTimeStampName(), g1 = MakeTimeStampName();
    WriteLibrary({{"a", g0}, {"b", g1}});
    WriteMac(g0, 1);
    WriteMac(g1, 1);
    ASSERT_TRUE(model_.SelectMacro(1));
    // The rows and the selection before the library is made unwritable, to compare after the
    // refused changes.
    const std::vector<MacroEntry> rows = model_.Rows();
    BreakLibraryWrites();
    const auto files = Listing(folder_);
    const fs::path import = dir_.path() / "in.mac";
    WriteFileText(import, R"({"Events":[]})");

    EXPECT_EQ(model_.NewMacro(), "");
    int index = 5;
    EXPECT_EQ(model_.RenameMacro("c", index), "");
    EXPECT_EQ(index, -1) << "not reported as a taken name";
    EXPECT_EQ(model_.DeleteMacro(), -1);
    EXPECT_EQ(model_.ImportMacro(import), "");

    // Every refused change leaves the rows, the selection and the data folder as they were.
    EXPECT_EQ(model_.Rows(), rows);
    EXPECT_EQ(model_.GetSelectedMacro(), 1);
    EXPECT_EQ(Listing(folder_), files) << "no event file lost or left over";
}

TEST_F(MacroLibraryTest, UnreadableLibrariesShowNoRowsAndAreNeverReplaced) {
    const fs::path import = dir_.path() / "in.mac";
    WriteFileText(import, R"({"Events":[]})");
    struct Case {
        std::string text;
        bool replaced;  // holds nothing worth keeping
    };
    // An empty file, an empty object and an empty array name no macros, so a change may replace
    // them; every other unreadable form might still name the user's macros.
    const Case cases[] = {
        {"", true},
        {"{}", true},
        {"[]", true},
        {"{ \"MacroInfo\": [", false},
        {"[{\"MacroName\":\"a\",\"Guid\":\"g\"}]", false},
        {"42", false},
        {"{\"MacroInfo\": {\"MacroName\":\"a\"}}", false},
        {"{\"MacroInfo\": [" + std::string(kMaxJsonFileSize, ' ') + "]}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        WriteFileText(LibraryFile(), c.text);
        model_.LoadMacroList();
        EXPECT_TRUE(model_.Rows().empty());
        EXPECT_TRUE(LibraryMacroNames(folder_, kMacroLibraryFileName).empty());
        if (c.replaced) {
            EXPECT_EQ(model_.NewMacro(), "macro_1");
            EXPECT_EQ(Library().size(), 1u);
            continue;
        }
        // The user's macros are still named in there: no change replaces it.
        const auto files = Listing(folder_);
        EXPECT_EQ(model_.NewMacro(), "");
        EXPECT_EQ(model_.ImportMacro(import), "");
        EXPECT_EQ(ReadFileText(LibraryFile()), c.text);
        EXPECT_EQ(Listing(folder_), files);
    }
}

TEST_F(MacroLibraryTest, OddElementsKeepTheirPlaces) {
    const std::string g = MakeTimeStampName();
    WriteFileText(LibraryFile(), "{\"MacroInfo\": [5, {\"MacroName\": 3, \"Guid\": \"" + g +
                                     "\"}, null, {\"MacroName\": \"last\"}], \"Other\": 1}");
    model_.LoadMacroList();
    // A non-object element and null keep an empty row, a non-string name reads as empty and a
    // missing Guid as empty, so row indexes match the element order in the file.
    EXPECT_EQ(model_.Rows(), (std::vector<MacroEntry>{{"", ""}, {"", g}, {"", ""}, {"last", ""}}));
    // Rewrites keep what the program does not know.
    ASSERT_TRUE(model_.SelectMacro(3));
    int index = 0;
    EXPECT_EQ(model_.RenameMacro("renamed", index), "renamed");
    // The rewrite is based on the document as read, so members the model does not use stay.
    EXPECT_EQ(store_.ReadJsonFile(LibraryFile())["Other"], 1);
    EXPECT_EQ(Library().at(3).name, "renamed");
}

TEST_F(MacroLibraryTest, TheOtherLibraryFileIsUsedWhenChosen) {
    // The second constructor takes the folder and the library file name, so a model can use the
    // other library file.
    MacroLibraryModel other(folder_, kNurakMacroLibraryFileName);
    EXPECT_EQ(other.NewMacro(), "macro_1");
    EXPECT_TRUE(fs::exists(folder_ / kNurakMacroLibraryFileName));
    EXPECT_FALSE(fs::exists(LibraryFile()));
    EXPECT_EQ(LibraryMacroNames(folder_, kNurakMacroLibraryFileName), (std::vector<std::string>{"macro_1"}));
}

// Programs changing one library at once: every macro added is listed, none
// twice, and no event file is left that the library does not name.
TEST_F(MacroLibraryTest, ModelsChangingOneLibraryAtOnceLoseNothing) {
    const fs::path import = dir_.path() / "in.mac";
    // The import source holds one event, so each import leaves one event file.
    WriteFileText(import, R"({"Events":[{"Action":"down","Button":4,"Type":10,"Delay":"5"}]})");
    WriteLibrary({{"keep", MakeTimeStampName()}});
    constexpr int kThreads = 4;
    constexpr int kEach = 6;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // Each thread has its own model on the same folder, so only the folder lock and the
        // rereading of the library keep their changes apart.
        threads.emplace_back([&, t] {
            MacroLibraryModel model(folder_);
            model.LoadMacroList();
            for (int i = 0; i < kEach; ++i) {
                const std::string name = t % 2 == 0 ? model.NewMacro() : model.ImportMacro(import);
                // Each thread writes only its own element of failures, so the vector needs no
                // lock.
                if (name.empty()) ++failures[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    const std::vector<MacroEntry> stored = Library();
    // One starting entry plus four threads times six changes each.
    ASSERT_EQ(stored.size(), 1u + kThreads * kEach);
    std::vector<std::string> names;
    std::vector<std::string> files = {kMacroLibraryFileName};
    for (const MacroEntry& entry : stored) {
        names.push_back(entry.name);
        if (fs::exists(MacFile(entry.guid))) files.push_back(entry.guid + ".mac");
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a name given twice";
    std::sort(files.begin(), files.end());
    EXPECT_EQ(std::adjacent_find(files.begin(), files.end()), files.end()) << "a Guid given twice";
    // Only imports write event files: two importing threads times six, plus the library file.
    EXPECT_EQ(files.size(), 1u + (kThreads / 2) * kEach) << "one event file per import";
    EXPECT_EQ(Listing(folder_), files);
}

TEST_F(MacroLibraryTest, ChangesFollowTheLibraryAnotherProgramChanged) {
    const std::string g0 = MakeTimeStampName(), g1 = MakeTimeStampName(), g2 = MakeTimeStampName();
    // Writes the library without loading the model, so the model keeps its stale rows, as after a
    // change by another program.
    const auto library = [&](const std::vector<MacroEntry>& entries) {
        Json::Value root;
        for (const MacroEntry& e : entries) {
            Json::Value element;
            element["MacroName"] = e.name;
            element["Guid"] = e.guid;
            root["MacroInfo"].append(element);
        }
        ASSERT_EQ(store_.WriteJsonFile(LibraryFile(), root), 0);
    };
    WriteLibrary({{"a", g0}, {"b", g1}});
    WriteMac(g1, 1);
    ASSERT_TRUE(model_.SelectMacro(1));
    // Another program put a macro in front; the rows shown here are stale.
    library({{"new", g2}, {"a", g0}, {"b", g1}});

    int index = -1;
    // The rename rereads the library and finds the selected Guid at row 2, so the change follows
    // the Guid, not the stale index.
    EXPECT_EQ(model_.RenameMacro("B2", index), "B2");
    EXPECT_EQ(index, 2);
    EXPECT_EQ(Library(), (std::vector<MacroEntry>{{"new", g2}, {"a", g0}, {"B2", g1}}));
    EXPECT_EQ(model_.Rows(), Library());
    // Its name counts as taken now.
    EXPECT_EQ(model_.RenameMacro("NEW", index), "");
    EXPECT_EQ(index, 2);
    // The names now are new, a and B2, so number 1 is free.
    EXPECT_EQ(model_.NewMacro(), "macro_1");
    EXPECT_EQ(Library().size(), 4u);
    ASSERT_TRUE(model_.SelectMacro(2));
    EXPECT_EQ(model_.DeleteMacro(), 2);
    EXPECT_EQ(Library().size(), 3u);
    EXPECT_EQ(Library().at(0), (MacroEntry{"new", g2}));
    EXPECT_EQ(Library().at(2).name, "macro_1");
    EXPECT_FALSE(fs::exists(MacFile(g1)));

    // A macro deleted elsewhere is not saved back as a file nothing lists.
    ASSERT_TRUE(model_.SelectMacro(0));
    // The selected macro's Guid is no longer listed, so the save is refused, the rows reload and
    // the selection clears.
    library({{"a", g0}});
    std::vector<MacroEventRow> rows = {{R"({"Type":1})", "1"}};
    EXPECT_FALSE(model_.SaveSelectedMacro(rows));
    EXPECT_FALSE(fs::exists(MacFile(g2)));
    EXPECT_EQ(model_.Rows(), (std::vector<MacroEntry>{{"a", g0}}));
    EXPECT_EQ(model_.GetSelectedMacro(), -1);
}

TEST_F(MacroLibraryTest, AChangeWaitsForTheFolderLockAndGivesUpAfterItsWait) {
    WriteLibrary({{"a", MakeTimeStampName()}});
    ASSERT_TRUE(model_.SelectMacro(0));
    FolderLock other;
    // Another FolderLock holds the data folder, so the model's changes must wait for it.
    ASSERT_EQ(other.Acquire(folder_), FolderLock::Status::Held);
    // With a 100 ms wait each change gives up instead of blocking, and the snapshot shows no file
    // touched.
    model_.SetLockWait(std::chrono::milliseconds(100));
    const auto before = nurak::testing::SnapshotTree(folder_);
    int index = 0;
    EXPECT_EQ(model_.NewMacro(), "");
    EXPECT_EQ(model_.RenameMacro("z", index), "");
    EXPECT_EQ(index, -1);
    EXPECT_EQ(model_.DeleteMacro(), -1);
    EXPECT_EQ(nurak::testing::SnapshotTree(folder_), before);
    other.Release();
    // Once the lock is released the same change goes through.
    EXPECT_EQ(model_.NewMacro(), "macro_1");
}

TEST_F(MacroLibraryTest, RenamedNamesAreCleanAndLimited) {
    struct Case {
        std::string name;
        std::string result;
        std::string stored;  // empty: nothing written
    };
    // 64 characters fit and 65 are refused with kMacroNameTooLong; control characters such as ESC,
    // BEL and NUL are removed, a byte that is not UTF-8 becomes the replacement character's three
    // bytes, and a name left empty gives kEmptyMacroName.
    const Case cases[] = {
        {std::string(64, 'm'), std::string(64, 'm'), std::string(64, 'm')},
        {std::string(65, 'm'), kMacroNameTooLong, ""},
        {"\x1b[31mred", "[31mred", "[31mred"},
        {std::string("nul\0x", 5), "nulx", "nulx"},
        {"bad\xFF", "bad\xEF\xBF\xBD", "bad\xEF\xBF\xBD"},
        {"\x1b\x07", kEmptyMacroName, ""},
    };
    for (const Case& c : cases) {
        // TerminalText turns the raw name into text that can be printed in a failure message.
        SCOPED_TRACE(TerminalText(c.name));
        WriteLibrary({{"a", MakeTimeStampName()}});
        ASSERT_TRUE(model_.SelectMacro(0));
        const std::string before = ReadFileText(LibraryFile());
        int index = 7;
        EXPECT_EQ(model_.RenameMacro(c.name, index), c.result);
        if (c.stored.empty()) {
            EXPECT_EQ(index, -1);
            EXPECT_EQ(ReadFileText(LibraryFile()), before);
        } else {
            EXPECT_EQ(index, 0);
            EXPECT_EQ(Library().at(0).name, c.stored);
        }
    }
}

TEST_F(MacroLibraryTest, ExportWritesOnlyRegularFiles) {
    ASSERT_FALSE(model_.NewMacro().empty());
    std::vector<MacroEventRow> rows = {{R"({"Type":1})", "1"}};
    ASSERT_TRUE(model_.SaveSelectedMacro(rows));
    const fs::path out = dir_.path() / "out";
    fs::create_directories(out / "folder" / "inside");
    const fs::path fifo = out / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link points at the FIFO, so following it would open the FIFO just like naming it.
    fs::create_symlink("fifo", out / "link");
    const auto before = nurak::testing::SnapshotTree(out);
    for (const fs::path& target : {out / "folder", fifo, out / "link"}) {
        SCOPED_TRACE(target.filename().string());
        // Nothing writes to or reads from the FIFO, so opening it would block; the watchdog,
        // limited to three seconds, keeps the test from hanging and Stop reports an open.
        nurak::testing::FifoWatchdog watchdog(fifo, std::chrono::seconds(3));
        EXPECT_FALSE(model_.ExportMacro(target));
        EXPECT_FALSE(model_.SaveMacro(target, rows));
        EXPECT_FALSE(watchdog.Stop()) << "opened the FIFO";
        EXPECT_EQ(nurak::testing::SnapshotTree(out), before);
    }
    // Importing from a FIFO never waits either.
    nurak::testing::FifoWatchdog watchdog(fifo, std::chrono::seconds(3));
    EXPECT_EQ(model_.ImportMacro(fifo), "");
    EXPECT_FALSE(watchdog.Stop());
    // Export to a plain new path still works, so the refusals above came from the kind of target
    // alone.
    EXPECT_TRUE(model_.ExportMacro(out / "file.mac"));
}

TEST(MacroLibraryNoFolderTest, WithoutAFolderNothingIsWritten) {
    TempDir dir;
    const fs::path before = fs::current_path();
    // The working directory is the temp folder, so any write through an empty folder path would
    // show up there; it is restored before the listing.
    fs::current_path(dir.path());
    MacroLibraryModel model;
    model.LoadMacroList();
    EXPECT_EQ(model.NewMacro(), "");
    const fs::path import = dir.path() / "in.mac";
    WriteFileText(import, "{}");
    EXPECT_EQ(model.ImportMacro(import), "");
    // With an empty folder there is no library to read at all, not even an empty one.
    EXPECT_FALSE(ReadMacroLibrary(fs::path(), kMacroLibraryFileName).has_value());
    fs::current_path(before);
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"in.mac"}));
}

// Every file of the outside JSON corpus, as a library and as an event file,
// read, imported and rewritten without a crash.
TEST_F(MacroLibraryTest, OutsideJsonCorpusNeverBreaksTheModel) {
    const fs::path corpus = fs::path(NURAK_TESTDATA_DIR) / "json-parsing";
    ASSERT_TRUE(fs::is_directory(corpus));
    const std::string guid = MakeTimeStampName();
    const fs::path imported = dir_.path() / "import.mac";
    for (const auto& item : fs::directory_iterator(corpus)) {
        SCOPED_TRACE(item.path().filename().string());
        const std::string text = ReadFileText(item.path());
        // Each corpus file is tried as a whole library and as the MacroInfo member of one.
        for (const std::string& library : {text, "{\"MacroInfo\": " + text + "}"}) {
            WriteFileText(LibraryFile(), library);
            model_.LoadMacroList();
            (void)LibraryMacroNames(folder_, kMacroLibraryFileName);
            if (!model_.Rows().empty()) {
                ASSERT_TRUE(model_.SelectMacro(0));
                (void)model_.LoadMacroEvents();
                int index = 0;
                (void)model_.RenameMacro("x", index);
            }
        }
        // Each corpus file is tried as a whole event file, as its Events member and as the one
        // item of its Events array.
        for (const std::string& mac : {text, "{\"Events\": " + text + "}", "{\"Events\": [" + text + "]}"}) {
            WriteLibrary({{"m", guid}});
            WriteFileText(MacFile(guid), mac);
            ASSERT_TRUE(model_.SelectMacro(0));
            std::vector<MacroEventRow> rows = model_.LoadMacroEvents();
            const std::size_t loaded = rows.size();
            // The raw text goes in as both the JSON and the delay of an extra row; the save must
            // still succeed.
            rows.push_back({text, text});
            ASSERT_TRUE(model_.SaveSelectedMacro(rows));
            // Loaded rows are events; the raw text is one when it is an object.
            EXPECT_EQ(model_.LoadMacroEvents().size(), loaded + (ParseJsonText(text).isObject() ? 1 : 0));
            WriteFileText(imported, mac);
            const std::string name = model_.ImportMacro(imported);
            // Import succeeds exactly when the file parses to a JSON object.
            EXPECT_EQ(name.empty(), !ParseJsonText(mac).isObject());
        }
    }
}

}  // namespace
