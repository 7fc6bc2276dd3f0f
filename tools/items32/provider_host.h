#pragma once
// Hosts the item provider the way the host framework does: load it (libhwitems32.so with
// dlopen, hwitems32.dll with the board's PE loader and its imports bound to the stand-ins),
// call its load handler with process attach (the DLL's entry point), then reach every item
// only through the callbacks it registered.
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
    std::string Load(const std::filesystem::path& image);

    size_t Count() const;
    std::optional<size_t> Find(uint32_t id) const;
    ITEM_INFO Info(size_t index) const;
    // Every get hands the item a data buffer, so an item whose value is a block always has
    // one; block gets the words such an item wrote, or nothing for other items. input is the
    // value word handed in (the fan number of the multi-source switch).
    ITEM_STATUS Get(size_t index, uint32_t input, std::optional<std::vector<int32_t>>* block) const;
    ITEM_STATUS Set(size_t index, uint32_t value, uint32_t operation) const;
    // A set of a block item: data holds exactly these words, dataLength their size.
    ITEM_STATUS SetBlock(size_t index, const std::vector<int32_t>& words, uint32_t operation) const;

    // The option texts of a list item (null entries kept), or nothing for other items.
    static std::optional<std::vector<const char*>> OptionNames(const ITEM_INFO& info);
};

}  // namespace items32
