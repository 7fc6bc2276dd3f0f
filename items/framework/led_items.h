#pragma once
// The lighting items over "SetupLedData". Both read their byte while they are created and
// hold the ACPI global lock while they write it.
#include <cstdint>

#include "items/framework/bound_variable_items.h"

namespace hwitems {

// The lighting-mode item the switches consult while they are created.
inline constexpr uint32_t kLedModeItemId = 0x13060056;
// The switch that stays as it is while the lighting mode is 1.
inline constexpr uint32_t kLedS0SwitchItemId = 0x13060040;

#pragma pack(push, 1)  // item objects are byte-packed (see item.h)
class C_LED_SETUP_ITEM : public C_LED_VARIABLE_ITEM {
  public:
    C_LED_SETUP_ITEM(const ITEM_INFO& info, uint32_t fieldSize, uint32_t fieldOffset);
    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;

  private:
    uint32_t currentValue_ = kStoredValueNotRead;
};

// The stored byte is a code for two on/off states, this item's and a companion's:
//   code 0: item 1, companion 1    code 1: item 0, companion 0
//   code 2: item 1, companion 0    code 3: item 0, companion 1
class C_LED_SWITCH_ITEM : public C_LED_VARIABLE_ITEM {
  public:
    C_LED_SWITCH_ITEM(const ITEM_INFO& info, uint32_t fieldSize, uint32_t fieldOffset);
    void GetItem(ITEM_STATUS* itemStatus) override;  // decode
    void SetItem(ITEM_STATUS* itemStatus) override;  // encode and write under the lock

  private:
    uint32_t currentCode_ = kStoredValueNotRead;
    int32_t companionState_ = 0;  // refreshed by GetItem only
    uint32_t lightingMode_ = kStoredValueNotRead;
};
#pragma pack(pop)

}  // namespace hwitems
