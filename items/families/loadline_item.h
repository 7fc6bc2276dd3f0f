#pragma once
// The voltage regulator's load-line calibration and power-phase items of chain 8. Each reads
// its stored byte once while loading and from then on keeps its own current value: a set
// programs the regulator over the SMBus at once and never writes the firmware variable.
#include <cstdint>

#include "items/framework/firmware_variables.h"
#include "items/framework/variable_item.h"

namespace hwitems {

#pragma pack(push, 1)  // item objects are byte-packed (see item.h)
class C_LOADLINE_ITEM : public C_VARIABLE_ITEM {
  public:
    // The variable gives name and GUID; offsetByOne: the byte is stored one above the value.
    C_LOADLINE_ITEM(const ITEM_INFO& info, uint32_t fieldSize, uint32_t fieldOffset,
                    const FirmwareVariable* variable, bool offsetByOne);
    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;

  private:
    // False when a register could not be read; *value keeps its value when none matches.
    bool ReadLoadLine(uint32_t* value);
    // False when the regulator did not take the setting.
    bool WriteLoadLine(uint32_t value);
    bool WritePhaseRow(uint32_t value);

    int32_t currentValue_;
};
#pragma pack(pop)

inline constexpr uint32_t kCpuLoadlineItemId = 0x0E080020;
inline constexpr uint32_t kCpuPowerPhaseItemId = 0x0E080026;
inline constexpr uint32_t kGraphicsLoadlineItemId = 0x0E08002A;

}  // namespace hwitems
