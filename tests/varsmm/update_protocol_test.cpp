// The NVRAM update protocol: merging preserved variables into a new store image, and
// switching the driver to other flash areas.
#include <algorithm>
#include <cstring>

#include "board/firmware/flash_access.h"
#include "tests/varsmm/driver_fixture.h"

namespace varsmm_test {
namespace {

constexpr uint64_t kFlash = 0xFF000000;
constexpr size_t kSize = 0x30000;

class UpdateTest : public DriverTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(Start(), EFI_SUCCESS);
        ASSERT_EQ(Set("ConIn", kGlobal, kNvBsRt, {1, 2}), EFI_SUCCESS);  // preserved
        ASSERT_EQ(Set("Scratchy", kVendor, kNvBsRt, {3}), EFI_SUCCESS);  // not preserved
        ASSERT_EQ(Set("BootOrder", kGlobal, kNvBsRt, {1, 0}), EFI_SUCCESS);
        ASSERT_EQ(Set("Boot0001", kGlobal, kNvBsRt, {4, 4}), EFI_SUCCESS);  // boot option
    }
    bool Has(const Bytes& image, const std::string& name) {
        // The name is stored one byte per character behind the record header.
        return std::search(image.begin(), image.end(), name.begin(), name.end()) != image.end();
    }
    void Place(uint64_t offset, const Bytes& bytes) {
        std::memcpy(Chip().GetBytes() + offset, bytes.data(), bytes.size());
    }
    EFI_STATUS SwitchAreas(uint64_t main, uint64_t backup, size_t size = kSize) {
        return Update()->SwitchAreas(Update(), main, backup, size);
    }
};

