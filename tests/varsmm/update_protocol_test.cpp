// The NVRAM update protocol: merging preserved variables into a new store image, and
// switching the driver to other flash areas.
#include <algorithm>
#include <cstring>

#include "tests/varsmm/driver_fixture.h"

namespace varsmm_test {
namespace {

constexpr uint64_t kFlash = 0xFF000000;
constexpr size_t kSize = 0x30000;

class UpdateTest : public DriverTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(start(), EFI_SUCCESS);
        ASSERT_EQ(set("ConIn", kGlobal, NV_BS_RT, {1, 2}), EFI_SUCCESS);  // preserved
        ASSERT_EQ(set("Scratchy", kVendor, NV_BS_RT, {3}), EFI_SUCCESS);  // not preserved
        ASSERT_EQ(set("BootOrder", kGlobal, NV_BS_RT, {1, 0}), EFI_SUCCESS);
        ASSERT_EQ(set("Boot0001", kGlobal, NV_BS_RT, {4, 4}), EFI_SUCCESS);  // boot option
    }
    bool has(const Bytes& image, const std::string& name) {
        // The name is stored one byte per character behind the record header.
        return std::search(image.begin(), image.end(), name.begin(), name.end()) != image.end();
    }
    void place(uint64_t offset, const Bytes& bytes) {
        std::memcpy(chip().bytes() + offset, bytes.data(), bytes.size());
    }
    EFI_STATUS switchAreas(uint64_t main, uint64_t backup, size_t size = kSize) {
        return update()->SwitchAreas(update(), main, backup, size);
    }
};

