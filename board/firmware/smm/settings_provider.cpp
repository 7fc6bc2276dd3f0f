/*
 * Keeps byte values by 64-bit identifier behind a table of two functions. Get and Set take the
 * identifier from the entry they are given, find the current instance through g_provider and log
 * the call before looking at the stored values.
 */
#include "board/firmware/smm/settings_provider.h"

#include <cstring>

namespace board {

namespace {
SettingsProviderStandIn* g_provider = nullptr;
}

SettingsProviderStandIn::SettingsProviderStandIn() {
    table_.Get = Get;
    table_.Set = Set;
    previous_ = g_provider;
    g_provider = this;
}

SettingsProviderStandIn::~SettingsProviderStandIn() {
    if (g_provider == this) g_provider = previous_;
}

const std::vector<uint8_t>* SettingsProviderStandIn::Value(uint64_t id) const {
    auto it = values_.find(id);
    return it == values_.end() ? nullptr : &it->second;
}

uint64_t SettingsProviderStandIn::IdOf(const VOID* entry) {
    uint64_t id = 0;
    // Copying the bytes puts no alignment demand on the entry.
    std::memcpy(&id, entry, sizeof id);
    return id;
}

// The caller receives a pointer to the stored bytes, not a copy; a later Set of the same
// identifier can move or overwrite them.
EFI_STATUS EFIAPI SettingsProviderStandIn::Get(const VOID* entry, VOID** value, UINTN* size) {
    if (g_provider == nullptr || entry == nullptr || value == nullptr || size == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    uint64_t id = IdOf(entry);
    g_provider->calls_.push_back({false, id, {}});
    auto it = g_provider->values_.find(id);
    if (it == g_provider->values_.end()) return EFI_NOT_FOUND;
    *value = it->second.data();
    *size = it->second.size();
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SettingsProviderStandIn::Set(const VOID* entry, const VOID* value, UINTN size) {
    if (g_provider == nullptr || entry == nullptr || (value == nullptr && size != 0)) {
        return EFI_INVALID_PARAMETER;
    }
    uint64_t id = IdOf(entry);
    const auto* bytes = static_cast<const uint8_t*>(value);
    // Logged before the protection check, so refused writes show up in Calls() too.
    g_provider->calls_.push_back({true, id, std::vector<uint8_t>(bytes, bytes + size)});
    if (g_provider->protected_.count(id) != 0) return EFI_WRITE_PROTECTED;
    g_provider->values_[id].assign(bytes, bytes + size);
    return EFI_SUCCESS;
}

}  // namespace board
