// Writing the capsule's image: block counting, what is erased and written for unchanged and
// changed areas, retries, the preserved parts (record block, "BSA_" block), the FV_US_MAIN
// signature across an interrupted update, POST codes and CMOS markers, the read-back.
#include <algorithm>
#include <map>
#include <set>

#include "romwriter_fixture.h"

namespace romwriter_test {
namespace {

using board::image::kRecordBlockOffset;
using board::image::kRecordBlockSize;
using Records = std::vector<board::image::Record>;

const board::Guid kFtmGuid = *board::Guid::Parse("4034591C-48EA-4CDC-864F-E7CB61CFD0F2");

// Walks the area in 4 KiB steps and returns offsets from the start of the image in ascending
// order, ready to compare with Erases(). NVRAM, whose last block lies at +0x2F000, gives 48
// entries.
std::vector<uint64_t> BlocksOf(const char* area) {
    std::vector<uint64_t> out;
    for (uint32_t o = 0; o < AreaSize(area); o += 0x1000) out.push_back(AreaOffset(area) + o);
    return out;
}

// With sicf false the capsule carries no SICF record, which takes the record block's four blocks
// out of the count: 2773 becomes 2769. Under flag 0x400 both variants expect 2785.
struct CountCase {
    uint32_t flags;
    bool sicf;
    uint32_t blocks;
};

class BlockCount : public RomwriterTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(BlockCount, ValidationCountsTheBlocksAnUpdateTouches) {
    const CountCase& c = GetParam();
    if (!c.sicf) {
        std::vector<uint8_t> image = running_;
        board::image::WriteRecords(image, {{"MACA", {1, 2, 3, 4, 5, 6}}});
        SetCapsuleImage(image);
    }
    firmware_->Chip().ClearLog();
    ASSERT_EQ(Validate(c.flags), 0u);
    EXPECT_EQ(*plugin_.blockCount, c.blocks);
    EXPECT_TRUE(firmware_->Chip().GetLog().empty());  // validation neither erases nor writes
    EXPECT_EQ(firmware_->Flash().Stats().begins, 0u);
}

// The partial rows add up from parts: 4 for the record block, 64 for FV_US_MAIN (0x40000 bytes)
// plus 1 for its signature, and 96 for 48 blocks each in NVRAM and NVRAM_BACKUP. The totals
// include blocks that the update later skips as unchanged, so they exceed the programs seen in the
// chip log.
INSTANTIATE_TEST_SUITE_P(Flags, BlockCount,
                         ::testing::Values(CountCase{0, true, 2773}, CountCase{0, false, 2769},
                                           CountCase{0x400, true, 2785},
                                           CountCase{0x400, false, 2785}, CountCase{0x100, true, 4},
                                           CountCase{0x100, false, 0},
                                           CountCase{0x100 | 0x1000, true, 4 + 64 + 1},
                                           CountCase{0x100 | 0x800, true, 4 + 96}));

TEST_F(RomwriterTest, UnchangedCapsuleWritesOnlyWhatTheProcedureMust) {
    ASSERT_EQ(Validate(), 0u);
    firmware_->Chip().ClearLog();
    ASSERT_EQ(Update(), 0u);
    EXPECT_EQ(Message(), "BIOS update successfully completed. ");
    EXPECT_EQ(*plugin_.blockCount, 0u);
    // NVRAM areas: erased block by block, then their store headers and last blocks written
    // back; FV_US_MAIN: first block (signature cleared) and last block; the record block's
    // last block; the signature alone.
    const uint32_t nv = AreaOffset("NVRAM"), nvb = AreaOffset("NVRAM_BACKUP");
    const uint32_t us = AreaOffset("FV_US_MAIN");
    std::vector<uint64_t> expectedWrites = {
        us,           us + 0x3F000, kRecordBlockOffset + 0x3000, nvb, nvb + 0x2F000, nv,
        nv + 0x2F000, us + 40};
    EXPECT_EQ(Programs(), expectedWrites);
    std::vector<uint64_t> expectedErases = BlocksOf("NVRAM");
    for (uint64_t b : BlocksOf("NVRAM_BACKUP")) expectedErases.push_back(b);
    for (size_t i = 0; i + 1 < expectedWrites.size(); ++i)
        expectedErases.push_back(expectedWrites[i]);
    EXPECT_EQ(Erases(), expectedErases);
    EXPECT_EQ(firmware_->Flash().Stats().erases, expectedErases.size());  // no empty requests
    EXPECT_EQ(firmware_->Image(), running_);
    EXPECT_EQ(firmware_->Flash().Stats().outsideSession, 0u);
    EXPECT_TRUE(Driver().Seg32Calls().empty());  // no SEG32 entry given
}

// FV_MAIN adds four programs to the eight of an unchanged image: its three changed blocks and its
// last block at +0x5EF000, which is rewritten although its data is the same.
TEST_F(RomwriterTest, ChangedBlocksAreWrittenWithTheAreasLastBlock) {
    std::vector<uint8_t> image = running_;
    const uint32_t main = AreaOffset("FV_MAIN");
    const std::vector<uint64_t> changed = {main + 0x1000, main + 0x200000, main + 0x3A0000};
    for (uint64_t b : changed) image[b + 0x123] ^= 0x5A;
    SetCapsuleImage(image);
    ASSERT_EQ(Validate(), 0u);
    firmware_->Chip().ClearLog();
    ASSERT_EQ(Update(), 0u);
    auto inMain = [&](const std::vector<uint64_t>& offsets) {
        std::vector<uint64_t> out;
        for (uint64_t p : offsets)
            if (p >= main && p < main + AreaSize("FV_MAIN")) out.push_back(p);
        return out;
    };
    std::vector<uint64_t> expected = changed;
    expected.push_back(main + AreaSize("FV_MAIN") - 0x1000);
    EXPECT_EQ(inMain(Programs()), expected);
    EXPECT_EQ(inMain(Erases()), expected);
    EXPECT_EQ(Programs().size(), 8u + expected.size());
    EXPECT_EQ(firmware_->Image(), image);
}

// What a host sees from its SEG32 entry while the update runs: one call per operation and per
// block left as it was, the counter falling by one block at a time to 0, and the stage's message.
struct SeenCall {
    uint32_t post;     // the last POST code before the call
    uint32_t counter;  // QUOR_block_count at the call
    uint8_t function;  // sub-function of the function block
    uint32_t offset;
};

TEST_F(RomwriterTest, BlockCounterFallsToZeroDuringTheUpdate) {
    std::vector<uint8_t> image = running_;
    image[AreaOffset("FV_BB") + 0x5000] ^= 1;
    SetCapsuleImage(image);
    ASSERT_EQ(Validate(), 0u);
    ASSERT_EQ(*plugin_.blockCount, 2773u);
    std::vector<SeenCall> seen;
    std::set<std::string> messages;
    Driver().SetSeg32Handler([&](const board::Seg32Call& call) {
        const auto post = PortWrites(0x80);
        uint32_t offset = 0;
        std::memcpy(&offset, &call.block[4], 4);
        seen.push_back(
            {post.empty() ? 0 : post.back(), *plugin_.blockCount, call.block[16], offset});
        messages.insert(Message());
    });
    GetAccessLog().Clear();
    ASSERT_EQ(Update(0, 0x000F0000), 0u);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(messages, std::set<std::string>{"Image outdated. "});
    EXPECT_EQ(seen.front().counter, 2773u);
    for (size_t i = 1; i < seen.size(); ++i) {
        ASSERT_LE(seen[i].counter, seen[i - 1].counter) << i;
        ASSERT_LE(seen[i - 1].counter - seen[i].counter, 1u) << i;
    }
    // Per stage: calls, and blocks counted down (from the last call of the stage before).
    auto stage = [&seen](uint32_t post) {
        size_t calls = 0;
        uint32_t before = 0, after = 0;
        for (size_t i = 0; i < seen.size(); ++i) {
            if (seen[i].post != post) continue;
            if (calls++ == 0) before = seen[i - 1].counter;
            after = seen[i].counter;
        }
        return std::make_pair(calls, before - after);
    };
    // FV_BB: five blocks left, block 5 erased and written, 249 left, its last block erased
    // and written.
    EXPECT_EQ(stage(0xF1), std::make_pair(size_t{5 + 2 + 249 + 2}, 256u));
    // Unchanged areas: one call per block and one more.
    EXPECT_EQ(stage(0xF2), std::make_pair(size_t{128 + 1 + 224 + 1 + 16 + 1}, 368u));
    EXPECT_EQ(stage(0xF4), std::make_pair(size_t{256 + 1}, 256u));
    // The signature is the last write: every counted block is done.
    EXPECT_EQ(seen.back().function, 0x24);
    const SeenCall& signature = seen[seen.size() - 2];
    EXPECT_EQ(signature.function, 0x23);
    EXPECT_EQ(signature.offset, AreaOffset("FV_US_MAIN") + 40);
    EXPECT_EQ(signature.counter, 0u);
    EXPECT_EQ(*plugin_.blockCount, 0u);

    // An update after a validation that counted fewer blocks still ends at 0.
    Driver().SetSeg32Handler(nullptr);
    ASSERT_EQ(Validate(0x100), 0u);
    ASSERT_EQ(*plugin_.blockCount, 4u);
    ASSERT_EQ(Update(), 0u);
    EXPECT_EQ(*plugin_.blockCount, 0u);
}

TEST_F(RomwriterTest, BlockThatNeverVerifiesIsRetriedThenReported) {
    std::vector<uint8_t> image = running_;
    // Two blocks that never take a program; the message names the first.
    const uint32_t bad = AreaOffset("FV_DATA") + 0x5000, later = AreaOffset("FV_MAIN") + 0x3000;
    image[bad + 7] ^= 0xFF;
    image[later + 7] ^= 0xFF;
    SetCapsuleImage(image);
    ASSERT_EQ(Validate(0x8000), 0u);
    firmware_->Flash().SetStuckBlock(bad);
    firmware_->Flash().SetStuckBlock(later);
    firmware_->Chip().ClearLog();
    EXPECT_EQ(Update(0x8000), 0x80000040u);
    EXPECT_EQ(Message(), "Flash verification failed at offset 0x00595000.");
    auto count = [](const std::vector<uint64_t>& v, uint64_t x) {
        return std::count(v.begin(), v.end(), x);
    };
    EXPECT_EQ(count(Erases(), bad), 21);
    EXPECT_EQ(count(Erases(), later), 21);
    // The stuck blocks' programs never reach the chip; the service saw them all.
    EXPECT_EQ(firmware_->Flash().Stats().writes - Programs().size(), 42u);
    // The procedure still ran to its end: signature written, end POST code, marker cleared.
    const uint32_t sig = AreaOffset("FV_US_MAIN") + 40;
    EXPECT_EQ(std::memcmp(&firmware_->Image()[sig], "_FVH", 4), 0);
    EXPECT_EQ(PortWrites(0x80).back(), 0xFFu);
    EXPECT_EQ(platform_->GetCmos().Byte(0x6E), 0u);
    // A failed update does not mark the factory mode.
    uint32_t attributes = 0;
    std::vector<uint8_t> data;
    EXPECT_NE(platform_->Variables().GetVariable(u"FTMActiveFlag", kFtmGuid, &attributes, &data),
              0u);
}

// The verify step leaves out the start of a range's first block when it holds a volume header
// ("_FVH" at 40): the header length (u16 at 48), the extended header's size (u32 at its offset,
// u16 at 52, + 16, when that field lies in the block) and 24 bytes more. A block whose programs
// never take stays erased, so it verifies exactly when its data is 0xFF wherever it is compared.
struct VerifyCase {
    const char* what;
    uint32_t block;  // in FV_DATA; that block's programs never take
    bool header;
    uint16_t extOffset;
    uint32_t extSize;
    uint32_t erasedFrom;  // the block's data is 0xFF from here on, 0x11 (and the header) before
    bool verifies;
};

class VerifySkip : public RomwriterTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifySkip, LeavesOutTheVolumeHeaderOfARangesFirstBlock) {
    const VerifyCase& c = GetParam();
    const uint32_t at = AreaOffset("FV_DATA") + c.block;
    std::vector<uint8_t> image = running_;
    uint8_t* b = &image[at];
    std::memset(b, 0x11, c.erasedFrom);
    std::memset(b + c.erasedFrom, 0xFF, 0x1000 - c.erasedFrom);
    if (c.header) {
        std::memcpy(b + 40, "_FVH", 4);
        b[48] = 0x48, b[49] = 0;  // header length
        b[52] = static_cast<uint8_t>(c.extOffset), b[53] = static_cast<uint8_t>(c.extOffset >> 8);
        if (c.extOffset != 0 && c.extOffset + 20u <= 0x1000)
            std::memcpy(b + c.extOffset + 16, &c.extSize, 4);
    }
    image[at + 0x1000] ^= 0xFF;  // the next block changes too, and is not part of the comparison
    SetCapsuleImage(image);
    ASSERT_EQ(Validate(), 0u);
    firmware_->Flash().SetStuckBlock(at);
    firmware_->Chip().ClearLog();
    EXPECT_EQ(Update(), c.verifies ? 0u : 0x80000040u) << c.what;
    const std::vector<uint64_t> erases = Erases();
    EXPECT_EQ(std::count(erases.begin(), erases.end(), at), c.verifies ? 1 : 21) << c.what;
    EXPECT_EQ(*plugin_.blockCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, VerifySkip,
    ::testing::Values(
        VerifyCase{"no header", 0, false, 0, 0, 0, true},
        VerifyCase{"no header, first byte programmed", 0, false, 0, 0, 1, false},
        VerifyCase{"header", 0, true, 0, 0, 0x48 + 24, true},
        VerifyCase{"header, next byte programmed", 0, true, 0, 0, 0x48 + 25, false},
        VerifyCase{"extended header", 0, true, 0x48, 0x14, 0x48 + 0x14 + 24, true},
        VerifyCase{"extended header, next byte programmed", 0, true, 0x48, 0x14, 0x48 + 0x14 + 25,
                   false},
        // The size field ends at the block's end: the whole block is left out.
        VerifyCase{"extension size at the block's end", 0, true, 0x1000 - 20, 4000, 0x1000, true},
        VerifyCase{"extension size past the block's end", 0, true, 0x1000 - 19, 0, 0x48 + 25,
                   false},
        VerifyCase{"header in a later block", 0x1000, true, 0, 0, 0x48 + 24, false},
        VerifyCase{"later block, first byte programmed", 0x1000, false, 0, 0, 1, false}));

TEST_F(RomwriterTest, SignatureThatDoesNotReadBackIsReported) {
    const uint32_t sig = AreaOffset("FV_US_MAIN") + 40;
    // An unchanged image: 96 NVRAM erases, seven blocks erased and programmed, then the
    // signature as the eighth program: refused whole, or torn after three of its bytes.
    struct Fault {
        const char* what;
        bool torn;
        std::vector<uint8_t> left;
    } faults[] = {{"refused", false, {0xFF, 0xFF, 0xFF, 0xFF}},
                  {"torn", true, {'_', 'F', 'V', 0xFF}}};
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        SetRunningImage(running_);
        ASSERT_EQ(Validate(), 0u);
        firmware_->Chip().ClearFaults();
        if (f.torn) {
            firmware_->Chip().CutPowerAfter(96 + 14);
            firmware_->Chip().TearCutProgram({3, 0x00});
        } else {
            firmware_->Chip().FailProgramAt(8);
        }
        firmware_->Chip().ClearLog();
        EXPECT_EQ(Update(), 0x80000040u);
        EXPECT_EQ(Message(), "Flash verification failed at offset 0x00690028.");
        ASSERT_EQ(Programs().size(), 8u);
        EXPECT_EQ(Programs().back(), sig);
        const std::vector<uint8_t> flash = firmware_->Image();
        EXPECT_EQ(std::vector<uint8_t>(flash.begin() + sig, flash.begin() + sig + 4), f.left);
    }
}

TEST_F(RomwriterTest, FailedStatusesShowAsPostCodes) {
    std::vector<uint8_t> image = running_;
    image[AreaOffset("FV_DATA") + 0x5000] ^= 1;
    SetCapsuleImage(image);
    ASSERT_EQ(Validate(), 0u);
    firmware_->Chip().FailEraseAt(1);
    firmware_->Chip().FailProgramAt(1);
    GetAccessLog().Clear();
    // Each retry counts its block again: the counter still reaches 0 at the last write.
    uint32_t atSignature = 1;
    Driver().SetSeg32Handler([&](const board::Seg32Call& call) {
        if (call.block[16] == 0x23) atSignature = *plugin_.blockCount;
    });
    EXPECT_EQ(Update(0, 0xF0000), 0u);  // both blocks recover on their retry
    EXPECT_EQ(atSignature, 0u);
    const auto post = PortWrites(0x80);
    EXPECT_NE(std::find(post.begin(), post.end(), 0xCCu), post.end());
    EXPECT_NE(std::find(post.begin(), post.end(), 0xDDu), post.end());
    EXPECT_EQ(firmware_->Image(), image);
}

TEST_F(RomwriterTest, PostCodesAndCmosMarkers) {
    GetAccessLog().Clear();
    ASSERT_EQ(Validate(0x400), 0u);
    EXPECT_EQ(PortWrites(0x80), (std::vector<uint32_t>{0xF0, 0xFE, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5,
                                                       0xF8, 0xE2, 0xF9, 0xFA, 0xFB, 0xFC, 0xFF}));
    std::vector<uint32_t> cmos;
    for (const auto& a : GetAccessLog().Only(board::AccessKind::kPortWrite))
        if (a.address == 0x70 || a.address == 0x71) cmos.push_back(static_cast<uint32_t>(a.value));
    // These are index and data pairs: port 0x70 selects a CMOS byte and 0x71 writes it. Byte 0x6E
    // holds 0x5A while the pass runs and goes back to 0 at its end; byte 0x78 is cleared in
    // between.
    EXPECT_EQ(cmos, (std::vector<uint32_t>{0x6E, 0x5A, 0x78, 0x00, 0x6E, 0x00}));
    GetAccessLog().Clear();
    ASSERT_EQ(Validate(0x100), 0u);
    EXPECT_EQ(PortWrites(0x80), (std::vector<uint32_t>{0xF0, 0xE1, 0xFF}));
}

TEST_F(RomwriterTest, InterruptedUpdateLeavesUserMainUnsignedAndARerunCompletesIt) {
    board::image::ImageOptions options;
    options.seed = 7;  // every area differs
    std::vector<uint8_t> image = board::image::BuildImage(options);
    // The cut between two flash operations, and inside one as real flash tears a program.
    struct Cut {
        const char* what;
        bool torn;
        // The first number is the byte position of the tear within the 4096-byte program: 0, 2048
        // and 4095. The tear is not used when torn is false.
        board::FlashChip::Tear tear;
    } cuts[] = {
        {"between operations", false, {}},
        {"torn at the first byte", true, {0, 0x0F}},
        {"torn half-way", true, {2048, 0xF0}},
        {"torn at the last byte", true, {4095, 0x5A}},
    };
    const std::vector<uint8_t> before = running_;
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.what);
        // The previous round left the flash updated. Without reloading the old image the blocks
        // would compare equal and be skipped, and the cut would no longer fall at the intended
        // operation.
        SetRunningImage(before);
        SetCapsuleImage(image);
        ASSERT_EQ(Validate(), 0u);
        firmware_->Chip().ClearLog();
        // During the FSP areas; operation 901 is a block program (900 erases its block).
        const uint64_t at = c.torn ? 901 : 900;
        // The chip completes this many operations and loses the next one, whose zero-based log
        // index is therefore the same number. In the torn cases that is log[901].
        firmware_->Chip().CutPowerAfter(at);
        if (c.torn) firmware_->Chip().TearCutProgram(c.tear);
        // Nothing reaches the flash after the cut, so the blocks that follow do not verify.
        EXPECT_EQ(Update(), 0x80000040u);
        const auto& log = firmware_->Chip().GetLog();
        // Shows that the update got as far as the cut, and guards the log[at] access below.
        ASSERT_GT(log.size(), at);
        if (c.torn) {
            EXPECT_EQ(log[at].kind, board::FlashOperation::kProgram) << "the cut tears a program";
        }
        const uint32_t sig = AreaOffset("FV_US_MAIN") + 40;
        const std::vector<uint8_t> cut = firmware_->Image();
        EXPECT_EQ(std::vector<uint8_t>(cut.begin() + sig, cut.begin() + sig + 4),
                  std::vector<uint8_t>(4, 0xFF));
        EXPECT_TRUE(firmware_->Chip().PowerLost());

