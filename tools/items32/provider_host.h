#pragma once
// Hosts libhwitems32.so the way the host framework does: load it, call its load handler with
// process attach, then reach every item only through the callbacks it registered.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "contracts/item_types.h"

namespace items32 {

class ProviderHost {
  public:
    // Empty string on success, else why the provider could not be loaded.
    std::string load(const std::filesystem::path& image);

    size_t count() const;
    std::optional<size_t> find(uint32_t id) const;
    ITEM_INFO info(size_t index) const;
    ITEM_STATUS get(size_t index) const;
    ITEM_STATUS set(size_t index, uint32_t value, uint32_t operation) const;

    // The option texts of a list item (null entries kept), or nothing for other items.
    static std::optional<std::vector<const char*>> optionNames(const ITEM_INFO& info);
};

}  // namespace items32
