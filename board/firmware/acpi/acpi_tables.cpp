#include "board/firmware/acpi/acpi_tables.h"

#include <algorithm>
#include <cstring>

#include "board/machine/machine.h"
#include "board/profile/byte_codec.h"

namespace board::acpi {

namespace {

constexpr uint32_t kDefaultRsdp = 0xF05B0;
constexpr uint32_t kRsdtAt = kTablesBase;
constexpr uint32_t kFacsAt = kTablesBase + 0x0400;  // 64-byte aligned
constexpr uint32_t kFacpAt = kTablesBase + 0x0800;
constexpr uint32_t kApicAt = kTablesBase + 0x0C00;
constexpr uint32_t kDsdtAt = kTablesBase + 0x1000;
constexpr uint32_t kRsdpSize = 20;
constexpr uint32_t kFacpSize = 244;
constexpr uint32_t kFacsSize = 64;

std::vector<uint8_t> makeFacp() {
    std::vector<uint8_t> body(kFacpSize - kHeaderSize, 0);
    auto field32 = [&](uint32_t offset, uint32_t v) { StoreLe32(body, offset - kHeaderSize, v); };
    field32(kFacpFirmwareCtrl, kFacsAt);
    field32(kFacpDsdt, kDsdtAt);
    body[45 - kHeaderSize] = 1;  // preferred PM profile: desktop
    body[46 - kHeaderSize] = 9;  // SCI interrupt
    field32(kFacpSmiCmd, kSmiCommandPort);
    body[52 - kHeaderSize] = 0xA0;  // ACPI_ENABLE
    body[53 - kHeaderSize] = 0xA1;  // ACPI_DISABLE
    field32(kFacpPm1aEvtBlk, kPm1aEventBlock);
    field32(64, kPm1aControlBlock);
    field32(76, kPmTimerBlock);
    body[88 - kHeaderSize] = 4;  // PM1_EVT_LEN
    body[89 - kHeaderSize] = 2;  // PM1_CNT_LEN
    body[91 - kHeaderSize] = 4;  // PM_TMR_LEN
    return makeTable("FACP", 4, body);
}

std::vector<uint8_t> makeFacs() {
    std::vector<uint8_t> facs(kFacsSize, 0);
    std::memcpy(facs.data(), "FACS", 4);
    StoreLe32(facs, 4, kFacsSize);
    facs[32] = 2;  // version
    return facs;
}

std::vector<uint8_t> makeApic() {
    std::vector<uint8_t> body(8 + 8, 0);
    StoreLe32(body, 0, 0xFEE00000);  // local APIC address
    StoreLe32(body, 4, 1);           // PC-AT compatible
    body[8] = 0;                 // processor local APIC entry
    body[9] = 8;
    body[12] = 1;  // enabled
    return makeTable("APIC", 4, body);
}

void ensureRam(Machine& m, uint64_t base, uint64_t size, const char* name) {
    if (!m.memory().find(base, size)) m.memory().addRam(base, size, name);
}

}  // namespace

uint32_t signatureValue(const std::string& s) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < s.size(); ++i) v |= uint32_t{uint8_t(s[i])} << (8 * i);
    return v;
}

void fixChecksum(std::vector<uint8_t>& table, size_t checksumOffset) {
    table[checksumOffset] = 0;
    uint8_t sum = 0;
    for (uint8_t b : table) sum = static_cast<uint8_t>(sum + b);
    table[checksumOffset] = static_cast<uint8_t>(-sum);
}

std::vector<uint8_t> makeTable(const std::string& signature, uint8_t revision,
                               const std::vector<uint8_t>& body) {
    std::vector<uint8_t> t(kHeaderSize + body.size(), 0);
    std::memcpy(t.data(), signature.data(), std::min<size_t>(4, signature.size()));
    StoreLe32(t, 4, static_cast<uint32_t>(kHeaderSize + body.size()));
    t[8] = revision;
    std::memcpy(t.data() + 10, "BSPBRD", 6);
    std::memcpy(t.data() + 16, "BSPTABLE", 8);
    StoreLe32(t, 24, 1);
    std::memcpy(t.data() + 28, "BSPM", 4);
    StoreLe32(t, 32, 1);
    std::copy(body.begin(), body.end(), t.begin() + kHeaderSize);
    fixChecksum(t);
    return t;
}

std::vector<uint8_t> amlNameDword(const std::string& name, uint32_t value) {
    std::vector<uint8_t> aml{0x08};
    for (size_t i = 0; i < 4; ++i) aml.push_back(i < name.size() ? uint8_t(name[i]) : '_');
    aml.push_back(0x0C);
    for (int i = 0; i < 4; ++i) aml.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return aml;
}

std::string AcpiTable::signature() const {
    return bytes.size() >= 4 ? std::string(bytes.begin(), bytes.begin() + 4) : std::string();
}

AcpiTables::AcpiTables(Machine& machine) : machine_(machine) {
    ensureRam(machine_, kLegacyAreaBase, kLegacyAreaSize, "legacy BIOS area");
    ensureRam(machine_, kTablesBase, kTablesSize, "ACPI tables");
    ensureRam(machine_, kReservedBase, kReservedSize, "firmware reserved");
    reset();
}

