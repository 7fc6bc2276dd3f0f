#pragma once
// The base item class and the two constant kinds. An item object is its table of virtual
// operations, then its own copy of the description, then the members of its class. There is
// deliberately no virtual destructor: the host-visible slot order is GetInfo, GetItem, SetItem,
// and objects live in the arena until the process ends.
//
// Item classes are byte-packed, as the provider's 32-bit image lays them out: every object
// takes exactly the bytes of its members in the arena, one right after the other (a CMOS item,
// with its three byte-wide members, takes 51 bytes). The arena does no alignment either.
#include <cstdint>

#include "contracts/item_types.h"

namespace hwitems {

#pragma pack(push, 1)
class C_ITEM {
  public:
    explicit C_ITEM(const ITEM_INFO& info) : info_(info) {}

    virtual void GetInfo(ITEM_INFO* out);           // copies the 40-byte description
    virtual void GetItem(ITEM_STATUS* itemStatus);  // base: unsupported
    virtual void SetItem(ITEM_STATUS* itemStatus);  // base: unsupported

    const ITEM_INFO& Info() const { return info_; }

  protected:
    // Answers a value that is an index into the item's range (0 ... count - 1). An index
    // outside the range means the device holds a setting the item cannot show: the answer is
    // then ITEM_STATUS_OUT_OF_RANGE and the host's value is left as it was.
    void AnswerIndex(ITEM_STATUS* itemStatus, int32_t index) const;

    ITEM_INFO info_;
};

// Reports defaultValue as its value.
class C_CONST_ITEM : public C_ITEM {
  public:
    explicit C_CONST_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}
    void GetItem(ITEM_STATUS* itemStatus) override;
};

// Reports the fixed value given at construction.
class C_FLAG_ITEM : public C_ITEM {
  public:
    C_FLAG_ITEM(const ITEM_INFO& info, int32_t fixedValue)
        : C_ITEM(info), fixedValue_(fixedValue) {}
    void GetItem(ITEM_STATUS* itemStatus) override;

  private:
    int32_t fixedValue_;
};
#pragma pack(pop)

}  // namespace hwitems