        // Power back; the host runs the update again with the same capsule file.
        firmware_->Chip().ClearFaults();
        // Validation merges records into the capsule buffer in place, so the buffer is rebuilt to
        // hold what a fresh read of the file would give.
        SetCapsuleImage(image);
        ASSERT_EQ(Validate(), 0u);
        ASSERT_EQ(Update(), 0u);
        const std::vector<uint8_t> flash = firmware_->Image();
        for (const auto& area : board::image::GetAreas()) {
            const std::string name = area.name;
            // These four areas must keep the old content although the capsule holds different data
            // for them; the other areas must equal the new image.
            const bool preserved =
                name == "ME" || name == "FV_EVENT_LOG" || name == "IGD" || name == "FV_BACKUP";
            const auto& want = preserved ? before : image;
            EXPECT_TRUE(std::equal(flash.begin() + area.offset,
                                   flash.begin() + area.offset + area.size,
                                   want.begin() + area.offset))
                << name;
        }
        EXPECT_EQ(board::image::ReadRecords(flash), board::image::ReadRecords(before));
    }
}

TEST_F(RomwriterTest, RecordBlockKeepsTheRunningRecordsAndTakesTheNewSicf) {
    std::vector<uint8_t> old = running_;
    board::image::WriteRecords(old,
                               {{"AAAA", {1, 2, 3}}, {"SICF", {9, 9, 9, 9, 9}}, {"BBBB", {4}}});
    SetRunningImage(old);
    std::vector<uint8_t> image = old;
    board::image::WriteRecords(image, {{"CCCC", {7, 7}}, {"SICF", {'n', 'e', 'w'}}});
    std::memcpy(&image[kRecordBlockOffset], "NEWH", 4);  // header comes from the running block
    SetCapsuleImage(image);
    ASSERT_EQ(Validate(), 0u);
    const Records expected = {{"AAAA", {1, 2, 3}}, {"BBBB", {4}}, {"SICF", {'n', 'e', 'w'}}};
    // The merge runs in the validation pass, in the host's capsule buffer.
    std::vector<uint8_t> merged(NewImage(), NewImage() + board::image::kImageSize);
    EXPECT_EQ(board::image::ReadRecords(merged), expected);
    EXPECT_EQ(std::memcmp(&merged[kRecordBlockOffset], &old[kRecordBlockOffset], 8), 0);
    const uint32_t end = kRecordBlockOffset + 8 + (8 + 4) + (8 + 4) + (8 + 4);
    EXPECT_TRUE(std::all_of(merged.begin() + end,
                            merged.begin() + kRecordBlockOffset + kRecordBlockSize,
                            [](uint8_t b) { return b == 0xFF; }));
    ASSERT_EQ(Update(), 0u);
    EXPECT_EQ(board::image::ReadRecords(firmware_->Image()), expected);
    // The record block goes with request flag 0x80000000, everything else with 0.
    const auto& flags = firmware_->Flash().WriteFlags();
    // Its first block changed (records moved) and its last block is always written.
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 0x80000000u), 2);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 0u), static_cast<long>(flags.size()) - 2);
}

