// Every record both sides of a binary contract share, written field by field through its
// named offsets, gives exactly the bytes of the published layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "contracts/flash_smi.h"
#include "contracts/variable_mailbox_request.h"
#include "contracts/variable_smi.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, so 0x11223344 becomes 44 33 22 11 whatever the byte order of the
// machine running the test. The at() call throws when a named offset lies beyond the record, which
// turns a wrong offset into a test failure.
void Put32(Bytes& b, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
// The low half goes first, which keeps the whole eight bytes little-endian.
void Put64(Bytes& b, uint32_t at, uint64_t v) {
    Put32(b, at, static_cast<uint32_t>(v));
    Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}
// The layout as published: bytes at offsets, everything else zero.
Bytes Layout(size_t size, std::initializer_list<std::pair<size_t, Bytes>> pieces) {
    Bytes b(size, 0);
    // The copy does not check bounds, so a piece has to end within the given size. Later pieces
    // overwrite earlier ones where they overlap.
    for (const auto& [at, bytes] : pieces) std::memcpy(b.data() + at, bytes.data(), bytes.size());
    return b;
}

TEST(WireRecords, TheMailboxRequest) {
    Bytes r(kVariableMailboxRequestSize, 0);
    Put32(r, kMailboxRequestOffset, 0x0A);
    Put32(r, kMailboxRequestSizeField, 1);
    Put32(r, kMailboxRequestValue, 0x11223344);
    Put32(r, kMailboxRequestCommand, kMailboxCommandSet);
    // Sixteen different byte values make a shifted or reordered GUID visible.
    for (int i = 0; i < 16; ++i) r[kMailboxRequestGuid + i] = static_cast<uint8_t>(0xA0 + i);
    r[kMailboxRequestName] = 'C';
    r[kMailboxRequestName + 2] = 'p';
    // The name starts at 32 with two bytes per character, so character 119 lies at 32 + 2 * 118 =
    // 268, which is 272 - 4. The last two bytes stay zero as the terminator.
    r[kVariableMailboxRequestSize - 4] = 'x';  // the 119th character, the last one allowed
    // Sizes and offsets are literals here and not the named constants, so a changed constant
    // breaks the comparison instead of moving both sides together.
    const Bytes wanted = Layout(272, {
        {0, {0x0A, 0, 0, 0, 1, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0x07, 0, 0, 0x80}},
        {16, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
              0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF}},
        {32, {'C', 0, 'p', 0}},
        {32 + 2 * 118, {'x', 0, 0, 0}},
    });
    EXPECT_EQ(r, wanted);
    EXPECT_EQ(kMailboxCommandGet, 0x80000006u);
    EXPECT_EQ(kMailboxSmiValue, 0x90);
}

