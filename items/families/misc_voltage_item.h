#pragma once
// A board rail whose regulator register holds a sign-magnitude step offset from the rail's
// default (bit 7: below, bits 0-6: steps; 0: at the default). The item's value is an index
// with the default at defaultValue. ITEM_OP_STORE keeps value + 1 in the overclocking
// settings variable for the next boot; ITEM_OP_APPLY writes the regulator now.
//
// A value outside the range is refused (ITEM_STATUS_OUT_OF_RANGE) and writes nothing, and a
// register holding a step offset beyond the range reads as ITEM_STATUS_OUT_OF_RANGE; a failed
// SMBus access or variable write answers ITEM_STATUS_FAILED.
#include <cstdint>

#include "items/framework/bound_variable_items.h"

namespace hwitems {

#pragma pack(push, 1)  // item objects are byte-packed (see item.h)
class C_MISC_VOLTAGE : public C_OCMR_SETTINGS_ITEM {
  public:
    // device: the regulator's 7-bit SMBus address.
    C_MISC_VOLTAGE(const ITEM_INFO& info, uint32_t fieldSize, uint32_t fieldOffset, uint8_t device,
                   uint8_t reg);

    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;

  private:
    uint8_t device_;
    uint8_t register_;
    int32_t baseIndex_;
};
#pragma pack(pop)

}  // namespace hwitems