// FULL takes 8 + 16352 bytes after the 8-byte header, leaving 16 free in the 0x4000-byte block.
// The new SICF needs 8 + 64 = 72, so the record block is dropped from the update as a whole: four
// blocks fewer, 2769, and no error.
TEST_F(RomwriterTest, RecordsThatDoNotFitLeaveTheRecordBlockOut) {
    std::vector<uint8_t> old = running_;
    board::image::WriteRecords(old,
                               {{"FULL", std::vector<uint8_t>(kRecordBlockSize - 8 - 8 - 16, 1)}});
    SetRunningImage(old);
    std::vector<uint8_t> image = running_;
    board::image::WriteRecords(image, {{"SICF", std::vector<uint8_t>(64, 2)}});
    SetCapsuleImage(image);
    ASSERT_EQ(Validate(), 0u);
    EXPECT_EQ(*plugin_.blockCount, 2769u);
    ASSERT_EQ(Update(), 0u);
    EXPECT_EQ(board::image::ReadRecords(firmware_->Image()), board::image::ReadRecords(old));
}

// Record blocks written field by field, with lengths that need not match their data; records
// are padded with 0xFF to four bytes, and 0xFF follows the last one.
struct RawRecord {
    uint32_t tag;
    uint32_t length;
    std::vector<uint8_t> data;
};
constexpr uint32_t TagOf(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}
RawRecord Rec(const char (&tag)[5], std::vector<uint8_t> data) {
    const uint32_t length = static_cast<uint32_t>(data.size());
    return {TagOf(tag), length, std::move(data)};
}
std::vector<uint8_t> RawBlock(const uint8_t* header, const std::vector<RawRecord>& records) {
    std::vector<uint8_t> block(kRecordBlockSize, 0xFF);
    std::memcpy(block.data(), header, 8);
    size_t at = 8;
    for (const RawRecord& r : records) {
        std::memcpy(&block[at], &r.tag, 4);
        std::memcpy(&block[at + 4], &r.length, 4);
        if (!r.data.empty()) std::memcpy(&block[at + 8], r.data.data(), r.data.size());
        at += 8 + ((r.data.size() + 3) & ~size_t{3});
    }
    return block;
}

