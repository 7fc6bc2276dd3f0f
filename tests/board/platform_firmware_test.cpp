// The board's ACPI platform: the compiled DSDT, the SMI dispatcher and the variable mailbox
// handler (over the in-memory double, whose bytes the tests inspect), the PM1a event block,
// CMOS and its persistence.
#include "board/firmware/platform_firmware.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/firmware/setup_variables.h"
#include "support/board_fixture.h"
#include "support/in_memory_variables.h"

namespace {

namespace acpi = board::acpi;
using board::Guid;
using Outcome = board::VariableMailboxHandler::Outcome;

// Each test works on a board whose Setup variable sits in an in-memory store. A request goes in
// through the board's memory and an I/O port, and its effect is then checked directly in the
// stored bytes.
class PlatformFirmwareTest : public bsp_test::BoardTest {
  protected:
    board::PlatformFirmware& Fw() { return *board::PlatformFirmware::Of(GetBoard()); }
    Guid SetupGuid() { return *Guid::Parse(board::kSetupGuidText); }

    // Returns a reference to the stored bytes, not a copy, so a test can plant values with it and
    // see what the mailbox wrote. The lookup result is dereferenced unchecked, so Setup must exist
    // in the store.
    std::vector<uint8_t>& SetupData() { return *variables_.Store().Data(u"Setup", SetupGuid()); }

    // Places a request record in the mailbox buffer and raises SMI 0x90 as a driver would.
    uint32_t GetRequest(uint32_t command, uint32_t offset, uint32_t size, uint32_t value,
                     const std::u16string& name, const Guid& guid) {
        // Layout: four dwords at 0 to 15, the GUID at 16 to 31, the UTF-16 name from 32. That
        // leaves 240 bytes for the name, and the zero fill ends it with a null as long as it has
        // at most 119 characters.
        std::vector<uint8_t> record(272, 0);
        // Stores a dword low byte first, so command 0x80000006 becomes 06 00 00 80.
        auto put = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) record[at + i] = uint8_t(v >> (8 * i));
        };
        put(0, offset);
        put(4, size);
        put(8, value);
        put(12, command);
        std::memcpy(record.data() + 16, guid.bytes.data(), 16);
        for (size_t i = 0; i < name.size(); ++i) {
            record[32 + 2 * i] = uint8_t(name[i]);
            record[33 + 2 * i] = uint8_t(name[i] >> 8);
        }
        // The record must be in memory before the port write, because that write raises the SMI
        // and the answer is read back straight after it.
        GetMachine().Memory().Write(acpi::kMailboxAddress, record.data(), record.size());
        GetMachine().PortOut(acpi::kSmiCommandPort, 0x90, 1);
        // Offset 8 carries the value in and the answer out, so whatever the caller passed as
        // `value` stays here unless the handler overwrites it.
        return GetMachine().Memory().Read32(acpi::kMailboxAddress + 8);
    }

    // The BoardTest base is built before this member and destroyed after it, so GetBoard() can be
    // used in the initializer.
    bsp_test::InMemoryVariablesOnBoard variables_{GetBoard()};
};

TEST_F(PlatformFirmwareTest, TheCompiledDsdtNamesItsBuffersWithDwordConstants) {
    const acpi::AcpiTable* dsdt = Fw().Acpi().Find("DSDT");
    ASSERT_NE(dsdt, nullptr);
    // The iterator-range constructor keeps zero bytes, so find() can search the whole binary
    // table.
    const std::string aml(dsdt->bytes.begin(), dsdt->bytes.end());
    for (auto [name, value] :
         {std::pair{"RAMB", acpi::kMailboxAddress}, std::pair{"NQFL", acpi::kFlashHandoffAddress},
          std::pair{"NQVM", acpi::kVariableHandoffAddress}}) {
        // Searching for the complete encoded object ties the name to its value; finding the name
        // and the number separately would not prove that they belong together.
        const auto expected = acpi::AmlNameDword(name, value);
        EXPECT_NE(aml.find(std::string(expected.begin(), expected.end())), std::string::npos)
            << name;
    }
    // Published where the FACP points, with a valid checksum.
    const uint32_t facp = *Fw().Acpi().RsdpAddress();
    // Offset 16 of the RSDP holds the 32-bit RSDT address. The RSDT has a 36-byte header followed
    // by 4-byte entries, so 36 + 4 reads its second entry.
    EXPECT_EQ(GetMachine().Memory().Read32(GetMachine().Memory().Read32(facp + 16) + 36 + 4),
              acpi::kTablesBase + 0x0800);
    // ACPI requires all bytes of a table, checksum included, to add up to 0 modulo 256; the
    // uint8_t cast does the wrapping.
    uint8_t sum = 0;
    for (uint8_t b : dsdt->bytes) sum = uint8_t(sum + b);
    EXPECT_EQ(sum, 0);
}

