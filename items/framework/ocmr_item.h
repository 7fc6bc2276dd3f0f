#pragma once
// The base-clock item: bound to the overclocking settings variable but neither reads nor
// writes it; it offers its description only.
#include <cstdint>

#include "items/framework/bound_variable_items.h"

namespace hwitems {

#pragma pack(push, 1)  // item objects are byte-packed (see item.h)
class C_OCMR_ITEM_BCLK : public C_OCMR_SETTINGS_ITEM {
  public:
    C_OCMR_ITEM_BCLK(const ITEM_INFO& info, uint32_t fieldSize, uint32_t fieldOffset);
    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;
};
#pragma pack(pop)

}  // namespace hwitems
