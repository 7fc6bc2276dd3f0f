/*
 * Writes one tuning record into the state the simulated processor, PCI functions, memory and
 * mailbox answer from. Registers that also hold other settings are read, changed in the wanted
 * field and written back, so their remaining bits survive. PCI functions 0:0.0 and 0:2.0 must
 * already be on the board, because their lookups are dereferenced directly.
 */
#include "board/profile/cpu_tuning_profile.h"

#include "board/profile/board.h"
#include "board/profile/default_profile.h"
#include "board/profile/memory_map.h"
#include "board/profile/oc_mailbox_part.h"
#include "contracts/msr.h"

namespace board {

namespace {

namespace msr = contracts::msr;

// The mask is given unshifted, and bits of field beyond it are dropped. With shift 8, mask 0xFF
// and field 36, bits 8-15 become 0x24 and all others stay.
uint64_t WithField(uint64_t value, unsigned shift, uint64_t mask, uint64_t field) {
    return (value & ~(mask << shift)) | (field & mask) << shift;
}

void ApplyMsrs(Processor& cpu, const CpuTuningProfile& p) {
    uint64_t platformInfo = WithField(cpu.Msr(msr::kPlatformInfo), 8, 0xFF, p.maxNonTurboRatio);
    cpu.SetMsr(msr::kPlatformInfo, WithField(platformInfo, 28, 1, p.ratioLimitsProgrammable));
    uint64_t flex = WithField(cpu.Msr(msr::kFlexRatio), 8, 0xFF, p.flexRatio);
    cpu.SetMsr(msr::kFlexRatio, WithField(flex, 17, 0x7, p.overclockingBins));
    cpu.SetMsr(msr::kMiscEnable, WithField(cpu.Msr(msr::kMiscEnable), 38, 1, p.turboDisabled));
    cpu.SetMsr(msr::kTurboRatioLimit, p.performanceTurboRatios);
    // Without efficient cores the register reads 0, whatever ratios the profile holds.
    cpu.SetMsr(msr::kEfficientTurboRatioLimit, p.efficientCores ? p.efficientTurboRatios : 0);
    uint64_t ring = WithField(cpu.Msr(msr::kRingRatioLimit), 0, 0x7F, p.ringMaxRatio);
    cpu.SetMsr(msr::kRingRatioLimit, WithField(ring, 8, 0x7F, p.ringMinRatio));
}

void ApplyCpuid(Processor& cpu, const CpuTuningProfile& p) {
    CpuidResult power = cpu.Cpuid(0x06, 0);
    power.eax = static_cast<uint32_t>(WithField(power.eax, 1, 1, p.turboAvailable));
    cpu.SetCpuid(0x06, 0, power);
    // The defaults give 2 * 8 + 8 = 24. The same count goes into leaf 1 and both topology leaves,
    // so that they agree.
    const uint32_t logical = 2 * p.performanceCores + p.efficientCores;
    CpuidResult basic = cpu.Cpuid(0x01, 0);
    basic.ebx = static_cast<uint32_t>(WithField(basic.ebx, 16, 0xFF, logical));
    cpu.SetCpuid(0x01, 0, basic);
    CpuidResult features = cpu.Cpuid(0x07, 0);
    features.edx = static_cast<uint32_t>(WithField(features.edx, 15, 1, p.efficientCores != 0));
    cpu.SetCpuid(0x07, 0, features);
    for (uint32_t leaf : {0x0Bu, 0x1Fu}) {
        CpuidResult coreLevel = cpu.Cpuid(leaf, 1);
        coreLevel.ebx = logical;
        cpu.SetCpuid(leaf, 1, coreLevel);
    }
}

void ApplyGraphics(Board& board, const CpuTuningProfile& p) {
    PciFunction& host = *board.Pci().Find(0, 0, 0);
    const uint32_t control = host.Read32(profile::kGraphicsControlReg);
    // The two registers have opposite senses: a set bit disables graphics here and enables it in
    // the next one. From the built-in 0x1C0 and 0x19, absent graphics gives 0x1C2 and 0x09.
    host.Write32(profile::kGraphicsControlReg, p.graphicsPresent ? control & ~0x2u : control | 0x2);
    const uint32_t enable = host.Read32(profile::kDeviceEnableReg);
    host.Write32(profile::kDeviceEnableReg, p.graphicsPresent ? enable | 0x10 : enable & ~0x10u);
    // Software takes vendor ID 0xFFFF for an empty slot, so the function looks absent while its
    // object stays and a later profile can bring it back.
    board.Pci().Find(0, 2, 0)->Write16(0x00, p.graphicsPresent ? profile::kVendorId : 0xFFFF);
    PhysicalMemory& memory = board.GetMachine().Memory();
    memory.Write8(layout::kMchBarBase + 0x5994, p.graphicsRatio);
    memory.Write8(layout::kMchBarBase + 0x5998, p.graphicsMaxRatio);
}

void ApplyMailbox(OcMailbox& mailbox, const CpuTuningProfile& p) {
    for (uint8_t d = 0; d < OcMailbox::kDomains; ++d) {
        mailbox.SetCapabilities(d, p.capabilities[d]);
        mailbox.SetVfWord(d, p.vfWords[d]);
    }
    mailbox.SetFivrWord(p.fivrWord);
    mailbox.SetAvxWord(p.avxWord);
}

}  // namespace

void ApplyCpuTuningProfile(Board& board, const CpuTuningProfile& profile) {
    Processor& cpu = board.GetMachine().Cpu();
    ApplyMsrs(cpu, profile);
    ApplyCpuid(cpu, profile);
    ApplyGraphics(board, profile);
    // A board without the mailbox part still gets everything above.
    if (OcMailbox* mailbox = OcMailboxPart::Of(board)) ApplyMailbox(*mailbox, profile);
}

}  // namespace board