TEST_F(PlatformFirmwareTest, MailboxReadsAndWritesOneFieldOfTheNamedVariable) {
    SetupData()[0x100] = 0x34;
    SetupData()[0x101] = 0x12;
    // The bytes 34 12 read low byte first give 0x1234. Passing 0xDEAD in shows that the answer
    // replaces the incoming value.
    EXPECT_EQ(GetRequest(0x80000006, 0x100, 2, 0xDEAD, u"Setup", SetupGuid()), 0x1234u);
    EXPECT_EQ(GetRequest(0x80000006, 0x100, 1, 0, u"Setup", SetupGuid()), 0x34u);

    // Size 1 takes 0x01 from 0xABCD01; the next byte staying 0x00 shows that 0xCD did not spill
    // over.
    GetRequest(0x80000007, 0x02, 1, 0xABCD01, u"Setup", SetupGuid());  // only the low byte
    EXPECT_EQ(SetupData()[0x02], 0x01);
    EXPECT_EQ(SetupData()[0x03], 0x00);
    GetRequest(0x80000007, 0x10, 4, 0x11223344, u"Setup", SetupGuid());
    EXPECT_EQ(std::vector<uint8_t>(SetupData().begin() + 0x10, SetupData().begin() + 0x14),
              (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));

    const auto& log = Fw().Mailbox().Requests();
    // The log keeps requests in order, here two reads and then two writes, so index 3 is the dword
    // write. ASSERT stops the test before a short log could be indexed out of range.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].name, u"Setup");
    EXPECT_EQ(log[0].outcome, Outcome::kRead);
    EXPECT_EQ(log[3].outcome, Outcome::kWritten);
}

TEST_F(PlatformFirmwareTest, MailboxRequestsItCannotServeChangeNothing) {
    const size_t size = SetupData().size();
    const std::vector<uint8_t> before = SetupData();
    struct Case {
        uint32_t command, offset, size;
        std::u16string name;
        Outcome outcome;
    };
    // With n data bytes, offset n - 1 and size 2 ends one byte too far, and offset n is already
    // outside. Offset 0xFFFFFFFF with size 4 wraps to 3 in 32-bit arithmetic, so a bounds check on
    // a wrapped sum would let it through.
    const Case cases[] = {
        {0x80000006, 0, 1, u"NoSuchVariable", Outcome::kNoVariable},
        {0x80000007, 0, 1, u"NoSuchVariable", Outcome::kNoVariable},
        {0x80000006, uint32_t(size) - 1, 2, u"Setup", Outcome::kOutsideData},
        {0x80000007, uint32_t(size), 1, u"Setup", Outcome::kOutsideData},
        {0x80000007, 0xFFFFFFFF, 4, u"Setup", Outcome::kOutsideData},
        {0x80000006, 0, 0, u"Setup", Outcome::kBadSize},
        {0x80000007, 0, 8, u"Setup", Outcome::kBadSize},
        {0x12345678, 0, 1, u"Setup", Outcome::kBadCommand},
    };
    for (const Case& c : cases) {
        // The non-zero filler makes a refused read visible: without the handler storing 0, the
        // answer would still be 0x55555555. It would also show up in Setup if a refused write went
        // through.
        const uint32_t answer =
            GetRequest(c.command, c.offset, c.size, 0x55555555, c.name, SetupGuid());
        EXPECT_EQ(Fw().Mailbox().Requests().back().outcome, c.outcome) << c.offset;
        if (c.command == 0x80000006) {
            EXPECT_EQ(answer, 0u) << "a read answers 0";
        }
    }
    EXPECT_EQ(SetupData(), before);
}

TEST_F(PlatformFirmwareTest, MailboxTakesTheVariableServicesPluggedIn) {
    bsp_test::InMemoryVariables other;
    // Four bytes of 0x66 tell this store from the fixture's, whose Setup byte 1 is 0x00, so the
    // value read shows which store answered.
    other.SetVariable(u"Setup", SetupGuid(), 7, std::vector<uint8_t>(4, 0x66));
    Fw().SetVariableServices(&other);
    EXPECT_EQ(GetRequest(0x80000006, 1, 1, 0, u"Setup", SetupGuid()), 0x66u);
    // `other` ends with this test body while the fixture's board lives on, so the fixture's store
    // is put back first.
    Fw().SetVariableServices(&variables_.Store());
    EXPECT_EQ(GetRequest(0x80000006, 1, 1, 0, u"Setup", SetupGuid()), 0x00u);
}

