#pragma once
// The processor's internal voltage rails (cores, system agent, L2, ring), set through the
// overclocking mailbox. The value is a block of three sub-records, each
// { key, current value, flags, default, minimum, step, count }, ended by the word -1:
//   key 0  voltage offset index   key 1  voltage target index   key 2  voltage target mode
// GetItem copies the block (88 bytes) to the host's data; SetItem takes from data a list of
// { key, value } pairs ended by key -1, bounded by dataLength. A list that does not fit the
// buffer, or a value outside its sub-record's count, is refused before any mailbox traffic.
// Settings the processor holds that a sub-record cannot show (an offset of -1000 mV, a target
// above the range) make GetItem answer ITEM_STATUS_OUT_OF_RANGE and copy nothing.
#include <cstdint>

#include "items/framework/item.h"

namespace hwitems {

#pragma pack(push, 1)  // item objects are byte-packed (see item.h)
class C_GROUP3_CPU_INTERNAL_VOLTAGE : public C_ITEM {
  public:
    static constexpr uint32_t kSubRecords = 3;
    static constexpr uint32_t kSubRecordWords = 7;
    static constexpr uint32_t kBlockWords = kSubRecords * kSubRecordWords + 1;
    static constexpr uint32_t kBlockBytes = kBlockWords * 4;

    explicit C_GROUP3_CPU_INTERNAL_VOLTAGE(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;

  private:
    bool CurrentsInRange() const;

    int32_t block_[kBlockWords];
};
#pragma pack(pop)
static_assert(C_GROUP3_CPU_INTERNAL_VOLTAGE::kBlockBytes == 88);

}  // namespace hwitems