struct RecordWalkCase {
    const char* what;
    std::vector<RawRecord> running, fresh;
    std::vector<RawRecord> merged;  // empty: the block is left out of the update
};

class RecordWalk : public RomwriterTest, public ::testing::WithParamInterface<RecordWalkCase> {};

TEST_P(RecordWalk, MergedBlockHoldsTheRunningRecordsAndTheFirstNewSicf) {
    const RecordWalkCase& c = GetParam();
    std::vector<uint8_t> old = running_;
    const std::vector<uint8_t> oldBlock = RawBlock(&old[kRecordBlockOffset], c.running);
    std::copy(oldBlock.begin(), oldBlock.end(), old.begin() + kRecordBlockOffset);
    SetRunningImage(old);
    std::vector<uint8_t> image = running_;
    const std::vector<uint8_t> newBlock = RawBlock(&image[kRecordBlockOffset], c.fresh);
    std::copy(newBlock.begin(), newBlock.end(), image.begin() + kRecordBlockOffset);
    SetCapsuleImage(image);
    ASSERT_EQ(Validate(), 0u) << c.what;
    EXPECT_EQ(*plugin_.blockCount, c.merged.empty() ? 2769u : 2773u) << c.what;
    const std::vector<uint8_t> expected =
        c.merged.empty() ? newBlock : RawBlock(oldBlock.data(), c.merged);
    EXPECT_EQ(std::vector<uint8_t>(NewImage() + kRecordBlockOffset,
                                   NewImage() + kRecordBlockOffset + kRecordBlockSize),
              expected)
        << c.what;
}

