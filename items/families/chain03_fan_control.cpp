// Chain 3, group 0x04: fan-controller settings.
#include "items/families/fan_items.h"
#include "items/families/item_chains.h"
#include "items/framework/bound_variable_items.h"
#include "items/framework/item_registration.h"

namespace hwitems {

namespace {

// Set by Offered alone; the FanSetup rows leave flags at its initial value and describe a
// two-value range instead.
constexpr uint32_t kOfferedFlags = 0x08000000;

// The fan's control byte: byte 0 of its 24-byte fan setup record.
template <uint32_t Id, uint32_t Record>
constexpr ItemDef FanSetup(const char* name) {
    // The template argument is the byte offset, not the record number: records 0 to 4 give offsets
    // 0, 24, 48, 72 and 96. The sensor chain uses the same 24-byte stride, so the two must change
    // together.
    return RegisteredItem<Id, C_FAN_SETUP_ITEM, 1u, Record * 24>({.name = name, .step = 1, .count = 2});
}

template <uint32_t Id, class Item>
constexpr ItemDef Offered(const char* name) {
    // The item class gets no width or offset, and step and count keep their initial values, so a
    // row differs from its neighbours only in identifier, class and name.
    return RegisteredItem<Id, Item>({.name = name, .flags = kOfferedFlags});
}

// The sixteen source lists, one per fan number, created and kept for the multi-source item.
template <uint32_t... Fans>
constexpr ItemDef kSourceListItems[] = {
    CreatedItem<kFanSourceListFirstId + Fans, C_FAN_SOURCE_LIST_ITEM>()...};

// Identifiers cannot be computed from the record number. SYS Fan is record 1 with 0x04070070,
// 0x04070078 and 0x040D007D, while CPU Fan is record 0 and its PWM-DC row is in 0x0406 rather than
// 0x0407.
constexpr ItemDef kFanModeItems[] = {
    GroupRoot<0x04, 23>(),
    FanSetup<0x04070010, 0>("CPU Fan"),
    FanSetup<0x04070070, 1>("SYS Fan"),
    FanSetup<0x04070060, 2>("AUX1 Fan"),
    FanSetup<0x04070050, 3>("AUX2 Fan"),
    FanSetup<0x04070040, 4>("AUX3 Fan"),
    Offered<0x04060018, C_FAN_AUTO_DETECT_ITEM>("CPU fan PWM-DC"),
    Offered<0x04070078, C_FAN_AUTO_DETECT_ITEM>("SYS fan PWM-DC"),
    Offered<0x04070068, C_FAN_AUTO_DETECT_ITEM>("AUX1 fan PWM-DC"),
    Offered<0x04070058, C_FAN_AUTO_DETECT_ITEM>("AUX2 fan PWM-DC"),
    Offered<0x04070048, C_FAN_AUTO_DETECT_ITEM>("AUX3 fan PWM-DC"),
    Offered<0x040D007D, C_FAN_EQ_MODE_ITEM>("SYS Fan Low Speed Control Switch"),
    Offered<0x040D006D, C_FAN_EQ_MODE_ITEM>("AUX1 Fan Low Speed Control Switch"),
    Offered<0x040D005D, C_FAN_EQ_MODE_ITEM>("AUX2 Fan Low Speed Control Switch"),
    Offered<0x04060022, C_SIO_FAN_SOURCE_ITEM>("SIO Fan Source"),
    Offered<0x040D002B, C_FAN_MULTI_SOURCE_ITEM>("Z FAN Multi Source Switch"),
};
// A table of its own, so that it can be linked behind the source lists.
constexpr ItemDef kGpuTemperatureItems[] = {
    Offered<0x0406002C, C_FAN_TEMP_INPUT_ITEM>("GPU Temperature"),
};

}  // namespace

// The second argument of TableStep links the next table, so the group root in the first table
// precedes the rest. The numbers 0 to 15 expand into sixteen rows with identifiers from
// kFanSourceListFirstId + 0 to + 15.
constinit const ItemStep kItemChain03 =
    &TableStep<kFanModeItems,
               &TableStep<kSourceListItems<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>,
                          &TableStep<kGpuTemperatureItems>>>;

}  // namespace hwitems
