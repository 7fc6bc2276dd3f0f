// Defaults containers: shadowing in normal and std-first mode, the container rule, and the
// first boot that takes the defaults from the firmware volume.
#include <algorithm>

#include "tests/varsmm/driver_fixture.h"

namespace varsmm_test {
namespace {

constexpr EFI_GUID kDefaultsFile = {
    0x9221315B, 0x30BB, 0x46B5, {0x81, 0x3E, 0x1B, 0x1B, 0xF4, 0x71, 0x2B, 0xD3}};

class DefaultsTest : public DriverTest {
  protected:
    // The defaults stores are built at start: write the container, then boot again.
    void bootWithContainer(const Bytes& image, board::SmmOptions options = {}) {
        ASSERT_EQ(start(), EFI_SUCCESS);
        ASSERT_EQ(set("StdDefaults", kDefaults, NV_BS, image), EFI_SUCCESS);
        prepare(options);
        ASSERT_EQ(start(), EFI_SUCCESS);
    }
    Bytes container(const Bytes& value, const Bytes& other = {9}) {
        return storeImage({{"Def", kVendor, NV_BS_RT, value}, {"Other", kVendor, NV_BS_RT, other}});
    }
    Bytes value(const char* name) {
        Bytes d;
        EXPECT_EQ(get(name, kVendor, &d), EFI_SUCCESS) << name;
        return d;
    }
};

TEST_F(DefaultsTest, NormalModeShadowsTheDefaultUntilDeleted) {
    bootWithContainer(container({1, 1}));
    EXPECT_EQ(value("Def"), (Bytes{1, 1}));
    // Writing the default's own value writes nothing.
    Bytes before = nvramAreas();
    EXPECT_EQ(set("Def", kVendor, NV_BS_RT, {1, 1}), EFI_SUCCESS);
    EXPECT_EQ(nvramAreas(), before);
    // A default of a non-volatile variable cannot become volatile.
    EXPECT_EQ(set("Def", kVendor, BS_RT, {3}), EFI_INVALID_PARAMETER);
    ASSERT_EQ(set("Def", kVendor, NV_BS_RT, {2, 2}), EFI_SUCCESS);
    EXPECT_EQ(value("Def"), (Bytes{2, 2}));
    ASSERT_EQ(set("Def", kVendor, 0, {}), EFI_SUCCESS);
    EXPECT_EQ(value("Def"), (Bytes{1, 1}));
    EXPECT_EQ(set("Def", kVendor, 0, {}), EFI_NOT_FOUND);  // only the default is left
    EXPECT_EQ(set("StdDefaults", kDefaults, 0, {}), EFI_WRITE_PROTECTED);
}

TEST_F(DefaultsTest, StdFirstModeReadsTheDefaultAndListsTheNameOnce) {
    ASSERT_EQ(start(), EFI_SUCCESS);
    ASSERT_EQ(set("StdDefaults", kDefaults, NV_BS, container({1, 1})), EFI_SUCCESS);
    ASSERT_EQ(set("Def", kVendor, NV_BS_RT, {2, 2}), EFI_SUCCESS);
    board::SmmOptions o;
    o.modeFlags = 0x04;  // std-first
    prepare(o);
    ASSERT_EQ(start(), EFI_SUCCESS);
    EXPECT_EQ(value("Def"), (Bytes{1, 1}));
    auto listed = names();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), u"Def"), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), u"Other"), 1);
}

