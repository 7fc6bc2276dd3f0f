// The variable mailbox as the items use it: the request record, the answers, and what happens
// when the mailbox cannot be used.
#include "items/platform/variable_mailbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "items/framework/firmware_variables.h"
#include "platform_firmware_host.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

namespace acpi = board::acpi;

// Adds a raw view of the mailbox in machine memory, so the tests can check the record byte by byte
// without relying on the provider's own read path.
class VariableMailboxTest : public FirmwareItemTest {
  protected:
    // 272 bytes are a 32-byte head and a name field of 120 UTF-16 units. A larger n also shows
    // what lies behind the record.
    std::vector<uint8_t> MailboxBytes(size_t n = 272) {
        std::vector<uint8_t> b(n);
        GetMachine().Memory().Read(acpi::kMailboxAddress, b.data(), n);
        return b;
    }
};

TEST_F(VariableMailboxTest, TheRequestRecordIs272BytesInTheAgreedLayout) {
    // Leftovers of an earlier request must not survive in the record.
    std::vector<uint8_t> junk(288, 0xA5);
    GetMachine().Memory().Write(acpi::kMailboxAddress, junk.data(), junk.size());
    SetFirmwareVariable(kLedSetupVariable.name, kLedSetupVariable.guid, 0x04, 1, 0x03);
    EXPECT_EQ(MailboxBytes(273)[272], 0xA5);  // the buffer past the record is not the record's

    std::vector<uint8_t> expected(272, 0);
    const uint8_t head[] = {0x04, 0, 0, 0, 1, 0, 0, 0, 0x03, 0, 0, 0, 0x07, 0, 0, 0x80,
                            // EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9
                            0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B, 0xA1, 0xE5, 0x3F, 0x3E,
                            0x36, 0xB2, 0x0D, 0xA9};
    std::memcpy(expected.data(), head, sizeof head);
    const char name[] = "SetupLedData";  // 12 characters: offsets 32 to 55
    for (size_t i = 0; i < 12; ++i) expected[32 + 2 * i] = uint8_t(name[i]);
    EXPECT_EQ(MailboxBytes(), expected);
    EXPECT_EQ(GetVariable(u"SetupLedData")[4], 0x03);

    // A read carries command 0x80000006 and value 0 on the way in.
    SetVariableByte(u"SetupLedData", 5, 0x05);
    EXPECT_EQ(GetFirmwareVariable(kLedSetupVariable.name, kLedSetupVariable.guid, 5, 1), 5u);
    const auto& r = MailboxRequests().back();
    EXPECT_EQ(r.command, 0x80000006u);
    EXPECT_EQ(r.offset, 5u);
    EXPECT_EQ(r.size, 1u);
    EXPECT_EQ(Fw().Smi().Count(0x90), 2u);
}

TEST_F(VariableMailboxTest, ANameLongerThanTheFieldIsCutAndStaysTerminated) {
    std::u16string longName(130, u'N');
    SetFirmwareVariable(longName.c_str(), kSetupGuid, 0, 1, 1);
    const std::vector<uint8_t> b = MailboxBytes(272 + 16);
    EXPECT_EQ(b[32 + 2 * 118], 'N');
    EXPECT_EQ(b[32 + 2 * 119], 0);
    EXPECT_EQ(b[33 + 2 * 119], 0);
    EXPECT_EQ(b[272], 0);  // nothing written past the record
    EXPECT_EQ(MailboxRequests().back().name.size(), 119u);

    // Each character is two bytes, low byte first.
    SetFirmwareVariable(u"\u0141\u20AC", kSetupGuid, 0, 1, 1);
    const std::vector<uint8_t> wide = MailboxBytes();
    EXPECT_EQ(std::vector<uint8_t>(wide.begin() + 32, wide.begin() + 38),
              (std::vector<uint8_t>{0x41, 0x01, 0xAC, 0x20, 0, 0}));
}

