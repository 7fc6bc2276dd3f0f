#include "tools/items32/provider_host.h"

#include <dlfcn.h>

#include <cstring>

#include "board/standins/plimo/plimo_host.h"
#include "contracts/hwitems32_entry.h"

namespace items32 {

namespace {

ITEM_STATUS FreshRecord(uint32_t value, uint32_t operation) {
    ITEM_STATUS s;
    std::memset(&s, 0, sizeof s);
    s.value = value;
    s.operation = operation;
    return s;
}

}  // namespace

std::string ProviderHost::load(const std::filesystem::path& image) {
    if (!std::filesystem::exists(image)) return "item provider not found: " + image.string();
    plimo::clearRegistrations();
    // The provider stays loaded until the process ends: its items are never torn down.
    void* handle = dlopen(image.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return std::string("cannot load the item provider: ") + dlerror();
    auto loadHandler = reinterpret_cast<ItemsLoadHandler>(dlsym(handle, kItemsLoadHandlerName));
    if (loadHandler == nullptr) {
        return image.string() + " has no load handler " + kItemsLoadHandlerName;
    }
    loadHandler(handle, kDllProcessAttach, nullptr);
    return "";
}

size_t ProviderHost::count() const { return plimo::registrationCount(); }

std::optional<size_t> ProviderHost::find(uint32_t id) const {
    for (size_t i = 0; i < count(); ++i) {
        if (info(i).id == id) return i;
    }
    return std::nullopt;
}

ITEM_INFO ProviderHost::info(size_t index) const {
    ITEM_INFO description;
    plimo::callInfo(index, &description);
    return description;
}

ITEM_STATUS ProviderHost::get(size_t index) const {
    ITEM_STATUS s = FreshRecord(0, 0);
    plimo::callGet(index, &s);
    return s;
}

ITEM_STATUS ProviderHost::set(size_t index, uint32_t value, uint32_t operation) const {
    ITEM_STATUS s = FreshRecord(value, operation);
    plimo::callSet(index, &s);
    return s;
}

std::optional<std::vector<const char*>> ProviderHost::optionNames(const ITEM_INFO& info) {
    if (info.optionNames == nullptr) return std::nullopt;
    // count comes from the provider's own tables; the cap only guards against a corrupt one.
    constexpr uint32_t kMaxOptions = 256;
    const uint32_t n = info.count < kMaxOptions ? info.count : kMaxOptions;
    return std::vector<const char*>(info.optionNames, info.optionNames + n);
}

}  // namespace items32
