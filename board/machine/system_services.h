#pragma once
// The operating-system services the deliverables reach through kernel32 that depend on the
// board: the firmware-table query (GetSystemFirmwareTable) and whether the system offers it.
#include <cstdint>
#include <functional>
#include <vector>

namespace board {

// Provider signature of the ACPI tables: the four characters most significant first.
inline constexpr uint32_t kFirmwareTableAcpi = 0x41435049;

class SystemServices {
  public:
    // The bytes of table `id` of `provider`, or empty when the board has no such table.
    using TableSource = std::function<std::vector<uint8_t>(uint32_t provider, uint32_t id)>;

    void SetTableSource(TableSource source) { source_ = std::move(source); }
    // Systems without GetSystemFirmwareTable: GetProcAddress then finds no such function.
    void SetFirmwareTableFunctionOffered(bool offered) { offered_ = offered; }
    bool FirmwareTableFunctionOffered() const { return offered_; }

    // Windows semantics: 0 when the table does not exist; otherwise the table's size, and the
    // table is copied only when the buffer holds all of it.
    uint32_t GetSystemFirmwareTable(uint32_t provider, uint32_t id, void* buffer, uint32_t size);
    uint32_t FirmwareTableCalls() const { return calls_; }

  private:
    TableSource source_;
    bool offered_ = true;
    uint32_t calls_ = 0;
};

}  // namespace board
