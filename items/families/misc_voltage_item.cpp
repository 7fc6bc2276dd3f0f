#include "items/families/misc_voltage_item.h"

#include "contracts/voltage_regulators.h"
#include "items/platform/smbus.h"
#include "items/platform/trace_format.h"

namespace hwitems {

namespace {

constexpr uint8_t kBelowDefault = contracts::rails::kBelowDefault;

// Register code of an index: the steps from the default, bit 7 for below it.
uint8_t CodeOf(uint32_t index, int32_t base) {
    // With base 40, index 43 gives code 0x03, index 37 gives 0x83 and index 40 gives 0.
    const int32_t steps = static_cast<int32_t>(index) - base;
    return steps >= 0 ? static_cast<uint8_t>(steps) : static_cast<uint8_t>(-steps | kBelowDefault);
}

int32_t IndexOf(uint8_t code, int32_t base) {
    if (code & kBelowDefault) return base - (code & 0x7F);
    return base + code;
}

}  // namespace

C_MISC_VOLTAGE::C_MISC_VOLTAGE(const ITEM_INFO& info, uint32_t fieldSize, uint32_t fieldOffset,
                               uint8_t device, uint8_t reg)
    : C_OCMR_SETTINGS_ITEM(info, fieldSize, fieldOffset),
      device_(device),
      register_(reg),
      baseIndex_(info.defaultValue) {}

void C_MISC_VOLTAGE::GetItem(ITEM_STATUS* itemStatus) {
    Trace("C_MISC_VOLTAGE::GetItem Start...\n");
    const uint32_t result = SmbusReadByte(device_, register_);
    if (SmbusByteFailed(result)) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    const int32_t index = IndexOf(static_cast<uint8_t>(result), baseIndex_);
    AnswerIndex(itemStatus, index);
    Trace("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x%x\n", index);
}

void C_MISC_VOLTAGE::SetItem(ITEM_STATUS* itemStatus) {
    Trace("C_MISC_VOLTAGE::SetItem Start...\n");
    const uint32_t index = itemStatus->value;
    // Within the range every code fits the register's seven bits of steps.
    if (index >= info_.count) {
        itemStatus->status = ITEM_STATUS_OUT_OF_RANGE;
        return;
    }
    if ((itemStatus->operation & ITEM_OP_STORE) && !WriteValue(index + 1)) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    if (itemStatus->operation & ITEM_OP_APPLY) {
        const uint8_t code = CodeOf(index, baseIndex_);
        if (SmbusWriteByte(device_, register_, code) != kSmbusSuccess) {
            itemStatus->status = ITEM_STATUS_FAILED;
            return;
        }
        Trace("C_MISC_VOLTAGE::SetItem nVolIndex = %x\n", uint32_t{code});
    }
    itemStatus->status = ITEM_STATUS_OK;
}

}  // namespace hwitems
