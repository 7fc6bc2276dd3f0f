// plimo.dll for the wine host: Register keeps the three callbacks of every item, and the host
// reads them back through PlimoRegistration.
#include <cstdint>

#include "contracts/plimo_api.h"

namespace {

struct Registration {
    ItemCallback info, get, set;
};
Registration g_registrations[1024];
uint32_t g_count = 0;

}  // namespace

extern "C" {

uint32_t PLIMO_CALL Register(ItemCallback info, ItemCallback get, ItemCallback set) {
    if (g_count < sizeof g_registrations / sizeof g_registrations[0])
        g_registrations[g_count++] = {info, get, set};
    return 1;
}

uint32_t PlimoRegistrationCount() { return g_count; }

// The callbacks of registration index (info, get, set); false past the last one.
bool PlimoRegistration(uint32_t index, ItemCallback* callbacks) {
    if (index >= g_count) return false;
    callbacks[0] = g_registrations[index].info;
    callbacks[1] = g_registrations[index].get;
    callbacks[2] = g_registrations[index].set;
    return true;
}
}
