#pragma once
// The two stored overclocking-mode items of chain 6. Both are kept in the overclocking
// settings variable; each changes what it reports on top of the stored byte.
#include <cstdint>

#include "items/framework/bound_variable_items.h"

namespace hwitems {

#pragma pack(push, 1)  // item objects are byte-packed (see item.h)
// Offered only on processors whose platform information (MSR 0xCE) allows programmable
// ratio limits. Always reports 2; a value of 0xFF stores nothing.
class C_CUSTOM_RATIO_ITEM : public C_OCMR_SETTINGS_ITEM {
  public:
    static constexpr uint32_t kReportedValue = 2;
    static constexpr uint32_t kKeepValue = 0xFF;  // a set of it stores nothing

    C_CUSTOM_RATIO_ITEM(const ITEM_INFO& info, uint32_t fieldSize, uint32_t fieldOffset);
    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;
};

// The stored overclocking mode, reported as "Manual" while the hidden overclocking switch of
// the CPU tuning chain is on.
class C_OC_MODE_ITEM : public C_OCMR_SETTINGS_ITEM {
  public:
    static constexpr uint32_t kManual = 1;

    C_OC_MODE_ITEM(const ITEM_INFO& info, uint32_t fieldSize, uint32_t fieldOffset)
        : C_OCMR_SETTINGS_ITEM(info, fieldSize, fieldOffset) {}
    void GetItem(ITEM_STATUS* itemStatus) override;
};
#pragma pack(pop)

}  // namespace hwitems
