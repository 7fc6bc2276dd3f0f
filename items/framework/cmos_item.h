#pragma once
// An item kept in a bit field of a CMOS byte. Indexes below 0x80 go through ports 0x70/0x71,
// the upper bank through 0x72/0x73; the full index byte is written in both cases.
#include <cstdint>

#include "items/framework/stored_item.h"

namespace hwitems {

#pragma pack(push, 1)  // item objects are byte-packed (see item.h)
class C_CMOS_ITEM : public C_STORED_ITEM {
  public:
    C_CMOS_ITEM(const ITEM_INFO& info, uint8_t index, uint8_t shift, uint8_t mask)
        : C_STORED_ITEM(info), index_(index), mask_(mask), shift_(shift) {}

    bool ReadValue(uint32_t* result) override;
    bool WriteValue(uint32_t value) override;  // read-modify-write of the field only

  private:
    uint8_t index_;
    uint8_t mask_;
    uint8_t shift_;
};
#pragma pack(pop)

}  // namespace hwitems
