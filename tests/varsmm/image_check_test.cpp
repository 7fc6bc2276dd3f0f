// The health of NVRAM images as `nvram check` reports it, the verdict every command that
// writes asks first, and the listing: damaged images are never called healthy, and those that
// cannot be changed safely are broken.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board/nvram/flash_store.h"
#include "board/profile/firmware_image.h"
#include "varsmm/store/byte_io.h"

namespace {

using Bytes = std::vector<uint8_t>;
using board::nvram::FlashStore;
using board::nvram::InspectAreas;
using board::nvram::InspectImage;
using board::nvram::StoreReport;

constexpr EFI_GUID kVendor = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr size_t kMain = 0x500000, kBackup = 0x530000, kArea = 0x30000;
constexpr size_t kRecords = 96;  // after the volume and file headers

// Runs f on a read-write session over the image's areas.
void Change(Bytes& image, const std::function<void(FlashStore&)>& f) {
    std::string error;
    auto layout = board::nvram::LocateAreas(image, error);
    ASSERT_TRUE(layout) << error;
    FlashStore store(image.data(), image.size());
    ASSERT_FALSE(EFI_ERROR(store.Load(*layout, false)));
    f(store);
}

// The board's image with, in its current area: A's head (16 bytes, at 96), A's update (32
// bytes, at 112), B's head (14 bytes, at 144) and A's second update (32 bytes, at 158, the
// last record). compacted: the store was compacted once, so the current area is the backup and
// the main one holds the superseded store.
Bytes Prepared(bool compacted) {
    Bytes image = board::image::DefaultImage();
    Change(image, [&](FlashStore& s) {
        if (compacted) {
            ASSERT_EQ(s.Compact(), EFI_SUCCESS);
            ASSERT_EQ(s.Context().FlashOps.MainArea, board::FlashChip::kWindowBase + kBackup);
        }
        ASSERT_EQ(s.UsedBytes(), kRecords) << "the area is expected to start empty";
        ASSERT_EQ(s.Write(u"A", kVendor, 0x03, {1, 1, 1}), EFI_SUCCESS);
        ASSERT_EQ(s.Write(u"A", kVendor, 0x03, Bytes(22, 2)), EFI_SUCCESS);
        ASSERT_EQ(s.Write(u"B", kVendor, 0x03, {7}), EFI_SUCCESS);
        ASSERT_EQ(s.Write(u"A", kVendor, 0x03, Bytes(22, 3)), EFI_SUCCESS);
    });
    return image;
}

bool Mentions(const StoreReport& r, const std::string& words) {
    for (const std::string& p : r.problems)
        if (p.find(words) != std::string::npos) return true;
    return false;
}

std::string Problems(const StoreReport& r) {
    std::string all;
    for (const std::string& p : r.problems) all += p + "\n";
    return all;
}

TEST(ImageCheck, DamagedImagesAreNeverCalledHealthy) {
    struct Case {
        const char* what;
        bool compacted;
        std::function<void(Bytes&)> damage;
        bool broken;
        const char* words;
    } cases[] = {
        {"extended header offset of the current area damaged", true,
         [](Bytes& b) {
             varsmm::Write16(b.data() + kBackup + 52, 72);
             varsmm::Write32(b.data() + kBackup + 72 + 16, 160);
         },
         true, "damaged volume header"},
        {"NVRAM file name damaged in both areas", false,
         [](Bytes& b) {
             b[kMain + 72] ^= 0xFF;
             b[kBackup + 72] ^= 0xFF;
         },
         true, "NVRAM file header"},
        {"first record damaged, records behind it", false,
         [](Bytes& b) { b[kMain + kRecords + 3] = 'X'; }, true, "first record"},
        {"a Next on another variable's head record", false,
         [](Bytes& b) { varsmm::Write24(b.data() + kMain + kRecords + 6, 48); }, false,
         "another variable"},
        {"a link cut short", false,
         [](Bytes& b) { varsmm::Write24(b.data() + kMain + kRecords + 16 + 6, 0xF0002E); }, false,
         "torn link"},
        {"the superseded area claims twice its size", true,
         [](Bytes& b) { varsmm::Write64(b.data() + kMain + 32, 2 * kArea); }, false,
         "volume length 0x60000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = Prepared(c.compacted);
        ASSERT_TRUE(InspectImage(image).healthy) << Problems(InspectImage(image));
        c.damage(image);
        StoreReport r = InspectImage(image);
        EXPECT_FALSE(r.healthy);
        EXPECT_EQ(r.broken, c.broken) << Problems(r);
        EXPECT_TRUE(Mentions(r, c.words)) << Problems(r);
        EXPECT_EQ(InspectAreas(image).broken, c.broken);
    }
}

// A file of the two areas alone, whose main area claims the length of both: the store in the
// middle shows where the backup begins, and the current area's length is wrong.
TEST(ImageCheck, AreaFileWhoseMainClaimsBothAreas) {
    Bytes image = Prepared(false);
    Bytes areas(image.begin() + kMain, image.begin() + kMain + 2 * kArea);
    varsmm::Write64(areas.data() + 32, 2 * kArea);
    std::string error;
    auto layout = board::nvram::LocateAreas(areas, error);
    ASSERT_TRUE(layout) << error;
    EXPECT_EQ(layout->size, kArea);
    EXPECT_EQ(layout->backup.value_or(0), kArea);
    StoreReport r = InspectImage(areas);
    EXPECT_TRUE(r.broken) << Problems(r);
    EXPECT_TRUE(Mentions(r, "volume length 0x60000")) << Problems(r);
}

// A power cut inside the first record of an empty store leaves bytes no reader takes for a
// record: repairable (the next write compacts), so the image is not broken.
TEST(ImageCheck, InterruptedFirstRecordIsRepairable) {
    Bytes image = board::image::DefaultImage();
    varsmm::Write16(image.data() + kMain + kRecords + 4, 40);  // the Size of a record never signed
    StoreReport r = InspectImage(image);
    EXPECT_FALSE(r.healthy);
    EXPECT_FALSE(r.broken) << Problems(r);
    Change(image, [](FlashStore& s) { ASSERT_EQ(s.Write(u"C", kVendor, 0x03, {3}), EFI_SUCCESS); });
    EXPECT_TRUE(InspectImage(image).healthy) << Problems(InspectImage(image));
}

// A link cut short (the second update's) keeps the value from before and is gone after a
// compaction.
TEST(ImageCheck, CompactRepairsATornLink) {
    Bytes image = Prepared(false);
    varsmm::Write24(image.data() + kMain + kRecords + 16 + 6, 0xF0002E);
    ASSERT_EQ(InspectImage(image).tornLinks, 1u);
    Change(image, [](FlashStore& s) {
        Bytes value;
        uint32_t attributes = 0;
        ASSERT_EQ(s.Read(u"A", kVendor, value, attributes), EFI_SUCCESS);
        EXPECT_EQ(value, Bytes(22, 2));
        ASSERT_EQ(s.Compact(), EFI_SUCCESS);
    });
    StoreReport r = InspectImage(image);
    EXPECT_TRUE(r.healthy) << Problems(r);
    EXPECT_EQ(r.live, 2u);
}

// The listing reads the variables without the record inspection, and says why an image must not
// be changed.
TEST(ImageCheck, ListImage) {
    Bytes image = Prepared(false);
    board::nvram::ImageListing listing = board::nvram::ListImage(image);
    ASSERT_FALSE(listing.error) << *listing.error;
    EXPECT_TRUE(listing.warnings.empty());
    std::vector<std::u16string> names;
    for (const auto& v : listing.variables)
        if (v.store == "nvram") names.push_back(v.name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"B"}));
    EXPECT_EQ(listing.variables[0].records, 3u);
    image[kMain + 72] ^= 0xFF;
    image[kBackup + 72] ^= 0xFF;
    listing = board::nvram::ListImage(image);
    EXPECT_FALSE(listing.error);
    ASSERT_FALSE(listing.warnings.empty());
    EXPECT_NE(listing.warnings[0].find("NVRAM file header"), std::string::npos);
    EXPECT_EQ(listing.variables.size(), 2u);
    listing = board::nvram::ListImage(Bytes(100, 0xFF));
    EXPECT_TRUE(listing.error);
}

}  // namespace
