// How the plug-in talks to the firmware: hand-off records or its own buffers, the registers
// of each SMI, the SEG32 path and the function block.
#include "board/firmware/acpi/acpi_tables.h"
#include "romwriter_fixture.h"

namespace romwriter_test {
namespace {

// The request record as the firmware finds it when a flash SMI arrives: data buffer, request flags,
// offset, length.
std::vector<uint32_t> RequestAt(board::Machine& machine) {
    std::vector<uint32_t> fields(4);
    const uint32_t at = machine.GetSmiRegisters()->value[1];
    for (int i = 0; i < 4; ++i) fields[i] = machine.Memory().Read32(at + 4 * i);
    return fields;
}

// Adds two tools to the fixture: a hook that notes which request record the flash SMIs point at,
// and a way to publish a DSDT that lacks chosen names. Together they tell whether the plug-in used
// the firmware's buffers or allocated its own.
class SmiInterface : public RomwriterTest {
  protected:
    // Register value 1 of every flash SMI.
    void WatchFlashSmis() {
        platform_->Smi().AddEntryHook([this](uint8_t command) {
            // 0x20 begins a session, 0x21 serves reads and ClearNV, 0x22 erases, 0x23 writes and
            // 0x24 ends the session. The secure-flash commands 0x1D to 0x1F pass other buffers and
            // are left out.
            if (command < 0x20 || command > 0x24) return;
            const board::SmiRegisters* r = GetMachine().GetSmiRegisters();
            // 0xDEAD marks an SMI without a register set, so the problem appears as an address
            // mismatch in the test and not as a null access in the hook.
            recordAddresses_.push_back(r ? r->value[1] : 0xDEAD);
        });
    }
    // Replaces the whole AML with the three names minus the given ones. Call it before the
    // plug-in's first validation or update, because the secure-flash buffers obtained then stay
    // for the process.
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
    // A one-bit change forces a real block write, so the image check below also covers data passed
    // through the firmware's buffer.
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

// A refusal among the secure-flash buffers releases the ones already mapped and leaves 0. A
// refusal of the data buffer or the request record comes later and leaves the four in place. The
// second Validate must succeed, so a failed open may not be remembered as done.
TEST_P(FlashContextOpen, FailureReleasesWhatTheOpenTookAndTheNextOpenTriesAgain) {
    const uint32_t refused = GetParam().refused;
    // The filter looks at the physical address alone, so one buffer is refused and the others map
    // as usual.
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
    // The table walk must lead to the same record as the direct lookup. An address from the
    // allocation pool would mean that the hand-off was not found.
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

// A FACP that names no DSDT: no hand-off, and nothing at address 0 is mapped for it.
TEST_F(SmiInterface, FacpWithoutDsdtMeansNoHandoff) {
    auto* facp = platform_->Acpi().Find("FACP");
    ASSERT_NE(facp, nullptr);
    std::memset(&facp->bytes[40], 0, 4);
    board::acpi::FixChecksum(facp->bytes);
    platform_->Acpi().Publish();
    std::vector<uint64_t> low;
    Driver().SetMapFilter([&low](uint64_t physical, uint64_t) {
        if (physical < 0x1000) low.push_back(physical);
        return true;
    });
    ASSERT_EQ(Validate(), 0u);
    EXPECT_EQ(Driver().LiveAllocations(), 4u);  // its own secure-flash buffers
    EXPECT_EQ(low, std::vector<uint64_t>{});
}

TEST_F(SmiInterface, FacpBufferThatCannotBeMappedMeansNoHandoff) {
    // The 4 KiB buffer the FACP is copied into is the only page-sized allocation.
    Driver().SetMapFilter([](uint64_t physical, uint64_t length) {
        return !(length == 0x1000 && physical >= 0x10000000 && physical < 0x10800000);
    });
    ASSERT_EQ(Validate(), 0u);
    EXPECT_EQ(Driver().LiveAllocations(), 4u);  // own secure-flash buffers; the FACP buffer freed
}

// Without NQFL, a buffer of the plug-in's own that cannot be mapped fails the open, and what
// the open allocated is freed (the secure-flash buffers stay once all four are had).
struct OwnBufferCase {
    uint64_t length;
    int occurrence;  // of a mapping of that length in the allocation pool
    size_t kept;
};

class OwnBufferUnmappable : public SmiInterface,
                            public ::testing::WithParamInterface<OwnBufferCase> {};

TEST_P(OwnBufferUnmappable, FailsTheOpenAndFreesWhatItAllocated) {
    DropNames({"NQFL"});
    int seen = 0;
    const OwnBufferCase c = GetParam();
    Driver().SetMapFilter([&seen, c](uint64_t physical, uint64_t length) {
        const bool pool = physical >= 0x10000000 && physical < 0x10800000;
        return !(pool && length == c.length && ++seen == c.occurrence);
    });
    EXPECT_EQ(Validate(), 0x80000020u);
    EXPECT_EQ(Driver().LiveAllocations(), c.kept);
    EXPECT_EQ(Driver().LiveMappings(), c.kept);
}

INSTANTIATE_TEST_SUITE_P(Buffers, OwnBufferUnmappable,
                         ::testing::Values(OwnBufferCase{512, 1, 0}, OwnBufferCase{256, 1, 0},
                                           OwnBufferCase{0x10000, 1, 0}, OwnBufferCase{256, 2, 0},
                                           OwnBufferCase{0x20000, 1, 4}, OwnBufferCase{17, 1, 4}));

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
    // Begin and end hand the data buffer's address.
    EXPECT_EQ(u32(calls.front().block, 0), board::flash_layout::kDataBuffer);
    EXPECT_EQ(u32(calls.back().block, 0), board::flash_layout::kDataBuffer);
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
    // The entry of the last update stays for the flash operations of later calls.
    const size_t before = calls.size();
    uint32_t advice = 0;
    ASSERT_EQ(plugin_.platformSpecificUpdatePreCheck(1, &advice), 0u);
    ASSERT_EQ(calls.size(), before + 3);
    EXPECT_EQ(calls[before].block[16], 0x20);
    EXPECT_EQ(calls[before + 1].block[16], 0x21);
    EXPECT_EQ(u32(calls[before + 1].block, 4), 0u);
    EXPECT_EQ(u32(calls[before + 1].block, 8), 0x20000u);
    EXPECT_EQ(calls[before + 2].block[16], 0x24);
    for (size_t i = before; i < calls.size(); ++i) EXPECT_EQ(calls[i].entry, 0xF0000u);
}

TEST_F(SmiInterface, WriteChecksumCoversTheDataWords) {
    // A one-block change: that write's function block carries ~(sum of its words).
    std::vector<uint8_t> image = running_;
    const uint32_t block = AreaOffset("FV_DATA") + 0x7000;
    image[block] ^= 1;
    SetCapsuleImage(image);
    ASSERT_EQ(Validate(), 0u);
    // An entry of 1 is enough to route the operations through SEG32, where their function blocks
    // can be inspected.
    ASSERT_EQ(Update(0, 1), 0u);
    // The sum wraps modulo 2^32. Words that add up to 0x100000002, for example, leave 2, and the
    // check value is then 0xFFFFFFFD.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 0x1000; i += 4)
        sum += uint32_t(image[block + i]) | uint32_t(image[block + i + 1]) << 8 |
               uint32_t(image[block + i + 2]) << 16 | uint32_t(image[block + i + 3]) << 24;
    bool seen = false;
    for (const auto& c : Driver().Seg32Calls()) {
        const uint32_t offset = uint32_t(c.block[4]) | uint32_t(c.block[5]) << 8 |
                                uint32_t(c.block[6]) << 16 | uint32_t(c.block[7]) << 24;
        // The command is tested along with the offset, so that an erase of the same block is not
        // taken for its write.
        if (c.block[16] != 0x23 || offset != block) continue;
        const uint32_t check = uint32_t(c.block[12]) | uint32_t(c.block[13]) << 8 |
                               uint32_t(c.block[14]) << 16 | uint32_t(c.block[15]) << 24;
        EXPECT_EQ(check, ~sum);
        seen = true;
    }
    EXPECT_TRUE(seen);
}

// Erase and write of a changed block, as the SEG32 path and the firmware's request record
// show them.
TEST_F(SmiInterface, EraseAndWriteOfAChangedBlock) {
    std::vector<uint8_t> image = running_;
    const uint32_t block = AreaOffset("FV_DATA") + 0x7000;
    image[block] ^= 1;
    SetCapsuleImage(image);
    ASSERT_EQ(Validate(), 0u);
    std::vector<std::pair<uint8_t, std::vector<uint32_t>>> requests;
    platform_->Smi().AddEntryHook([&](uint8_t command) {
        if (command == 0x22 || command == 0x23)
            requests.emplace_back(command, RequestAt(GetMachine()));
    });
    ASSERT_EQ(Update(0, 1), 0u);
    std::vector<std::vector<uint8_t>> blocks;
    for (const auto& c : Driver().Seg32Calls()) {
        if (c.block[4] == (block & 0xFF) && c.block[5] == ((block >> 8) & 0xFF) &&
            c.block[6] == ((block >> 16) & 0xFF) && c.block[7] == 0)
            blocks.emplace_back(c.block.begin() + 4, c.block.begin() + 12);
    }
    // Offset and length, for the erase and the write (the blocks around leave it as it was).
    const std::vector<uint8_t> fields = {
        uint8_t(block), uint8_t(block >> 8), uint8_t(block >> 16), 0, 0, 0x10, 0, 0};
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], fields);
    const std::vector<uint32_t> record = {board::flash_layout::kDataBuffer, 0, block, 0x1000};
    const auto erase =
        std::find(requests.begin(), requests.end(), std::make_pair(uint8_t{0x22}, record));
    ASSERT_NE(erase, requests.end());
    ASSERT_NE(erase + 1, requests.end());
    EXPECT_EQ(*(erase + 1), std::make_pair(uint8_t{0x23}, record));
    // Request flags: 0 but for the writes of the record block.
    for (const auto& [command, r] : requests) {
        const bool recordBlock = command == 0x23 && r[2] >= 0x564000 && r[2] < 0x568000;
        EXPECT_EQ(r[1], recordBlock ? 0x80000000u : 0u) << std::hex << r[2];
    }
}

TEST_F(SmiInterface, ClearNvIsSentAlsoInValidation) {
    // Whatever the data buffer held before, the text goes with its terminating zero.
    std::memset(GetMachine().Memory().Pointer(board::flash_layout::kDataBuffer, 16), 0xAA, 16);
    std::vector<std::vector<uint32_t>> reads;
    platform_->Smi().AddEntryHook([&](uint8_t command) {
        if (command == 0x21) reads.push_back(RequestAt(GetMachine()));
    });
    ASSERT_EQ(Validate(0x800), 0u);
    EXPECT_EQ(firmware_->Flash().Stats().clearNv, 1u);
    EXPECT_EQ(firmware_->Flash().Stats().erases, 0u);
    EXPECT_EQ(reads,
              (std::vector<std::vector<uint32_t>>{{board::flash_layout::kDataBuffer, 0, 0, 0}}));
}

// A read the firmware leaves unanswered finds a zeroed data buffer, not what it held before.
TEST_F(SmiInterface, ManifestReadFromAZeroedBuffer) {
    uint8_t* data = GetMachine().Memory().Pointer(board::flash_layout::kDataBuffer, 0x20000);
    std::memcpy(data + 0x100, "$MN2", 4);
    const uint16_t versions[4] = {16, 1, 32, 2472};
    std::memcpy(data + 0x108, versions, sizeof versions);
    std::vector<std::vector<uint32_t>> reads;
    platform_->Smi().SetHandler(
        0x21, [&](board::SmiContext&) { reads.push_back(RequestAt(GetMachine())); });
    uint32_t out = 77;
    EXPECT_EQ(plugin_.platformSpecificUpdatePreCheck(1, &out), 0x80000010u);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(
        reads,
        (std::vector<std::vector<uint32_t>>{{board::flash_layout::kDataBuffer, 0, 0, 0x20000}}));
}

// The plug-in's port writes around each firmware request, in order: POST codes (0x80),
// CMOS (0x70/0x71), the debug port before reads, erases and writes (0xE0) and the SMIs (0xB2).
struct PortStep {
    uint16_t port;
    uint32_t value;
    bool operator==(const PortStep&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, and a failed comparison then lists steps
// such as {0xb2, 0x20}.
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

// The policy question: the plug-in clears the first 259 bytes of the buffer and takes secure
// flash as offered only when the firmware sets both of the first two bytes.
struct PolicyCase {
    const char* what;
    bool answers;
    uint8_t supported, signatureRequired;
    bool offered;
};

class PolicyAnswer : public SmiInterface, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(PolicyAnswer, BothFlagsMeanSecureFlash) {
    const PolicyCase& c = GetParam();
    board::PhysicalMemory& memory = GetMachine().Memory();
    uint8_t* policy = memory.Pointer(board::flash_layout::kPolicyBuffer, 512);
    ASSERT_NE(policy, nullptr);
    std::memset(policy, 0xAA, 512);
    std::vector<uint8_t> seen;
    platform_->Smi().SetHandler(0x1E, [&](board::SmiContext& context) {
        uint8_t* p = memory.Pointer(context.registers->value[1], 512);
        seen.assign(p, p + 512);
        if (c.answers) p[0] = c.supported, p[1] = c.signatureRequired;
    });
    EXPECT_EQ(Validate(), c.offered ? 0u : 0x80001002u) << c.what;
    std::vector<uint8_t> expected(512, 0xAA);
    std::fill(expected.begin(), expected.begin() + 259, 0);
    EXPECT_EQ(seen, expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Answers, PolicyAnswer,
                         ::testing::Values(PolicyCase{"both", true, 1, 1, true},
                                           PolicyCase{"supported only", true, 1, 0, false},
                                           PolicyCase{"signature only", true, 0, 2, false},
                                           PolicyCase{"no answer", false, 0, 0, false}));

// The upload and verify records as the firmware finds them when each SMI arrives.
TEST_F(SmiInterface, SecureFlashRecordsAsTheFirmwareReadsThem) {
    board::PhysicalMemory& memory = GetMachine().Memory();
    std::memset(memory.Pointer(board::flash_layout::kVerifyBuffer, 256), 0xAA, 256);
    std::vector<std::vector<uint8_t>> uploads, verifies;
    platform_->Smi().AddEntryHook([&](uint8_t command) {
        const uint32_t at = GetMachine().GetSmiRegisters()->value[1];
        if (command == 0x1D)
            uploads.emplace_back(memory.Pointer(at, 17), memory.Pointer(at, 17) + 17);
        if (command == 0x1F)
            verifies.emplace_back(memory.Pointer(at, 34), memory.Pointer(at, 34) + 34);
    });
    ASSERT_EQ(Validate(), 0u);
    ASSERT_EQ(uploads.size(), 257u);
    auto upload = [](uint32_t offset, uint32_t length) {
        std::vector<uint8_t> r(17, 0);
        const uint64_t transfer = board::flash_layout::kTransferBuffer;
        std::memcpy(&r[0], &transfer, 8);
        std::memcpy(&r[8], &offset, 4);
        std::memcpy(&r[12], &length, 4);
        r[16] = 1;  // sent
        return r;
    };
    EXPECT_EQ(uploads.front(), upload(0, 0x10000));
    EXPECT_EQ(uploads[1], upload(0x10000, 0x10000));
    EXPECT_EQ(uploads.back(), upload(0x1000000, 0x1000));
    ASSERT_EQ(verifies.size(), 1u);
    std::vector<uint8_t> verify(34, 0);
    verify[0] = 2;  // mode
    verify[1] = 7;
    const uint32_t size = 0x1001000;
    std::memcpy(&verify[21], &size, 4);
    EXPECT_EQ(verifies.front(), verify);
}

// The hand-off record is looked for once per process: a DSDT that loses NQFL later changes
// nothing, and is not searched again.
TEST_F(SmiInterface, HandoffIsLookedForOnce) {
    ASSERT_EQ(Validate(), 0u);
    const uint32_t dsdt = platform_->Acpi().Find("DSDT")->address;
    DropNames({"NQFL"});
    int dsdtMaps = 0;
    Driver().SetMapFilter([&](uint64_t physical, uint64_t) {
        dsdtMaps += physical == dsdt || physical == platform_->Acpi().Find("DSDT")->address;
        return true;
    });
    WatchFlashSmis();
    std::vector<uint8_t> image = running_;
    image[AreaOffset("FV_MAIN") + 0x8000] ^= 1;
    SetCapsuleImage(image);
    ASSERT_EQ(ValidateAndUpdate(), 0u);
    EXPECT_EQ(dsdtMaps, 0);
    ASSERT_FALSE(recordAddresses_.empty());
    for (uint32_t a : recordAddresses_) EXPECT_EQ(a, board::flash_layout::kRequestRecord);
    EXPECT_EQ(Driver().LiveAllocations(), 0u);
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
    // The variable holds 0x0F in its last byte and out started at 0, so 0x0D is neither a leftover
    // nor a plain copy of that byte.
    EXPECT_EQ(out, 0x0Du);
    EXPECT_EQ(Driver().LiveAllocations(), 0u);
    // No mapping remains either, which shows that this check works without opening the
    // secure-flash buffers that a validation would leave behind.
    EXPECT_EQ(Driver().LiveMappings(), 0u);
}

}  // namespace
}  // namespace romwriter_test
