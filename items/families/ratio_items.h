#pragma once
// The ratio items of the CPU tuning group: core selectors, per-core turbo ratios, ring,
// integrated graphics and AVX offset. Their constructors probe the processor (MSRs, CPUID,
// the overclocking mailbox, the graphics device) while the provider loads.
//
// A value v of a ratio item stands for minimum + v. A value at or above the item's count is
// refused with ITEM_STATUS_OUT_OF_RANGE before anything is written, a ratio the processor holds
// outside the range reads as ITEM_STATUS_OUT_OF_RANGE, and a failed mailbox transaction
// (non-zero status or completion code) is ITEM_STATUS_FAILED with nothing written after it.
#include <cstdint>

#include "items/framework/item.h"

namespace hwitems {

#pragma pack(push, 1)  // item objects are byte-packed (see item.h)

// Chooses the core (0 ... 7) the next per-core ratio write is for; 0xFF commits.
class C_CORE_SELECT_ITEM : public C_ITEM {
  public:
    explicit C_CORE_SELECT_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;

  private:
    uint8_t selection_ = 0;
};

// Per-core turbo ratio limits of the performance ("Performance Core Ratio") or efficient cores
// ("Efficient Core Ratio"), and the firmware's default per-core ratio (read only).
class C_TURBO_RATIO_ITEM : public C_ITEM {
  public:
    explicit C_TURBO_RATIO_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;

  private:
    bool Efficient() const;
    uint32_t LimitsMsr() const;  // the core type's turbo ratio limits
    uint32_t Minimum() const { return info_.minimum & 0xFFFFFF; }
    bool ReadSelection(uint32_t* selection) const;
    bool ReadRatio(uint32_t core, uint32_t* ratio) const;
    // The steps of SetItem by operation; each answers the item status.
    int32_t SetForProcessor(uint32_t selection, uint32_t value);
    int32_t SetForFirmware(uint32_t selection, uint32_t value, uint32_t operation);
    int32_t ApplyPending();
    int32_t UpdateMaximumOcRatio(uint8_t ratio);
    bool SaveList(uint32_t operation);

    // Which list the next processor-side commit serves: 1 after a firmware-side call (it saves
    // the saved list again), 0 after a processor-side one (it applies the pending list), whether
    // or not the call was refused; a failed commit leaves it.
    uint8_t swPatchFlag_ = 0;
};

// "CPU Cache Ratio": the ring ratio, both fields of MSR 0x620, and the ring domain's maximum
// overclocking ratio.
class C_RING_RATIO_ITEM : public C_ITEM {
  public:
    explicit C_RING_RATIO_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;
};

// "CPU Graphics Frequency": value = graphics ratio - 1.
class GT_RATIO_ITEM : public C_ITEM {
  public:
    explicit GT_RATIO_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;
};

// "AVX Offset": bits 5-9 of the word of mailbox command 0x1A.
class C_AVX_OFFSET_ITEM : public C_ITEM {
  public:
    explicit C_AVX_OFFSET_ITEM(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;
};

#pragma pack(pop)

}  // namespace hwitems
