// Writing the capsule's image: block counting, what is erased and written for unchanged and
// changed areas, retries, the preserved parts (record block, "BSA_" block), the FV_US_MAIN
// signature across an interrupted update, POST codes and CMOS markers, the read-back.
#include <algorithm>
#include <map>

#include "romwriter_fixture.h"

namespace romwriter_test {
namespace {

using board::image::kRecordBlockOffset;
using board::image::kRecordBlockSize;
using Records = std::vector<board::image::Record>;

const board::Guid kFtmGuid = *board::Guid::parse("4034591C-48EA-4CDC-864F-E7CB61CFD0F2");

std::vector<uint64_t> blocksOf(const char* area) {
    std::vector<uint64_t> out;
    for (uint32_t o = 0; o < areaSize(area); o += 0x1000) out.push_back(areaOffset(area) + o);
    return out;
}

struct CountCase {
    uint32_t flags;
    bool sicf;
    uint32_t blocks;
};

class BlockCount : public RomwriterTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(BlockCount, ValidationCountsTheBlocksAnUpdateTouches) {
    const CountCase& c = GetParam();
    if (!c.sicf) {
        std::vector<uint8_t> image = running;
        board::image::writeRecords(image, {{"MACA", {1, 2, 3, 4, 5, 6}}});
        setCapsuleImage(image);
    }
    firmware->chip().clearLog();
    ASSERT_EQ(validate(c.flags), 0u);
    EXPECT_EQ(*plugin.block_count, c.blocks);
    EXPECT_TRUE(firmware->chip().log().empty());  // validation neither erases nor writes
    EXPECT_EQ(firmware->flash().stats().begins, 0u);
}

INSTANTIATE_TEST_SUITE_P(Flags, BlockCount,
                         ::testing::Values(CountCase{0, true, 2773}, CountCase{0, false, 2769},
                                           CountCase{0x400, true, 2785},
                                           CountCase{0x400, false, 2785}, CountCase{0x100, true, 4},
                                           CountCase{0x100, false, 0},
                                           CountCase{0x100 | 0x1000, true, 4 + 64 + 1},
                                           CountCase{0x100 | 0x800, true, 4 + 96}));

TEST_F(RomwriterTest, UnchangedCapsuleWritesOnlyWhatTheProcedureMust) {
    ASSERT_EQ(validate(), 0u);
    firmware->chip().clearLog();
    ASSERT_EQ(update(), 0u);
    EXPECT_EQ(message(), "BIOS update successfully completed. ");
    EXPECT_EQ(*plugin.block_count, 0u);
    // NVRAM areas: erased block by block, then their store headers and last blocks written
    // back; FV_US_MAIN: first block (signature cleared) and last block; the record block's
    // last block; the signature alone.
    const uint32_t nv = areaOffset("NVRAM"), nvb = areaOffset("NVRAM_BACKUP");
    const uint32_t us = areaOffset("FV_US_MAIN");
    std::vector<uint64_t> expectedWrites = {
        us,           us + 0x3F000, kRecordBlockOffset + 0x3000, nvb, nvb + 0x2F000, nv,
        nv + 0x2F000, us + 40};
    EXPECT_EQ(programs(), expectedWrites);
    std::vector<uint64_t> expectedErases = blocksOf("NVRAM");
    for (uint64_t b : blocksOf("NVRAM_BACKUP")) expectedErases.push_back(b);
    for (size_t i = 0; i + 1 < expectedWrites.size(); ++i)
        expectedErases.push_back(expectedWrites[i]);
    EXPECT_EQ(erases(), expectedErases);
    EXPECT_EQ(firmware->image(), running);
    EXPECT_EQ(firmware->flash().stats().outsideSession, 0u);
}

TEST_F(RomwriterTest, ChangedBlocksAreWrittenWithTheAreasLastBlock) {
    std::vector<uint8_t> image = running;
    const uint32_t main = areaOffset("FV_MAIN");
    const std::vector<uint64_t> changed = {main + 0x1000, main + 0x200000, main + 0x3A0000};
    for (uint64_t b : changed) image[b + 0x123] ^= 0x5A;
    setCapsuleImage(image);
    ASSERT_EQ(validate(), 0u);
    firmware->chip().clearLog();
    ASSERT_EQ(update(), 0u);
    auto inMain = [&](const std::vector<uint64_t>& offsets) {
        std::vector<uint64_t> out;
        for (uint64_t p : offsets)
            if (p >= main && p < main + areaSize("FV_MAIN")) out.push_back(p);
        return out;
    };
    std::vector<uint64_t> expected = changed;
    expected.push_back(main + areaSize("FV_MAIN") - 0x1000);
    EXPECT_EQ(inMain(programs()), expected);
    EXPECT_EQ(inMain(erases()), expected);
    EXPECT_EQ(programs().size(), 8u + expected.size());
    EXPECT_EQ(firmware->image(), image);
}

TEST_F(RomwriterTest, BlockCounterFallsToZeroDuringTheUpdate) {
    std::vector<uint8_t> image = running;
    image[areaOffset("FV_BB") + 0x5000] ^= 1;
    setCapsuleImage(image);
    ASSERT_EQ(validate(), 0u);
    ASSERT_EQ(*plugin.block_count, 2773u);
    // Watch the counter at every SEG32 call (one per operation and per skipped block).
    std::vector<uint32_t> seen;
    driver().setSeg32Handler([&](const board::Seg32Call&) { seen.push_back(*plugin.block_count); });
    ASSERT_EQ(update(0, 0x000F0000), 0u);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
    EXPECT_LE(seen.front(), 2773u);
    EXPECT_LE(seen.back(), 2u);
    EXPECT_EQ(*plugin.block_count, 0u);
}

TEST_F(RomwriterTest, BlockThatNeverVerifiesIsRetriedThenReported) {
    std::vector<uint8_t> image = running;
    const uint32_t bad = areaOffset("FV_DATA") + 0x5000;
    image[bad + 7] ^= 0xFF;
    setCapsuleImage(image);
    ASSERT_EQ(validate(0x8000), 0u);
    firmware->flash().setStuckBlock(bad);
    firmware->chip().clearLog();
    EXPECT_EQ(update(0x8000), 0x80000040u);
    EXPECT_EQ(message(), "Flash verification failed at offset 0x00595000.");
    auto count = [](const std::vector<uint64_t>& v, uint64_t x) {
        return std::count(v.begin(), v.end(), x);
    };
    EXPECT_EQ(count(erases(), bad), 21);
    // The stuck block's programs never reach the chip; the service saw them all.
    EXPECT_EQ(firmware->flash().stats().writes - programs().size(), 21u);
    // The procedure still ran to its end: signature written, end POST code, marker cleared.
    const uint32_t sig = areaOffset("FV_US_MAIN") + 40;
    EXPECT_EQ(std::memcmp(&firmware->image()[sig], "_FVH", 4), 0);
    EXPECT_EQ(portWrites(0x80).back(), 0xFFu);
    EXPECT_EQ(platform->cmos().byte(0x6E), 0u);
    // A failed update does not mark the factory mode.
    uint32_t attributes = 0;
    std::vector<uint8_t> data;
    EXPECT_NE(platform->variables().getVariable(u"FTMActiveFlag", kFtmGuid, &attributes, &data),
              0u);
}

TEST_F(RomwriterTest, SignatureThatDoesNotReadBackIsReported) {
    ASSERT_EQ(validate(), 0u);
    // An unchanged image: seven blocks, then the signature as the eighth program.
    firmware->chip().failProgramAt(8);
    firmware->chip().clearLog();
    EXPECT_EQ(update(), 0x80000040u);
    EXPECT_EQ(message(), "Flash verification failed at offset 0x00690028.");
    ASSERT_EQ(programs().size(), 8u);
    EXPECT_EQ(programs().back(), areaOffset("FV_US_MAIN") + 40u);
    const std::vector<uint8_t> flash = firmware->image();
    const uint32_t sig = areaOffset("FV_US_MAIN") + 40;
    EXPECT_EQ(std::vector<uint8_t>(flash.begin() + sig, flash.begin() + sig + 4),
              std::vector<uint8_t>(4, 0xFF));
}

TEST_F(RomwriterTest, FailedStatusesShowAsPostCodes) {
    std::vector<uint8_t> image = running;
    image[areaOffset("FV_DATA") + 0x5000] ^= 1;
    setCapsuleImage(image);
    ASSERT_EQ(validate(), 0u);
    firmware->chip().failEraseAt(1);
    firmware->chip().failProgramAt(1);
    accessLog().clear();
    EXPECT_EQ(update(), 0u);  // both blocks recover on their retry
    const auto post = portWrites(0x80);
    EXPECT_NE(std::find(post.begin(), post.end(), 0xCCu), post.end());
    EXPECT_NE(std::find(post.begin(), post.end(), 0xDDu), post.end());
    EXPECT_EQ(firmware->image(), image);
}

TEST_F(RomwriterTest, PostCodesAndCmosMarkers) {
    accessLog().clear();
    ASSERT_EQ(validate(0x400), 0u);
    EXPECT_EQ(portWrites(0x80), (std::vector<uint32_t>{0xF0, 0xFE, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5,
                                                       0xF8, 0xE2, 0xF9, 0xFA, 0xFB, 0xFC, 0xFF}));
    std::vector<uint32_t> cmos;
    for (const auto& a : accessLog().only(board::AccessKind::PortWrite))
        if (a.address == 0x70 || a.address == 0x71) cmos.push_back(static_cast<uint32_t>(a.value));
    EXPECT_EQ(cmos, (std::vector<uint32_t>{0x6E, 0x5A, 0x78, 0x00, 0x6E, 0x00}));
    accessLog().clear();
    ASSERT_EQ(validate(0x100), 0u);
    EXPECT_EQ(portWrites(0x80), (std::vector<uint32_t>{0xF0, 0xE1, 0xFF}));
}

TEST_F(RomwriterTest, InterruptedUpdateLeavesUserMainUnsignedAndARerunCompletesIt) {
    board::image::ImageOptions options;
    options.seed = 7;  // every area differs
    std::vector<uint8_t> image = board::image::buildImage(options);
    // The cut between two flash operations, and inside one as real flash tears a program.
    struct Cut {
        const char* what;
        bool torn;
        board::FlashChip::Tear tear;
    } cuts[] = {
        {"between operations", false, {}},
        {"torn at the first byte", true, {0, 0x0F}},
        {"torn half-way", true, {2048, 0xF0}},
        {"torn at the last byte", true, {4095, 0x5A}},
    };
    const std::vector<uint8_t> before = running;
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.what);
        setRunningImage(before);
        setCapsuleImage(image);
        ASSERT_EQ(validate(), 0u);
        firmware->chip().clearLog();
        // During the FSP areas; operation 901 is a block program (900 erases its block).
        const uint64_t at = c.torn ? 901 : 900;
        firmware->chip().cutPowerAfter(at);
        if (c.torn) firmware->chip().tearCutProgram(c.tear);
        // Nothing reaches the flash after the cut, so the blocks that follow do not verify.
        EXPECT_EQ(update(), 0x80000040u);
        const auto& log = firmware->chip().log();
        ASSERT_GT(log.size(), at);
        if (c.torn) {
            EXPECT_EQ(log[at].kind, board::FlashOperation::Program) << "the cut tears a program";
        }
        const uint32_t sig = areaOffset("FV_US_MAIN") + 40;
        const std::vector<uint8_t> cut = firmware->image();
        EXPECT_EQ(std::vector<uint8_t>(cut.begin() + sig, cut.begin() + sig + 4),
                  std::vector<uint8_t>(4, 0xFF));
        EXPECT_TRUE(firmware->chip().powerLost());

