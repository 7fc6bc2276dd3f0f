#pragma once
// A board rail that a chipset GPIO pad raises by one step: value 1 = pad driven high, 0 = pad
// released (an input). The pad follows from the item's id. ITEM_OP_STORE keeps value + 1 in
// the overclocking settings variable for the next boot; ITEM_OP_APPLY drives the pad now.
//
// A value outside the range is refused (ITEM_STATUS_OUT_OF_RANGE) and changes nothing; a failed
// pad access or variable write answers ITEM_STATUS_FAILED.
#include <cstdint>

#include "items/framework/bound_variable_items.h"

namespace hwitems {

#pragma pack(push, 1)  // item objects are byte-packed (see item.h)
class C_GPIO_VOLTAGE : public C_OCMR_SETTINGS_ITEM {
  public:
    C_GPIO_VOLTAGE(const ITEM_INFO& info, uint32_t fieldSize, uint32_t fieldOffset)
        : C_OCMR_SETTINGS_ITEM(info, fieldSize, fieldOffset) {}

    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;
};
#pragma pack(pop)

}  // namespace hwitems
