#pragma once
// The host side of the plimo stand-in: what a host framework keeps of the items an item
// provider registered, and how it calls them. Registrations are kept in call order.
#include <cstddef>
#include <vector>

#include "contracts/plimo_api.h"

namespace plimo {

// The three callbacks one Register call handed over (info, get, set).
struct Registration {
    ItemCallback info;
    ItemCallback get;
    ItemCallback set;
};

// Every registration so far, oldest first.
const std::vector<Registration>& Registrations();
size_t RegistrationCount();

// Forget every registration (a host that unloads its provider, or a test).
void ClearRegistrations();

// Call one registered item's callbacks. info takes the 40-byte description buffer, get and
// set the host's status record. Returns false, calling nothing, for an index out of range.
bool CallInfo(size_t index, void* description);
bool CallGet(size_t index, void* itemStatus);
bool CallSet(size_t index, void* itemStatus);

}  // namespace plimo
