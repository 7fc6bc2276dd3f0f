#include "common/acpi_tables.h"

#include "common/byte_order.h"
#include "common/hwax_access.h"
#include "contracts/kernel32_api.h"

namespace {

constexpr uint32_t kLegacyAreaBase = 0xE0000;
constexpr uint32_t kLegacyAreaSize = 0x20000;
constexpr uint32_t kHeaderSize = 36;
constexpr uint32_t kRsdpRsdtAddress = 16;
constexpr uint32_t kRsdtMaxEntries = 256;
constexpr uint32_t kRsdtMapSize = kHeaderSize + 4 * kRsdtMaxEntries;
constexpr uint32_t kFacpMapSize = 127;
constexpr uint32_t kDsdtProbeSize = 44;
// AML of a named 32-bit constant: the four name characters, the DWord prefix, the value.
constexpr uint32_t kNameValueOffset = 5;
constexpr uint32_t kNameValueEnd = kNameValueOffset + 4;

// Process-wide caches, zero until filled, never invalidated.
uint32_t g_rsdtAddress;
uint8_t g_facpCopy[kAcpiFacpCopySize];
uint16_t g_pm1aEventPort;
uint32_t g_smiCommandPort;
uint32_t g_mailboxAddress;

uint32_t LocateRsdt() {
    if (g_rsdtAddress != 0) return g_rsdtAddress;
    hw::Mapping area(kLegacyAreaBase, kLegacyAreaSize);
    if (!area) return 0;
    const uint32_t match = FindPattern(area.GetBytes(), kLegacyAreaSize, u"RSD PTR");
    // A signature in the last bytes of the area has no RSDT address field behind it.
    if (match != kAcpiNotFound && match + kRsdpRsdtAddress + 4 <= kLegacyAreaSize) {
        g_rsdtAddress = hw::LoadLe32(area.GetBytes() + match + kRsdpRsdtAddress);
    }
    return g_rsdtAddress;
}

// Signature of the table at physical, or fails when its header cannot be mapped.
bool TableSignature(uint32_t physical, uint32_t* signature) {
    hw::Mapping header(physical, kHeaderSize);
    if (!header) return false;
    *signature = hw::LoadLe32(header.GetBytes());
    return true;
}

}  // namespace

uint32_t FindPattern(const uint8_t* bytes, uint32_t length, const char16_t* pattern) {
    uint32_t patternLength = 0;
    while (pattern[patternLength] != 0) ++patternLength;
    if (length < patternLength) return kAcpiNotFound;
    for (uint32_t i = 0; i <= length - patternLength; ++i) {
        uint32_t j = 0;
        while (j < patternLength && bytes[i + j] == static_cast<uint8_t>(pattern[j])) ++j;
        if (j == patternLength) return i;
    }
    return kAcpiNotFound;
}

uint32_t LocateAcpiTable(uint32_t signature) {
    const uint32_t rsdtAddress = LocateRsdt();
    if (rsdtAddress == 0) return 0;
    hw::Mapping rsdt(rsdtAddress, kRsdtMapSize);
    if (!rsdt) return 0;
    const uint32_t length = hw::LoadLe32(rsdt.GetBytes() + 4);
    uint32_t count = length >= kHeaderSize ? (length - kHeaderSize) / 4 : 0;
    if (count > kRsdtMaxEntries) count = kRsdtMaxEntries;
    const uint8_t* entries = rsdt.GetBytes() + kHeaderSize;

    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t table = hw::LoadLe32(entries + 4 * i);
        uint32_t found = 0;
        if (!TableSignature(table, &found)) return 0;
        if (found == signature) return table;
    }
    if (signature != kAcpiSignatureFacp) return 0;

    // A FACP published under another signature is still the table that leads to the DSDT.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t table = hw::LoadLe32(entries + 4 * i);
        uint32_t dsdt = 0;
        {
            hw::Mapping header(table, kAcpiFacpDsdt + 4);
            if (!header) return 0;
            dsdt = hw::LoadLe32(header.GetBytes() + kAcpiFacpDsdt);
        }
        uint32_t found = 0;
        if (TableSignature(dsdt, &found) && found == kAcpiSignatureDsdt) return table;
    }
    return 0;
}

