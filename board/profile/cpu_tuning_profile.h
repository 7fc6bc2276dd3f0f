#pragma once
// The processor as the CPU tuning items see it, as one record a test can vary: the ratio MSRs,
// turbo availability (CPUID leaf 6), the hybrid topology, the integrated graphics device, the
// two graphics-ratio bytes of the memory-controller space and what the overclocking mailbox
// answers. The defaults are the built-in board's.
#include <array>
#include <cstdint>

#include "board/devices/oc_mailbox.h"

namespace board {

class Board;

struct CpuTuningProfile {
    uint8_t maxNonTurboRatio = 36;                         // MSR 0xCE bits 8-15
    bool ratioLimitsProgrammable = true;                   // MSR 0xCE bit 28
    uint8_t flexRatio = 0;                                 // MSR 0x194 bits 8-15
    uint8_t overclockingBins = 7;                          // MSR 0x194 bits 17-19, 7 = unlimited
    bool turboDisabled = false;                            // MSR 0x1A0 bit 38
    uint64_t performanceTurboRatios = 0x3333343435353636;  // MSR 0x1AD
    uint64_t efficientTurboRatios = 0x2828282828282A2A;    // MSR 0x650
    uint8_t ringMaxRatio = 47;                             // MSR 0x620 bits 0-6
    uint8_t ringMinRatio = 8;                              // MSR 0x620 bits 8-14
    bool turboAvailable = true;                            // CPUID leaf 6 EAX bit 1
    unsigned performanceCores = 8;                         // two threads each
    unsigned efficientCores = 8;                           // one thread each; 0: not a hybrid part
    bool graphicsPresent = true;      // device 0:2.0 and the host bridge's enable bits
    uint8_t graphicsRatio = 0xFF;     // byte at 0xFEDC5994, 0xFF = none programmed
    uint8_t graphicsMaxRatio = 0x1A;  // byte at 0xFEDC5998

    // The overclocking mailbox, per domain 0 ... 5.
    std::array<OcDomainCapabilities, OcMailbox::kDomains> capabilities = {{
        {85, true, false, false},  // cores
        {60, true, false, false},  // graphics
        {80, true, false, false},  // ring
        {},
        {0, true, false, false},  // system agent
        {0, true, false, false},  // L2
    }};
    // Voltage/frequency words: maximum ratio in bits 0-7, no target, no offset.
    std::array<uint32_t, OcMailbox::kDomains> vfWords = {54, 0, 47, 0, 0, 0};
    uint32_t fivrWord = 0x8;                                    // bit 3 set
    uint32_t avxWord = 3u << 5 | OcMailbox::kAvxWordFixedBits;  // AVX offset 3
};

// Puts the profile on the board: MSRs, CPUID, PCI functions, memory bytes and the mailbox.
void ApplyCpuTuningProfile(Board& board, const CpuTuningProfile& profile);

}  // namespace board
