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

class PlatformFirmwareTest : public bsp_test::BoardTest {
  protected:
    board::PlatformFirmware& fw() { return *board::PlatformFirmware::of(board()); }
    Guid setupGuid() { return *Guid::parse(board::kSetupGuidText); }

    std::vector<uint8_t>& setupData() { return *variables_.store().data(u"Setup", setupGuid()); }

    // Places a request record in the mailbox buffer and raises SMI 0x90 as a driver would.
    uint32_t request(uint32_t command, uint32_t offset, uint32_t size, uint32_t value,
                     const std::u16string& name, const Guid& guid) {
        std::vector<uint8_t> record(272, 0);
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
        machine().memory().write(acpi::kMailboxAddress, record.data(), record.size());
        machine().portOut(acpi::kSmiCommandPort, 0x90, 1);
        return machine().memory().read32(acpi::kMailboxAddress + 8);
    }

    bsp_test::InMemoryVariablesOnBoard variables_{board()};
};

TEST_F(PlatformFirmwareTest, TheCompiledDsdtNamesItsBuffersWithDwordConstants) {
    const acpi::AcpiTable* dsdt = fw().acpi().find("DSDT");
    ASSERT_NE(dsdt, nullptr);
    const std::string aml(dsdt->bytes.begin(), dsdt->bytes.end());
    for (auto [name, value] :
         {std::pair{"RAMB", acpi::kMailboxAddress}, std::pair{"NQFL", acpi::kFlashHandoffAddress},
          std::pair{"NQVM", acpi::kVariableHandoffAddress}}) {
        const auto expected = acpi::amlNameDword(name, value);
        EXPECT_NE(aml.find(std::string(expected.begin(), expected.end())), std::string::npos)
            << name;
    }
    // Published where the FACP points, with a valid checksum.
    const uint32_t facp = *fw().acpi().rsdpAddress();
    EXPECT_EQ(machine().memory().read32(machine().memory().read32(facp + 16) + 36 + 4),
              acpi::kTablesBase + 0x0800);
    uint8_t sum = 0;
    for (uint8_t b : dsdt->bytes) sum = uint8_t(sum + b);
    EXPECT_EQ(sum, 0);
}

TEST_F(PlatformFirmwareTest, MailboxReadsAndWritesOneFieldOfTheNamedVariable) {
    setupData()[0x100] = 0x34;
    setupData()[0x101] = 0x12;
    EXPECT_EQ(request(0x80000006, 0x100, 2, 0xDEAD, u"Setup", setupGuid()), 0x1234u);
    EXPECT_EQ(request(0x80000006, 0x100, 1, 0, u"Setup", setupGuid()), 0x34u);

    request(0x80000007, 0x02, 1, 0xABCD01, u"Setup", setupGuid());  // only the low byte
    EXPECT_EQ(setupData()[0x02], 0x01);
    EXPECT_EQ(setupData()[0x03], 0x00);
    request(0x80000007, 0x10, 4, 0x11223344, u"Setup", setupGuid());
    EXPECT_EQ(std::vector<uint8_t>(setupData().begin() + 0x10, setupData().begin() + 0x14),
              (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));

    const auto& log = fw().mailbox().requests();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].name, u"Setup");
    EXPECT_EQ(log[0].outcome, Outcome::Read);
    EXPECT_EQ(log[3].outcome, Outcome::Written);
}

TEST_F(PlatformFirmwareTest, MailboxRequestsItCannotServeChangeNothing) {
    const size_t size = setupData().size();
    const std::vector<uint8_t> before = setupData();
    struct Case {
        uint32_t command, offset, size;
        std::u16string name;
        Outcome outcome;
    };
    const Case cases[] = {
        {0x80000006, 0, 1, u"NoSuchVariable", Outcome::NoVariable},
        {0x80000007, 0, 1, u"NoSuchVariable", Outcome::NoVariable},
        {0x80000006, uint32_t(size) - 1, 2, u"Setup", Outcome::OutsideData},
        {0x80000007, uint32_t(size), 1, u"Setup", Outcome::OutsideData},
        {0x80000007, 0xFFFFFFFF, 4, u"Setup", Outcome::OutsideData},
        {0x80000006, 0, 0, u"Setup", Outcome::BadSize},
        {0x80000007, 0, 8, u"Setup", Outcome::BadSize},
        {0x12345678, 0, 1, u"Setup", Outcome::BadCommand},
    };
    for (const Case& c : cases) {
        const uint32_t answer =
            request(c.command, c.offset, c.size, 0x55555555, c.name, setupGuid());
        EXPECT_EQ(fw().mailbox().requests().back().outcome, c.outcome) << c.offset;
        if (c.command == 0x80000006) {
            EXPECT_EQ(answer, 0u) << "a read answers 0";
        }
    }
    EXPECT_EQ(setupData(), before);
}

TEST_F(PlatformFirmwareTest, MailboxTakesTheVariableServicesPluggedIn) {
    bsp_test::InMemoryVariables other;
    other.setVariable(u"Setup", setupGuid(), 7, std::vector<uint8_t>(4, 0x66));
    fw().setVariableServices(&other);
    EXPECT_EQ(request(0x80000006, 1, 1, 0, u"Setup", setupGuid()), 0x66u);
    fw().setVariableServices(&variables_.store());
    EXPECT_EQ(request(0x80000006, 1, 1, 0, u"Setup", setupGuid()), 0x00u);
}

// Keeps its variables but refuses every write, as a full store would.
class RefusingWrites : public bsp_test::InMemoryVariables {
  public:
    uint64_t setVariable(const std::u16string&, const Guid&, uint32_t,
                         const std::vector<uint8_t>&) override {
        return board::efi::kOutOfResources;
    }
};

