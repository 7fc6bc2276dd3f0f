#include "items/families/power_setting_items.h"

#include "items/families/cpu_tuning_state.h"
#include "items/framework/item_calls.h"
#include "items/framework/item_registration.h"
#include "items/platform/trace_format.h"

namespace hwitems {

namespace {

// One power-management item with the value "Set Power Save C-state" gives it for on and off.
struct PowerSaveWrite {
    C_ITEM** slot;
    uint8_t on;
    uint8_t off;
};

constexpr PowerSaveWrite kPowerSaveWrites[] = {
    {&ItemSlot<kSpeedstepItemId>::object, 1, 1},
    {&ItemSlot<kCpuCStatesItemId>::object, 1, 0xFF},
    {&ItemSlot<kPackageCStateLimitItemId>::object, 6, 0xFF},
    {&ItemSlot<0x0B070063>::object, 1, 1},  // PCI Express Native Power Management
    {&ItemSlot<0x0B070064>::object, 1, 0},  // Native ASPM
    {&ItemSlot<0x0B070065>::object, 2, 0},  // PCH DMI ASPM
    {&ItemSlot<0x0B070066>::object, 2, 4},  // ASPM
    {&ItemSlot<0x0B070067>::object, 2, 0},  // DMI ASPM
    {&ItemSlot<0x0B070068>::object, 2, 0},  // DMI Gen3 ASPM
    {&ItemSlot<0x0B070069>::object, 3, 0},  // PEG - ASPM
    {&ItemSlot<0x0B070070>::object, 0, 0},  // Hot Plug 1 to 6
    {&ItemSlot<0x0B070071>::object, 0, 0},
    {&ItemSlot<0x0B070072>::object, 0, 0},
    {&ItemSlot<0x0B070073>::object, 0, 0},
    {&ItemSlot<0x0B070074>::object, 0, 0},
    {&ItemSlot<0x0B070075>::object, 0, 0},
};

constexpr uint32_t kPackageLimitForPowerSave = 6;

}  // namespace

void C_SYSTEM_PERFORMANCE_ITEM::GetItem(ITEM_STATUS* itemStatus) {
    itemStatus->value = currentValue_;
    itemStatus->status = ITEM_STATUS_OK;
}

void C_SYSTEM_PERFORMANCE_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    currentValue_ = static_cast<uint8_t>(itemStatus->value);
    itemStatus->status = ITEM_STATUS_OK;
}

C_TURBO_PROFILE::C_TURBO_PROFILE(const ITEM_INFO& info) : C_ITEM(info) {
    Trace("C_TURBO_PROFILE::C_TURBO_PROFILE\n");
    if (cpu_tuning::State().turboProfileGate == 1) info_.flags |= ITEM_FLAG_INTERNAL;
}

void C_TURBO_PROFILE::GetItem(ITEM_STATUS* itemStatus) {
    Trace("C_TURBO_PROFILE::GetItem\n");
    itemStatus->value = 1;
    itemStatus->status = ITEM_STATUS_OK;
}

void C_TURBO_PROFILE::SetItem(ITEM_STATUS* itemStatus) {
    Trace("C_TURBO_PROFILE::SetItem\n");
    bool stored = true;
    if (itemStatus->operation & ITEM_OP_STORE) {
        const uint32_t profile = itemStatus->value & 0xF;
        stored = WriteItemValue(ItemSlot<kTurboProfileItemId>::object, profile,
                                itemStatus->operation);
        itemStatus->value = profile == 0 ? 1 : 0;
        stored = WriteItemValue(ItemSlot<kTurboProfileCompanionItemId>::object,
                                itemStatus->value, itemStatus->operation) &&
                 stored;
    }
    Trace("apply TURBO_PROFILE_SETTINGS Done\n");
    // A profile the setup items did not take is not reported as set.
    itemStatus->status = stored ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}

void C_POWER_SAVE_C_STATE::GetItem(ITEM_STATUS* itemStatus) {
    uint32_t cStates = 0;
    uint32_t packageLimit = 0;
    const bool read = ReadItemValue(ItemSlot<kCpuCStatesItemId>::object, &cStates) &&
                      ReadItemValue(ItemSlot<kPackageCStateLimitItemId>::object, &packageLimit);
    Trace("C_POWER_SAVE_C_STATE get =0x%X\n", packageLimit);
    if (!read) {
        // Settings that could not be read say nothing about the preset.
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    itemStatus->value = packageLimit == kPackageLimitForPowerSave && cStates == 1 ? 1 : 0;
    itemStatus->status = ITEM_STATUS_OK;
}

void C_POWER_SAVE_C_STATE::SetItem(ITEM_STATUS* itemStatus) {
    Trace("C_POWER_SAVE_C_STATE set =%d\n", itemStatus->value);
    const bool on = itemStatus->value != 0;
    bool stored = true;
    for (const PowerSaveWrite& write : kPowerSaveWrites) {
        // Every item is written even after a failure, so as much of the preset lands as can.
        stored = WriteItemValue(*write.slot, on ? write.on : write.off, ITEM_OP_STORE) && stored;
    }
    itemStatus->status = stored ? ITEM_STATUS_OK : ITEM_STATUS_FAILED;
}

}  // namespace hwitems