const RawRecord kA = Rec("AAAA", {1});
const RawRecord kSicf = Rec("SICF", {9, 8, 7});
INSTANTIATE_TEST_SUITE_P(
    Blocks, RecordWalk,
    ::testing::Values(
        RecordWalkCase{"lengths of four bytes and none",
                       {Rec("AAAA", {1, 2, 3, 4}), Rec("BBBB", {})},
                       {Rec("SICF", {5, 6, 7, 8})},
                       {Rec("AAAA", {1, 2, 3, 4}), Rec("BBBB", {}), Rec("SICF", {5, 6, 7, 8})}},
        RecordWalkCase{"the end tag ends the list whatever its length",
                       {kA, {0xFFFFFFFF, 4, {0, 0, 0, 0}}, Rec("BBBB", {2})},
                       {kSicf},
                       {kA, kSicf}},
        RecordWalkCase{"a length beyond the block ends the list",
                       {kA, {TagOf("XXXX"), 0xFFFFFFFE, {}}, Rec("BBBB", {2})},
                       {kSicf},
                       {kA, kSicf}},
        RecordWalkCase{"a record running past the block's end ends the list",
                       {kA, {TagOf("LONG"), kRecordBlockSize - 16, {}}},
                       {kSicf},
                       {kA, kSicf}},
        RecordWalkCase{"the first of two new SICF records",
                       {kA},
                       {Rec("SICF", {1}), Rec("SICF", {2})},
                       {kA, Rec("SICF", {1})}},
        RecordWalkCase{
            "a new SICF record that ends at the block's end",
            {kA},
            {Rec("FILL", std::vector<uint8_t>(kRecordBlockSize - 24, 3)), Rec("SICF", {})},
            {kA, Rec("SICF", {})}},
        RecordWalkCase{"merged records that fill the block",
                       {Rec("FILL", std::vector<uint8_t>(kRecordBlockSize - 8 - 8 - 12, 4))},
                       {Rec("SICF", {1, 2, 3, 4})},
                       {Rec("FILL", std::vector<uint8_t>(kRecordBlockSize - 8 - 8 - 12, 4)),
                        Rec("SICF", {1, 2, 3, 4})}},
        RecordWalkCase{"no SICF record in the new block", {kA}, {Rec("BBBB", {2})}, {}}));

