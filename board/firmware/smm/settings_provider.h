#pragma once
// The platform's settings provider (SMM configuration table SETTINGS_PROVIDER_GUID): values
// of setup fields kept by identifier. Get and Set receive a pointer to the variable driver's
// field-table entry, whose first eight bytes are the identifier.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "uefi/variable_protocols.h"

namespace board {

class SettingsProviderStandIn {
  public:
    struct Call {
        bool set;
        uint64_t id;
        std::vector<uint8_t> value;  // Set: the bytes handed in
    };

    SettingsProviderStandIn();
    ~SettingsProviderStandIn();
    SettingsProviderStandIn(const SettingsProviderStandIn&) = delete;
    SettingsProviderStandIn& operator=(const SettingsProviderStandIn&) = delete;

    SETTINGS_PROVIDER* GetTable() { return &table_; }
    void SetValue(uint64_t id, std::vector<uint8_t> value) { values_[id] = std::move(value); }
    const std::vector<uint8_t>* Value(uint64_t id) const;
    // Set of this identifier answers EFI_WRITE_PROTECTED and keeps the old value.
    void Protect(uint64_t id) { protected_.insert(id); }
    const std::vector<Call>& Calls() const { return calls_; }

  private:
    static EFI_STATUS EFIAPI Get(const VOID* entry, VOID** value, UINTN* size);
    static EFI_STATUS EFIAPI Set(const VOID* entry, const VOID* value, UINTN size);
    static uint64_t IdOf(const VOID* entry);

    SETTINGS_PROVIDER table_{};
    std::map<uint64_t, std::vector<uint8_t>> values_;
    std::set<uint64_t> protected_;
    std::vector<Call> calls_;
    SettingsProviderStandIn* previous_ = nullptr;
};

}  // namespace board
