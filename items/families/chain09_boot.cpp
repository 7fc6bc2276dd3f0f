// Chain 9, group 0x10: boot options.
#include "items/families/enter_setup_item.h"
#include "items/families/item_chains.h"
#include "items/framework/bound_variable_items.h"
#include "items/framework/item_registration.h"

namespace hwitems {

namespace {

// Indexed by the stored value: 0 is "Disabled", 1 is "Auto".
constexpr const char* kFastBootOptions[] = {"Disabled", "Auto"};
constexpr const char* kBootAfterG3Options[] = {"Normal Boot", "Fast Boot"};

// For the two rows with option names, count must equal the length of the name array, since the
// array is passed without its size. "Enter Bios Setting" has no width or offset here and gives a
// step instead of names.
constexpr ItemDef kBootItems[] = {
    GroupRoot<0x10, 0>(),
    RegisteredItem<0x10070002, C_ENTER_SETUP_ITEM>(
        {.name = "Enter Bios Setting", .step = 1, .count = 2}),
    RegisteredItem<0x10080003, C_SETUP_ITEM, 1u, 0x02u>(
        {.name = "Fast Boot", .count = 2, .optionNames = kFastBootOptions}),
    RegisteredItem<0x10080004, C_SETUP_ITEM, 1u, 0xD16u>(
        {.name = "Boot mode afer G3", .count = 2, .optionNames = kBootAfterG3Options}),
};

}  // namespace

constinit const ItemStep kItemChain09 = &TableStep<kBootItems>;

}  // namespace hwitems
