#pragma once
// "Watch Dog Timer": switches the Super I/O watchdog at once. Write-only (GetItem is the base
// operation) and nothing is stored; the setting lasts until the Super I/O is reset.
#include "items/framework/item.h"

namespace hwitems {

#pragma pack(push, 1)  // item objects are byte-packed (see item.h)
class C_WATCHDOG_ITEM : public C_ITEM {
  public:
    explicit C_WATCHDOG_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}
    void SetItem(ITEM_STATUS* itemStatus) override;
};
#pragma pack(pop)

}  // namespace hwitems