        // Power back; the host runs the update again with the same capsule file.
        firmware->chip().clearFaults();
        setCapsuleImage(image);
        ASSERT_EQ(validate(), 0u);
        ASSERT_EQ(update(), 0u);
        const std::vector<uint8_t> flash = firmware->image();
        for (const auto& area : board::image::areas()) {
            const std::string name = area.name;
            const bool preserved =
                name == "ME" || name == "FV_EVENT_LOG" || name == "IGD" || name == "FV_BACKUP";
            const auto& want = preserved ? before : image;
            EXPECT_TRUE(std::equal(flash.begin() + area.offset,
                                   flash.begin() + area.offset + area.size,
                                   want.begin() + area.offset))
                << name;
        }
        EXPECT_EQ(board::image::readRecords(flash), board::image::readRecords(before));
    }
}

TEST_F(RomwriterTest, RecordBlockKeepsTheRunningRecordsAndTakesTheNewSicf) {
    std::vector<uint8_t> old = running;
    board::image::writeRecords(old,
                               {{"AAAA", {1, 2, 3}}, {"SICF", {9, 9, 9, 9, 9}}, {"BBBB", {4}}});
    setRunningImage(old);
    std::vector<uint8_t> image = old;
    board::image::writeRecords(image, {{"CCCC", {7, 7}}, {"SICF", {'n', 'e', 'w'}}});
    std::memcpy(&image[kRecordBlockOffset], "NEWH", 4);  // header comes from the running block
    setCapsuleImage(image);
    ASSERT_EQ(validate(), 0u);
    const Records expected = {{"AAAA", {1, 2, 3}}, {"BBBB", {4}}, {"SICF", {'n', 'e', 'w'}}};
    // The merge runs in the validation pass, in the host's capsule buffer.
    std::vector<uint8_t> merged(newImage(), newImage() + board::image::kImageSize);
    EXPECT_EQ(board::image::readRecords(merged), expected);
    EXPECT_EQ(std::memcmp(&merged[kRecordBlockOffset], &old[kRecordBlockOffset], 8), 0);
    const uint32_t end = kRecordBlockOffset + 8 + (8 + 4) + (8 + 4) + (8 + 4);
    EXPECT_TRUE(std::all_of(merged.begin() + end,
                            merged.begin() + kRecordBlockOffset + kRecordBlockSize,
                            [](uint8_t b) { return b == 0xFF; }));
    ASSERT_EQ(update(), 0u);
    EXPECT_EQ(board::image::readRecords(firmware->image()), expected);
    // The record block goes with request flag 0x80000000, everything else with 0.
    const auto& flags = firmware->flash().writeFlags();
    // Its first block changed (records moved) and its last block is always written.
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 0x80000000u), 2);
}

