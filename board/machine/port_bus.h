#pragma once
// The I/O port space. Devices claim port ranges; an unclaimed port reads as all ones.
#include <cstdint>
#include <vector>

namespace board {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint32_t PortRead(uint16_t port, unsigned size) = 0;
    virtual void PortWrite(uint16_t port, uint32_t value, unsigned size) = 0;
};

class PortBus {
public:
    void Attach(uint16_t first, uint16_t count, PortDevice* device);
    void Detach(PortDevice* device);
    PortDevice* DeviceAt(uint16_t port) const;
    uint32_t Read(uint16_t port, unsigned size) const;
    void Write(uint16_t port, uint32_t value, unsigned size);

private:
    struct Range {
        uint16_t first;
        uint16_t count;
        PortDevice* device;
    };
    std::vector<Range> ranges_;
};

}  // namespace board
