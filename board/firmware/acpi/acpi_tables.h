#pragma once
// The board's ACPI tables in simulated memory: an RSDP in the legacy area, a 32-bit RSDT, a
// FACP, the FACS with the global-lock word, the DSDT compiled from ASL and an APIC table. The
// set is a model that publish() writes into memory, so a test can move the RSDP, drop or add
// tables, rename the FACP or replace the DSDT and publish again. The operating system's
// GetSystemFirmwareTable answers from what is in memory.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/firmware/acpi/acpi_layout.h"

namespace board {
class Machine;
}

namespace board::acpi {

inline constexpr uint32_t kHeaderSize = 36;
// FACP field offsets.
inline constexpr uint32_t kFacpFirmwareCtrl = 36;
inline constexpr uint32_t kFacpDsdt = 40;
inline constexpr uint32_t kFacpSmiCmd = 48;
inline constexpr uint32_t kFacpPm1aEvtBlk = 56;
// Offset of the global-lock word in the FACS.
inline constexpr uint32_t kFacsGlobalLock = 16;

// The table signature as the 32-bit number the drivers compare ("FACP" = 0x50434146).
uint32_t SignatureValue(const std::string& signature);

// A table: the standard 36-byte header (checksum filled) followed by body.
std::vector<uint8_t> MakeTable(const std::string& signature, uint8_t revision,
                               const std::vector<uint8_t>& body);
void FixChecksum(std::vector<uint8_t>& table, size_t checksumOffset = 9);
// The AML of Name (NAME, value) with a 32-bit value: 0x08, the name, 0x0C, the value.
std::vector<uint8_t> AmlNameDword(const std::string& name, uint32_t value);

struct AcpiTable {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    bool listed = true;  // an entry of the RSDT (the DSDT and FACS are reached through the FACP)
    std::string Signature() const;
};

class AcpiTables {
  public:
    // Adds the memory the tables live in (where no region backs it yet), builds the default
    // set and publishes it.
    explicit AcpiTables(Machine& machine);

    // Back to the default set, published.
    void Reset();
    // Writes the RSDP, the RSDT and every table into memory; the FACS keeps its lock word.
    void Publish();

    // The RSDP moves to any address of the legacy area (its old copy is erased); none removes it.
    void PlaceRsdp(std::optional<uint32_t> address);
    std::optional<uint32_t> RsdpAddress() const { return rsdp_; }
    uint32_t RsdtAddress() const { return rsdt_; }

    // Tables of the model, in RSDT order for the listed ones. find() goes by the signature the
    // table carries; null when there is none.
    std::vector<AcpiTable>& Tables() { return tables_; }
    AcpiTable* Find(const std::string& signature);
    // Inserts a table; position counts among all tables (listed ones keep their order).
    AcpiTable& Insert(size_t position, AcpiTable table);
    void Remove(const std::string& signature);
    void Rename(const std::string& from, const std::string& to);
    // Replaces the DSDT's AML (everything after its header).
    void SetDsdtAml(const std::vector<uint8_t>& aml);
    void SetFacpField(uint32_t offset, uint32_t value);

    // The lock word in the FACS in memory, changed atomically as the drivers do.
    uint32_t LockWord() const;
    void SetLockWord(uint32_t value);
    // Atomic compare-and-exchange on the lock word; returns the word found.
    uint32_t ExchangeLockWord(uint32_t expected, uint32_t desired);
    uint32_t FacsAddress() const { return facs_; }

    // The bytes GetSystemFirmwareTable reports for an ACPI table id, read from memory; empty
    // when no published table carries that signature.
    std::vector<uint8_t> FirmwareTable(uint32_t id) const;

  private:
    uint32_t* LockWordPointer() const;

    Machine& machine_;
    std::optional<uint32_t> rsdp_;
    std::optional<uint32_t> publishedRsdp_;
    uint32_t rsdt_ = 0;
    uint32_t facs_ = 0;
    std::vector<AcpiTable> tables_;
};

}  // namespace board::acpi
