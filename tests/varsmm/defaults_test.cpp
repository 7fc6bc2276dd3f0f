// Defaults containers: shadowing in normal and std-first mode, the container rule, and the
// first boot that takes the defaults from the firmware volume.
#include <algorithm>

#include "tests/varsmm/driver_fixture.h"

namespace varsmm_test {
namespace {

// Names the firmware volume file whose raw section carries the defaults in the first-boot test.
constexpr EFI_GUID kDefaultsFile = {
    0x9221315B, 0x30BB, 0x46B5, {0x81, 0x3E, 0x1B, 0x1B, 0xF4, 0x71, 0x2B, 0xD3}};

class DefaultsTest : public DriverTest {
  protected:
    // The defaults stores are built at start: write the container, then boot again.
    void BootWithContainer(const Bytes& image, board::SmmOptions options = {}) {
        ASSERT_EQ(Start(), EFI_SUCCESS);
        ASSERT_EQ(Set("StdDefaults", kDefaults, kNvBs, image), EFI_SUCCESS);
        // Prepare drops the environment but not the flash chip, so the container is still there
        // for the second Start. The options must go in here, since Start ignores its own once an
        // environment exists.
        Prepare(options);
        ASSERT_EQ(Start(), EFI_SUCCESS);
    }
    // The image is 0x2000 bytes whatever the values are, so a longer value changes a record's size
    // but not the container's.
    Bytes Container(const Bytes& value, const Bytes& other = {9}) {
        return StoreImage({{"Def", kVendor, kNvBsRt, value}, {"Other", kVendor, kNvBsRt, other}});
    }
    Bytes Value(const char* name) {
        Bytes d;
        EXPECT_EQ(Get(name, kVendor, &d), EFI_SUCCESS) << name;
        return d;
    }
};

TEST_F(DefaultsTest, NormalModeShadowsTheDefaultUntilDeleted) {
    BootWithContainer(Container({1, 1}));
    EXPECT_EQ(Value("Def"), (Bytes{1, 1}));
    // Writing the default's own value writes nothing.
    Bytes before = NvramAreas();
    EXPECT_EQ(Set("Def", kVendor, kNvBsRt, {1, 1}), EFI_SUCCESS);
    EXPECT_EQ(NvramAreas(), before);
    // A default of a non-volatile variable cannot become volatile.
    EXPECT_EQ(Set("Def", kVendor, kBsRt, {3}), EFI_INVALID_PARAMETER);
    // An ordinary record now hides the default. Deleting it (attributes 0, no data) uncovers {1,
    // 1} again.
    ASSERT_EQ(Set("Def", kVendor, kNvBsRt, {2, 2}), EFI_SUCCESS);
    EXPECT_EQ(Value("Def"), (Bytes{2, 2}));
    ASSERT_EQ(Set("Def", kVendor, 0, {}), EFI_SUCCESS);
    EXPECT_EQ(Value("Def"), (Bytes{1, 1}));
    EXPECT_EQ(Set("Def", kVendor, 0, {}), EFI_NOT_FOUND);  // only the default is left
    EXPECT_EQ(Set("StdDefaults", kDefaults, 0, {}), EFI_WRITE_PROTECTED);
}

TEST_F(DefaultsTest, StdFirstModeReadsTheDefaultAndListsTheNameOnce) {
    ASSERT_EQ(Start(), EFI_SUCCESS);
    ASSERT_EQ(Set("StdDefaults", kDefaults, kNvBs, Container({1, 1})), EFI_SUCCESS);
    // Written before the restart, so both places hold Def afterwards: {1, 1} in the container and
    // {2, 2} as an ordinary variable.
    ASSERT_EQ(Set("Def", kVendor, kNvBsRt, {2, 2}), EFI_SUCCESS);
    board::SmmOptions o;
    o.modeFlags = 0x04;  // std-first
    Prepare(o);
    ASSERT_EQ(Start(), EFI_SUCCESS);
    EXPECT_EQ(Value("Def"), (Bytes{1, 1}));
    // Def exists twice and must be listed once; Other exists only in the container and must still
    // appear.
    auto listed = GetNames();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), u"Def"), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), u"Other"), 1);
}

