#pragma once
// The update plug-in's flags by name and what they mean for the stored settings: without
// "partial" an update erases both NVRAM areas and writes the capsule's in their place, and
// "clear-nv" asks for that even with "partial".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bsp::core {

struct UpdateFlag {
    const char* name;
    uint32_t value;
};
const std::vector<UpdateFlag>& UpdateFlags();

inline constexpr uint32_t kFlagPartial = 0x100;
inline constexpr uint32_t kFlagClearNv = 0x800;

// Names joined by ',' or '|', or numbers; nullopt with the reason for a word that is neither.
std::optional<uint32_t> ParseUpdateFlags(std::string_view text, std::string& error);
// "partial,clear-nv" (numbers for bits without a name; "none" for 0)
std::string UpdateFlagList(uint32_t flags);

bool ErasesNvram(uint32_t flags);
// Why the update with these flags erases the NVRAM areas, or keeps them, in words.
std::string NvramEffect(uint32_t flags);

}  // namespace bsp::core
