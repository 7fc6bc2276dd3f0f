// How the plug-in talks to the firmware: hand-off records or its own buffers, the registers
// of each SMI, the SEG32 path and the function block.
#include "board/firmware/acpi/acpi_tables.h"
#include "romwriter_fixture.h"

namespace romwriter_test {
namespace {

class SmiInterface : public RomwriterTest {
  protected:
    // Register value 1 of every flash SMI.
    void WatchFlashSmis() {
        platform_->Smi().AddEntryHook([this](uint8_t command) {
            if (command < 0x20 || command > 0x24) return;
            const board::SmiRegisters* r = GetMachine().GetSmiRegisters();
            recordAddresses_.push_back(r ? r->value[1] : 0xDEAD);
        });
    }
    void DropNames(const std::vector<std::string>& names) {
        std::vector<uint8_t> aml;
        for (const char* name : {"RAMB", "NQFL", "NQVM"}) {
            if (std::find(names.begin(), names.end(), name) != names.end()) continue;
            const uint32_t value = std::string(name) == "RAMB" ? board::acpi::kMailboxAddress
                                   : std::string(name) == "NQFL"
                                       ? board::acpi::kFlashHandoffAddress
                                       : board::acpi::kVariableHandoffAddress;
            const auto bytes = board::acpi::AmlNameDword(name, value);
            aml.insert(aml.end(), bytes.begin(), bytes.end());
        }
        platform_->Acpi().SetDsdtAml(aml);
        platform_->Acpi().Publish();
    }
    std::vector<uint32_t> recordAddresses_;
};

TEST_F(SmiInterface, FirmwareBuffersFromTheHandoffRecord) {
    WatchFlashSmis();
    std::vector<uint8_t> image = running_;
    image[AreaOffset("FV_MAIN") + 0x8000] ^= 1;
    SetCapsuleImage(image);
    ASSERT_EQ(ValidateAndUpdate(), 0u);
    ASSERT_FALSE(recordAddresses_.empty());
    for (uint32_t a : recordAddresses_) EXPECT_EQ(a, board::flash_layout::kRequestRecord);
    EXPECT_EQ(firmware_->Image(), image);
    EXPECT_EQ(Driver().LiveAllocations(), 0u);
}

struct OpenFailure {
    uint32_t refused;  // the firmware buffer that cannot be mapped
    size_t mappingsLeft;
};

class FlashContextOpen : public SmiInterface, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(FlashContextOpen, FailureReleasesWhatTheOpenTookAndTheNextOpenTriesAgain) {
    const uint32_t refused = GetParam().refused;
    Driver().SetMapFilter([refused](uint64_t physical, uint64_t) { return physical != refused; });
    EXPECT_EQ(Validate(), 0x80000020u);
    EXPECT_EQ(Message(), "Driver shell error.");
    EXPECT_EQ(Driver().LiveMappings(), GetParam().mappingsLeft);
    EXPECT_EQ(Driver().LiveAllocations(), 0u);
    Driver().SetMapFilter(nullptr);
    EXPECT_EQ(Validate(), 0u);
    EXPECT_EQ(Driver().LiveMappings(), kSecureFlashBuffers);
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, FlashContextOpen,
    ::testing::Values(OpenFailure{board::flash_layout::kPolicyBuffer, 0},
                      OpenFailure{board::flash_layout::kTransferBuffer, 0},
                      OpenFailure{board::flash_layout::kVerifyBuffer, 0},
                      // The secure-flash buffers, once had, stay for the process.
                      OpenFailure{board::flash_layout::kDataBuffer, kSecureFlashBuffers},
                      OpenFailure{board::flash_layout::kRequestRecord, kSecureFlashBuffers}));

TEST_F(SmiInterface, HandoffFoundThroughThePhysicalTableWalk) {
    // A system without GetSystemFirmwareTable: the FACP comes from the RSDP and the RSDT.
    GetMachine().System().SetFirmwareTableFunctionOffered(false);
    WatchFlashSmis();
    ASSERT_EQ(ValidateAndUpdate(), 0u);
    ASSERT_FALSE(recordAddresses_.empty());
    for (uint32_t a : recordAddresses_) EXPECT_EQ(a, board::flash_layout::kRequestRecord);
    EXPECT_EQ(Driver().LiveAllocations(), 0u);
}

TEST_F(SmiInterface, WithoutNqflThePluginAllocatesItsOwnBuffers) {
    DropNames({"NQFL"});
    WatchFlashSmis();
    // It maps the flash window, the DSDT and its own buffers, and nothing else.
    const uint32_t dsdt = platform_->Acpi().Find("DSDT")->address;
    std::vector<uint64_t> elsewhere;
    Driver().SetMapFilter([&](uint64_t physical, uint64_t) {
        const bool pool = physical >= 0x10000000 && physical < 0x10800000;
        if (!pool && physical != 0xFF000000 && physical != dsdt) elsewhere.push_back(physical);
        return true;
    });
    std::vector<uint8_t> image = running_;
    image[AreaOffset("FV_MAIN") + 0x8000] ^= 1;
    SetCapsuleImage(image);
    ASSERT_EQ(ValidateAndUpdate(), 0u);
    ASSERT_FALSE(recordAddresses_.empty());
    const uint32_t first = recordAddresses_.front();
    EXPECT_GE(first, 0x10000000u);  // the allocation pool
    EXPECT_LT(first, 0x10800000u);
    for (uint32_t a : recordAddresses_) EXPECT_EQ(a, first);
    EXPECT_EQ(elsewhere, std::vector<uint64_t>{});
    EXPECT_EQ(firmware_->Image(), image);
    // The four secure-flash buffers stay for the process; data buffer and record are freed.
    EXPECT_EQ(Driver().LiveAllocations(), 4u);
    EXPECT_EQ(Driver().LiveMappings(), 4u);
}

// 0x08 "NQFL" 0x0C as the last bytes of the DSDT but for the first `valueBytes` bytes of its
// value: a match only when the whole value lies inside the table.
class NameAtTheEndOfTheTable : public SmiInterface, public ::testing::WithParamInterface<int> {};

TEST_P(NameAtTheEndOfTheTable, MatchesOnlyWithItsWholeValue) {
    DropNames({"NQFL"});
    auto* dsdt = platform_->Acpi().Find("DSDT");
    ASSERT_NE(dsdt, nullptr);
    std::vector<uint8_t> aml(dsdt->bytes.begin() + 36, dsdt->bytes.end());
    const std::vector<uint8_t> name =
        board::acpi::AmlNameDword("NQFL", board::acpi::kFlashHandoffAddress);
    aml.insert(aml.end(), name.begin(), name.begin() + 6 + GetParam());
    platform_->Acpi().SetDsdtAml(aml);
    platform_->Acpi().Publish();
    ASSERT_EQ(Validate(), 0u);
    // The four secure-flash buffers are the plug-in's own unless the record was found.
    EXPECT_EQ(Driver().LiveAllocations(), GetParam() == 4 ? 0u : 4u);
}

INSTANTIATE_TEST_SUITE_P(ValueBytes, NameAtTheEndOfTheTable, ::testing::Values(0, 3, 4));

TEST_F(SmiInterface, FacpBufferThatCannotBeMappedMeansNoHandoff) {
    // The 4 KiB buffer the FACP is copied into is the only page-sized allocation.
    Driver().SetMapFilter([](uint64_t physical, uint64_t length) {
        return !(length == 0x1000 && physical >= 0x10000000 && physical < 0x10800000);
    });
    ASSERT_EQ(Validate(), 0u);
    EXPECT_EQ(Driver().LiveAllocations(), 4u);  // own secure-flash buffers; the FACP buffer freed
}

// Filling the allocation pool so that only the first `pages` pages of what the plug-in asks for
// can be had: without NQFL it allocates the FACP copy (1 page, freed again), the four
// secure-flash buffers (19 pages), the data buffer (32) and the request record (1).
class AllocationFailure : public SmiInterface, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(AllocationFailure, FailsTheOpenAndKeepsNothingButWhatWasHad) {
    DropNames({"NQFL"});
    board::PhysicalMemory& memory = GetMachine().Memory();
    uint64_t largest = 0;
    for (uint64_t step = uint64_t{1} << 32; step >= 0x1000; step >>= 1) {
        if (const uint64_t at = memory.Allocate(largest + step)) {
            memory.Release(at);
            largest += step;
        }
    }
    ASSERT_GT(largest, GetParam() * 0x1000);
    ASSERT_NE(memory.Allocate(largest - GetParam() * 0x1000), 0u);
    EXPECT_EQ(Validate(), 0x80000020u);
    EXPECT_EQ(Message(), "Driver shell error.");
    EXPECT_EQ(Driver().LiveAllocations(), GetParam() >= 19 ? 4u : 0u);
    EXPECT_EQ(Driver().LiveMappings(), GetParam() >= 19 ? 4u : 0u);
}

INSTANTIATE_TEST_SUITE_P(PagesLeft, AllocationFailure, ::testing::Values(0, 1, 18, 19, 51));

TEST_F(SmiInterface, Seg32PathGetsEveryOperationsFunctionBlock) {
    std::vector<uint8_t> image = running_;
    image[AreaOffset("FV_DATA") + 0x2000] ^= 1;
    SetCapsuleImage(image);
    ASSERT_EQ(Validate(0, 0x1234), 0u);
    EXPECT_TRUE(Driver().Seg32Calls().empty());  // validation: no operation reaches the flash
    ASSERT_EQ(Update(0, 0xF0000), 0u);
    const auto& calls = Driver().Seg32Calls();
    ASSERT_FALSE(calls.empty());
    auto u32 = [](const std::array<uint8_t, 17>& b, int at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    };
    EXPECT_EQ(calls.front().block[16], 0x20);
    EXPECT_EQ(calls.back().block[16], 0x24);
    bool sawSignature = false;
    for (const auto& c : calls) {
        EXPECT_EQ(c.entry, 0xF0000u);
        if (c.block[16] == 0x23 && u32(c.block, 4) == AreaOffset("FV_US_MAIN") + 40) {
            EXPECT_EQ(u32(c.block, 8), 4u);
            EXPECT_EQ(u32(c.block, 12), ~0x4856465Fu);  // "_FVH" as one word
            sawSignature = true;
        }
    }
    EXPECT_TRUE(sawSignature);
    // One call per skipped block of the unchanged areas: FV_MAIN has 1520 blocks.
    EXPECT_GT(calls.size(), 1520u);
}

TEST_F(SmiInterface, WriteChecksumCoversTheDataWords) {
    // A one-block change: that write's function block carries ~(sum of its words).
    std::vector<uint8_t> image = running_;
    const uint32_t block = AreaOffset("FV_DATA") + 0x7000;
    image[block] ^= 1;
    SetCapsuleImage(image);
    ASSERT_EQ(Validate(), 0u);
    ASSERT_EQ(Update(0, 1), 0u);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 0x1000; i += 4)
        sum += uint32_t(image[block + i]) | uint32_t(image[block + i + 1]) << 8 |
               uint32_t(image[block + i + 2]) << 16 | uint32_t(image[block + i + 3]) << 24;
    bool seen = false;
    for (const auto& c : Driver().Seg32Calls()) {
        const uint32_t offset = uint32_t(c.block[4]) | uint32_t(c.block[5]) << 8 |
                                uint32_t(c.block[6]) << 16 | uint32_t(c.block[7]) << 24;
        if (c.block[16] != 0x23 || offset != block) continue;
        const uint32_t check = uint32_t(c.block[12]) | uint32_t(c.block[13]) << 8 |
                               uint32_t(c.block[14]) << 16 | uint32_t(c.block[15]) << 24;
        EXPECT_EQ(check, ~sum);
        seen = true;
    }
    EXPECT_TRUE(seen);
}

TEST_F(SmiInterface, ClearNvIsSentAlsoInValidation) {
    ASSERT_EQ(Validate(0x800), 0u);
    EXPECT_EQ(firmware_->Flash().Stats().clearNv, 1u);
    EXPECT_EQ(firmware_->Flash().Stats().erases, 0u);
}

// The plug-in's port writes around each firmware request, in order: POST codes (0x80),
// CMOS (0x70/0x71), the debug port before reads, erases and writes (0xE0) and the SMIs (0xB2).
struct PortStep {
    uint16_t port;
    uint32_t value;
    bool operator==(const PortStep&) const = default;
};
void PrintTo(const PortStep& s, std::ostream* os) {
    *os << std::hex << "{0x" << s.port << ", 0x" << s.value << "}";
}

TEST_F(SmiInterface, EachOperationRaisesItsSmisInOrder) {
    auto steps = [this] {
        std::vector<PortStep> out;
        for (const auto& a : GetAccessLog().Only(board::AccessKind::kPortWrite)) {
            const auto port = static_cast<uint16_t>(a.address);
            if (port == 0x80 || port == 0x70 || port == 0x71 || port == 0xE0 || port == 0xB2) {
                out.push_back({port, static_cast<uint32_t>(a.value)});
                EXPECT_EQ(a.size, 1u) << "port 0x" << std::hex << port;  // byte-wide writes
            }
        }
        return out;
    };
    const std::vector<PortStep> uploads(257, PortStep{0xB2, 0x1D});

    // Management-engine check: begin, read of the first 128 KiB, end.
    GetAccessLog().Clear();
    uint32_t advice = 0;
    ASSERT_EQ(plugin_.platformSpecificUpdatePreCheck(1, &advice), 0u);
    EXPECT_EQ(
        steps(),
        (std::vector<PortStep>{
            {0xB2, 0x20}, {0xE0, 0x21}, {0xB2, 0x21}, {0x70, 0x78}, {0x71, 0}, {0xB2, 0x24}}));

    // Validation: policy, upload, verify; then only ClearNV reaches the firmware.
    GetAccessLog().Clear();
    ASSERT_EQ(Validate(0x100 | 0x800), 0u);
    std::vector<PortStep> expected = {{0xB2, 0x1E}};
    expected.insert(expected.end(), uploads.begin(), uploads.end());
    expected.insert(expected.end(), {{0xB2, 0x1F},
                                     {0x80, 0xF0},
                                     {0xB2, 0x21},
                                     {0x70, 0x6E},
                                     {0x71, 0x5A},
                                     {0x80, 0xE1},
                                     {0x80, 0xFA},
                                     {0x80, 0xFB},
                                     {0x70, 0x78},
                                     {0x71, 0},
                                     {0x80, 0xFF},
                                     {0x70, 0x6E},
                                     {0x71, 0}});
    EXPECT_EQ(steps(), expected);

    // The partial update of an unchanged image: the record block's last block alone.
    GetAccessLog().Clear();
    ASSERT_EQ(Update(0x100 | 0x800), 0u);
    EXPECT_EQ(steps(), (std::vector<PortStep>{{0xB2, 0x1F},
                                              {0x80, 0xF0},
                                              {0xB2, 0x20},
                                              {0xB2, 0x21},
                                              {0x70, 0x6E},
                                              {0x71, 0x5A},
                                              {0x80, 0xE1},
                                              {0xE0, 0x22},
                                              {0xB2, 0x22},
                                              {0xE0, 0x23},
                                              {0xB2, 0x23},
                                              {0x80, 0xFA},
                                              {0x80, 0xFB},
                                              {0x70, 0x78},
                                              {0x71, 0},
                                              {0xB2, 0x24},
                                              {0x80, 0xFF},
                                              {0x70, 0x6E},
                                              {0x71, 0}}));
}

TEST_F(SmiInterface, SecureFlashAddressesGoInTwoRegisters) {
    // The firmware's policy buffer above 2 GiB: its address still fits the low register.
    constexpr uint32_t kHighPolicy = 0x90000000;
    GetMachine().Memory().AddRam(kHighPolicy, 0x1000, "high policy buffer");
    GetMachine().Memory().Write32(board::acpi::kFlashHandoffAddress + 16, kHighPolicy);
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    platform_->Smi().AddEntryHook([&](uint8_t command) {
        if (command < 0x1D || command > 0x1F) return;
        const board::SmiRegisters* r = GetMachine().GetSmiRegisters();
        seen.emplace_back(r->value[1], r->value[2]);
    });
    ASSERT_EQ(Validate(), 0u);
    ASSERT_EQ(seen.size(), 1u + 257u + 1u);  // policy, chunks, verify
    EXPECT_EQ(seen.front(), std::make_pair(kHighPolicy, 0u));
    EXPECT_EQ(seen[1], std::make_pair(board::flash_layout::kUploadBuffer, 0u));
    EXPECT_EQ(seen.back(), std::make_pair(board::flash_layout::kVerifyBuffer, 0u));
}

// Every SMI carries its address in its own register values and 0 in all the others.
TEST_F(SmiInterface, SmiRegistersOtherThanTheAddressesAreZero) {
    std::vector<uint8_t> image = running_;
    image[AreaOffset("FV_DATA") + 0x2000] ^= 1;
    SetCapsuleImage(image);
    ASSERT_EQ(ValidateAndUpdate(0x8000 | 0x800), 0u);  // ClearNV goes as a read (0x21)
    uint32_t out = 0;
    ASSERT_EQ(plugin_.platformSpecificUpdatePreCheck(3, &out), 0u);
    std::set<uint32_t> values;
    for (const board::RegisterPortWrite& w : Driver().RegisterWrites()) {
        ASSERT_EQ(w.port, 0xB2u);
        values.insert(w.value);
        std::array<uint32_t, 7> expected{};
        if (w.value == 0xEF) {
            expected[4] = board::flash_layout::kVarCommandBuffer;
        } else if (w.value >= 0x20) {
            expected[1] = board::flash_layout::kRequestRecord;
        } else {
            expected[1] = w.registers[1];  // the secure-flash buffer, as checked above
            EXPECT_NE(w.registers[1], 0u);
        }
        EXPECT_EQ(w.registers, expected) << "SMI 0x" << std::hex << w.value;
    }
    EXPECT_EQ(values, (std::set<uint32_t>{0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0xEF}));
}

}  // namespace
}  // namespace romwriter_test

namespace romwriter_test {
namespace {

TEST_F(SmiInterface, WithoutNqvmTheVariableServiceUsesPluginBuffersAndFreesThem) {
    DropNames({"NQVM"});
    const auto guid = *board::Guid::Parse("C61C31A3-CB5D-46DD-9FE5-8A82BBC72483");
    platform_->Variables().SetVariable(u"KvlWrapperSetup", guid, 7, {0, 0, 0, 0x0F});
    uint32_t out = 0;
    EXPECT_EQ(plugin_.platformSpecificUpdatePreCheck(3, &out), 0u);
    EXPECT_EQ(out, 0x0Du);
    EXPECT_EQ(Driver().LiveAllocations(), 0u);
    EXPECT_EQ(Driver().LiveMappings(), 0u);
}

}  // namespace
}  // namespace romwriter_test
