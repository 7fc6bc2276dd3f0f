// The plimo stand-in: Register keeps the callbacks for the host that loaded the provider.
#include <vector>

#include "board/standins/plimo/plimo_host.h"

namespace plimo {
namespace {

std::vector<Registration>& table() {
    static std::vector<Registration> registered;
    return registered;
}

bool call(size_t index, ItemCallback Registration::*which, void* record) {
    if (index >= table().size()) return false;
    ItemCallback callback = table()[index].*which;
    if (callback == nullptr) return false;
    callback(record);
    return true;
}

}  // namespace

const std::vector<Registration>& registrations() { return table(); }
size_t registrationCount() { return table().size(); }
void clearRegistrations() { table().clear(); }

bool callInfo(size_t index, void* description) {
    return call(index, &Registration::info, description);
}
bool callGet(size_t index, void* itemStatus) { return call(index, &Registration::get, itemStatus); }
bool callSet(size_t index, void* itemStatus) { return call(index, &Registration::set, itemStatus); }

}  // namespace plimo

extern "C" uint32_t PLIMO_CALL Register(ItemCallback info, ItemCallback get, ItemCallback set) {
    plimo::table().push_back({info, get, set});
    return 1;
}