struct BsaCase {
    const char* what;
    uint32_t flags;
    uint32_t runningLength;  // length field of the running block
    uint32_t newLength;      // length field of the new image's block
    bool carried;
    uint32_t at = board::image::kBsaOffset - 0x690000;  // in FV_US_MAIN, both images
    uint32_t size = board::image::kBsaDataSize;         // data bytes written and compared
};

class BsaCarry : public RomwriterTest, public ::testing::WithParamInterface<BsaCase> {};

TEST_P(BsaCarry, RunningBlockReplacesTheNewBlocksData) {
    const BsaCase& c = GetParam();
    const uint32_t area = AreaOffset("FV_US_MAIN");
    const uint32_t tag = area + c.at, data = tag + 8;
    // The block where the case puts it, in both images (the default one moved away).
    auto place = [&](std::vector<uint8_t>& image, uint32_t length) {
        std::memset(&image[board::image::kBsaOffset], 0, 4);
        std::memcpy(&image[tag], "BSA_", 4);
        std::memcpy(&image[tag + 4], &length, 4);
    };
    std::vector<uint8_t> old = running_;
    place(old, c.runningLength);
    SetRunningImage(old);
    std::vector<uint8_t> image = running_;
    place(image, c.newLength);
    std::memset(&image[data], 0x33, c.size);
    SetCapsuleImage(image);
    ASSERT_EQ(Validate(c.flags), 0u) << c.what;
    // The validation leaves the block in the host's capsule as it was.
    EXPECT_EQ(std::vector<uint8_t>(NewImage() + data, NewImage() + data + c.size),
              std::vector<uint8_t>(c.size, 0x33));
    ASSERT_EQ(Update(c.flags), 0u) << c.what;
    const std::vector<uint8_t> flash = firmware_->Image();
    const std::vector<uint8_t> expected =
        c.carried ? std::vector<uint8_t>(old.begin() + data, old.begin() + data + c.size)
                  : std::vector<uint8_t>(c.size, 0x33);
    EXPECT_EQ(std::vector<uint8_t>(flash.begin() + data, flash.begin() + data + c.size), expected)
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, BsaCarry,
    ::testing::Values(BsaCase{"equal lengths", 0, 0x40, 0x40, true},
                      BsaCase{"0x1000 keeps the new block", 0x1000, 0x40, 0x40, false},
                      BsaCase{"lengths differ", 0, 0x40, 0x3F, false},
                      // A length that runs past FV_US_MAIN names no block.
                      BsaCase{"running length past the area", 0, 0x40000, 0x40000, false},
                      BsaCase{"at the area's first byte", 0, 0x10, 0x10, true, 0, 0x10},
                      BsaCase{"ending with the area", 0, 0x40, 0x40, true, 0x40000 - 8 - 0x40},
                      BsaCase{"one byte past the area", 0, 0x40, 0x40, false, 0x40000 - 8 - 0x3F,
                              0x3F}));

