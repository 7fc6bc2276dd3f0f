#include "items/families/enter_setup_item.h"

#include "items/framework/firmware_variables.h"

namespace hwitems {

namespace {
constexpr uint32_t kBootToSetup = 0x1;
}

// A mailbox that cannot carry the read or the write is a failure, not a request that vanished:
// the item answers ITEM_STATUS_FAILED then, and a failed read writes nothing (it would clear
// the other indications bits).
void C_ENTER_SETUP_ITEM::SetItem(ITEM_STATUS* itemStatus) {
    const FirmwareVariable& v = kOsIndicationsVariable;
    uint32_t indications = 0;
    if (ReadFirmwareVariable(v.name, v.guid, 0, 1, &indications) != kMailboxSuccess ||
        WriteFirmwareVariable(v.name, v.guid, 0, 1, indications | kBootToSetup) !=
            kMailboxSuccess) {
        itemStatus->status = ITEM_STATUS_FAILED;
        return;
    }
    itemStatus->status = ITEM_STATUS_OK;
}

}  // namespace hwitems
