#include "items/families/loadline_item.h"

#include "contracts/voltage_regulators.h"
#include "items/families/cpu_tuning_state.h"
#include "items/platform/global_lock.h"
#include "items/platform/smbus.h"
#include "items/platform/trace_format.h"

namespace hwitems {

namespace {

namespace vrm = contracts::vrm;

constexpr uint8_t kCoreLoadLineRegisters[] = {vrm::kCoreLoadLine1, vrm::kCoreLoadLine2};
constexpr uint8_t kGraphicsLoadLineRegisters[] = {vrm::kGraphicsLoadLine};
// The position in this table is the item's value, for reading and writing alike: value 2 stands
// for register byte 0x99. Reordering it would change the meaning of values already stored.
constexpr uint8_t kLoadLineTable[] = {0xEE, 0xCC, 0x99, 0x88, 0x66, 0x44, 0x22, 0x00};
constexpr uint32_t kLoadLineValues = sizeof kLoadLineTable;

// One register of a phase-table row: a register whose mask is not 0 keeps its other bits.
struct PhaseRegister {
    uint8_t reg;
    uint8_t replacedBits;
};
constexpr PhaseRegister kPhaseRegisters[] = {{vrm::kCoreMode1, 0x20},
                                             {vrm::kCoreMode2, 0x10},
                                             {0x01, 0},
                                             {0x02, 0},
                                             {0x03, 0},
                                             {0x04, 0},
                                             {0x05, 0x70},
                                             {0x06, 0},
                                             {0x0B, 0},
                                             {0x0C, 0}};
constexpr uint8_t kPhaseRows[][10] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0x33},  // Standard
    {0x20, 0x10, 0x33, 0x33, 0x19, 0x00, 0x00, 0x00, 0x33, 0x33},  // Extreme
};
constexpr uint32_t kPhaseRowCount = sizeof kPhaseRows / sizeof kPhaseRows[0];
// "CPU Power Phase Control" keeps this value without touching the regulator.
constexpr uint32_t kPhaseKeep = 3;
constexpr int32_t kNotRead = -1;
constexpr uint32_t kNotReadValue = 0xFFFFFFFF;

struct RegisterSet {
    const uint8_t* registers;
    uint32_t count;
};

RegisterSet LoadLineRegisters(uint32_t id) {
    if (id == kGraphicsLoadlineItemId) return {kGraphicsLoadLineRegisters, 1};
    return {kCoreLoadLineRegisters, 2};
}

}  // namespace

C_LOADLINE_ITEM::C_LOADLINE_ITEM(const ITEM_INFO& info, uint32_t fieldSize, uint32_t fieldOffset,
                                 const FirmwareVariable* variable, bool offsetByOne)
    : C_VARIABLE_ITEM(info, variable->name, &variable->guid, fieldSize, fieldOffset),
      currentValue_(kNotRead) {
    uint32_t stored = 0;
    if (CachedRead(&stored)) {
        currentValue_ = static_cast<int32_t>(offsetByOne && stored != 0 ? stored - 1 : stored);
    }
    const uint8_t graphicsEnabled = cpu_tuning::State().graphicsEnabled;
    if (graphicsEnabled == 0) {
        Trace("IGD_OR_OGD = %d \n", graphicsEnabled);
        if (info_.id == kGraphicsLoadlineItemId) info_.flags |= ITEM_FLAG_INTERNAL;
    }
}

bool C_LOADLINE_ITEM::ReadLoadLine(uint32_t* value) {
    const RegisterSet set = LoadLineRegisters(info_.id);
    uint32_t bytes[2] = {};
    for (uint32_t r = 0; r < set.count; ++r) {
        bytes[r] = SmbusReadByte(vrm::kAddress, set.registers[r]);
        if (SmbusByteFailed(bytes[r])) return false;
    }
    for (uint32_t i = 0; i < kLoadLineValues; ++i) {
        bool match = true;
        for (uint32_t r = 0; r < set.count; ++r) match = match && bytes[r] == kLoadLineTable[i];
        if (match) {
            *value = i;
            return true;
        }
    }
    return true;
}

bool C_LOADLINE_ITEM::WriteLoadLine(uint32_t value) {
    const RegisterSet set = LoadLineRegisters(info_.id);
    for (uint32_t r = 0; r < set.count; ++r) {
        if (SmbusWriteByte(vrm::kAddress, set.registers[r], kLoadLineTable[value]) !=
            kSmbusSuccess) {
            return false;
        }
    }
    return true;
}

bool C_LOADLINE_ITEM::WritePhaseRow(uint32_t value) {
    for (uint32_t i = 0; i < sizeof kPhaseRegisters / sizeof kPhaseRegisters[0]; ++i) {
        const PhaseRegister& target = kPhaseRegisters[i];
        uint8_t byte = kPhaseRows[value][i];
        if (target.replacedBits != 0) {
            // The register's other bits are kept, so a register that cannot be read is not
            // written at all.
            const uint32_t read = SmbusReadByte(vrm::kAddress, target.reg);
            if (SmbusByteFailed(read)) return false;
            byte |= static_cast<uint8_t>(read) & static_cast<uint8_t>(~target.replacedBits);
        }
        if (SmbusWriteByte(vrm::kAddress, target.reg, byte) != kSmbusSuccess) return false;
    }
    return true;
}

void C_LOADLINE_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    // A stored byte that could not be read while loading leaves no current value: the item
    // then answers only from the regulator, and fails when the regulator tells nothing either.
    uint32_t value = currentValue_ == kNotRead ? kNotReadValue : static_cast<uint32_t>(currentValue_);
    itemStatus->value = value;
    const GlobalLockHolder lock;
    if (!lock) return;  // no answer: the host sees no status
    const bool read = info_.id == kCpuPowerPhaseItemId || ReadLoadLine(&value);
    if (!read || value == kNotReadValue) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    itemStatus->value = value;
    itemStatus->status = ITEM_STATUS_OK;
}

void C_LOADLINE_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    const uint32_t value = itemStatus->value;
    const bool phase = info_.id == kCpuPowerPhaseItemId;
    if (phase && value == kPhaseKeep) {
        currentValue_ = static_cast<int32_t>(value);
        itemStatus->status = ITEM_STATUS_OK;
        return;
    }
    // The phase table has rows for Standard and Extreme only.
    if (value >= (phase ? kPhaseRowCount : kLoadLineValues)) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    const GlobalLockHolder lock;
    if (!lock) return;
    const bool written = phase ? WritePhaseRow(value) : WriteLoadLine(value);
    if (!written) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    currentValue_ = static_cast<int32_t>(value);
    itemStatus->status = ITEM_STATUS_OK;
}

}  // namespace hwitems
