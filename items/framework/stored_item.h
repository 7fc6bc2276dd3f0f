#pragma once
// Items whose value lives in a backing store (a CMOS byte, a firmware-variable field). The
// store is read once and the value cached; writes go to the store and the cache. The two
// operations on the store follow the three of C_ITEM in the table of virtual operations.
//
// A store that cannot be reached (no usable mailbox) is reported as ITEM_STATUS_FAILED and
// leaves the cache as it was, so a failed read is never mistaken for a stored value and a lost
// write is never reported as set.
#include <cstdint>

#include "items/framework/item.h"

namespace hwitems {

// Cache value of an item whose store has not been read yet.
inline constexpr uint32_t kStoredValueNotRead = 0xFFFFFFFF;

#pragma pack(push, 1)  // item objects are byte-packed (see item.h)
class C_STORED_ITEM : public C_ITEM {
  public:
    explicit C_STORED_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}

    void GetItem(ITEM_STATUS* itemStatus) override;  // cached read
    void SetItem(ITEM_STATUS* itemStatus) override;  // stored write

    // Fill *result from the store (this base has none: 0xFFFFFFFF). False when the store could
    // not be reached; *result is then not a value.
    virtual bool ReadValue(uint32_t* result);
    // Write value to the store. False when the store could not be reached.
    virtual bool WriteValue(uint32_t value);

  protected:
    // Reads the store on the first call (or while it still reads as not read) and keeps the
    // value. False when the store could not be reached.
    bool CachedRead(uint32_t* value);

    uint32_t cachedValue_ = kStoredValueNotRead;
};
#pragma pack(pop)

}  // namespace hwitems