TEST_F(RomwriterTest, RecordsThatDoNotFitLeaveTheRecordBlockOut) {
    std::vector<uint8_t> old = running;
    board::image::writeRecords(old,
                               {{"FULL", std::vector<uint8_t>(kRecordBlockSize - 8 - 8 - 16, 1)}});
    setRunningImage(old);
    std::vector<uint8_t> image = running;
    board::image::writeRecords(image, {{"SICF", std::vector<uint8_t>(64, 2)}});
    setCapsuleImage(image);
    ASSERT_EQ(validate(), 0u);
    EXPECT_EQ(*plugin.block_count, 2769u);
    ASSERT_EQ(update(), 0u);
    EXPECT_EQ(board::image::readRecords(firmware->image()), board::image::readRecords(old));
}

struct BsaCase {
    const char* what;
    uint32_t flags;
    uint32_t runningLength;  // length field of the running block
    uint32_t newLength;      // length field of the new image's block
    bool carried;
};

class BsaCarry : public RomwriterTest, public ::testing::WithParamInterface<BsaCase> {};

TEST_P(BsaCarry, RunningBlockReplacesTheNewBlocksData) {
    const BsaCase& c = GetParam();
    const uint32_t length = board::image::kBsaOffset + 4, data = board::image::kBsaOffset + 8;
    std::vector<uint8_t> old = running;
    std::memcpy(&old[length], &c.runningLength, 4);
    setRunningImage(old);
    std::vector<uint8_t> image = running;
    std::memcpy(&image[length], &c.newLength, 4);
    std::memset(&image[data], 0x33, board::image::kBsaDataSize);
    setCapsuleImage(image);
    ASSERT_EQ(validateAndUpdate(c.flags), 0u) << c.what;
    const std::vector<uint8_t> flash = firmware->image();
    const std::vector<uint8_t> expected =
        c.carried ? std::vector<uint8_t>(old.begin() + data, old.begin() + data + 0x40)
                  : std::vector<uint8_t>(0x40, 0x33);
    EXPECT_EQ(std::vector<uint8_t>(flash.begin() + data, flash.begin() + data + 0x40), expected)
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, BsaCarry,
    ::testing::Values(BsaCase{"equal lengths", 0, 0x40, 0x40, true},
                      BsaCase{"0x1000 keeps the new block", 0x1000, 0x40, 0x40, false},
                      BsaCase{"lengths differ", 0, 0x40, 0x3F, false},
                      // A length that runs past FV_US_MAIN names no block.
                      BsaCase{"running length past the area", 0, 0x40000, 0x40000, false}));

