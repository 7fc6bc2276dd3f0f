#pragma once
// An item kept in a field (1, 2 or 4 bytes at an offset) of a UEFI firmware variable, read and
// written through the firmware's variable mailbox. No lock is taken here.
#include <cstdint>

#include "items/framework/stored_item.h"
#include "items/platform/variable_mailbox.h"

namespace hwitems {

#pragma pack(push, 1)  // item objects are byte-packed (see item.h)
class C_VARIABLE_ITEM : public C_STORED_ITEM {
  public:
    C_VARIABLE_ITEM(const ITEM_INFO& info, const char16_t* variableName, const VariableGuid* guid,
                    uint32_t fieldSize, uint32_t fieldOffset)
        : C_STORED_ITEM(info),
          guid_(guid),
          variableName_(variableName),
          fieldOffset_(fieldOffset),
          fieldSize_(fieldSize) {}

    bool ReadValue(uint32_t* result) override;  // masked to the field size
    bool WriteValue(uint32_t value) override;   // the firmware keeps the low fieldSize bytes

  protected:
    const VariableGuid* guid_;      // constant data of the provider
    const char16_t* variableName_;  // zero-terminated 16-bit characters
    uint32_t fieldOffset_;
    uint32_t fieldSize_;
};
#pragma pack(pop)

}  // namespace hwitems
