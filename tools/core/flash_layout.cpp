#include "tools/core/flash_layout.h"

#include <algorithm>
#include <cstring>

#include "board/profile/firmware_image.h"

namespace bsp::core {
namespace {

constexpr uint32_t kFvSignatureOffset = 40;

std::string Content(std::span<const uint8_t> area, const std::string& name) {
    if (std::all_of(area.begin(), area.end(), [](uint8_t b) { return b == 0xFF; })) return "erased";
    const bool volume = area.size() > kFvSignatureOffset + 4 &&
                        std::memcmp(&area[kFvSignatureOffset], "_FVH", 4) == 0;
    if (volume) return name.rfind("NVRAM", 0) == 0 ? "NVRAM store" : "firmware volume";
    return "data";
}

}  // namespace

std::vector<FlashRegion> FlashLayout(std::span<const uint8_t> image) {
    std::vector<FlashRegion> out;
    for (const board::image::Area& a : board::image::GetAreas()) {
        FlashRegion r{a.name, a.offset, a.offset + a.size - 1, ""};
        if (image.size() >= static_cast<size_t>(a.offset) + a.size)
            r.content = Content(image.subspan(a.offset, a.size), a.name);
        out.push_back(r);
    }
    return out;
}

}  // namespace bsp::core
