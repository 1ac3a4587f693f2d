/*
 * Checks the update query table and the texts built from one UpdateEntry, without any network. The
 * table's rows carry a fixed brand, key number and labels, with versions left at 0. The program
 * row is last, and each device model's row gives a key no other row shares. Keys and
 * installed-version texts follow kind and version, and the program's number comes from dotted
 * text. The request body ends in a zero byte that is counted in its size.
 */
#include "windows/update_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "devices/device_models.h"
#include "windows/update_check.h"

namespace nurak::update {
namespace {

TEST(UpdateEntry, TheTableEndsWithTheProgramAndCarriesTheFixedTexts) {
    const auto table = UpdateQueryTable();
    // Gives the expected kind per row: the last one, the program row, is 0, and every device row
    // is nonzero.
    const uint32_t kinds[kUpdateRows] = {1, 1, 2, 1, 1, 0};
    const char* labels[kUpdateRows] = {"Ver1.2", "", "", "Ver1.2", "Ver1.2", "Ver1.2"};
    for (size_t k = 0; k < kUpdateRows; ++k) {
        EXPECT_EQ(table[k].kind, kinds[k]) << k;
        EXPECT_EQ(table[k].keyNumber, 1u);
        EXPECT_EQ(table[k].version, 0u) << "versions are filled in before a check";
        EXPECT_EQ(table[k].brand, "NURAK") << k;
        EXPECT_EQ(table[k].versionLabel, labels[k]);
        EXPECT_FALSE(table[k].displayName.empty());
    }
    EXPECT_EQ(kProgramUpdateRow, kUpdateRows - 1);
    EXPECT_EQ(table[kProgramUpdateRow].modelCode, "ALL");
}

TEST(UpdateEntry, EveryModelHasAFirmwareRowOfItsOwn) {
    const auto table = UpdateQueryTable();
    // Version 1 is set because a zero version yields the key "NULL", which would make every row
    // equal.
    const auto keyOf = [&](size_t row) {
        UpdateEntry e = table[row];
        e.version = 1;
        return ApplicationKey(e);
    };
    for (const devices::DeviceModel& model : devices::DeviceModels()) {
        const size_t row = devices::ModelIndex(model);
        ASSERT_LT(row, kProgramUpdateRow) << model.name;
        EXPECT_NE(table[row].kind, 0u) << model.name << ": a device's row asks for firmware";
        // Both mice included: no two rows are the same product to the service.
        for (size_t other = 0; other < kUpdateRows; ++other) {
            if (other == row) continue;
            EXPECT_NE(keyOf(row), keyOf(other)) << model.name << " and row " << other;
        }
    }
}

TEST(UpdateEntry, KeysAndVersionTexts) {
    struct Case {
        uint32_t kind;
        uint32_t version;
        const char* key;
        const char* installed;
    };
    // The key joins brand, kind, modelCode, productName and keyNumber with underscores. Nonzero
    // kinds print the version as hex padded to four digits ("V01a2"), wider when needed. Kind 0
    // prints decimal, and version 0 gives the key "NULL".
    const Case cases[] = {
        {1, 0x0105, "NURAK_1_M_P_3", "V0105"},
        {2, 0x1a2, "NURAK_2_M_P_3", "V01a2"},
        {1, 0x12345, "NURAK_1_M_P_3", "V12345"},
        {0, 12, "NURAK_0_M_P_3", "V12"},
        {1, 0, "NULL", "V0000"},
    };
    for (const Case& c : cases) {
        UpdateEntry e;
        e.kind = c.kind;
        e.version = c.version;
        e.keyNumber = 3;
        e.brand = "NURAK";
        e.modelCode = "M";
        e.productName = "P";
        EXPECT_EQ(ApplicationKey(e), c.key);
        EXPECT_EQ(InstalledVersionText(e), c.installed);
    }
}

TEST(UpdateEntry, ProgramVersionIsTheDottedVersionWithoutDots) {
    // Digits are joined with the dots dropped, so "2.10" is 210. Text from '-' on is ignored, and
    // empty text gives 0.
    EXPECT_EQ(VersionNumberFromText("1.2.0"), 120u);
    EXPECT_EQ(VersionNumberFromText("1.2.3"), 123u);
    EXPECT_EQ(VersionNumberFromText("0.1.0"), 10u);
    EXPECT_EQ(VersionNumberFromText("2.10"), 210u);
    EXPECT_EQ(VersionNumberFromText("1.2.0-rc1"), 120u);
    EXPECT_EQ(VersionNumberFromText(""), 0u);
    EXPECT_EQ(ApplicationVersionNumber(), VersionNumberFromText(NURAK_VERSION_TEXT));
}

TEST(UpdateEntry, TheBodyEndsWithAZeroByteThatIsCounted) {
    UpdateEntry firmware;
    firmware.kind = 1;
    firmware.version = 0x1a2;
    const std::string key = "NURAK_1_M7643_GamingMouse_1";
    const std::string body = UpdateRequestBody(firmware, key);
    EXPECT_EQ(body, std::string("app_key=" + key + "&version=1a2") + '\0');
    EXPECT_EQ(body.size(), 21 + key.size());

    UpdateEntry program;
    program.version = 120;
    // The length argument 21 keeps the literal's text, and the zero byte is appended after it.
    EXPECT_EQ(UpdateRequestBody(program, "K"), std::string("app_key=K&version=120", 21) + '\0');
}

}  // namespace
}  // namespace nurak::update
