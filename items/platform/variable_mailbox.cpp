#include "items/platform/variable_mailbox.h"

#include "common/acpi_tables.h"
#include "common/byte_order.h"
#include "common/hwax_access.h"
#include "items/platform/hardware_access.h"

namespace {

// One record for every request; the host's one-call-at-a-time rule keeps them apart.
uint8_t g_request[VARIABLE_MAILBOX_REQUEST_SIZE];

void FillRequest(const char16_t* name, const VariableGuid& guid, uint32_t offset, uint32_t size,
                 uint32_t value, uint32_t command) {
    hw::StoreLe32(g_request + MAILBOX_REQUEST_OFFSET, offset);
    hw::StoreLe32(g_request + MAILBOX_REQUEST_SIZE_FIELD, size);
    hw::StoreLe32(g_request + MAILBOX_REQUEST_VALUE, value);
    hw::StoreLe32(g_request + MAILBOX_REQUEST_COMMAND, command);
    for (uint32_t i = MAILBOX_REQUEST_GUID; i < VARIABLE_MAILBOX_REQUEST_SIZE; ++i)
        g_request[i] = 0;
    uint8_t* g = g_request + MAILBOX_REQUEST_GUID;
    hw::StoreLe32(g, guid.data1);
    g[4] = static_cast<uint8_t>(guid.data2);
    g[5] = static_cast<uint8_t>(guid.data2 >> 8);
    g[6] = static_cast<uint8_t>(guid.data3);
    g[7] = static_cast<uint8_t>(guid.data3 >> 8);
    for (int i = 0; i < 8; ++i) g[8 + i] = guid.data4[i];
    // The terminating zero comes from the fill; a longer name is cut so it cannot overrun.
    uint8_t* n = g_request + MAILBOX_REQUEST_NAME;
    for (uint32_t i = 0; i < MAILBOX_NAME_MAX_CHARS && name[i] != 0; ++i) {
        n[2 * i] = static_cast<uint8_t>(name[i]);
        n[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
}

// Copies between the record and the start of the mailbox buffer.
bool CopyMailbox(uint32_t address, bool toFirmware) {
    if (address == ACPI_NOT_FOUND) return false;
    hw::Mapping buffer(address, MAILBOX_MAP_SIZE);
    if (!buffer) return false;
    for (uint32_t i = 0; i < VARIABLE_MAILBOX_REQUEST_SIZE; ++i) {
        if (toFirmware) {
            buffer.bytes()[i] = g_request[i];
        } else {
            g_request[i] = buffer.bytes()[i];
        }
    }
    return true;
}

// Writes the filled record and raises the SMI. Returns the mailbox address (or
// ACPI_NOT_FOUND) through *address for the read-back.
uint32_t Submit(uint32_t* address) {
    *address = GetMailboxAddress();
    if (!CopyMailbox(*address, true)) return MAILBOX_NOT_FOUND;
    const uint32_t port = AcpiSmiCommandPort();
    if (port == 0) return MAILBOX_NO_SMI;
    PortWriteByte(static_cast<uint16_t>(port), MAILBOX_SMI_VALUE);
    return MAILBOX_SUCCESS;
}

}  // namespace

uint32_t ReadFirmwareVariable(const char16_t* name, const VariableGuid& guid, uint32_t offset,
                              uint32_t size, uint32_t* value) {
    FillRequest(name, guid, offset, size, 0, MAILBOX_COMMAND_GET);
    uint32_t address = ACPI_NOT_FOUND;
    uint32_t result = Submit(&address);
    if (!CopyMailbox(address, false)) result = MAILBOX_NOT_FOUND;
    *value = hw::LoadLe32(g_request + MAILBOX_REQUEST_VALUE);
    return result;
}

uint32_t WriteFirmwareVariable(const char16_t* name, const VariableGuid& guid, uint32_t offset,
                               uint32_t size, uint32_t value) {
    FillRequest(name, guid, offset, size, value, MAILBOX_COMMAND_SET);
    uint32_t address = ACPI_NOT_FOUND;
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
