/*
 * Asks the installed source for a firmware table and answers in the caller's two steps: a null
 * buffer yields the size, a large enough one the bytes.
 */
#include "board/machine/system_services.h"

#include <cstring>

namespace board {

uint32_t SystemServices::GetSystemFirmwareTable(uint32_t provider, uint32_t id, void* buffer,
                                                uint32_t size) {
    ++calls_;
    if (!source_) return 0;
    const std::vector<uint8_t> table = source_(provider, id);
    if (table.empty() || table.size() > UINT32_MAX) return 0;
    if (buffer && size >= table.size()) std::memcpy(buffer, table.data(), table.size());
    return static_cast<uint32_t>(table.size());
}

}  // namespace board
