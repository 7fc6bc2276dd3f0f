#pragma once
// What the CPU tuning items share across the process: the performance-core count, the four
// per-core ratio lists and the two bytes other chains read. Plain statics, zero at load except
// the turbo-profile gate; the host calls one item at a time, so no lock is taken.
#include <cstdint>

#include "items/families/cpu_tuning_ids.h"
#include "items/framework/item.h"
#include "items/framework/item_calls.h"
#include "items/platform/oc_mailbox.h"
#include "items/platform/trace_format.h"

namespace hwitems {

namespace cpu_tuning {

// Per-core ratios of one core type. An entry of 0: no ratio recorded for that core.
struct RatioLists {
    uint8_t pending[kCoreListSize];  // for the processor (next commit with ITEM_OP_APPLY)
    uint8_t saved[kCoreListSize];    // for the firmware settings
};

struct TuningState {
    uint8_t performanceCoreCount;
    RatioLists performance;
    RatioLists efficient;
    uint8_t graphicsEnabled;   // written by the graphics detection of the constructors
    uint8_t turboProfileGate;  // 1 at load: the turbo-profile item stays internal
};

TuningState& State();

// The domain's voltage/frequency settings (Param2 0) into *vf. A failed transaction (status or
// completion code) is traced with errorFormat and the completion code, and answers false.
bool ReadVfSettings(uint8_t domain, VfItem* vf, const char* errorFormat);
// Sends vf; a failure is traced as for ReadVfSettings.
bool WriteVfSettings(const VfItem& vf, const char* errorFormat);

// Detects the processor's integrated graphics: writes the graphics-enabled byte and answers
// whether the graphics device is there (a read that fails counts as absent).
bool DetectIntegratedGraphics();

// The four settings of a voltage/frequency record: as about to be sent, or as read back.
void TraceVfSettings(const VfItem& item);
void TraceCurrentVfSettings(const VfItem& item);

// Whether the processor's overclocking bins are unlimited (read from the flex-ratio MSR).
bool OverclockingUnlimited();

}  // namespace cpu_tuning

}  // namespace hwitems