TEST_F(UpdateTest, MergeImageRefusesBadImages) {
    Bytes image = volumeImage({}, kSize);
    EXPECT_EQ(update()->MergeImage(update(), nullptr, kSize, 0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(update()->MergeImage(update(), image.data(), 0, 0), EFI_INVALID_PARAMETER);
    Bytes small = volumeImage({}, 0x20000);
    EXPECT_EQ(update()->MergeImage(update(), small.data(), small.size(), 1), EFI_BAD_BUFFER_SIZE);
    Bytes broken = image;
    broken[40] = 'X';  // volume signature
    EXPECT_EQ(update()->MergeImage(update(), broken.data(), kSize, 0), EFI_VOLUME_CORRUPTED);
    EXPECT_EQ(update()->MergeImage(update(), image.data(), kSize - 0x1000, 0),
              EFI_VOLUME_CORRUPTED);
}

TEST_F(UpdateTest, MergeWithoutCommitFillsOnlyTheImage) {
    Bytes image = volumeImage({{"Fresh", kVendor, NV_BS_RT, {9}}}, kSize);
    Bytes flash = nvramAreas();
    ASSERT_EQ(update()->MergeImage(update(), image.data(), kSize, 0), EFI_SUCCESS);
    EXPECT_EQ(nvramAreas(), flash);
    EXPECT_TRUE(has(image, "ConIn"));
    EXPECT_TRUE(has(image, "Boot0001"));
    EXPECT_TRUE(has(image, "Fresh"));
    EXPECT_FALSE(has(image, "Scratchy"));
}

TEST_F(UpdateTest, MergeWithCommitReplacesTheStore) {
    Bytes image =
        volumeImage({{"Fresh", kVendor, NV_BS_RT, {9}}, {"ConIn", kGlobal, NV_BS_RT, {7}}}, kSize);
    ASSERT_EQ(update()->MergeImage(update(), image.data(), kSize, 1), EFI_SUCCESS);
    Bytes d;
    EXPECT_EQ(get("Fresh", kVendor, &d), EFI_SUCCESS);
    EXPECT_EQ(get("ConIn", kGlobal, &d), EFI_SUCCESS);
    EXPECT_EQ(d, Bytes{7});  // the image's own copy wins
    EXPECT_EQ(get("Scratchy", kVendor, &d), EFI_NOT_FOUND);
    EXPECT_EQ(get("Boot0001", kGlobal, &d), EFI_SUCCESS);
    // And it is what the next boot finds in flash.
    prepare();
    ASSERT_EQ(start(), EFI_SUCCESS);
    EXPECT_EQ(get("Fresh", kVendor, &d), EFI_SUCCESS);
}

TEST_F(UpdateTest, SwitchAreasRefusesAreasItCannotTrust) {
    place(0x600000, volumeImage({}, kSize));
    Bytes flash = nvramAreas();
    EXPECT_EQ(switchAreas(kFlash + 0x600000, 0, 0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(switchAreas(0x1000, 0), EFI_SECURITY_VIOLATION);             // not flash
    EXPECT_EQ(switchAreas(kFlash + 0xFF0000, 0), EFI_SECURITY_VIOLATION);  // runs past it
    EXPECT_EQ(switchAreas(kFlash + 0x600000, ~0ull - 0x100), EFI_SECURITY_VIOLATION);  // wraps
    // The backup must be erased; the main area must hold an NVRAM volume of the size.
    place(0x630000, Bytes(16, 0));
    EXPECT_EQ(switchAreas(kFlash + 0x600000, kFlash + 0x630000), EFI_SECURITY_VIOLATION);
    EXPECT_EQ(switchAreas(kFlash + 0x700000, 0), EFI_SECURITY_VIOLATION);  // erased, no volume
    EXPECT_EQ(switchAreas(kFlash + 0x600000, 0, 0x20000), EFI_SECURITY_VIOLATION);
    // Nothing changed: writes still go to the old area.
    ASSERT_EQ(set("After", kVendor, NV_BS_RT, {1}), EFI_SUCCESS);
    EXPECT_NE(nvramAreas(), flash);
    Bytes d;
    EXPECT_EQ(get("Scratchy", kVendor, &d), EFI_SUCCESS);
}

TEST_F(UpdateTest, SwitchAreasMovesTheStoreAndKeepsPreservedVariables) {
    place(0x600000, volumeImage({{"Shipped", kVendor, NV_BS_RT, {5}}}, kSize));
    ASSERT_EQ(switchAreas(kFlash + 0x600000, kFlash + 0x630000), EFI_SUCCESS);
    Bytes d;
    EXPECT_EQ(get("Shipped", kVendor, &d), EFI_SUCCESS);
    EXPECT_EQ(get("ConIn", kGlobal, &d), EFI_SUCCESS);
    EXPECT_EQ(get("Boot0001", kGlobal, &d), EFI_SUCCESS);
    EXPECT_EQ(get("Scratchy", kVendor, &d), EFI_NOT_FOUND);
    Bytes old = nvramAreas();
    ASSERT_EQ(set("Later", kVendor, NV_BS_RT, {6}), EFI_SUCCESS);
    EXPECT_EQ(nvramAreas(), old);  // the old area is no longer written
    const uint8_t* area = chip().bytes() + 0x600000;
    EXPECT_TRUE(has(Bytes(area, area + kSize), "Later"));
}

TEST_F(UpdateTest, SwitchAreasStaysOnTheOldAreasWhenTheLoadFails) {
    // A volume whose store state is unusable is rebuilt empty at load; the erase fails.
    Bytes image = volumeImage({{"Shipped", kVendor, NV_BS_RT, {5}}}, kSize);
    image[72 + 23] = 0xFF;  // State byte of the file header
    place(0x600000, image);
    chip().failEraseAt(1);
    EXPECT_EQ(switchAreas(kFlash + 0x600000, 0), EFI_DEVICE_ERROR);
    chip().clearFaults();
    Bytes d;
    EXPECT_EQ(get("Scratchy", kVendor, &d), EFI_SUCCESS);
    EXPECT_EQ(get("Shipped", kVendor, &d), EFI_NOT_FOUND);
    Bytes old = nvramAreas();
    ASSERT_EQ(set("After", kVendor, NV_BS_RT, {6}), EFI_SUCCESS);
    EXPECT_NE(nvramAreas(), old);
    const uint8_t* area = chip().bytes() + 0x600000;
    EXPECT_FALSE(has(Bytes(area, area + kSize), "After"));
    // And the next boot finds the variables in the old areas.
    prepare();
    ASSERT_EQ(start(), EFI_SUCCESS);
    EXPECT_EQ(get("After", kVendor, &d), EFI_SUCCESS);
    EXPECT_EQ(get("Scratchy", kVendor, &d), EFI_SUCCESS);
}

TEST_F(UpdateTest, SwitchAreasToLargerAreasGrowsTheStore) {
    place(0x600000, volumeImage({}, 0x40000));
    ASSERT_EQ(switchAreas(kFlash + 0x600000, kFlash + 0x640000, 0x40000), EFI_SUCCESS);
    uint64_t maximum = 0, remaining = 0, variable = 0;
    ASSERT_EQ(smi().queryVariableInfo(NV_BS_RT, &maximum, &remaining, &variable), EFI_SUCCESS);
    EXPECT_EQ(maximum, 0x40000u);
    Bytes d;
    EXPECT_EQ(get("ConIn", kGlobal, &d), EFI_SUCCESS);
    // A large variable needs the larger scratch slots of a reclaim too.
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(set("Fill", kVendor, NV_BS_RT, Bytes(0xC000, static_cast<uint8_t>(i))),
                  EFI_SUCCESS)
            << i;
    }
    EXPECT_EQ(get("Fill", kVendor, &d), EFI_SUCCESS);
    EXPECT_EQ(d, Bytes(0xC000, 7));
    // The boot-time copy has the old size: mirroring stops for good.
    EXPECT_EQ(env().bootStack().statusBlock()[0], 1);
}

// An image the driver cannot allocate for the larger areas is a step it cannot take.
TEST_F(UpdateTest, SwitchAreasTooLargeForSmramIsUnsupportedAndChangesNothing) {
    EXPECT_EQ(switchAreas(kFlash, 0, 0xFF0000), EFI_UNSUPPORTED);
    Bytes d;
    EXPECT_EQ(get("Scratchy", kVendor, &d), EFI_SUCCESS);
    EXPECT_EQ(set("After", kVendor, NV_BS_RT, {5}), EFI_SUCCESS);
    prepare();
    ASSERT_EQ(start(), EFI_SUCCESS);
    EXPECT_EQ(get("After", kVendor, &d), EFI_SUCCESS);
}

TEST_F(UpdateTest, SwitchAreasNeedsTheFlashForm) {
    board::SmmOptions o;
    o.modeFlags = 0x08;  // memory only
    prepare(o);
    ASSERT_EQ(start(), EFI_SUCCESS);
    EXPECT_EQ(switchAreas(kFlash + 0x600000, 0), EFI_UNSUPPORTED);
}

}  // namespace
}  // namespace varsmm_test