TEST_F(RomwriterTest, PartialUpdateLeavesTheFirmwareVolumesAndNvram) {
    board::image::ImageOptions options;
    options.seed = 3;
    setCapsuleImage(board::image::buildImage(options));
    ASSERT_EQ(validateAndUpdate(0x100), 0u);
    std::vector<uint8_t> expected = running;
    // Only the record block's last block may change (records identical, so nothing does).
    EXPECT_EQ(firmware->image(), expected);
    EXPECT_EQ(firmware->flash().stats().erases, 1u);
}

TEST_F(RomwriterTest, FtmActiveFlagAfterASuccessfulUpdate) {
    const board::Guid guid = kFtmGuid;
    ASSERT_EQ(validate(0x8000), 0u);
    uint32_t attributes = 0;
    std::vector<uint8_t> data;
    EXPECT_NE(platform->variables().getVariable(u"FTMActiveFlag", guid, &attributes, &data), 0u);
    ASSERT_EQ(update(0x8000), 0u);
    ASSERT_EQ(platform->variables().getVariable(u"FTMActiveFlag", guid, &attributes, &data), 0u);
    EXPECT_EQ(attributes, 7u);
    EXPECT_EQ(data, std::vector<uint8_t>{1});
    EXPECT_EQ(driver().liveAllocations(), 0u);
}

