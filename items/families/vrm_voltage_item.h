#pragma once
// The processor core and graphics rails of the board's VRM controller (SMBus device 0x20).
// The rail's mode registers, read at load, decide the item's range: in override mode the
// target register holds an absolute VID (index i is VID i + 71, 600-1700 mV in 5 mV steps;
// beyond VID 0xFF the rest goes to the offset registers); in offset mode the offset registers
// hold an 8-bit two's-complement step offset (index 127 = none, 5 mV per step). Only
// ITEM_OP_APPLY changes the regulator; the variable binding is carried but not used.
//
// A value outside the range is refused (ITEM_STATUS_OUT_OF_RANGE) and writes nothing; any
// SMBus failure answers ITEM_STATUS_FAILED and stops the sequence before the next write.
//
// The range stays the one of the mode found at load, since a description never changes. Each
// get and apply reads the mode registers again: a rail another agent has switched to the
// other mode holds a setting the range cannot show (a get answers ITEM_STATUS_OUT_OF_RANGE) or
// take (an apply answers ITEM_STATUS_FAILED and writes nothing), and so does a register value
// outside the range.
#include <cstdint>

#include "items/framework/bound_variable_items.h"

namespace hwitems {

#pragma pack(push, 1)  // item objects are byte-packed (see item.h)
class C_VRM_VOLTAGE : public C_OCMR_SETTINGS_ITEM {
  public:
    C_VRM_VOLTAGE(const ITEM_INFO& info, uint32_t fieldSize, uint32_t fieldOffset,
                  uint8_t modeCommand1, uint8_t modeCommand2, uint8_t overrideRegister);

    void GetItem(ITEM_STATUS* itemStatus) override;
    void SetItem(ITEM_STATUS* itemStatus) override;

  private:
    bool OverrideMode() const;
    // Reads both mode registers into ModeValue1/2. False when they cannot be read; *sameMode:
    // whether the rail is still in the mode found at load.
    bool RefreshModes(bool* sameMode);
    bool ReadIndex(int32_t* index);
    bool ApplyOverride(uint32_t index);
    bool ApplyOffset(uint32_t index);
    // Read-modify-write of a mode register; *cache follows what the regulator now holds.
    bool UpdateMode(uint8_t reg, uint8_t set, uint8_t clear, uint8_t* cache);
    bool WriteOffsetRegisters(uint8_t value);

    uint8_t smbModCmd1_;
    uint8_t smbModCmd2_;
    uint8_t targetRegister_;
    int32_t baseIndex_;
    uint32_t dId_;
    uint8_t modeValue1_;
    uint8_t modeValue2_;
    uint8_t loadMode_;  // the mode the range was built for (or unknown)
};
#pragma pack(pop)

}  // namespace hwitems