void AcpiTables::reset() {
    rsdp_ = kDefaultRsdp;
    rsdt_ = kRsdtAt;
    facs_ = kFacsAt;
    tables_.clear();
    tables_.push_back({kApicAt, makeApic(), true});
    tables_.push_back({kFacpAt, makeFacp(), true});
    tables_.push_back({kFacsAt, makeFacs(), false});
    tables_.push_back({kDsdtAt, std::vector<uint8_t>(kDsdtAml, kDsdtAml + kDsdtAmlSize), false});
    publish();
}

void AcpiTables::publish() {
    PhysicalMemory& mem = machine_.memory();
    if (publishedRsdp_ && publishedRsdp_ != rsdp_) {
        std::vector<uint8_t> zero(kRsdpSize, 0);
        mem.write(*publishedRsdp_, zero.data(), zero.size());
    }
    if (rsdp_) {
        std::vector<uint8_t> rsdp(kRsdpSize, 0);
        std::memcpy(rsdp.data(), "RSD PTR ", 8);
        std::memcpy(rsdp.data() + 9, "BSPBRD", 6);
        StoreLe32(rsdp, 16, rsdt_);
        fixChecksum(rsdp, 8);
        mem.write(*rsdp_, rsdp.data(), rsdp.size());
    }
    publishedRsdp_ = rsdp_;

    std::vector<uint8_t> entries;
    for (const AcpiTable& t : tables_) {
        if (!t.listed) continue;
        entries.resize(entries.size() + 4);
        StoreLe32(entries, entries.size() - 4, t.address);
    }
    std::vector<uint8_t> rsdt = makeTable("RSDT", 1, entries);
    mem.write(rsdt_, rsdt.data(), rsdt.size());
    // The lock word is live state of the parties, not part of the table set.
    const uint32_t lock = lockWord();
    for (const AcpiTable& t : tables_) mem.write(t.address, t.bytes.data(), t.bytes.size());
    setLockWord(lock);
}

void AcpiTables::placeRsdp(std::optional<uint32_t> address) {
    rsdp_ = address;
    publish();
}

AcpiTable* AcpiTables::find(const std::string& signature) {
    for (AcpiTable& t : tables_) {
        if (t.signature() == signature) return &t;
    }
    return nullptr;
}

AcpiTable& AcpiTables::insert(size_t position, AcpiTable table) {
    position = std::min(position, tables_.size());
    return *tables_.insert(tables_.begin() + static_cast<std::ptrdiff_t>(position),
                           std::move(table));
}

void AcpiTables::remove(const std::string& signature) {
    std::erase_if(tables_, [&](const AcpiTable& t) { return t.signature() == signature; });
}

void AcpiTables::rename(const std::string& from, const std::string& to) {
    if (AcpiTable* t = find(from)) {
        std::memcpy(t->bytes.data(), to.data(), std::min<size_t>(4, to.size()));
        fixChecksum(t->bytes);
    }
}

void AcpiTables::setDsdtAml(const std::vector<uint8_t>& aml) {
    AcpiTable* dsdt = find("DSDT");
    if (!dsdt) return;
    dsdt->bytes = makeTable("DSDT", 2, aml);
}

void AcpiTables::setFacpField(uint32_t offset, uint32_t value) {
    // The FACP is the table at its place, whatever signature a test gave it.
    for (AcpiTable& t : tables_) {
        if (t.address == kFacpAt && t.bytes.size() >= offset + 4) {
            StoreLe32(t.bytes, offset, value);
            fixChecksum(t.bytes);
        }
    }
}

uint32_t* AcpiTables::lockWordPointer() const {
    uint8_t* p = machine_.memory().pointer(facs_ + kFacsGlobalLock, 4);
    return reinterpret_cast<uint32_t*>(p);
}

uint32_t AcpiTables::lockWord() const {
    uint32_t* w = lockWordPointer();
    return w ? __atomic_load_n(w, __ATOMIC_SEQ_CST) : 0;
}

void AcpiTables::setLockWord(uint32_t value) {
    if (uint32_t* w = lockWordPointer()) __atomic_store_n(w, value, __ATOMIC_SEQ_CST);
}

uint32_t AcpiTables::exchangeLockWord(uint32_t expected, uint32_t desired) {
    uint32_t* w = lockWordPointer();
    if (!w) return expected ^ 1;  // no FACS memory: nothing is exchanged
    __atomic_compare_exchange_n(w, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

std::vector<uint8_t> AcpiTables::firmwareTable(uint32_t id) const {
    const PhysicalMemory& mem = machine_.memory();
    for (const AcpiTable& t : tables_) {
        uint8_t header[8];
        if (!mem.read(t.address, header, sizeof header) || LoadLe32(header) != id) continue;
        std::vector<uint8_t> bytes(LoadLe32(header + 4));
        if (bytes.size() < 8 || !mem.read(t.address, bytes.data(), bytes.size())) continue;
        return bytes;
    }
    return {};
}

}  // namespace board::acpi