TEST_F(DefaultsTest, ContainerMayOnlyChangeTheDataOfItsVariables) {
    BootWithContainer(Container({1, 1}));
    struct Case {
        const char* what;
        Bytes image;
        EFI_STATUS expected;
        uint32_t attributes = kNvBs;
    };
    const Case cases[] = {
        {"new data", Container({7, 7}, {8}), EFI_SUCCESS},
        {"size change", Container({7, 7, 7}), EFI_ACCESS_DENIED},
        {"attribute change",
         StoreImage({{"Def", kVendor, kNvBs, {7, 7}}, {"Other", kVendor, kNvBsRt, {9}}}),
         EFI_ACCESS_DENIED},
        {"new variable",
         StoreImage({{"Def", kVendor, kNvBsRt, {7, 7}}, {"Extra", kVendor, kNvBsRt, {1}}}),
         EFI_ACCESS_DENIED},
        // The container stays in the non-volatile store before its image is looked at.
        {"volatile", Container({7, 7, 7}), EFI_INVALID_PARAMETER, kBs},
        // The container as a whole keeps its variables and its size.
        {"fewer variables", StoreImage({{"Def", kVendor, kNvBsRt, {6, 6}}}), EFI_ACCESS_DENIED},
        {"no records", StoreImage({}), EFI_ACCESS_DENIED},
        {"a variable twice",
         StoreImage({{"Def", kVendor, kNvBsRt, {6, 6}},
                     {"Def", kVendor, kNvBsRt, {6, 6}},
                     {"Other", kVendor, kNvBsRt, {9}}}),
         EFI_ACCESS_DENIED},
        {"a variable twice in place of another",
         StoreImage({{"Def", kVendor, kNvBsRt, {6, 6}}, {"Def", kVendor, kNvBsRt, {6, 6}}}),
         EFI_ACCESS_DENIED},
        {"container grows",
         StoreImage({{"Def", kVendor, kNvBsRt, {6, 6}}, {"Other", kVendor, kNvBsRt, {9}}}, 0x2010),
         EFI_ACCESS_DENIED},
        {"container shrinks",
         StoreImage({{"Def", kVendor, kNvBsRt, {6, 6}}, {"Other", kVendor, kNvBsRt, {9}}}, 0x1FF0),
         EFI_ACCESS_DENIED},
        {"same shape", Container({6, 6}), EFI_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Set("StdDefaults", kDefaults, c.attributes, c.image), c.expected);
    }
    EXPECT_EQ(Value("Def"), (Bytes{6, 6}));  // the defaults store follows the new container
    EXPECT_EQ(Value("Other"), (Bytes{9}));
}

// PlatformLang alone may change its size, and the container changes by exactly as much.
TEST_F(DefaultsTest, OnlyPlatformLangMayResizeTheContainer) {
    auto image = [](const std::string& lang, size_t size) {
        return StoreImage(
            {{"PlatformLang", kGlobal, kNvBsRt, Text(lang)}, {"Def", kVendor, kNvBsRt, {1}}},
            size);
    };
    BootWithContainer(image("en", 0x2000));
    // With its terminator "en" takes 3 bytes and "en-US" 6, so the container has to grow by 3:
    // 0x2000 is too small, 0x2004 is one too many and 0x2003 is exact.
    EXPECT_EQ(Set("StdDefaults", kDefaults, kNvBs, image("en-US", 0x2000)), EFI_ACCESS_DENIED);
    EXPECT_EQ(Set("StdDefaults", kDefaults, kNvBs, image("en-US", 0x2004)), EFI_ACCESS_DENIED);
    EXPECT_EQ(Set("StdDefaults", kDefaults, kNvBs, image("en-US", 0x2003)), EFI_SUCCESS);
    Bytes lang;
    ASSERT_EQ(Get("PlatformLang", kGlobal, &lang), EFI_SUCCESS);
    EXPECT_EQ(lang, Text("en-US"));
}

// Not another global variable, nor a PlatformLang of another GUID.
TEST_F(DefaultsTest, NoOtherVariableMayResizeTheContainer) {
    auto image = [](const std::string& lang, const std::string& vendorLang, size_t size) {
        return StoreImage({{"PlatformLang", kGlobal, kNvBsRt, Text("en-US")},
                           {"Lang", kGlobal, kNvBsRt, Text(lang)},
                           {"PlatformLang", kVendor, kNvBsRt, Text(vendorLang)}},
                          size);
    };
    BootWithContainer(image("en", "en", 0x2000));
    EXPECT_EQ(Set("StdDefaults", kDefaults, kNvBs, image("eng", "en", 0x2001)), EFI_ACCESS_DENIED);
    EXPECT_EQ(Set("StdDefaults", kDefaults, kNvBs, image("en", "eng", 0x2001)), EFI_ACCESS_DENIED);
    EXPECT_EQ(Set("StdDefaults", kDefaults, kNvBs, image("fr", "de", 0x2000)), EFI_SUCCESS);
}

TEST_F(DefaultsTest, LockedVariablesKeepTheirDefaultAfterReadyToLock) {
    BootWithContainer(Container({1, 1}));
    ASSERT_EQ(Smi().LockVariable(u"Def", kVendor), EFI_SUCCESS);
    Env().SignalReadyToLock();
    // The new image has the same shape as the old, so the lock on Def is what causes the refusal.
    // The next image keeps Def at {1, 1} and changes only Other, which is not locked.
    EXPECT_EQ(Set("StdDefaults", kDefaults, kNvBs, Container({7, 7})), EFI_ACCESS_DENIED);
    EXPECT_EQ(Set("StdDefaults", kDefaults, kNvBs, Container({1, 1}, {5})), EFI_SUCCESS);
}

TEST_F(DefaultsTest, FirstBootTakesTheDefaultsFromTheFirmwareVolume) {
    // Two images are nested: the outer store holds one record, StdDefaults, whose data is the
    // whole 0x2000-byte container. The outer size must exceed that to leave room for the record's
    // own header and name.
    Bytes file = StoreImage({{"StdDefaults", kDefaults, kNvBs, Container({4, 4})}}, 0x4000);
    board::SmmEnvironment& e = Prepare();
    e.Volumes().AddRawSection(e.Volumes().AddVolume(), kDefaultsFile, file);
    ASSERT_EQ(Start(), EFI_SUCCESS);
    EXPECT_EQ(Value("Def"), (Bytes{4, 4}));
    EXPECT_EQ(e.Volumes().LiveBuffers(), 0u);
}

}  // namespace
}  // namespace varsmm_test
