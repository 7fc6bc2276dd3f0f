// ACPI table discovery against the board's tables: the RSDP search, the two RSDT passes, the
// "RAMB" scan and the caches. Every case runs in its own process, so the caches start empty.
#include <gtest/gtest.h>

#include <vector>

#include "board/firmware/platform_firmware.h"
#include "common/acpi_tables.h"
#include "support/board_fixture.h"

namespace {

using board::acpi::AcpiTable;
using board::acpi::AmlNameDword;
namespace acpi = board::acpi;

constexpr uint32_t kFacpAddress = acpi::kTablesBase + 0x0800;

class AcpiDiscoveryTest : public bsp_test::BoardTest {
  protected:
    acpi::AcpiTables& Tables() { return board::PlatformFirmware::Of(GetBoard())->Acpi(); }
    size_t Maps() { return GetAccessLog().Only(board::AccessKind::kMap).size(); }

    void SetDsdt(const std::vector<std::vector<uint8_t>>& pieces) {
        std::vector<uint8_t> aml;
        for (const auto& p : pieces) aml.insert(aml.end(), p.begin(), p.end());
        Tables().SetDsdtAml(aml);
        Tables().Publish();
    }
};

class RsdpPlacementTest : public AcpiDiscoveryTest,
                          public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RsdpPlacementTest, FindsTheRsdpAtAnyOffsetOfTheLegacyArea) {
    Tables().PlaceRsdp(GetParam());
    EXPECT_EQ(LocateAcpiTable(kAcpiSignatureFacp), kFacpAddress);
    EXPECT_EQ(LocateAcpiTable(acpi::SignatureValue("APIC")), acpi::kTablesBase + 0x0C00);
}

// The start of the area, an address off every 16-byte boundary, the last possible place.
INSTANTIATE_TEST_SUITE_P(Places, RsdpPlacementTest,
                         ::testing::Values(0xE0000u, 0xE1233u, 0xFFFECu));

TEST_F(AcpiDiscoveryTest, WithoutRsdpTheWalkFailsEveryTimeButTheSystemFunctionStillServes) {
    Tables().PlaceRsdp(std::nullopt);
    EXPECT_EQ(LocateAcpiTable(kAcpiSignatureFacp), 0u);
    EXPECT_EQ(GetMailboxAddress(), kAcpiNotFound);
    EXPECT_EQ(GetPm1aEventPort(), acpi::kPm1aEventBlock);  // through GetSystemFirmwareTable

    // Nothing was cached: once the RSDP appears, the next call finds it.
    Tables().PlaceRsdp(0xE4321);
    EXPECT_EQ(GetMailboxAddress(), acpi::kMailboxAddress);
}

TEST_F(AcpiDiscoveryTest, AnRsdtWithoutEntriesFindsNothingInEitherPass) {
    for (AcpiTable& t : Tables().Tables()) t.listed = false;
    Tables().Publish();
    EXPECT_EQ(LocateAcpiTable(kAcpiSignatureFacp), 0u);
    EXPECT_EQ(LocateAcpiTable(acpi::SignatureValue("APIC")), 0u);
}

TEST_F(AcpiDiscoveryTest, SecondPassFindsAFacpUnderAnotherSignatureByItsDsdtPointer) {
    // A decoy whose offset-40 word leads to the APIC table, and one whose pointer leads
    // nowhere, both before the real table.
    std::vector<uint8_t> decoyBody(8, 0);
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) decoyBody[4 + i] = uint8_t(v >> (8 * i));
    };
    put(acpi::kTablesBase + 0x0C00);
    Tables().Insert(0, {acpi::kTablesBase + 0x2000, acpi::MakeTable("OEM1", 1, decoyBody)});
    put(0x50000000);  // not backed by memory: skipped
    Tables().Insert(1, {acpi::kTablesBase + 0x2100, acpi::MakeTable("OEM2", 1, decoyBody)});
    Tables().Rename("FACP", "XACP");
    Tables().Publish();

    EXPECT_EQ(LocateAcpiTable(kAcpiSignatureFacp), kFacpAddress);
    EXPECT_EQ(LocateAcpiTable(acpi::SignatureValue("XXXX")), 0u);  // no second pass for others
    EXPECT_EQ(GetMailboxAddress(), acpi::kMailboxAddress);
    // The system function knows no FACP by that name, so the FACP copy is not used.
    uint8_t copy[kAcpiFacpCopySize];
    EXPECT_EQ(FindAcpiTable(kAcpiSignatureFacp, copy, sizeof copy), 0u);
    EXPECT_EQ(GetPm1aEventPort(), 0u);
}

TEST_F(AcpiDiscoveryTest, AnEntryWhoseHeaderCannotBeMappedStopsTheWalk) {
    Tables().Insert(0, {0x50000000, {}});  // listed, but nothing is written there
    Tables().Publish();
    EXPECT_EQ(LocateAcpiTable(kAcpiSignatureFacp), 0u);
}

TEST_F(AcpiDiscoveryTest, TheCompiledDsdtPublishesTheMailboxAndIsCachedAfterwards) {
    EXPECT_EQ(GetMailboxAddress(), acpi::kMailboxAddress);
    EXPECT_EQ(AcpiSmiCommandPort(), acpi::kSmiCommandPort);
    const size_t before = Maps();
    EXPECT_EQ(GetMailboxAddress(), acpi::kMailboxAddress);
    EXPECT_EQ(Maps(), before);  // answered from the cache
}

