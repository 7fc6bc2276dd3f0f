// The `bsp nvram` image reader and writer over arbitrary file bytes: the first input byte
// chooses what to do, the rest is the file. The health report, the area search, a read-only
// store with its variable listing, and a writable one that sets, deletes and compacts.
#include <cstdint>
#include <string>
#include <vector>

#include "board/nvram/flash_store.h"

namespace {

constexpr EFI_GUID kVendor = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

void Change(board::nvram::FlashStore& store, uint8_t action) {
    const std::vector<uint8_t> value = {action, 0x5A, 0xA5};
    store.Write(u"A", kVendor, 0x07, std::vector<uint8_t>(value.begin(), value.begin() + 1 + action % 3));
    store.Write(u"Fuzz", kVendor, 0x03, value);
    if (action & 0x04) store.Delete(u"A", kVendor);
    if (action & 0x08) store.Compact();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t action = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    board::nvram::InspectImage(file);
    std::string error;
    const std::optional<board::nvram::Areas> areas = board::nvram::LocateAreas(file, error);
    if (!areas) return 0;
    const bool readOnly = (action & 0x01) == 0;
    board::nvram::FlashStore store(file.data(), file.size());
    if (EFI_ERROR(store.Load(*areas, readOnly))) return 0;
    store.Variables();
    if (!readOnly) {
        Change(store, action);
        store.Variables();
    }
    return 0;
}