// Keeps its variables but refuses every write, as a full store would.
class RefusingWrites : public bsp_test::InMemoryVariables {
  public:
    // Ignores its arguments and changes nothing. Reading is inherited, so a request gets as far as
    // the write before it fails.
    uint64_t SetVariable(const std::u16string&, const Guid&, uint32_t,
                         const std::vector<uint8_t>&) override {
        return board::efi::kOutOfResources;
    }
};

TEST_F(PlatformFirmwareTest, MailboxRecordsWhatTheVariableInterfaceAnswered) {
    RefusingWrites refusing;
    // The qualified call bypasses the refusing override; a plain call would leave this store
    // without a Setup variable to read.
    refusing.InMemoryVariables::SetVariable(u"Setup", SetupGuid(), 7, std::vector<uint8_t>(4));
    struct Case {
        const char* what;
        board::VariableServices* services;  // null: nothing serves the variables
        uint32_t command;
        Outcome outcome;
        uint64_t status;
    };
    // With no services even a write ends as kReadFailed. kWriteFailed is the outcome when the
    // variable can be read but the store refuses the new data.
    const Case cases[] = {
        {"nothing serves: read", nullptr, 0x80000006, Outcome::kReadFailed, board::efi::kNotReady},
        {"nothing serves: write", nullptr, 0x80000007, Outcome::kReadFailed, board::efi::kNotReady},
        {"refused write", &refusing, 0x80000007, Outcome::kWriteFailed,
         board::efi::kOutOfResources},
        {"served write", &variables_.Store(), 0x80000007, Outcome::kWritten, board::efi::kSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fw().SetVariableServices(c.services);
        // Offset 1 with size 1 fits the 4-byte Setup of the refusing store as well, so no case
        // ends early as kOutsideData.
        GetRequest(c.command, 1, 1, 0x42, u"Setup", SetupGuid());
        EXPECT_EQ(Fw().Mailbox().Requests().back().outcome, c.outcome);
        EXPECT_EQ(Fw().Mailbox().Requests().back().status, c.status);
    }
    Fw().SetVariableServices(&variables_.Store());
}

TEST_F(PlatformFirmwareTest, SmiDispatcherRoutesEachByteAndPassesTheCallersRegisters) {
    std::vector<uint32_t> seen;
    // The lambda holds a reference to the local `seen`, so command 0x5E must not be raised once
    // this test body has ended.
    Fw().Smi().SetHandler(0x5E, [&](board::SmiContext& c) {
        seen.push_back(c.command);
        seen.push_back(c.data);
        // A plain port write comes with no registers, and the pointer is then null; 0xFFFFFFFF
        // records that case.
        seen.push_back(c.registers ? c.registers->value[1] : 0xFFFFFFFF);
    });
    // The data byte goes to 0xB3 first, because the write to 0xB2 raises the SMI. It stays
    // latched, so the second SMI reports 0x5A again without a new write.
    GetMachine().PortOut(0xB3, 0x5A, 1);
    GetMachine().PortOut(0xB2, 0x5E, 1);
    board::SmiRegisters regs;
    regs.value[1] = 0x10203040;
    GetMachine().PortOut(0xB2, 0x5E, 1, regs);
    GetMachine().PortOut(0xB2, 0x5F, 1);  // nobody handles it
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x5E, 0x5A, 0xFFFFFFFF, 0x5E, 0x5A, 0x10203040}));
    EXPECT_EQ(Fw().Smi().Count(0x5E), 2u);
    EXPECT_EQ(Fw().Smi().Unhandled(), 1u);
}

TEST_F(PlatformFirmwareTest, Pm1aStatusClearsOnOneAndBiosReleaseRaisesTheSci) {
    board::Pm1aEventBlock& pm = Fw().Pm1a();
    const uint16_t base = acpi::kPm1aEventBlock;
    // A 4-byte read returns status in the low word and enable in the high word, so enable bit 5
    // appears as bit 16 + 5 = 21, which is 0x200000.
    EXPECT_EQ(GetMachine().PortIn(base, 4) & 0x200000u, 0x200000u);  // GBL_EN set by the OS
    // 0x21 sets bits 5 and 0. Writing 0x20 clears bit 5 and must leave 0x01, where an ordinary
    // register would end up holding 0x20.
    pm.SetStatus(0x21);
    GetMachine().PortOut(base, 0x20, 1);  // write 1 to clear GBL_STS only
    EXPECT_EQ(pm.Status(), 0x01);
    GetMachine().PortOut(base + 0x30, GetMachine().PortIn(base + 0x30, 1) | 0x80, 1);
    EXPECT_EQ(pm.BiosReleaseCount(), 1u);
    EXPECT_EQ(pm.Status() & 0x20, 0x20);
    EXPECT_EQ(GetMachine().PortIn(base + 0x30, 1) & 0x80, 0u);  // a trigger, reads back 0
    pm.SetGlobalLockInterruptEnabled(false);
    // The enable register starts at base + 2, so bit 5 of this byte is the 0x200000 bit of the
    // 4-byte read.
    EXPECT_EQ(GetMachine().PortIn(base + 2, 1) & 0x20, 0u);
}