TEST_F(PlatformFirmwareTest, MailboxRecordsWhatTheVariableInterfaceAnswered) {
    RefusingWrites refusing;
    refusing.InMemoryVariables::setVariable(u"Setup", setupGuid(), 7, std::vector<uint8_t>(4));
    struct Case {
        const char* what;
        board::VariableServices* services;  // null: nothing serves the variables
        uint32_t command;
        Outcome outcome;
        uint64_t status;
    };
    const Case cases[] = {
        {"nothing serves: read", nullptr, 0x80000006, Outcome::ReadFailed, board::efi::kNotReady},
        {"nothing serves: write", nullptr, 0x80000007, Outcome::ReadFailed, board::efi::kNotReady},
        {"refused write", &refusing, 0x80000007, Outcome::WriteFailed,
         board::efi::kOutOfResources},
        {"served write", &variables_.store(), 0x80000007, Outcome::Written, board::efi::kSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fw().setVariableServices(c.services);
        request(c.command, 1, 1, 0x42, u"Setup", setupGuid());
        EXPECT_EQ(fw().mailbox().requests().back().outcome, c.outcome);
        EXPECT_EQ(fw().mailbox().requests().back().status, c.status);
    }
    fw().setVariableServices(&variables_.store());
}

TEST_F(PlatformFirmwareTest, SmiDispatcherRoutesEachByteAndPassesTheCallersRegisters) {
    std::vector<uint32_t> seen;
    fw().smi().setHandler(0x5E, [&](board::SmiContext& c) {
        seen.push_back(c.command);
        seen.push_back(c.data);
        seen.push_back(c.registers ? c.registers->value[1] : 0xFFFFFFFF);
    });
    machine().portOut(0xB3, 0x5A, 1);
    machine().portOut(0xB2, 0x5E, 1);
    board::SmiRegisters regs;
    regs.value[1] = 0x10203040;
    machine().portOut(0xB2, 0x5E, 1, regs);
    machine().portOut(0xB2, 0x5F, 1);  // nobody handles it
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x5E, 0x5A, 0xFFFFFFFF, 0x5E, 0x5A, 0x10203040}));
    EXPECT_EQ(fw().smi().count(0x5E), 2u);
    EXPECT_EQ(fw().smi().unhandled(), 1u);
}

TEST_F(PlatformFirmwareTest, Pm1aStatusClearsOnOneAndBiosReleaseRaisesTheSci) {
    board::Pm1aEventBlock& pm = fw().pm1a();
    const uint16_t base = acpi::kPm1aEventBlock;
    EXPECT_EQ(machine().portIn(base, 4) & 0x200000u, 0x200000u);  // GBL_EN set by the OS
    pm.setStatus(0x21);
    machine().portOut(base, 0x20, 1);  // write 1 to clear GBL_STS only
    EXPECT_EQ(pm.status(), 0x01);
    machine().portOut(base + 0x30, machine().portIn(base + 0x30, 1) | 0x80, 1);
    EXPECT_EQ(pm.biosReleaseCount(), 1u);
    EXPECT_EQ(pm.status() & 0x20, 0x20);
    EXPECT_EQ(machine().portIn(base + 0x30, 1) & 0x80, 0u);  // a trigger, reads back 0
    pm.setGlobalLockInterruptEnabled(false);
    EXPECT_EQ(machine().portIn(base + 2, 1) & 0x20, 0u);
}

TEST_F(PlatformFirmwareTest, CmosBanksAreReachedThroughTheirPortPairs) {
    machine().portOut(0x70, 0x85, 1);  // NMI mask bit, lower byte 0x05
    machine().portOut(0x71, 0x11, 1);
    machine().portOut(0x72, 0x85, 1);  // the full index byte selects upper-bank byte 0x05
    machine().portOut(0x73, 0x22, 1);
    EXPECT_EQ(fw().cmos().byte(0x05), 0x11);
    EXPECT_EQ(fw().cmos().byte(0x85), 0x22);
    EXPECT_TRUE(fw().cmos().nmiMasked());
    machine().portOut(0x70, 0x05, 1);
    EXPECT_EQ(machine().portIn(0x71, 1), 0x11u);
}

TEST(PlatformFirmwareState, CmosSurvivesInTheStateDirectory) {
    bsp_test::TempDir dir;
    {
        std::string error;
        auto b = board::Board::open(dir.path(), error);
        ASSERT_TRUE(b) << error;
        board::PlatformFirmware::of(*b)->cmos().setByte(0x6E, 0x5A);
        ASSERT_TRUE(b->save(error)) << error;
    }
    std::string error;
    auto b = board::Board::open(dir.path(), error);
    ASSERT_TRUE(b) << error;
    EXPECT_EQ(board::PlatformFirmware::of(*b)->cmos().byte(0x6E), 0x5A);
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
    board::seedSetupVariables(store);
    for (const auto& [name, end] : needs) {
        bool found = false;
        for (const auto& [key, v] : store.variables()) {
            if (key.second != name) continue;
            found = true;
            EXPECT_GE(v.data.size(), end) << std::string(name.begin(), name.end());
            EXPECT_EQ(v.attributes, board::efi::kNvBsRt);
        }
        EXPECT_TRUE(found) << std::string(name.begin(), name.end());
    }
}

TEST(GuidText, RoundTripsTheRegistryFormInTheStandardLayout) {
    const auto g = Guid::parse("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->bytes[0], 0x43);
    EXPECT_EQ(g->bytes[4], 0xA4);
    EXPECT_EQ(g->bytes[8], 0xA1);
    EXPECT_EQ(g->toString(), "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");
    EXPECT_FALSE(Guid::parse("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DAZ"));
    EXPECT_FALSE(Guid::parse("EC87D643EBA44BB5A1E53F3E36B20DA9"));
}

}  // namespace
