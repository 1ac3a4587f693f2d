/*
 * Checks the model table against a hand-written copy of what each model should report. It then
 * checks the lookups that lead from a name, vendor and product ids, an identification row or a
 * hidraw path back to a model, the sensor each model reads profiles for, and where default
 * profiles live. All but the last test only read shared tables; the last points the shipped data
 * folder at a temporary directory and resets it before returning.
 */
#include "devices/device_models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "devices/model_pages.h"
#include "profile/data_places.h"
#include "support/temp_dir.h"

namespace nurak::devices {
namespace {

// The supported models as the device page, layout and identification tables
// give them, written out here independently of the code.
struct ExpectedModel {
    const char* name;
    int type;
    uint16_t vendorId;
    uint16_t productId;
    DeviceKind kind;
    int ledCount;
    int keyCount;
    bool hasStatus;
    int logoLed;
    const char* pageLayout;
    const char* lightLibrary;
    // Interface number and collection of the command interface; the
    // notification interface is collection 3 of interface 1 where there is one.
    uint16_t commandInterface;
    uint16_t commandCollection;
    uint16_t commandUsagePage;
    uint16_t commandUsage;
    bool hasNotify;
};

// Rows must be in the order DeviceModels returns, because the test pairs the two by index.
constexpr ExpectedModel kExpected[] = {
    {"mouse", 1, 0x0C45, 0x7643, DeviceKind::Mouse, 7, 8, false, -1, "XML\\DeviceXml\\mousedevice.xml",
     "nurak_light", 1, 4, 0xFF1C, 0x92, true},
    {"keyboard", 0, 0, 0, DeviceKind::Keyboard, 126, 126, false, -1, "XML\\DeviceXml\\keyboarddevice.xml",
     "nurak_light", 1, 4, 0xFF1C, 0x92, true},
    {"MousePad", 2, 0, 0, DeviceKind::Mousepad, 15, 0, false, -1, "XML\\DeviceXml\\mousepaddevice.xml",
     "nurak_light", 1, 4, 0xFF1C, 0x92, true},
    {"HD", 3, 0, 0, DeviceKind::Headset, 13, 0, false, -1, "XML\\DeviceXml\\hs6533device.xml", "nurak_light",
     3, 0, 0x000C, 0x01, false},
    {"mouse3389", 1, 0x320F, 0x21FD, DeviceKind::Mouse, 6, 7, false, -1, "XML\\DeviceXml\\mousedevice.xml",
     "nurak_light", 1, 4, 0xFF1C, 0x92, true},
};

TEST(DeviceModels, EveryRowMatchesThePageLayoutAndIdentificationTables) {
    const auto models = DeviceModels();
    // An ASSERT, so the index loop never reads past kExpected when the counts differ.
    ASSERT_EQ(models.size(), std::size(kExpected));
    for (size_t i = 0; i < models.size(); ++i) {
        const DeviceModel& m = models[i];
        const ExpectedModel& e = kExpected[i];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(m.name, e.name);
        EXPECT_EQ(ModelIndex(m), i);
        // Compared by address: ModelById must return the very element of the vector, not an equal
        // copy.
        EXPECT_EQ(&ModelById(m.id), &m);
        EXPECT_EQ(static_cast<int>(m.type), e.type);
        EXPECT_EQ(m.vendorId(), e.vendorId);
        EXPECT_EQ(m.productId(), e.productId);
        EXPECT_EQ(m.kind(), e.kind);
        EXPECT_EQ(m.ledCount, e.ledCount);
        EXPECT_EQ(m.keyCount, e.keyCount);
        EXPECT_EQ(m.hasStatus, e.hasStatus);
        EXPECT_EQ(m.logoLed, e.logoLed);
        EXPECT_STREQ(m.lightLibrary, e.lightLibrary);
        EXPECT_EQ(m.IsMouse(), e.type == 1);
        // The default profile is the model name, case kept, plus ".Json", e.g. "mouse3389.Json".
        EXPECT_EQ(m.DefaultProfileFile(), std::string(e.name) + ".Json");

        const DeviceMatchEntry& command = m.CommandInterface();
        EXPECT_EQ(command.role, InterfaceRole::Command);
        EXPECT_EQ(command.interfaceNumber, e.commandInterface);
        EXPECT_EQ(command.collectionNumber, e.commandCollection);
        EXPECT_EQ(command.usagePage, e.commandUsagePage);
        EXPECT_EQ(command.usage, e.commandUsage);
        // The row the main window finds for the model when it builds the controls.
        EXPECT_EQ(static_cast<int>(m.commandRow),
                  FindSlotRow(e.vendorId, e.productId, e.kind, InterfaceRole::Command));

        const DeviceMatchEntry* notify = m.NotifyInterface();
        // Only the headset row expects no notification interface; an ASSERT ends this model's
        // checks when presence disagrees.
        ASSERT_EQ(notify != nullptr, e.hasNotify);
        if (notify) {
            EXPECT_EQ(m.notifyRow, FindSlotRow(e.vendorId, e.productId, e.kind, InterfaceRole::Notification));
            EXPECT_EQ(notify->vendorId, e.vendorId);
            EXPECT_EQ(notify->productId, e.productId);
            EXPECT_EQ(notify->kind, e.kind);
            EXPECT_EQ(notify->interfaceNumber, 1);
            EXPECT_EQ(notify->collectionNumber, 3);
            EXPECT_EQ(notify->usagePage, 0x000C);
            EXPECT_EQ(notify->usage, 0x01);
        }

        const ModelPage& page = PageOf(m.id);
        EXPECT_EQ(page.model, m.id);
        EXPECT_STREQ(page.pageLayout, e.pageLayout);
        EXPECT_STREQ(page.selectorLayout, "XML\\CustomControlXML\\DeviceOption.xml");
        EXPECT_STREQ(page.optionGroup, "tab_header_device");
        EXPECT_STREQ(page.powerContainer, "device_power_switch");
    }
    // Every identification row belongs to exactly one model.
    for (size_t row = 0; row < kIdentificationRows; ++row) {
        // A row must be claimed exactly once, as a command row or as a notification row; 0 means
        // unowned and 2 means shared.
        int owners = 0;
        for (const DeviceModel& m : models)
            owners += (m.commandRow == row) + (m.notifyRow == static_cast<int>(row));
        EXPECT_EQ(owners, 1) << "row " << row;
    }
}

TEST(DeviceModels, MiceReadTheirProfilesForTheirOwnSensor) {
    // Only the two mice carry a sensor id; the loop below requires 0 for every other model.
    EXPECT_EQ(ModelById(ModelId::Mouse).profileSensor, 0x3327u);
    EXPECT_EQ(ModelById(ModelId::Mouse3389).profileSensor, 0x3389u);
    for (const DeviceModel& m : DeviceModels()) {
        if (!m.IsMouse()) {
            EXPECT_EQ(m.profileSensor, 0u) << m.name;
        }
    }
}

TEST(DeviceModels, LookupsByNameIdsInterfaceAndPath) {
    EXPECT_EQ(FindModelByName("mouse3389"), &ModelById(ModelId::Mouse3389));
    EXPECT_EQ(FindModelByName("MousePad"), &ModelById(ModelId::MousePad));
    EXPECT_EQ(FindModelByName("Mouse"), nullptr);  // folders are case-sensitive
    EXPECT_EQ(FindModelByName("mousepad"), nullptr);
    EXPECT_EQ(FindModelByName(""), nullptr);
    // Names are joined with ", " in table order.
    EXPECT_EQ(ModelNames(), "mouse, keyboard, MousePad, HD, mouse3389");

    EXPECT_EQ(FindModelByIds(0x0C45, 0x7643, DeviceKind::Mouse), &ModelById(ModelId::Mouse));
    // The test expects a SlowLinkMouse lookup to find mouse3389, whose kind() is Mouse, so a
    // lookup by ids accepts more than the exact listed kind.
    EXPECT_EQ(FindModelByIds(0x320F, 0x21FD, DeviceKind::SlowLinkMouse), &ModelById(ModelId::Mouse3389));
    // Models with zero ids, like the headset here, are told apart by kind.
    EXPECT_EQ(FindModelByIds(0, 0, DeviceKind::Headset), &ModelById(ModelId::Headset));
    EXPECT_EQ(FindModelByIds(0x0C45, 0x7643, DeviceKind::Keyboard), nullptr);
    EXPECT_EQ(FindModelByIds(0x0C45, 0x1234, DeviceKind::Mouse), nullptr);

    // Each row of the identification table leads back to its model.
    const ModelId owner[kIdentificationRows] = {ModelId::Keyboard, ModelId::Keyboard,  ModelId::Mouse,
                                                ModelId::Mouse,    ModelId::Mouse3389, ModelId::Mouse3389,
                                                ModelId::MousePad, ModelId::MousePad,  ModelId::Headset};
    for (size_t row = 0; row < kIdentificationRows; ++row)
        EXPECT_EQ(ModelForInterface(IdentificationTable()[row]), &ModelById(owner[row])) << "row " << row;
    // A real row copied with only its collection changed must not match, so the collection number
    // takes part in the match.
    DeviceMatchEntry foreign = IdentificationTable()[2];
    foreign.collectionNumber = 2;
    EXPECT_EQ(ModelForInterface(foreign), nullptr);

    // Path lookup reads vid, pid, interface and collection, in either letter case; collection 3 or
    // no collection is not a command interface, while the headset is found by interface 3 with no
    // ids at all.
    EXPECT_EQ(ModelForCommandPath("/dev/hidraw3?vid_320f&pid_21fd&mi_01&col04"),
              &ModelById(ModelId::Mouse3389));
    EXPECT_EQ(ModelForCommandPath("/dev/hidraw3?VID_0C45&PID_7643&MI_01&COL04"), &ModelById(ModelId::Mouse));
    EXPECT_EQ(ModelForCommandPath("/dev/hidraw3?vid_0c45&pid_7643&mi_01&col03"), nullptr);
    EXPECT_EQ(ModelForCommandPath("/dev/hidraw3?vid_0c45&pid_7643&mi_00"), nullptr);
    EXPECT_EQ(ModelForCommandPath("/dev/hidraw9?hid&mi_03"), &ModelById(ModelId::Headset));
}

TEST(DeviceModels, DefaultProfilesAreShippedAndFoundInTheDataFolder) {
    // Each model's default profile exists in the shipped defaults.
    const std::filesystem::path shipped = std::filesystem::path(NURAK_SOURCE_DIR) / "data";
    // Every model's default profile must exist under data/DefaultData in the tree named by
    // NURAK_SOURCE_DIR.
    for (const DeviceModel& m : DeviceModels())
        EXPECT_TRUE(std::filesystem::is_regular_file(shipped / "DefaultData" / m.DefaultProfileFile()))
            << m.name;

    testing::TempDir dir("nurak-models");
    // The path follows the folder set here: folder / "DefaultData" / "mouse3389.Json".
    profile::SetShippedDataFolder(dir.path());
    EXPECT_EQ(ModelDefaultProfilePath(ModelById(ModelId::Mouse3389)),
              dir.path() / "DefaultData" / "mouse3389.Json");
    // Set back with an empty path so later tests do not see the temporary folder.
    profile::SetShippedDataFolder({});
}

}  // namespace
}  // namespace nurak::devices