TEST_F(PlatformFirmwareTest, CmosBanksAreReachedThroughTheirPortPairs) {
    GetMachine().PortOut(0x70, 0x85, 1);  // NMI mask bit, lower byte 0x05
    GetMachine().PortOut(0x71, 0x11, 1);
    GetMachine().PortOut(0x72, 0x85, 1);  // the full index byte selects upper-bank byte 0x05
    GetMachine().PortOut(0x73, 0x22, 1);
    // Both ports were given index 0x85, yet the values land in different bytes: 0x70 drops bit 7
    // from the index, and 0x72 keeps it.
    EXPECT_EQ(Fw().GetCmos().Byte(0x05), 0x11);
    EXPECT_EQ(Fw().GetCmos().Byte(0x85), 0x22);
    EXPECT_TRUE(Fw().GetCmos().NmiMasked());
    GetMachine().PortOut(0x70, 0x05, 1);
    EXPECT_EQ(GetMachine().PortIn(0x71, 1), 0x11u);
}

TEST(PlatformFirmwareState, CmosSurvivesInTheStateDirectory) {
    // Declared outside the inner scope so that the directory outlives the first board. That board
    // is destroyed before the second opens, so the value can only come from disk.
    bsp_test::TempDir dir;
    {
        std::string error;
        auto b = board::Board::Open(dir.Path(), error);
        ASSERT_TRUE(b) << error;
        board::PlatformFirmware::Of(*b)->GetCmos().SetByte(0x6E, 0x5A);
        ASSERT_TRUE(b->Save(error)) << error;
    }
    std::string error;
    auto b = board::Board::Open(dir.Path(), error);
    ASSERT_TRUE(b) << error;
    EXPECT_EQ(board::PlatformFirmware::Of(*b)->GetCmos().Byte(0x6E), 0x5A);
}

TEST(SetupVariables, EveryFieldTheItemsUseLiesInsideItsVariable) {
    // The highest field end each variable must hold (offset + size).
    const std::pair<std::u16string, uint32_t> needs[] = {
        {u"Setup", 0xD17},
        {u"CpuSetup", 0x383},
        {u"PchSetup", 0x519},
        {u"SaSetup", 0x3EA},
        {u"SetupLedData", 6},
        {u"OrvoZFanSetupData", 5 * 24},
        {u"OrvoFanSetupFeatures", 6},
        {u"VARSTORE_OCMR_SETTINGS_NAME", 0x4C1},
        {u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", 0x0C},
        {u"OsIndications", 8},
    };
    bsp_test::InMemoryVariables store;
    board::SeedSetupVariables(store);
    for (const auto& [name, end] : needs) {
        bool found = false;
        for (const auto& [key, v] : store.Variables()) {
            // The key's second half is the name. The GUID is not compared, so if several variables
            // share a name, each must be large enough.
            if (key.second != name) continue;
            found = true;
            EXPECT_GE(v.data.size(), end) << std::string(name.begin(), name.end());
            EXPECT_EQ(v.attributes, board::efi::kNvBsRt);
        }
        EXPECT_TRUE(found) << std::string(name.begin(), name.end());
    }
}

TEST(GuidText, RoundTripsTheRegistryFormInTheStandardLayout) {
    const auto g = Guid::Parse("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");
    ASSERT_TRUE(g);
    // The first three groups are stored low byte first, so EC87D643 starts with 43 and EBA4 with
    // A4 at offset 4. The last two groups keep their written order, so A1 is at offset 8.
    EXPECT_EQ(g->bytes[0], 0x43);
    EXPECT_EQ(g->bytes[4], 0xA4);
    EXPECT_EQ(g->bytes[8], 0xA1);
    EXPECT_EQ(g->ToString(), "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");
    // Z is not a hex digit, and the next text has all its digits but no dashes; both must be
    // refused.
    EXPECT_FALSE(Guid::Parse("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DAZ"));
    EXPECT_FALSE(Guid::Parse("EC87D643EBA44BB5A1E53F3E36B20DA9"));
}

}  // namespace
