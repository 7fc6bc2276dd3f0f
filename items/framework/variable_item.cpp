/*
 * Moves an item's value between the base class's cache and a firmware-variable field, turning each
 * mailbox result other than kMailboxSuccess into false.
 */
#include "items/framework/variable_item.h"

namespace hwitems {

bool C_VARIABLE_ITEM::ReadValue(uint32_t* result) {
    uint32_t value = 0;
    if (ReadFirmwareVariable(variableName_, *guid_, fieldOffset_, fieldSize_, &value) !=
        kMailboxSuccess) {
        return false;
    }
    // With size 1, a word of 0x1234 yields 0x34; a 4-byte field needs no mask.
    if (fieldSize_ == 1) {
        value &= 0xFF;
    } else if (fieldSize_ == 2) {
        value &= 0xFFFF;
    }
    *result = value;
    return true;
}

bool C_VARIABLE_ITEM::WriteValue(uint32_t value) {
    return WriteFirmwareVariable(variableName_, *guid_, fieldOffset_, fieldSize_, value) ==
           kMailboxSuccess;
}

}  // namespace hwitems
