/*
 * Finds a firmware hand-off record by following a chain of physical addresses: the FACP gives the
 * DSDT address, the DSDT header gives its length, and a named value inside it gives the record's
 * address. The DSDT and the record are mapped only while they are read, and a zero address or a
 * failed mapping ends the search with false.
 */
#include "romwriter/handoff.h"

#include "common/acpi_tables.h"
#include "romwriter/byte_io.h"
#include "romwriter/phys_buffer.h"

namespace romwriter {

namespace {
constexpr uint8_t kAmlNameOp = 0x08;
constexpr uint32_t kTableHeaderSize = 36;
constexpr uint32_t kFacpBufferSize = 4096;
}  // namespace

uint32_t FindAmlNamedDword(const uint8_t* table, uint32_t length, const char* name) {
    for (uint32_t i = 0; i + 10 <= length; ++i) {
        if (table[i] == kAmlNameOp && table[i + 1] == name[0] && table[i + 2] == name[1] &&
            table[i + 3] == name[2] && table[i + 4] == name[3]) {
            return i;
        }
    }
    return 0xFFFFFFFF;
}

bool FindHandoffRecord(const char* name, uint8_t* out, uint32_t size) {
    PhysBuffer facp;
    if (!facp.Acquire(0, kFacpBufferSize)) {
        // Needed after a failure too, since the memory may have been allocated and only its
        // mapping refused.
        facp.Release();
        return false;
    }
    bool found = false;
    if (FindAcpiTable(kAcpiSignatureFacp, facp.GetBytes(), kFacpBufferSize)) {
        const uint32_t dsdtAddress = Read32(facp.GetBytes() + kAcpiFacpDsdt);
        Mapping header;
        uint32_t length = 0;
        // The header is mapped alone first, because the length at +4 must be known before the
        // whole table can be mapped.
        if (dsdtAddress != 0 && header.Map(dsdtAddress, kTableHeaderSize)) {
            length = Read32(header.bytes + 4);
            header.Unmap();
        }
        Mapping dsdt;
        if (length >= kTableHeaderSize && dsdt.Map(dsdtAddress, length)) {
            const uint32_t at = FindAmlNamedDword(dsdt.bytes, length, name);
            const uint32_t recordAddress = at == 0xFFFFFFFF ? 0 : Read32(dsdt.bytes + at + 6);
            dsdt.Unmap();
            Mapping record;
            if (recordAddress != 0 && record.Map(recordAddress, size)) {
                CopyBytes(out, record.bytes, size);
                record.Unmap();
                found = true;
            }
        }
    }
    facp.Release();
    return found;
}

}  // namespace romwriter