TEST_F(RomwriterTest, PartialUpdateLeavesTheFirmwareVolumesAndNvram) {
    board::image::ImageOptions options;
    options.seed = 3;
    SetCapsuleImage(board::image::BuildImage(options));
    ASSERT_EQ(ValidateAndUpdate(0x100), 0u);
    std::vector<uint8_t> expected = running_;
    // Only the record block's last block may change (records identical, so nothing does).
    EXPECT_EQ(firmware_->Image(), expected);
    // The single erase is that last block, which is rewritten even when its bytes are unchanged.
    EXPECT_EQ(firmware_->Flash().Stats().erases, 1u);
}

TEST_F(RomwriterTest, FtmActiveFlagAfterASuccessfulUpdate) {
    const board::Guid guid = kFtmGuid;
    ASSERT_EQ(Validate(0x8000), 0u);
    uint32_t attributes = 0;
    std::vector<uint8_t> data;
    EXPECT_NE(platform_->Variables().GetVariable(u"FTMActiveFlag", guid, &attributes, &data), 0u);
    ASSERT_EQ(Update(0x8000), 0u);
    ASSERT_EQ(platform_->Variables().GetVariable(u"FTMActiveFlag", guid, &attributes, &data), 0u);
    EXPECT_EQ(attributes, 7u);
    EXPECT_EQ(data, std::vector<uint8_t>{1});
    EXPECT_EQ(Driver().LiveAllocations(), 0u);
    EXPECT_EQ(Driver().LiveMappings(), kSecureFlashBuffers);  // the variable interface closed
}

