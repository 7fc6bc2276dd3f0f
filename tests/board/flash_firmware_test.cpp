// The board's flash firmware driven directly through software SMIs, and the default image
// and capsule it ships with.
#include "board/firmware/flash_smi/flash_firmware.h"

#include <algorithm>
#include <cstring>

#include "board/firmware/capsule.h"
#include "board/firmware/flash_smi/flash_layout.h"
#include "board/profile/firmware_image.h"
#include "support/board_fixture.h"

namespace {

namespace layout = board::flash_layout;

// Stores v least significant byte first, whatever the host's byte order: 0x12345678 becomes 78 56
// 34 12.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each test gets a fresh fixture, so SetUp looks the firmware up again for every test. Requests
// travel as a guest's would, through memory and a port write, while firmware_ gives direct access
// to the counters and to fault injection.
class FlashFirmwareTest : public bsp_test::BoardTest {
  protected:
    void SetUp() override { firmware_ = board::FlashFirmware::Of(GetBoard()); }
    // One flash SMI with the request record at the firmware's address; returns the status.
    uint8_t GetRequest(uint8_t sub, uint32_t offset, uint32_t length) {
        // The record is 17 bytes: the data buffer's address at 0 with four zero bytes after it,
        // the flash offset at 8, the length at 12 and the status at 16.
        uint8_t* r = GetMachine().Memory().Pointer(layout::kRequestRecord, 17);
        Put32(r, layout::kDataBuffer);
        Put32(r + 4, 0);
        Put32(r + 8, offset);
        Put32(r + 12, length);
        // The status starts as 0xAA, which is neither the 0 of success nor the 1 of failure, so a
        // request that leaves the status alone can be told from one that answers.
        r[16] = 0xAA;
        board::SmiRegisters regs;
        // The handler finds the record through this register value; the byte written to the SMI
        // command port 0xB2 selects the operation. The status is read as soon as PortOut returns,
        // so the request must be complete by then.
        regs.value[1] = layout::kRequestRecord;
        GetMachine().PortOut(0xB2, sub, 1, regs);
        return r[16];
    }
    uint8_t* Data() {
        return GetMachine().Memory().Pointer(layout::kDataBuffer, layout::kDataBufferSize);
    }
    // The window ends exactly at 4 GiB, so a flash offset indexes it directly: offset 0 is at
    // 0xFF000000. Tests use it to see the flash content without sending a read request.
    const uint8_t* Window() {
        return GetMachine().Memory().Pointer(0xFF000000, 0x01000000);  // the 16 MiB read window
    }
    board::FlashFirmware* firmware_ = nullptr;
};

TEST_F(FlashFirmwareTest, EraseTakesWholeBlocksAndProgramOnlyClearsBits) {
    ASSERT_NE(firmware_, nullptr);
    const uint32_t at = board::image::GetArea("FV_DATA").offset + 0x3000;
    EXPECT_EQ(GetRequest(0x20, 0, 0), 0xAA);  // begin answers nothing
    // The request starts 0x10 into the block and covers only 0x20 bytes, yet the whole 0x1000-byte
    // block around it must become 0xFF.
    EXPECT_EQ(GetRequest(0x22, at + 0x10, 0x20), 0);
    EXPECT_TRUE(
        std::all_of(Window() + at, Window() + at + 0x1000, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_NE(Window()[at + 0x1000], 0xFF);  // the next block is untouched (random content)
    std::memset(Data(), 0x0F, 16);
    EXPECT_EQ(GetRequest(0x23, at, 16), 0);
    // Programming can only turn ones into zeros, so the second pass combines with the first: 0x0F
    // & 0xF3 = 0x03.
    std::memset(Data(), 0xF3, 16);
    EXPECT_EQ(GetRequest(0x23, at, 16), 0);
    EXPECT_EQ(Window()[at], 0x03);
    // The data buffer still holds 0xF3 from the last program, so finding 0x03 there shows that the
    // read really copied flash bytes into it.
    EXPECT_EQ(GetRequest(0x21, at, 4), 0);
    EXPECT_EQ(Data()[0], 0x03);
    GetRequest(0x24, 0, 0);
    EXPECT_EQ(firmware_->Flash().Stats().outsideSession, 0u);
    // The counter takes the size of the erased block, 0x1000, not the 0x20 bytes asked for.
    EXPECT_EQ(firmware_->Flash().Stats().bytesErased, 0x1000u);
}

TEST_F(FlashFirmwareTest, RequestsOutsideTheFlashFailAndFaultsShow) {
    // 0xFFF000 + 0x2000 = 0x1001000, one block past the end of the 16 MiB flash. The program below
    // it would fit in the flash, so there it is the length alone that is refused.
    EXPECT_EQ(GetRequest(0x22, 0xFFF000, 0x2000), 1);
    EXPECT_EQ(GetRequest(0x23, 0, 0x20001), 1);
    // Armed only after the refused program above. The fault hits the next program and is then used
    // up, so the same request fails once and succeeds when repeated.
    firmware_->Chip().FailProgramAt(1);
    std::memset(Data(), 0, 4);
    EXPECT_EQ(GetRequest(0x23, 0x590000, 4), 1);
    EXPECT_EQ(GetRequest(0x23, 0x590000, 4), 0);
    // All four requests count, the two refused ones and the failed one included; the last one
    // shows that a missing begin does not by itself stop a program.
    EXPECT_EQ(firmware_->Flash().Stats().outsideSession, 4u);  // no begin was sent
}

TEST_F(FlashFirmwareTest, ClearNvIsAReadOfNothingNamedClearNv) {
    // Eight bytes, so the terminating zero is copied too. The request is an ordinary read code
    // with length 0; the text waiting in the data buffer makes it count as a clear instead of a
    // read.
    std::memcpy(Data(), "ClearNV", 8);
    EXPECT_EQ(GetRequest(0x21, 0, 0), 0);
    EXPECT_EQ(firmware_->Flash().Stats().clearNv, 1u);
    EXPECT_EQ(firmware_->Flash().Stats().reads, 0u);
}

TEST_F(FlashFirmwareTest, HandoffRecordsNameTheFirmwareBuffers) {
    // The 32 bytes are an 8-byte head followed by six 32-bit addresses, 8 + 6 * 4 = 32, in the
    // order of the expected list.
    const uint8_t* nqfl = GetMachine().Memory().Pointer(0x7AE61000, 32);
    const uint32_t expected[] = {layout::kDataBuffer,     layout::kRequestRecord,
                                 layout::kPolicyBuffer,   layout::kUploadBuffer,
                                 layout::kTransferBuffer, layout::kVerifyBuffer};
    for (int i = 0; i < 6; ++i) {
        uint32_t v = 0;
        std::memcpy(&v, nqfl + 8 + 4 * i, 4);
        EXPECT_EQ(v, expected[i]) << i;
    }
    // Withdrawing the handoffs must clear the whole record, head included; nqfl still points at
    // the same guest memory and sees the change.
    firmware_->PublishHandoffs(false);
    EXPECT_TRUE(std::all_of(nqfl, nqfl + 32, [](uint8_t b) { return b == 0; }));
}

TEST(DefaultImage, CarriesEveryStructureOnce) {
    const std::vector<uint8_t>& image = board::image::DefaultImage();
    ASSERT_EQ(image.size(), 0x1000000u);
    // Counts matches at every byte position, aligned or not, that lie wholly inside [from, to).
    auto count = [&](const void* pattern, size_t n, size_t from, size_t to) {
        int hits = 0;
        for (size_t p = from; p + n <= to; ++p) hits += std::memcmp(&image[p], pattern, n) == 0;
        return hits;
    };
    const auto& us = board::image::GetArea("FV_US_MAIN");
    EXPECT_EQ(count("BSA_", 4, us.offset, us.offset + us.size), 1);
    EXPECT_EQ(count("$MN2", 4, 0, 0x20000), 1);
    EXPECT_EQ(count(board::image::kLocatorGuid, 16, 0, image.size()), 1);
    for (const auto& a : board::image::GetAreas()) {
        // The ME area is skipped because the checks below are for UEFI firmware volumes: the
        // 64-bit volume length is at 32 and the signature at 40.
        if (std::string(a.name) == "ME") continue;
        EXPECT_EQ(std::memcmp(&image[a.offset + 40], "_FVH", 4), 0) << a.name;
        uint64_t length = 0;
        std::memcpy(&length, &image[a.offset + 32], 8);
        EXPECT_EQ(length, a.size) << a.name;
    }
    for (const char* nv : {"NVRAM", "NVRAM_BACKUP"}) {
        const uint32_t at = board::image::GetArea(nv).offset;
        // The volume header is 72 bytes long, so the first file header starts at 72. That one
        // takes 24 bytes, which puts the file's content at 96, where erased flash reads 0xFF.
        EXPECT_EQ(image[at + 48], 72) << nv;
        EXPECT_EQ(image[at + 72 + 18], 0x01) << nv;  // raw file
        EXPECT_EQ(image[at + 72 + 23], 0xF0) << nv;  // state 0x0F, inverted
        EXPECT_EQ(image[at + 96], 0xFF) << nv;       // no records yet
    }
    board::image::Identity id;
    ASSERT_TRUE(board::image::ReadIdentity(image, id));
    EXPECT_EQ(id.model, "ORBIT-K410-MAXI-X5");
    EXPECT_EQ(id.brand, "ORVO");
    EXPECT_EQ(id.project, "Z3907");
    ASSERT_EQ(board::image::ReadRecords(image).size(), 3u);
    EXPECT_EQ(board::image::ReadRecords(image).back().tag, "SICF");
}

TEST(Capsule, HeaderAndCheckValue) {
    std::vector<uint8_t> c = board::capsule::Make(board::image::DefaultImage());
    // A 0x1000-byte header in front of the 0x1000000-byte image.
    ASSERT_EQ(c.size(), 0x1001000u);
    EXPECT_EQ(board::capsule::Problem(c.data(), c.size()), "");
    EXPECT_EQ(board::capsule::ImageOf(c), board::image::DefaultImage());
    c[0x1000 + 0x123456] ^= 1;
    EXPECT_EQ(board::capsule::Problem(c.data(), c.size()), "check value does not match the image");
    // The header size is a little-endian 32-bit field at 16, stored as 00 10 00 00, so clearing
    // byte 17 makes it 0. The image is still damaged from the step above, which shows that the
    // header size is judged before the check value.
    c[17] = 0;
    EXPECT_EQ(board::capsule::Problem(c.data(), c.size()), "header size is not 0x1000");
    EXPECT_THROW(board::capsule::Make(std::vector<uint8_t>(100)), std::invalid_argument);
}

// The word-wise check value notices one changed byte anywhere in a word and in every lane,
// and two words that trade places; capsules with the older byte-wise value still pass.
TEST(Capsule, CheckValueCatchesChangedAndMovedBytesAndKeepsOlderCapsules) {
    const std::vector<uint8_t> image = board::image::DefaultImage();
    const uint64_t sound = board::capsule::ImageCheckValue(image.data(), image.size());
    // These are the edges of the 8-byte words and 32-byte steps: both ends of the first word, the
    // start of the second, the last byte of the first step, the first of the next, and the image's
    // last byte.
    for (size_t at : {size_t{0}, size_t{7}, size_t{8}, size_t{31}, size_t{32}, image.size() - 1}) {
        std::vector<uint8_t> changed = image;
        changed[at] ^= 0x01;
        EXPECT_NE(board::capsule::ImageCheckValue(changed.data(), changed.size()), sound) << at;
    }
    std::vector<uint8_t> swapped = image;
    for (int k = 0; k < 8; ++k) std::swap(swapped[0x700000 + k], swapped[0x700008 + k]);
    // Two equal words would leave the image as it was, and the comparison below would then prove
    // nothing.
    ASSERT_NE(swapped, image);
    EXPECT_NE(board::capsule::ImageCheckValue(swapped.data(), swapped.size()), sound);

    std::vector<uint8_t> c = board::capsule::Make(image);
    // The tag at 0x40 selects how the value at 0x48 is computed. With only the tag changed, the
    // stored word-wise value no longer fits; it passes once the byte-wise value is written there,
    // low byte first.
    std::memcpy(&c[0x40], "BSPC", 4);
    EXPECT_EQ(board::capsule::Problem(c.data(), c.size()), "check value does not match the image");
    const uint64_t older = board::capsule::ByteCheckValue(image.data(), image.size());
    for (int i = 0; i < 8; ++i) c[0x48 + i] = static_cast<uint8_t>(older >> (8 * i));
    EXPECT_EQ(board::capsule::Problem(c.data(), c.size()), "");
    c[0x1000 + 0x123456] ^= 1;
    EXPECT_EQ(board::capsule::Problem(c.data(), c.size()), "check value does not match the image");
}

// Bytes that arrive in pieces of any size, cut inside and across the 32-byte steps, give the
// value of the whole, word-wise and byte-wise.
TEST(Capsule, CheckValueOfPiecesIsTheValueOfTheWhole) {
    std::vector<uint8_t> bytes(5000);
    // i * 131 alone repeats every 256 bytes; the added i >> 7 makes later stretches differ, so
    // pieces taken in the wrong order would not go unnoticed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
    for (size_t piece : {size_t{1}, size_t{5}, size_t{31}, size_t{32}, size_t{33}, size_t{1000}}) {
        SCOPED_TRACE(piece);
        board::capsule::CheckValueStream words(true), octets(false);
        for (size_t at = 0; at < bytes.size(); at += piece) {
            // The last piece may be shorter: with pieces of 33, 151 of them cover 4983 bytes and
            // 17 remain.
            const size_t n = std::min(piece, bytes.size() - at);
            words.Add(bytes.data() + at, n);
            octets.Add(bytes.data() + at, n);
        }
        EXPECT_EQ(words.Value(), board::capsule::ImageCheckValue(bytes.data(), bytes.size()));
        EXPECT_EQ(octets.Value(), board::capsule::ByteCheckValue(bytes.data(), bytes.size()));
    }
}

}  // namespace

TEST(FlashChipTornMode, ACutInsideAProgramLeavesAPrefixAndAPartlyClearedByte) {
    // The first prefix bytes are programmed whole, and the next byte takes only the bits set in
    // mask. With {2, 0xF0} the third byte keeps its erased low half and gets the high half of
    // 0x22, giving 0x2F.
    struct Case {
        uint64_t prefix;
        uint8_t mask;
        std::vector<uint8_t> left;  // the 4 bytes after programming 00 11 22 33 over erased flash
    } cases[] = {
        {0, 0x0F, {0xF0, 0xFF, 0xFF, 0xFF}},
        {2, 0xF0, {0x00, 0x11, 0x2F, 0xFF}},
        {3, 0xFF, {0x00, 0x11, 0x22, 0x33}},  // every bit of the last byte: a whole program
        {9, 0x0F, {0x00, 0x11, 0x22, 0xF3}},  // a prefix past the end: all but the last byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        std::vector<uint8_t> bytes(8, 0xFF);
        board::FlashChip chip(bytes.data(), bytes.size());
        // One operation completes, the second is the torn one, and the chip is dead from then on.
        // Program keeps returning true throughout, so only PowerLost reveals the cut.
        chip.CutPowerAfter(1);
        chip.TearCutProgram({c.prefix, c.mask});
        const uint8_t first[] = {0x7F};
        const uint8_t data[] = {0x00, 0x11, 0x22, 0x33};
        EXPECT_TRUE(chip.Program(7, first, 1));  // before the cut: whole
        EXPECT_TRUE(chip.Program(0, data, 4));   // torn
        EXPECT_TRUE(chip.PowerLost());
        EXPECT_TRUE(chip.Program(4, data, 4));  // after the cut: nothing
        std::vector<uint8_t> left(bytes.begin(), bytes.begin() + 4);
        EXPECT_EQ(left, c.left);
        // The third program also covers byte 7 and would have left 0x7F & 0x33 = 0x33 there, so an
        // unchanged 0x7F shows that it did nothing.
        EXPECT_EQ(bytes[7], 0x7F);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 7),
                  std::vector<uint8_t>(3, 0xFF));
    }
}

