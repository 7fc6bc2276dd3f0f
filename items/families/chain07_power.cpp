// Chain 7, group 0x0B: system performance, processor power states, PCI Express power
// management.
#include "items/families/item_chains.h"
#include "items/families/power_setting_items.h"
#include "items/framework/bound_variable_items.h"
#include "items/framework/item_registration.h"

namespace hwitems {

namespace {

// Only the two rows without a width and offset of their own, System Performance and Set Power Save
// C-state, carry this flag.
constexpr uint32_t kOfferedFlags = 0x08000000;

// The item class chooses the variable and the last two arguments the width and offset in it, so
// equal offsets under different classes are different bytes; a row's class and offset must change
// together. The two turbo-profile bytes come before 0x0B060024 so that they already exist when
// that item is created. Most setup rows give only a name and leave step, count and option names at
// their initial values. The two-byte fields at the end cover 0x405 to 0x406 and 0x401 to 0x402, so
// they do not overlap.
constexpr ItemDef kPowerItems[] = {
    GroupRoot<0x0B, 3>(),
    CreatedItem<kTurboProfileItemId, C_OCMR_SETTINGS_ITEM, 1u, 0x2Fu>(),
    CreatedItem<kTurboProfileCompanionItemId, C_OCMR_SETTINGS_ITEM, 1u, 0x30u>(),
    RegisteredItem<0x0B060001, C_SYSTEM_PERFORMANCE_ITEM>(
        {.name = "System Performance", .flags = kOfferedFlags}),
    RegisteredItem<0x0B060024, C_TURBO_PROFILE>({.name = "Set Turbo Profile", .step = 1, .count = 3}),
    RegisteredItem<kSpeedstepItemId, C_CPU_SETUP_ITEM, 1u, 0x0Au>({.name = "Intel(R) SpeedStep(tm)"}),
    RegisteredItem<kCpuCStatesItemId, C_CPU_SETUP_ITEM, 1u, 0x15u>({.name = "CPU C states"}),
    RegisteredItem<kPackageCStateLimitItemId, C_CPU_SETUP_ITEM, 1u, 0x4Cu>(
        {.name = "Package C State Limit"}),
    RegisteredItem<0x0B070063, C_SETUP_ITEM, 1u, 0x50u>(
        {.name = "PCI Express Native Power Management"}),
    RegisteredItem<0x0B070064, C_SETUP_ITEM, 1u, 0x51u>({.name = "Native ASPM"}),
    RegisteredItem<0x0B070065, C_PCH_SETUP_ITEM, 1u, 0x518u>({.name = "PCH DMI ASPM"}),
    RegisteredItem<0x0B070066, C_PCH_SETUP_ITEM, 1u, 0x11Cu>({.name = "ASPM"}),
    RegisteredItem<0x0B070067, C_SA_SETUP_ITEM, 1u, 0xAEu>({.name = "DMI ASPM"}),
    RegisteredItem<0x0B070068, C_SA_SETUP_ITEM, 1u, 0xADu>({.name = "DMI Gen3 ASPM"}),
    RegisteredItem<0x0B070069, C_SA_SETUP_ITEM, 1u, 0x37Bu>({.name = "PEG - ASPM"}),
    // The six hot-plug switches are consecutive PchSetup bytes.
    RegisteredItem<0x0B070070, C_PCH_SETUP_ITEM, 1u, 0x53u>({.name = "Hot Plug 1"}),
    RegisteredItem<0x0B070071, C_PCH_SETUP_ITEM, 1u, 0x54u>({.name = "Hot Plug 2"}),
    RegisteredItem<0x0B070072, C_PCH_SETUP_ITEM, 1u, 0x55u>({.name = "Hot Plug 3"}),
    RegisteredItem<0x0B070073, C_PCH_SETUP_ITEM, 1u, 0x56u>({.name = "Hot Plug 4"}),
    RegisteredItem<0x0B070074, C_PCH_SETUP_ITEM, 1u, 0x57u>({.name = "Hot Plug 5"}),
    RegisteredItem<0x0B070075, C_PCH_SETUP_ITEM, 1u, 0x58u>({.name = "Hot Plug 6"}),
    RegisteredItem<0x0B060055, C_POWER_SAVE_C_STATE>(
        {.name = "Set Power Save C-state", .flags = kOfferedFlags}),
    // Created and kept; nothing reaches them.
    CreatedItem<0x0B24FF84, C_OCMR_SETTINGS_ITEM, 2u, 0x405u>(),
    CreatedItem<0x0B24FF89, C_OCMR_SETTINGS_ITEM, 2u, 0x401u>(),
    CreatedItem<0x0B24FF8D, C_CPU_SETUP_ITEM, 1u, 0x382u>(),
    CreatedItem<0x0B24FF8E, C_SA_SETUP_ITEM, 1u, 0x276u>(),
};

}  // namespace

// The address of a TableStep instance made for this one table; with no second argument the chain
// ends after the last row. A further table would be linked through that argument, as the fan chain
// does.
constinit const ItemStep kItemChain07 = &TableStep<kPowerItems>;

}  // namespace hwitems