TEST_F(RomwriterTest, ReadBackCopiesAllButTheMeArea) {
    std::vector<uint8_t> buffer(0x1000000, 0xAA);
    uint32_t length = 0x1000000;
    ASSERT_EQ(plugin_.getBiosImage(buffer.data(), &length), 0u);
    EXPECT_EQ(length, 0x1000000u);
    EXPECT_EQ(Message(), "Image read successfully completed.");
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 0x500000,
                            [](uint8_t b) { return b == 0xAA; }));
    EXPECT_TRUE(std::equal(buffer.begin() + 0x500000, buffer.end(), running_.begin() + 0x500000));
    EXPECT_EQ(Driver().LiveMappings(), kSecureFlashBuffers);
    EXPECT_EQ(Driver().LiveAllocations(), 0u);

    length = 0xFFFFFF;
    EXPECT_EQ(plugin_.getBiosImage(buffer.data(), &length), 0x80000021u);
    EXPECT_EQ(Message(), "Incorrect bios size in DMI.");

    const std::vector<uint8_t> good = running_;
    std::vector<uint8_t> image = running_;
    image[board::image::kInfoBlockOffset + 110] = '8';
    SetRunningImage(image);
    length = 0x1000000;
    EXPECT_EQ(plugin_.getBiosImage(buffer.data(), &length), 0x80000001u);

    // A flash context that cannot be opened: its error, the buffer and length as they were.
    SetRunningImage(good);
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    Driver().SetMapFilter(
        [](uint64_t physical, uint64_t) { return physical != board::flash_layout::kDataBuffer; });
    EXPECT_EQ(plugin_.getBiosImage(buffer.data(), &length), 0x80000020u);
    EXPECT_EQ(Message(), "Driver shell error.");
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xAA), 0x1000000);
}

}  // namespace
}  // namespace romwriter_test
