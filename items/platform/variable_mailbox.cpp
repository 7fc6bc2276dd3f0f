/*
 * Carries reads and writes of firmware variables through one static request record. Each call
 * fills the record, copies it into the mailbox buffer and triggers the SMI; a read then copies the
 * buffer back and takes the value field from it. Because the record is shared, a second call must
 * not start before the first has finished with it. A write does not look at an answer, so its
 * result tells only whether the request was handed over.
 */
#include "items/platform/variable_mailbox.h"

#include "common/acpi_tables.h"
#include "common/byte_order.h"
#include "common/hwax_access.h"
#include "items/platform/hardware_access.h"

namespace hwitems {

namespace {

// One record for every request; the host's one-call-at-a-time rule keeps them apart.
uint8_t g_request[kVariableMailboxRequestSize];

void FillRequest(const char16_t* name, const VariableGuid& guid, uint32_t offset, uint32_t size,
                 uint32_t value, uint32_t command) {
    hw::StoreLe32(g_request + kMailboxRequestOffset, offset);
    hw::StoreLe32(g_request + kMailboxRequestSizeField, size);
    hw::StoreLe32(g_request + kMailboxRequestValue, value);
    hw::StoreLe32(g_request + kMailboxRequestCommand, command);
    // Clearing from the GUID to the end of the record removes what a longer earlier name left
    // behind.
    for (uint32_t i = kMailboxRequestGuid; i < kVariableMailboxRequestSize; ++i)
        g_request[i] = 0;
    uint8_t* g = g_request + kMailboxRequestGuid;
    hw::StoreLe32(g, guid.data1);
    // The 16-bit GUID parts go in low byte first: 0x1234 is stored as 34 12.
    g[4] = static_cast<uint8_t>(guid.data2);
    g[5] = static_cast<uint8_t>(guid.data2 >> 8);
    g[6] = static_cast<uint8_t>(guid.data3);
    g[7] = static_cast<uint8_t>(guid.data3 >> 8);
    for (int i = 0; i < 8; ++i) g[8 + i] = guid.data4[i];
    // The terminating zero comes from the fill; a longer name is cut so it cannot overrun.
    uint8_t* n = g_request + kMailboxRequestName;
    for (uint32_t i = 0; i < kMailboxNameMaxChars && name[i] != 0; ++i) {
        n[2 * i] = static_cast<uint8_t>(name[i]);
        n[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
}

// Copies between the record and the start of the mailbox buffer.
bool CopyMailbox(uint32_t address, bool toFirmware) {
    if (address == kAcpiNotFound) return false;
    hw::Mapping buffer(address, kMailboxMapSize);
    if (!buffer) return false;
    for (uint32_t i = 0; i < kVariableMailboxRequestSize; ++i) {
        if (toFirmware) {
            buffer.GetBytes()[i] = g_request[i];
        } else {
            g_request[i] = buffer.GetBytes()[i];
        }
    }
    return true;
}

// Writes the filled record and raises the SMI. Returns the mailbox address (or
// ACPI_NOT_FOUND) through *address for the read-back.
uint32_t Submit(uint32_t* address) {
    *address = GetMailboxAddress();
    // The record must be in the buffer before the port write, since the firmware works on it
    // during that write. If the copy fails, no SMI is raised.
    if (!CopyMailbox(*address, true)) return kMailboxNotFound;
    const uint32_t port = AcpiSmiCommandPort();
    // By now the buffer already holds the request, but nothing has acted on it.
    if (port == 0) return kMailboxNoSmi;
    PortWriteByte(static_cast<uint16_t>(port), kMailboxSmiValue);
    return kMailboxSuccess;
}

}  // namespace

uint32_t ReadFirmwareVariable(const char16_t* name, const VariableGuid& guid, uint32_t offset,
                              uint32_t size, uint32_t* value) {
    // The value field starts at 0, so a request that never reaches the firmware loads back as 0.
    FillRequest(name, guid, offset, size, 0, kMailboxCommandGet);
    uint32_t address = kAcpiNotFound;
    uint32_t result = Submit(&address);
    // A failed copy back replaces the result of Submit(). After kMailboxNoSmi the copy can still
    // succeed, and then that code is kept.
    if (!CopyMailbox(address, false)) result = kMailboxNotFound;
    *value = hw::LoadLe32(g_request + kMailboxRequestValue);
    return result;
}

uint32_t WriteFirmwareVariable(const char16_t* name, const VariableGuid& guid, uint32_t offset,
                               uint32_t size, uint32_t value) {
    FillRequest(name, guid, offset, size, value, kMailboxCommandSet);
    uint32_t address = kAcpiNotFound;
    return Submit(&address);
}

uint32_t GetFirmwareVariable(const char16_t* name, VariableGuid guid, uint32_t offset,
                             uint32_t size) {
    uint32_t value = 0;
    ReadFirmwareVariable(name, guid, offset, size, &value);
    return value;
}

void SetFirmwareVariable(const char16_t* name, VariableGuid guid, uint32_t offset, uint32_t size,
                         uint32_t value) {
    WriteFirmwareVariable(name, guid, offset, size, value);
}

}  // namespace hwitems