TEST_F(AcpiDiscoveryTest, TheMailboxAddressIsTheDwordAfterTheFirstRamb) {
    // The bytes 00 10 E5 7A after the DWord prefix; a decoy before the real name wins.
    SetDsdt({AmlNameDword("RAMX", 0x11111111), AmlNameDword("RAMB", 0x7AE51000),
             AmlNameDword("RAMB", 0x22222222)});
    EXPECT_EQ(GetMailboxAddress(), 0x7AE51000u);
}

TEST_F(AcpiDiscoveryTest, ADsdtWithoutUsableRambCachesNothing) {
    SetDsdt({AmlNameDword("NQFL", 0x7AE61000)});
    EXPECT_EQ(GetMailboxAddress(), kAcpiNotFound);
    // "RAMB" as the last bytes of the table has no value behind it.
    SetDsdt({AmlNameDword("NQFL", 0x7AE61000), {0x08, 'R', 'A', 'M', 'B', 0x0C, 0x00}});
    EXPECT_EQ(GetMailboxAddress(), kAcpiNotFound);
    // An address of 0 would send the request record to physical 0.
    SetDsdt({AmlNameDword("RAMB", 0)});
    EXPECT_EQ(GetMailboxAddress(), kAcpiNotFound);
    SetDsdt({AmlNameDword("RAMB", 0x7AE51000)});
    EXPECT_EQ(GetMailboxAddress(), 0x7AE51000u);
}

class NoSmiPortTest : public AcpiDiscoveryTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(NoSmiPortTest, WithoutAnSmiPortTheMailboxIsFoundButLookedForAgain) {
    Tables().SetFacpField(acpi::kFacpSmiCmd, GetParam());
    Tables().Publish();
    EXPECT_EQ(GetMailboxAddress(), acpi::kMailboxAddress);
    EXPECT_EQ(AcpiSmiCommandPort(), 0u);
    const size_t before = Maps();
    EXPECT_EQ(GetMailboxAddress(), acpi::kMailboxAddress);
    EXPECT_GT(Maps(), before);
}

// SMI_CMD names an I/O port by its low 16 bits: 0x10000 names none, as 0 does.
INSTANTIATE_TEST_SUITE_P(SmiCmd, NoSmiPortTest, ::testing::Values(0u, 0x10000u));

TEST_F(AcpiDiscoveryTest, TheSmiPortIsTheLow16BitsOfSmiCmd) {
    Tables().SetFacpField(acpi::kFacpSmiCmd, 0xABCD0000u | acpi::kSmiCommandPort);
    Tables().Publish();
    EXPECT_EQ(GetMailboxAddress(), acpi::kMailboxAddress);
    EXPECT_EQ(AcpiSmiCommandPort(), acpi::kSmiCommandPort);
}

TEST_F(AcpiDiscoveryTest, FindAcpiTableCopiesFromMemoryWhenTheSystemFunctionIsMissing) {
    GetMachine().System().SetFirmwareTableFunctionOffered(false);
    std::vector<uint8_t> buffer(64, 0xEE);
    ASSERT_EQ(FindAcpiTable(kAcpiSignatureFacp, buffer.data(), 48), 1u);
    std::vector<uint8_t> expected(Tables().Find("FACP")->bytes.begin(),
                                  Tables().Find("FACP")->bytes.begin() + 48);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 48), expected);
    EXPECT_EQ(buffer[48], 0xEE);  // never beyond the buffer size
    EXPECT_EQ(GetPm1aEventPort(), acpi::kPm1aEventBlock);
    EXPECT_EQ(GetMachine().System().FirmwareTableCalls(), 0u);

    // Neither source: no table.
    Tables().PlaceRsdp(std::nullopt);
    EXPECT_EQ(FindAcpiTable(kAcpiSignatureDsdt, buffer.data(), 64), 0u);
}

TEST_F(AcpiDiscoveryTest, FindAcpiTableRefusesATableLargerThanTheBuffer) {
    uint8_t small[64];
    EXPECT_EQ(FindAcpiTable(kAcpiSignatureFacp, small, sizeof small), 0u);  // FACP is 244 bytes
    uint8_t copy[kAcpiFacpCopySize];
    EXPECT_EQ(FindAcpiTable(kAcpiSignatureFacp, copy, sizeof copy), 1u);
}

TEST(FindPattern, MatchesEachCharacterByItsLowByte) {
    const uint8_t bytes[] = {'x', 'R', 'A', 'M', 'B', 'R', 'A', 'M'};
    EXPECT_EQ(FindPattern(bytes, sizeof bytes, u"RAMB"), 1u);
    const char16_t wide[] = {0x4152, 0x0141, 'M', 'B', 0};  // high bytes are ignored
    EXPECT_EQ(FindPattern(bytes, sizeof bytes, wide), 1u);
    EXPECT_EQ(FindPattern(bytes + 5, 3, u"RAMB"), kAcpiNotFound);  // shorter than the pattern
    EXPECT_EQ(FindPattern(bytes, 4, u"RAMB"), kAcpiNotFound);      // would run past the end
    EXPECT_EQ(FindPattern(bytes + 1, 4, u"RAMB"), 0u);              // exactly at the end
}

}  // namespace
