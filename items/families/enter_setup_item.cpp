#include "items/families/enter_setup_item.h"

#include "items/framework/firmware_variables.h"

namespace {
constexpr uint32_t kBootToSetup = 0x1;
}

void C_ENTER_SETUP_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    const FirmwareVariable& v = kOsIndicationsVariable;
    const uint32_t indications = GetFirmwareVariable(v.name, v.guid, 0, 1);
    SetFirmwareVariable(v.name, v.guid, 0, 1, indications | kBootToSetup);
    itemStatus->status = ITEM_STATUS_OK;
}