TEST_F(UpdateTest, MergeImageRefusesBadImages) {
    Bytes image = VolumeImage({}, kSize);
    EXPECT_EQ(Update()->MergeImage(Update(), nullptr, kSize, 0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Update()->MergeImage(Update(), image.data(), 0, 0), EFI_INVALID_PARAMETER);
    Bytes small = VolumeImage({}, 0x20000);
    EXPECT_EQ(Update()->MergeImage(Update(), small.data(), small.size(), 1), EFI_BAD_BUFFER_SIZE);
    Bytes broken = image;
    broken[40] = 'X';  // volume signature
    EXPECT_EQ(Update()->MergeImage(Update(), broken.data(), kSize, 0), EFI_VOLUME_CORRUPTED);
    EXPECT_EQ(Update()->MergeImage(Update(), image.data(), kSize - 0x1000, 0),
              EFI_VOLUME_CORRUPTED);
}

TEST_F(UpdateTest, MergeWithoutCommitFillsOnlyTheImage) {
    Bytes image = VolumeImage({{"Fresh", kVendor, kNvBsRt, {9}}}, kSize);
    Bytes flash = NvramAreas();
    ASSERT_EQ(Update()->MergeImage(Update(), image.data(), kSize, 0), EFI_SUCCESS);
    EXPECT_EQ(NvramAreas(), flash);
    EXPECT_TRUE(Has(image, "ConIn"));
    EXPECT_TRUE(Has(image, "Boot0001"));
    EXPECT_TRUE(Has(image, "Fresh"));
    EXPECT_FALSE(Has(image, "Scratchy"));
}

TEST_F(UpdateTest, MergeWithCommitReplacesTheStore) {
    Bytes image =
        VolumeImage({{"Fresh", kVendor, kNvBsRt, {9}}, {"ConIn", kGlobal, kNvBsRt, {7}}}, kSize);
    ASSERT_EQ(Update()->MergeImage(Update(), image.data(), kSize, 1), EFI_SUCCESS);
    Bytes d;
    EXPECT_EQ(Get("Fresh", kVendor, &d), EFI_SUCCESS);
    EXPECT_EQ(Get("ConIn", kGlobal, &d), EFI_SUCCESS);
    EXPECT_EQ(d, Bytes{7});  // the image's own copy wins
    EXPECT_EQ(Get("Scratchy", kVendor, &d), EFI_NOT_FOUND);
    EXPECT_EQ(Get("Boot0001", kGlobal, &d), EFI_SUCCESS);
    // And it is what the next boot finds in flash.
    Prepare();
    ASSERT_EQ(Start(), EFI_SUCCESS);
    EXPECT_EQ(Get("Fresh", kVendor, &d), EFI_SUCCESS);
}

TEST_F(UpdateTest, SwitchAreasRefusesAreasItCannotTrust) {
    Place(0x600000, VolumeImage({}, kSize));
    Bytes flash = NvramAreas();
    EXPECT_EQ(SwitchAreas(kFlash + 0x600000, 0, 0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(SwitchAreas(0x1000, 0), EFI_SECURITY_VIOLATION);             // not flash
    EXPECT_EQ(SwitchAreas(kFlash + 0xFF0000, 0), EFI_SECURITY_VIOLATION);  // runs past it
    EXPECT_EQ(SwitchAreas(kFlash + 0x600000, ~0ull - 0x100), EFI_SECURITY_VIOLATION);  // wraps
    // The backup must be erased; the main area must hold an NVRAM volume of the size.
    Place(0x630000, Bytes(16, 0));
    EXPECT_EQ(SwitchAreas(kFlash + 0x600000, kFlash + 0x630000), EFI_SECURITY_VIOLATION);
    EXPECT_EQ(SwitchAreas(kFlash + 0x700000, 0), EFI_SECURITY_VIOLATION);  // erased, no volume
    EXPECT_EQ(SwitchAreas(kFlash + 0x600000, 0, 0x20000), EFI_SECURITY_VIOLATION);
    // Nothing changed: writes still go to the old area.
    ASSERT_EQ(Set("After", kVendor, kNvBsRt, {1}), EFI_SUCCESS);
    EXPECT_NE(NvramAreas(), flash);
    Bytes d;
    EXPECT_EQ(Get("Scratchy", kVendor, &d), EFI_SUCCESS);
}

// Every flash read the driver asks for, passed on to the board's flash.
struct ReadLog {
    static inline FLASH_READ real = nullptr;
    static inline std::vector<uint64_t> addresses;
    static EFI_STATUS EFIAPI Read(UINTN address, UINTN length, VOID* buffer) {
        addresses.push_back(address);
        return real(address, length, buffer);
    }
};

// The flash range ends at kFlash + 16 MiB: an area may end exactly there. An area whose end
// wraps around the address space is refused before any byte of it is read.
TEST_F(UpdateTest, SwitchAreasAtTheEndOfTheFlashRange) {
    FLASH_INTERFACE* flash = board::FlashAccess::Current()->Interface();
    ReadLog::real = flash->FlashRead;
    ReadLog::addresses.clear();
    flash->FlashRead = ReadLog::Read;
    const uint64_t wraps = ~0ull - 0x1000;
    EXPECT_EQ(SwitchAreas(wraps, 0), EFI_SECURITY_VIOLATION);
    EXPECT_EQ(SwitchAreas(kFlash + 0x600000, wraps), EFI_SECURITY_VIOLATION);
    EXPECT_TRUE(ReadLog::addresses.empty()) << std::hex << ReadLog::addresses.front();
    flash->FlashRead = ReadLog::real;

    const uint64_t last = 0x1000000 - kSize;
    Place(last, VolumeImage({{"AtTheEnd", kVendor, kNvBsRt, {8}}}, kSize));
    EXPECT_EQ(SwitchAreas(kFlash + last + 0x1000, 0), EFI_SECURITY_VIOLATION);  // runs past
    ASSERT_EQ(SwitchAreas(kFlash + last, 0), EFI_SUCCESS);
    Bytes d;
    EXPECT_EQ(Get("AtTheEnd", kVendor, &d), EFI_SUCCESS);
    ASSERT_EQ(Set("Later", kVendor, kNvBsRt, {9}), EFI_SUCCESS);
    const uint8_t* area = Chip().GetBytes() + last;
    EXPECT_TRUE(Has(Bytes(area, area + kSize), "Later"));
}

TEST_F(UpdateTest, SwitchAreasMovesTheStoreAndKeepsPreservedVariables) {
    Place(0x600000, VolumeImage({{"Shipped", kVendor, kNvBsRt, {5}}}, kSize));
    ASSERT_EQ(SwitchAreas(kFlash + 0x600000, kFlash + 0x630000), EFI_SUCCESS);
    Bytes d;
    EXPECT_EQ(Get("Shipped", kVendor, &d), EFI_SUCCESS);
    EXPECT_EQ(Get("ConIn", kGlobal, &d), EFI_SUCCESS);
    EXPECT_EQ(Get("Boot0001", kGlobal, &d), EFI_SUCCESS);
    EXPECT_EQ(Get("Scratchy", kVendor, &d), EFI_NOT_FOUND);
    Bytes old = NvramAreas();
    ASSERT_EQ(Set("Later", kVendor, kNvBsRt, {6}), EFI_SUCCESS);
    EXPECT_EQ(NvramAreas(), old);  // the old area is no longer written
    const uint8_t* area = Chip().GetBytes() + 0x600000;
    EXPECT_TRUE(Has(Bytes(area, area + kSize), "Later"));
}

TEST_F(UpdateTest, SwitchAreasStaysOnTheOldAreasWhenTheLoadFails) {
    // A volume whose store state is unusable is rebuilt empty at load; the erase fails.
    Bytes image = VolumeImage({{"Shipped", kVendor, kNvBsRt, {5}}}, kSize);
    image[72 + 23] = 0xFF;  // State byte of the file header
    Place(0x600000, image);
    Chip().FailEraseAt(1);
    EXPECT_EQ(SwitchAreas(kFlash + 0x600000, 0), EFI_DEVICE_ERROR);
    Chip().ClearFaults();
    Bytes d;
    EXPECT_EQ(Get("Scratchy", kVendor, &d), EFI_SUCCESS);
    EXPECT_EQ(Get("Shipped", kVendor, &d), EFI_NOT_FOUND);
    Bytes old = NvramAreas();
    ASSERT_EQ(Set("After", kVendor, kNvBsRt, {6}), EFI_SUCCESS);
    EXPECT_NE(NvramAreas(), old);
    const uint8_t* area = Chip().GetBytes() + 0x600000;
    EXPECT_FALSE(Has(Bytes(area, area + kSize), "After"));
    // And the next boot finds the variables in the old areas.
    Prepare();
    ASSERT_EQ(Start(), EFI_SUCCESS);
    EXPECT_EQ(Get("After", kVendor, &d), EFI_SUCCESS);
    EXPECT_EQ(Get("Scratchy", kVendor, &d), EFI_SUCCESS);
}

TEST_F(UpdateTest, SwitchAreasToLargerAreasGrowsTheStore) {
    Place(0x600000, VolumeImage({}, 0x40000));
    ASSERT_EQ(SwitchAreas(kFlash + 0x600000, kFlash + 0x640000, 0x40000), EFI_SUCCESS);
    uint64_t maximum = 0, remaining = 0, variable = 0;
    ASSERT_EQ(Smi().QueryVariableInfo(kNvBsRt, &maximum, &remaining, &variable), EFI_SUCCESS);
    EXPECT_EQ(maximum, 0x40000u);
    Bytes d;
    EXPECT_EQ(Get("ConIn", kGlobal, &d), EFI_SUCCESS);
    // A large variable needs the larger scratch slots of a reclaim too.
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(Set("Fill", kVendor, kNvBsRt, Bytes(0xC000, static_cast<uint8_t>(i))),
                  EFI_SUCCESS)
            << i;
    }
    EXPECT_EQ(Get("Fill", kVendor, &d), EFI_SUCCESS);
    EXPECT_EQ(d, Bytes(0xC000, 7));
    // The boot-time copy has the old size: mirroring stops for good.
    EXPECT_EQ(Env().BootStack().StatusBlock()[0], 1);
}

// An image the driver cannot allocate for the larger areas is a step it cannot take.
TEST_F(UpdateTest, SwitchAreasTooLargeForSmramIsUnsupportedAndChangesNothing) {
    EXPECT_EQ(SwitchAreas(kFlash, 0, 0xFF0000), EFI_UNSUPPORTED);
    Bytes d;
    EXPECT_EQ(Get("Scratchy", kVendor, &d), EFI_SUCCESS);
    EXPECT_EQ(Set("After", kVendor, kNvBsRt, {5}), EFI_SUCCESS);
    Prepare();
    ASSERT_EQ(Start(), EFI_SUCCESS);
    EXPECT_EQ(Get("After", kVendor, &d), EFI_SUCCESS);
}

TEST_F(UpdateTest, SwitchAreasNeedsTheFlashForm) {
    board::SmmOptions o;
    o.modeFlags = 0x08;  // memory only
    Prepare(o);
    ASSERT_EQ(Start(), EFI_SUCCESS);
    EXPECT_EQ(SwitchAreas(kFlash + 0x600000, 0), EFI_UNSUPPORTED);
}

}  // namespace
}  // namespace varsmm_test
