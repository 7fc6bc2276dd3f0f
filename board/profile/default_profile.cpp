#include "board/profile/default_profile.h"

#include <cstring>
#include <string>

#include "board/machine/byte_codec.h"
#include "board/profile/board.h"
#include "board/profile/memory_map.h"
#include "contracts/msr.h"

namespace board {

namespace {

namespace msr = contracts::msr;

struct CpuidEntry {
    uint32_t leaf, subleaf;
    CpuidResult result;
};

constexpr uint32_t FourChars(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

using namespace profile;

// The boot processor is a performance core; leaves that depend on the core answer for it.
const CpuidEntry kCpuid[] = {
    {0x00, 0, {0x20, FourChars("Genu"), FourChars("ntel"), FourChars("ineI")}},
    // Family 6; logical processors in bits 16-23 of EBX; HTT in EDX bit 28.
    {0x01, 0, {0x00000600, kLogicalProcessors << 16 | 0x0800, 0x7FFAFBFF, 0xBFEBFBFF}},
    // Thermal and power: digital sensor, turbo (bit 1), ARAT, power limit, HWP.
    {0x06, 0, {0x000000F7, 0x2, 0x9, 0}},
    // Structured features: EDX bit 15 marks a hybrid processor.
    {0x07, 0, {0, 0, 0, 0x00008000}},
    // Topology: SMT level (two threads per performance core), then core level (all logical
    // processors of the package).
    {0x0B, 0, {1, 2, 0x0100, 0}},
    {0x0B, 1, {7, kLogicalProcessors, 0x0201, 0}},
    {0x0B, 2, {0, 0, 0x0002, 0}},
    {0x16, 0, {3600, 5400, 100, 0}},
    // Hybrid information: core type 0x40 (performance core) in bits 24-31.
    {0x1A, 0, {0x40000001, 0, 0, 0}},
    {0x1F, 0, {1, 2, 0x0100, 0}},
    {0x1F, 1, {7, kLogicalProcessors, 0x0201, 0}},
    {0x1F, 2, {0, 0, 0x0002, 0}},
    {0x80000000, 0, {0x80000008, 0, 0, 0}},
};

struct MsrEntry {
    uint32_t index;
    uint64_t value;
};

const MsrEntry kMsrs[] = {
    // Platform information: maximum non-turbo ratio (8-15), programmable ratio limits (28),
    // programmable TDP (29), maximum efficiency ratio (40-47).
    {msr::kPlatformInfo,
     uint64_t{8} << 40 | 1u << 29 | 1u << 28 | uint64_t{kMaxNonTurboRatio} << 8},
    // Flex ratio: overclocking bins (17-19) unlimited, no flex ratio.
    {msr::kFlexRatio, uint64_t{7} << 17},
    // Miscellaneous enable: turbo enabled (bit 38 clear).
    {msr::kMiscEnable, 0x0000000000850089},
    // Turbo ratio limits, byte k for k + 1 active cores.
    {msr::kTurboRatioLimit, 0x3333343435353636},
    {msr::kEfficientTurboRatioLimit, 0x2828282828282A2A},
    // Ring ratio limits: maximum 47 (0-6), minimum 8 (8-14).
    {msr::kRingRatioLimit, 0x082F},
};

void AddMemoryMap(Machine& m) {
    PhysicalMemory& mem = m.Memory();
    mem.AddRam(layout::kLowMemoryBase, layout::kLowMemorySize, "low memory");
    mem.AddRam(layout::kLegacyBase, layout::kLegacySize, "legacy BIOS area");
    mem.AddRam(layout::kFirmwareReservedBase, layout::kFirmwareReservedSize,
               "firmware reserved (ACPI tables, mailboxes)");
    mem.AddRam(layout::kAllocationPoolBase, layout::kAllocationPoolSize, "allocation pool");
    mem.SetAllocationPool(layout::kAllocationPoolBase, layout::kAllocationPoolSize);
    mem.AddRam(layout::kMchBarBase, layout::kMchBarSize, "memory controller registers");
    // Graphics ratio programmed by the system (0xFF = none) and the graphics maximum ratio.
    mem.Write8(layout::kMchBarBase + 0x5994, 0xFF);
    mem.Write8(layout::kMchBarBase + 0x5998, 0x1A);
}

void AddProcessor(Machine& m) {
    for (const CpuidEntry& e : kCpuid) m.Cpu().SetCpuid(e.leaf, e.subleaf, e.result);
    for (const MsrEntry& e : kMsrs) m.Cpu().SetMsr(e.index, e.value);
}

void AddPciFunctions(PciConfigSpace& pci) {
    PciFunction& host = pci.Add(0, 0, 0, kVendorId, 0x7D00, 0x060000);
    host.Write32(kGraphicsControlReg, kGraphicsControlDefault);
    host.Write32(kDeviceEnableReg, kDeviceEnableDefault);
    PciFunction& igd = pci.Add(0, 2, 0, kVendorId, 0x7D20, 0x030000);
    igd.Write16(0x04, 0x0007);
}

// Persistent parts: plain MSR values and the configuration space of every function.
std::vector<uint8_t> SaveMsrs(const Processor& cpu) {
    ByteWriter w;
    w.U32(static_cast<uint32_t>(cpu.Msrs().size()));
    for (const auto& [index, value] : cpu.Msrs()) {
        w.U32(index);
        w.U64(value);
    }
    return w.Take();
}

std::string LoadMsrs(Processor& cpu, const std::vector<uint8_t>& blob) {
    ByteReader r(blob);
    uint32_t count = 0;
    if (!r.U32(count) || r.Remaining() != uint64_t{count} * 12)
        return "size does not match its MSR count";
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        uint64_t value = 0;
        r.U32(index);
        r.U64(value);
        cpu.SetMsr(index, value);
    }
    return {};
}

std::vector<uint8_t> SavePci(const PciConfigSpace& pci) {
    ByteWriter w;
    w.U32(static_cast<uint32_t>(pci.Functions().size()));
    for (const auto& f : pci.Functions()) {
        w.U8(f->Bus());
        w.U8(f->Device());
        w.U8(f->Function());
        w.U8(0);
        w.GetBytes(f->GetBytes(), PciFunction::kSize);
    }
    return w.Take();
}

std::string LoadPci(PciConfigSpace& pci, const std::vector<uint8_t>& blob) {
    ByteReader r(blob);
    uint32_t count = 0;
    if (!r.U32(count) || r.Remaining() != uint64_t{count} * (4 + PciFunction::kSize)) {
        return "size does not match its function count";
    }
    std::vector<uint8_t> bytes(PciFunction::kSize);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t bus = 0, device = 0, function = 0, reserved = 0;
        r.U8(bus);
        r.U8(device);
        r.U8(function);
        r.U8(reserved);
        r.GetBytes(bytes.data(), bytes.size());
        // A function this board does not have is left out.
        if (PciFunction* f = pci.Find(bus, device, function)) {
            for (uint32_t reg = 0; reg < PciFunction::kSize; ++reg) {
                f->Write8(static_cast<uint16_t>(reg), bytes[reg]);
            }
        }
    }
    return {};
}

}  // namespace

void ApplyDefaultProfile(Board& board) {
    Machine& m = board.GetMachine();
    AddMemoryMap(m);
    AddProcessor(m);
    AddPciFunctions(board.Pci());
    Processor& cpu = m.Cpu();
    board.GetState().Add(
        "processor", [&cpu] { return SaveMsrs(cpu); },
        [&cpu](const std::vector<uint8_t>& blob) { return LoadMsrs(cpu, blob); });
    PciConfigSpace& pci = board.Pci();
    board.GetState().Add(
        "pci-config", [&pci] { return SavePci(pci); },
        [&pci](const std::vector<uint8_t>& blob) { return LoadPci(pci, blob); });
}

}  // namespace board