TEST(FlashChipWatch, ChangedBlocksAreTheBlocksWhoseBytesDiffer) {
    constexpr uint64_t kBlock = board::FlashChip::kBlockSize;
    enum Kind { kProgram, kErase, kFailingProgram };
    // An erase uses only the offset, which may lie anywhere in the block; length and value matter
    // to programs alone.
    struct Op {
        Kind kind;
        uint64_t offset;
        size_t length = 0;
        uint8_t value = 0;
    };
    // The expected entries are the start offsets of blocks whose final bytes differ from those at
    // WatchChanges, however often they were written between. A program of 4 bytes at 2 * kBlock -
    // 2 puts two bytes in each of two blocks, so both are listed.
    struct Case {
        const char* what;
        std::vector<Op> ops;
        std::vector<uint64_t> changed;
    } cases[] = {
        {"nothing", {}, {}},
        {"a program that clears bits", {{kProgram, 10, 1, 0x0F}}, {0}},
        {"a program of the bytes already there", {{kProgram, kBlock + 4, 4, 0x5A}}, {}},
        {"an erase, then the same bytes again",
         {{kErase, kBlock + 9}, {kProgram, kBlock, kBlock, 0x5A}},
         {}},
        {"an erase of an erased block", {{kErase, 5}}, {}},
        {"a program across two blocks",
         {{kProgram, 2 * kBlock - 2, 4, 0x00}},
         {kBlock, 2 * kBlock}},
        {"the short last block", {{kErase, 3 * kBlock + 5}}, {3 * kBlock}},
        {"a program that fails", {{kFailingProgram, 0, 16, 0x00}}, {}},
        {"blocks in ascending order",
         {{kErase, 3 * kBlock}, {kProgram, 0, 1, 0x00}},
         {0, 3 * kBlock}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Blocks: erased, 0x5A, 0x5A, and a short one of zeros.
        std::vector<uint8_t> bytes(3 * kBlock + 512, 0xFF);
        std::fill(bytes.begin() + kBlock, bytes.begin() + 3 * kBlock, 0x5A);
        std::fill(bytes.begin() + 3 * kBlock, bytes.end(), 0x00);
        board::FlashChip chip(bytes.data(), bytes.size());
        chip.WatchChanges();
        for (const Op& op : c.ops) {
            const std::vector<uint8_t> data(op.length, op.value);
            // Armed just before its own program, so no other operation uses up the fault.
            if (op.kind == kFailingProgram) chip.FailProgramAt(1);
            if (op.kind == kErase) {
                EXPECT_TRUE(chip.EraseBlock(op.offset));
            } else {
                EXPECT_EQ(chip.Program(op.offset, data.data(), data.size()), op.kind == kProgram);
            }
        }
        EXPECT_EQ(chip.ChangedBlocks(), c.changed);
        // Watching stopped: later operations are not counted.
        EXPECT_TRUE(chip.EraseBlock(kBlock));
        // Block 1 held 0x5A bytes before this erase in every case, so it really changed; the empty
        // answer comes from the watch having ended with the first ChangedBlocks call.
        EXPECT_EQ(chip.ChangedBlocks(), std::vector<uint64_t>{});
    }
}
