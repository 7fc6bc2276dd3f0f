#pragma once
// How an item calls another through its slot: a record of its own with the value (and, for a
// set, the operation), and the answer judged by its status.
#include <cstdint>

#include "items/framework/item.h"

namespace hwitems {

// The value another item reports through its GetItem. False when there is no such item or it
// did not answer ok; *value is then untouched.
bool ReadItemValue(C_ITEM* item, uint32_t* value);
// Hands value and operation to another item's SetItem. False unless it answered ok.
bool WriteItemValue(C_ITEM* item, uint32_t value, uint32_t operation);

}  // namespace hwitems