TEST_F(DefaultsTest, ContainerMayOnlyChangeTheDataOfItsVariables) {
    bootWithContainer(container({1, 1}));
    struct Case {
        const char* what;
        Bytes image;
        EFI_STATUS expected;
        uint32_t attributes = NV_BS;
    };
    const Case cases[] = {
        {"new data", container({7, 7}, {8}), EFI_SUCCESS},
        {"size change", container({7, 7, 7}), EFI_ACCESS_DENIED},
        {"attribute change",
         storeImage({{"Def", kVendor, NV_BS, {7, 7}}, {"Other", kVendor, NV_BS_RT, {9}}}),
         EFI_ACCESS_DENIED},
        {"new variable",
         storeImage({{"Def", kVendor, NV_BS_RT, {7, 7}}, {"Extra", kVendor, NV_BS_RT, {1}}}),
         EFI_ACCESS_DENIED},
        // The container stays in the non-volatile store before its image is looked at.
        {"volatile", container({7, 7, 7}), EFI_INVALID_PARAMETER, BS},
        // The container as a whole keeps its variables and its size.
        {"fewer variables", storeImage({{"Def", kVendor, NV_BS_RT, {6, 6}}}), EFI_ACCESS_DENIED},
        {"no records", storeImage({}), EFI_ACCESS_DENIED},
        {"a variable twice",
         storeImage({{"Def", kVendor, NV_BS_RT, {6, 6}},
                     {"Def", kVendor, NV_BS_RT, {6, 6}},
                     {"Other", kVendor, NV_BS_RT, {9}}}),
         EFI_ACCESS_DENIED},
        {"container grows",
         storeImage({{"Def", kVendor, NV_BS_RT, {6, 6}}, {"Other", kVendor, NV_BS_RT, {9}}},
                    0x2010),
         EFI_ACCESS_DENIED},
        {"container shrinks",
         storeImage({{"Def", kVendor, NV_BS_RT, {6, 6}}, {"Other", kVendor, NV_BS_RT, {9}}},
                    0x1FF0),
         EFI_ACCESS_DENIED},
        {"same shape", container({6, 6}), EFI_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(set("StdDefaults", kDefaults, c.attributes, c.image), c.expected);
    }
    EXPECT_EQ(value("Def"), (Bytes{6, 6}));  // the defaults store follows the new container
    EXPECT_EQ(value("Other"), (Bytes{9}));
}

// PlatformLang alone may change its size, and the container changes by exactly as much.
TEST_F(DefaultsTest, OnlyPlatformLangMayResizeTheContainer) {
    auto image = [](const std::string& lang, size_t size) {
        return storeImage(
            {{"PlatformLang", kGlobal, NV_BS_RT, text(lang)}, {"Def", kVendor, NV_BS_RT, {1}}},
            size);
    };
    bootWithContainer(image("en", 0x2000));
    EXPECT_EQ(set("StdDefaults", kDefaults, NV_BS, image("en-US", 0x2000)), EFI_ACCESS_DENIED);
    EXPECT_EQ(set("StdDefaults", kDefaults, NV_BS, image("en-US", 0x2004)), EFI_ACCESS_DENIED);
    EXPECT_EQ(set("StdDefaults", kDefaults, NV_BS, image("en-US", 0x2003)), EFI_SUCCESS);
    Bytes lang;
    ASSERT_EQ(get("PlatformLang", kGlobal, &lang), EFI_SUCCESS);
    EXPECT_EQ(lang, text("en-US"));
}

TEST_F(DefaultsTest, LockedVariablesKeepTheirDefaultAfterReadyToLock) {
    bootWithContainer(container({1, 1}));
    ASSERT_EQ(smi().lockVariable(u"Def", kVendor), EFI_SUCCESS);
    env().signalReadyToLock();
    EXPECT_EQ(set("StdDefaults", kDefaults, NV_BS, container({7, 7})), EFI_ACCESS_DENIED);
    EXPECT_EQ(set("StdDefaults", kDefaults, NV_BS, container({1, 1}, {5})), EFI_SUCCESS);
}

TEST_F(DefaultsTest, FirstBootTakesTheDefaultsFromTheFirmwareVolume) {
    Bytes file = storeImage({{"StdDefaults", kDefaults, NV_BS, container({4, 4})}}, 0x4000);
    board::SmmEnvironment& e = prepare();
    e.volumes().addRawSection(e.volumes().addVolume(), kDefaultsFile, file);
    ASSERT_EQ(start(), EFI_SUCCESS);
    EXPECT_EQ(value("Def"), (Bytes{4, 4}));
    EXPECT_EQ(e.volumes().liveBuffers(), 0u);
}

}  // namespace
}  // namespace varsmm_test