TEST_F(RomwriterTest, ReadBackCopiesAllButTheMeArea) {
    std::vector<uint8_t> buffer(0x1000000, 0xAA);
    uint32_t length = 0x1000000;
    ASSERT_EQ(plugin.get_bios_image(buffer.data(), &length), 0u);
    EXPECT_EQ(length, 0x1000000u);
    EXPECT_EQ(message(), "Image read successfully completed.");
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 0x500000,
                            [](uint8_t b) { return b == 0xAA; }));
    EXPECT_TRUE(std::equal(buffer.begin() + 0x500000, buffer.end(), running.begin() + 0x500000));
    EXPECT_EQ(driver().liveMappings(), kSecureFlashBuffers);
    EXPECT_EQ(driver().liveAllocations(), 0u);

    length = 0xFFFFFF;
    EXPECT_EQ(plugin.get_bios_image(buffer.data(), &length), 0x80000021u);
    EXPECT_EQ(message(), "Incorrect bios size in DMI.");

    std::vector<uint8_t> image = running;
    image[board::image::kInfoBlockOffset + 110] = '8';
    setRunningImage(image);
    length = 0x1000000;
    EXPECT_EQ(plugin.get_bios_image(buffer.data(), &length), 0x80000001u);
}

}  // namespace
}  // namespace romwriter_test