TEST(WireRecords, TheFlashServiceRecords) {
    namespace fs = contracts::flash_smi;
    // Four words fill bytes 0 to 15 and the status is the single byte 16, so the record is 17
    // bytes long with no padding behind it.
    Bytes request(fs::kRequestRecordSize, 0);
    Put32(request, fs::kRequestBuffer, 0x7AC00000);
    Put32(request, fs::kRequestFlags, fs::kRecordBlockWrite);
    Put32(request, fs::kRequestOffset, 0x564000);
    Put32(request, fs::kRequestLength, 0x1000);
    request[fs::kRequestStatus] = 0x5A;
    EXPECT_EQ(request, (Bytes{0x00, 0x00, 0xC0, 0x7A, 0, 0, 0, 0x80, 0x00, 0x40, 0x56, 0x00, 0x00,
                              0x10, 0, 0, 0x5A}));

    // The four words have different bytes throughout, so two swapped offsets cannot cancel out.
    // The function code follows them at byte 16.
    Bytes block(fs::kFunctionBlockSize, 0);
    Put32(block, fs::kBlockBuffer, 0x01020304);
    Put32(block, fs::kBlockOffset, 0x05060708);
    Put32(block, fs::kBlockLength, 0x090A0B0C);
    Put32(block, fs::kBlockChecksum, 0xFFFFFFFE);
    block[fs::kBlockFunction] = fs::kWrite;
    EXPECT_EQ(block, (Bytes{4, 3, 2, 1, 8, 7, 6, 5, 0x0C, 0x0B, 0x0A, 9, 0xFE, 0xFF, 0xFF, 0xFF,
                            0x23}));

    Bytes handoff(fs::kHandoffSize, 0);
    const uint32_t fields[] = {fs::kHandoffDataBuffer,   fs::kHandoffRequestRecord,
                               fs::kHandoffPolicyBuffer, fs::kHandoffUploadBuffer,
                               fs::kHandoffTransferBuffer, fs::kHandoffVerifyBuffer};
    // The pointers fill the six words from byte 8 to byte 31. Numbering them 0xB0 to 0xB5 in the
    // listed order shows any two that are exchanged, and the first eight bytes must stay zero.
    for (uint32_t i = 0; i < 6; ++i) Put32(handoff, fields[i], 0xB0 + i);
    EXPECT_EQ(handoff, Layout(32, {{8, {0xB0}}, {12, {0xB1}}, {16, {0xB2}}, {20, {0xB3}},
                                   {24, {0xB4}}, {28, {0xB5}}}));

    Bytes upload(fs::kUploadRecordSize, 0);
    // The transfer address takes 64 bits although the other words are 32 bits wide, so the offset
    // starts at byte 8 and the length at byte 12.
    Put64(upload, fs::kUploadTransfer, 0x1122334455667788ull);
    Put32(upload, fs::kUploadOffset, 0x10000);
    Put32(upload, fs::kUploadLength, 0x1000);
    upload[fs::kUploadStatus] = 1;
    EXPECT_EQ(upload, (Bytes{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 1, 0, 0, 0x10,
                             0, 0, 1}));

    // The fields of this record are not aligned: the constant starts at byte 1, right after the
    // mode, and the size at byte 21. A struct with natural alignment would not give these offsets.
    Bytes verify(fs::kVerifyRecordSize, 0);
    verify[fs::kVerifyMode] = 4;
    Put32(verify, fs::kVerifyConstant, fs::kVerifyConstantValue);
    Put32(verify, fs::kVerifySize, 0x1001000);
    verify[fs::kVerifyStatus] = 0xEE;
    EXPECT_EQ(verify, Layout(34, {{0, {4, 7, 0, 0, 0}}, {21, {0x00, 0x10, 0x00, 0x01}},
                                  {29, {0xEE}}}));

    EXPECT_EQ((Bytes{fs::kUpload, fs::kPolicy, fs::kVerify, fs::kBegin, fs::kRead, fs::kErase,
                     fs::kWrite, fs::kEnd}),
              (Bytes{0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24}));
    EXPECT_EQ(sizeof fs::kClearNvText, 8u);
}

TEST(WireRecords, TheVariableServiceRecords) {
    namespace vs = contracts::variable_smi;
    Bytes command(vs::kCommandBufferSize, 0);
    // The shift binds before the OR, so the SMI number 0xEF lands in byte 0 and the set command 3
    // in byte 1.
    Put32(command, vs::kCommandWord, vs::kCommandSet << 8 | vs::kSmi);
    Put32(command, vs::kCommandRequest, 0x7AC41000);
    Put32(command, vs::kCommandError, 1);
    EXPECT_EQ(command, Layout(128, {{0, {0xEF, 0x03, 0, 0, 0x00, 0x10, 0xC4, 0x7A}}, {24, {1}}}));
    EXPECT_EQ(vs::kCommandClearSize, 48u);

    // The GUID takes bytes 0 to 15 and four words follow it: name, attributes, size and data. The
    // size 0x1A000 shows as 00 A0 01 00 at byte 24.
    Bytes request(vs::kRequestBufferSize, 0);
    for (int i = 0; i < 16; ++i) request[vs::kRequestGuid + i] = static_cast<uint8_t>(i + 1);
    Put32(request, vs::kRequestName, 0xA1);
    Put32(request, vs::kRequestAttributes, 0x07);
    Put32(request, vs::kRequestSize, 0x1A000);
    Put32(request, vs::kRequestData, 0xA4);
    EXPECT_EQ(request, Layout(128, {{0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
                                    {16, {0xA1, 0, 0, 0, 7, 0, 0, 0, 0x00, 0xA0, 0x01, 0x00,
                                          0xA4}}}));

    Bytes handoff(vs::kHandoffSize, 0);
    Put32(handoff, vs::kHandoffCommandBuffer, 0xC0);
    Put32(handoff, vs::kHandoffRequestBuffer, 0xC1);
    Put32(handoff, vs::kHandoffNameBuffer, 0xC2);
    Put32(handoff, vs::kHandoffDataBuffer, 0xC3);
    EXPECT_EQ(handoff, Layout(24, {{8, {0xC0}}, {12, {0xC1}}, {16, {0xC2}}, {20, {0xC3}}}));
    EXPECT_EQ(vs::kNameBufferSize, 512u);
    EXPECT_EQ(vs::kDataBufferSize, 0x20000u);
}

}  // namespace