// The answer is read back through a mapping of its own: when that one fails, the read fails.
TEST_F(VariableMailboxTest, AnAnswerThatCannotBeReadBackIsAFailure) {
    int mailboxMappings = 0;
    Driver().SetMapFilter([&mailboxMappings](uint64_t physical, uint64_t) {
        return physical != acpi::kMailboxAddress || ++mailboxMappings == 1;
    });
    uint32_t value = 0xEEEE;
    EXPECT_EQ(ReadFirmwareVariable(u"Setup", kSetupGuid, 0x02, 1, &value), kMailboxNotFound);
    Driver().SetMapFilter(nullptr);
    EXPECT_EQ(mailboxMappings, 2);
    EXPECT_EQ(Fw().Smi().Count(0x90), 1u);
}

// Runs the same test once for each way of breaking the mailbox.
class UnusableMailboxTest : public VariableMailboxTest,
                            public ::testing::WithParamInterface<MailboxBreakage> {};

TEST_P(UnusableMailboxTest, ReadsYieldZeroAndWritesVanishWithoutTouchingTheStore) {
    SetVariableByte(u"Setup", 0x02, 0x07);
    const std::vector<uint8_t> before = GetVariable(u"Setup");
    BreakMailbox(GetParam());

    // The odd start value shows that a failed read stores 0 instead of leaving the caller's
    // variable as it was.
    uint32_t value = 0xEEEE;
    const uint32_t read = ReadFirmwareVariable(u"Setup", kSetupGuid, 0x02, 1, &value);
    const uint32_t write = WriteFirmwareVariable(u"Setup", kSetupGuid, 0x02, 1, 0x09);
    // Only "not success" is required, because the same check serves every breakage.
    EXPECT_NE(read, kMailboxSuccess);
    EXPECT_NE(write, kMailboxSuccess);
    EXPECT_EQ(value, 0u);
    // This form returns no status, so a failed read looks just like a stored zero.
    EXPECT_EQ(GetFirmwareVariable(u"Setup", kSetupGuid, 0x02, 1), 0u);
    SetFirmwareVariable(u"Setup", kSetupGuid, 0x02, 1, 0x09);
    EXPECT_EQ(GetVariable(u"Setup"), before);
    EXPECT_EQ(Fw().Smi().Count(0x90), 0u);
    EXPECT_TRUE(Driver().Faults().empty());
    // Whatever was mapped before the failure must have been released again.
    EXPECT_EQ(Driver().LiveMappings(), 0u);

    RepairMailbox();
    // 0x07 also proves that neither attempt to write 0x09 was kept and carried out after the
    // repair.
    EXPECT_EQ(GetFirmwareVariable(u"Setup", kSetupGuid, 0x02, 1), 0x07u);  // nothing was cached
}

INSTANTIATE_TEST_SUITE_P(Breakages, UnusableMailboxTest,
                         ::testing::Values(MailboxBreakage::kNoRsdp, MailboxBreakage::kNoRamb,
                                           MailboxBreakage::kNoSmiPort,
                                           MailboxBreakage::kBufferUnmappable));

// The parameter is the value put into the FACP table's SMI command field.
class NoSmiPortMailboxTest : public VariableMailboxTest,
                             public ::testing::WithParamInterface<uint32_t> {};

TEST_P(NoSmiPortMailboxTest, WithoutAnSmiPortTheRequestIsWrittenButNoPortIsTouched) {
    Fw().Acpi().SetFacpField(acpi::kFacpSmiCmd, GetParam());
    Fw().Acpi().Publish();
    GetAccessLog().Clear();
    EXPECT_EQ(WriteFirmwareVariable(u"Setup", kSetupGuid, 0x02, 1, 0x09), kMailboxNoSmi);
    // Every port write counts here, so a request sent to a wrong port fails the test even if the
    // SMI counter stays at 0.
    EXPECT_TRUE(GetAccessLog().Only(board::AccessKind::kPortWrite).empty());
    EXPECT_EQ(MailboxBytes()[8], 0x09);  // the request itself sits in the buffer
    EXPECT_EQ(Fw().Smi().Count(0x90), 0u);
}

// 0x10000 has no port in its low 16 bits: nothing may go to port 0.
INSTANTIATE_TEST_SUITE_P(SmiCmd, NoSmiPortMailboxTest, ::testing::Values(0u, 0x10000u));

}  // namespace
