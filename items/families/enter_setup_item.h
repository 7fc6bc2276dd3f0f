#pragma once
// "Enter Bios Setting": any write asks the firmware to stop in its setup user interface at the
// next boot (bit 0 of the first byte of OsIndications). It cannot be read.
#include "items/framework/item.h"

namespace hwitems {

#pragma pack(push, 1)  // item objects are byte-packed (see item.h)
class C_ENTER_SETUP_ITEM : public C_ITEM {
  public:
    explicit C_ENTER_SETUP_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}
    void SetItem(ITEM_STATUS* itemStatus) override;
};
#pragma pack(pop)

}  // namespace hwitems
