#pragma once
// The regions of a 16 MiB firmware image by the board's area table (the layout the image is
// built with and the update plug-in writes by), with what each region holds.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bsp::core {

struct FlashRegion {
    std::string name;
    uint32_t start = 0, end = 0;  // end inclusive
    std::string content;          // "erased", "firmware volume", "NVRAM store", "data"
};

// The regions of an image (16 MiB; an empty span gives the layout without contents).
std::vector<FlashRegion> FlashLayout(std::span<const uint8_t> image);

}  // namespace bsp::core