uint32_t FindAcpiTable(uint32_t signature, void* buffer, uint32_t bufferSize) {
    ModuleHandle kernel32 = LoadLibraryA("kernel32.dll");
    if (!kernel32) return 0;
    FarProc proc = GetProcAddress(kernel32, "GetSystemFirmwareTable");
    if (proc) {
        auto getTable = reinterpret_cast<GetSystemFirmwareTableFn>(proc);
        const uint32_t size = getTable(kAcpiFirmwareTableProvider, signature, buffer, bufferSize);
        return size >= 1 && size <= bufferSize ? 1 : 0;
    }

    const uint32_t table = LocateAcpiTable(signature);
    if (table == 0) return 0;
    hw::Mapping mapped(table, bufferSize);
    if (!mapped) return 0;
    uint32_t length = bufferSize >= 8 ? hw::LoadLe32(mapped.GetBytes() + 4) : bufferSize;
    if (length > bufferSize) length = bufferSize;
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < length; ++i) out[i] = mapped.GetBytes()[i];
    return 1;
}

uint8_t* AcpiFacpCopy() { return g_facpCopy; }

void ForgetAcpiTables() {
    g_rsdtAddress = 0;
    for (uint8_t& b : g_facpCopy) b = 0;
    g_pm1aEventPort = 0;
    g_smiCommandPort = 0;
    g_mailboxAddress = 0;
}

uint16_t GetPm1aEventPort() {
    if (g_pm1aEventPort == 0 && FindAcpiTable(kAcpiSignatureFacp, g_facpCopy, sizeof g_facpCopy)) {
        g_pm1aEventPort = static_cast<uint16_t>(hw::LoadLe32(g_facpCopy + kAcpiFacpPM1AEvtBlk));
    }
    return g_pm1aEventPort;
}

uint32_t AcpiSmiCommandPort() { return g_smiCommandPort; }

uint32_t GetMailboxAddress() {
    if (g_mailboxAddress != 0 && g_smiCommandPort != 0) return g_mailboxAddress;

    const uint32_t facpAddress = LocateAcpiTable(kAcpiSignatureFacp);
    if (facpAddress == 0) return kAcpiNotFound;
    uint32_t dsdtAddress = 0;
    {
        hw::Mapping facp(facpAddress, kFacpMapSize);
        if (!facp) return kAcpiNotFound;
        // An I/O port: only the low 16 bits name it (a value of 0x10000 names no port).
        g_smiCommandPort = hw::LoadLe32(facp.GetBytes() + kAcpiFacpSmiCmd) & 0xFFFF;
        dsdtAddress = hw::LoadLe32(facp.GetBytes() + kAcpiFacpDsdt);
    }
    uint32_t dsdtLength = 0;
    {
        hw::Mapping header(dsdtAddress, kDsdtProbeSize);
        if (!header) return kAcpiNotFound;
        dsdtLength = hw::LoadLe32(header.GetBytes() + 4);
    }
    hw::Mapping dsdt(dsdtAddress, dsdtLength);
    if (!dsdt) return kAcpiNotFound;
    const uint32_t k = FindPattern(dsdt.GetBytes(), dsdtLength, u"RAMB");
    // The value must lie inside the table; a name at its very end carries none.
    if (k == kAcpiNotFound || k + kNameValueEnd > dsdtLength) return kAcpiNotFound;
    // A published address of 0 names no buffer: the mailbox is then as absent as without RAMB.
    const uint32_t address = hw::LoadLe32(dsdt.GetBytes() + k + kNameValueOffset);
    if (address == 0) return kAcpiNotFound;
    g_mailboxAddress = address;
    return g_mailboxAddress;
}
