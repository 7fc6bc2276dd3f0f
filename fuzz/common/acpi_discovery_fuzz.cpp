// Tables from the input: the first bytes become the RSDT's length and entries and the rest the
// DSDT (header fields included), on the board's memory map. The FACP names no SMI port, so the
// mailbox is never cached and every input is scanned anew. The discovery must stay inside what
// it mapped and release every mapping.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/firmware/platform_firmware.h"
#include "common/acpi_tables.h"

namespace {

namespace acpi = board::acpi;

board::Board& FuzzBoard() {
    static board::Board* b = [] {
        auto* created = new board::Board();
        created->Install();
        auto& tables = board::PlatformFirmware::Of(*created)->Acpi();
        tables.SetFacpField(acpi::kFacpSmiCmd, 0);
        tables.Publish();
        return created;
    }();
    return *b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    board::Board& b = FuzzBoard();
    board::PhysicalMemory& mem = b.GetMachine().Memory();
    b.GetMachine().GetLog().SetEnabled(false);
    const uint32_t rsdt = board::PlatformFirmware::Of(b)->Acpi().RsdtAddress();
    const uint32_t dsdt = acpi::kTablesBase + 0x1000;

    // RSDT: the input's first 16 bytes give its length and three entries (pointing anywhere,
    // also at the tables that exist); the DSDT is the rest of the input, header and all.
    uint8_t head[16] = {};
    std::memcpy(head, data, size < sizeof head ? size : sizeof head);
    mem.Write(rsdt + 4, head, 4);
    mem.Write(rsdt + 36, head + 4, 12);
    std::vector<uint8_t> table(0x3000, 0);
    if (size > sizeof head) std::memcpy(table.data(), data + 16, std::min(size - 16, table.size()));
    mem.Write(dsdt, table.data(), table.size());

    LocateAcpiTable(kAcpiSignatureFacp);
    LocateAcpiTable(kAcpiSignatureDsdt);
    GetMailboxAddress();
    if (b.GetMachine().Hwax().LiveMappings() != 0) std::abort();
    return 0;
}
