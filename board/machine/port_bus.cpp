#include "board/machine/port_bus.h"

#include <algorithm>

namespace board {

void PortBus::Attach(uint16_t first, uint16_t count, PortDevice* device) {
    ranges_.push_back({first, count, device});
}

void PortBus::Detach(PortDevice* device) {
    std::erase_if(ranges_, [device](const Range& r) { return r.device == device; });
}

PortDevice* PortBus::DeviceAt(uint16_t port) const {
    // Later attachments take precedence, so a test can put its own device over a default one.
    for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
        if (port >= it->first && port - it->first < it->count) return it->device;
    }
    return nullptr;
}

uint32_t PortBus::Read(uint16_t port, unsigned size) const {
    if (PortDevice* d = DeviceAt(port)) return d->PortRead(port, size);
    return size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
}

void PortBus::Write(uint16_t port, uint32_t value, unsigned size) {
    if (PortDevice* d = DeviceAt(port)) d->PortWrite(port, value, size);
}

}  // namespace board
