// The plimo stand-in: Register keeps the callbacks for the host that loaded the provider.
#include <vector>

#include "board/standins/plimo/plimo_host.h"

namespace plimo {
namespace {

// Built on the first call, so Register works even while other globals are still being constructed.
std::vector<Registration>& GetTable() {
    static std::vector<Registration> registered;
    return registered;
}

// True means the callback ran, not that it succeeded; a null callback gives false just like a bad
// index.
bool GetCall(size_t index, ItemCallback Registration::*which, void* record) {
    if (index >= GetTable().size()) return false;
    ItemCallback callback = GetTable()[index].*which;
    if (callback == nullptr) return false;
    callback(record);
    return true;
}

}  // namespace

// The reference is to the live table, so a later Register can invalidate iterators into it.
const std::vector<Registration>& Registrations() { return GetTable(); }
size_t RegistrationCount() { return GetTable().size(); }
void ClearRegistrations() { GetTable().clear(); }

bool CallInfo(size_t index, void* description) {
    return GetCall(index, &Registration::info, description);
}
bool CallGet(size_t index, void* itemStatus) { return GetCall(index, &Registration::get, itemStatus); }
bool CallSet(size_t index, void* itemStatus) { return GetCall(index, &Registration::set, itemStatus); }

}  // namespace plimo

// Null callbacks and repeats are stored too; the new entry's index is the former count.
extern "C" uint32_t PLIMO_CALL Register(ItemCallback info, ItemCallback get, ItemCallback set) {
    plimo::GetTable().push_back({info, get, set});
    return 1;
}
