#pragma once
// The performance and power-state items of chain 7 that add behaviour to the stored kinds: an
// in-memory performance value, the turbo-profile preset (kept internal) and the power-save
// preset that writes sixteen setup items at once.
#include <cstdint>

#include "items/framework/item.h"

namespace hwitems {

#pragma pack(push, 1)  // item objects are byte-packed (see item.h)
// Lives only in memory: 0 at load, the low byte of the last value set.
class C_SYSTEM_PERFORMANCE_ITEM : public C_ITEM {
  public:
    explicit C_SYSTEM_PERFORMANCE_ITEM(const ITEM_INFO& info) : C_ITEM(info) {}
    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;

  private:
    uint8_t currentValue_ = 0;
};

// Stores a turbo profile into the two hidden profile items. Internal while the turbo-profile
// gate is set, which it is from load on.
class C_TURBO_PROFILE : public C_ITEM {
  public:
    explicit C_TURBO_PROFILE(const ITEM_INFO& info);
    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;
};

// On when the package C-state limit is 6 and C states are enabled; setting it writes the
// whole set of power-management items for "on" or "off".
class C_POWER_SAVE_C_STATE : public C_ITEM {
  public:
    explicit C_POWER_SAVE_C_STATE(const ITEM_INFO& info) : C_ITEM(info) {}
    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;
};
#pragma pack(pop)

// Identifiers the chain-7 items reach each other by.
inline constexpr uint32_t kTurboProfileItemId = 0x0B24FF00;
inline constexpr uint32_t kTurboProfileCompanionItemId = 0x0B24FF16;
inline constexpr uint32_t kSpeedstepItemId = 0x0B070060;
inline constexpr uint32_t kCpuCStatesItemId = 0x0B070061;
inline constexpr uint32_t kPackageCStateLimitItemId = 0x0B070062;

}  // namespace hwitems
