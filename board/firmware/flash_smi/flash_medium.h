#pragma once
// What the firmware's flash service needs of the flash part: its bytes, block erase and
// programming that only clears bits. A failed operation returns false.
#include <cstdint>

namespace board {

class FlashMedium {
  public:
    virtual ~FlashMedium() = default;
    virtual uint32_t Size() const = 0;
    virtual const uint8_t* GetBytes() const = 0;
    // Erases every 4 KiB block that [offset, offset + length) touches.
    virtual bool Erase(uint32_t offset, uint32_t length) = 0;
    virtual bool Program(uint32_t offset, const uint8_t* data, uint32_t length) = 0;
};

}  // namespace board
