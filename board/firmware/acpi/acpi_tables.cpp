#include "board/firmware/acpi/acpi_tables.h"

#include <algorithm>
#include <cstring>

#include "board/machine/byte_codec.h"
#include "board/machine/machine.h"

namespace board::acpi {

namespace {

constexpr uint32_t kDefaultRsdp = 0xF05B0;
// Fixed places inside the tables area; a table that outgrows its gap overwrites the next one. The
// RSDT has 0x400 bytes before the FACS begins.
constexpr uint32_t kRsdtAt = kTablesBase;
constexpr uint32_t kFacsAt = kTablesBase + 0x0400;  // 64-byte aligned
constexpr uint32_t kFacpAt = kTablesBase + 0x0800;
constexpr uint32_t kApicAt = kTablesBase + 0x0C00;
constexpr uint32_t kDsdtAt = kTablesBase + 0x1000;
constexpr uint32_t kRsdpSize = 20;
constexpr uint32_t kFacpSize = 244;
constexpr uint32_t kFacsSize = 64;

std::vector<uint8_t> MakeFacp() {
    std::vector<uint8_t> body(kFacpSize - kHeaderSize, 0);
    // Offsets count from the start of the table, while body starts after the header, hence the
    // subtraction here and below.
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
    return MakeTable("FACP", 4, body);
}

// The FACS has neither the common table header nor a checksum, so it is not built with MakeTable.
std::vector<uint8_t> MakeFacs() {
    std::vector<uint8_t> facs(kFacsSize, 0);
    std::memcpy(facs.data(), "FACS", 4);
    StoreLe32(facs, 4, kFacsSize);
    facs[32] = 2;  // version
    return facs;
}

std::vector<uint8_t> MakeApic() {
    // Eight bytes of fixed fields, then one eight-byte processor entry whose processor and APIC
    // numbers stay 0.
    std::vector<uint8_t> body(8 + 8, 0);
    StoreLe32(body, 0, 0xFEE00000);  // local APIC address
    StoreLe32(body, 4, 1);           // PC-AT compatible
    body[8] = 0;                 // processor local APIC entry
    body[9] = 8;
    body[12] = 1;  // enabled
    return MakeTable("APIC", 4, body);
}

void EnsureRam(Machine& m, uint64_t base, uint64_t size, const char* name) {
    // Memory already present at the range is used as it is.
    if (!m.Memory().Find(base, size)) m.Memory().AddRam(base, size, name);
}

}  // namespace

// The first character lands in the low byte, matching a little-endian load of the table's first
// four bytes: "FACP" gives 0x50434146. A shorter string leaves the high bytes 0.
uint32_t SignatureValue(const std::string& s) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < s.size(); ++i) v |= uint32_t{uint8_t(s[i])} << (8 * i);
    return v;
}

void FixChecksum(std::vector<uint8_t>& table, size_t checksumOffset) {
    // The old checksum must not count towards the sum. If the other bytes sum to 0xF0 modulo 256,
    // 0x10 is stored and the whole table sums to 0.
    table[checksumOffset] = 0;
    uint8_t sum = 0;
    for (uint8_t b : table) sum = static_cast<uint8_t>(sum + b);
    table[checksumOffset] = static_cast<uint8_t>(-sum);
}

std::vector<uint8_t> MakeTable(const std::string& signature, uint8_t revision,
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
    // Comes last, as the sum covers the header fields and the body.
    FixChecksum(t);
    return t;
}

// Encodes Name(name, value) as NameOp, four name characters, DWordPrefix and the value, low byte
// first. "AB" with 0x12345678 becomes 08 41 42 5F 5F 0C 78 56 34 12; names are padded with
// underscores and cut at four characters.
std::vector<uint8_t> AmlNameDword(const std::string& name, uint32_t value) {
    std::vector<uint8_t> aml{0x08};
    for (size_t i = 0; i < 4; ++i) aml.push_back(i < name.size() ? uint8_t(name[i]) : '_');
    aml.push_back(0x0C);
    for (int i = 0; i < 4; ++i) aml.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return aml;
}

std::string AcpiTable::Signature() const {
    return bytes.size() >= 4 ? std::string(bytes.begin(), bytes.begin() + 4) : std::string();
}

AcpiTables::AcpiTables(Machine& machine) : machine_(machine) {
    // The RAM must exist before Reset, which publishes into it.
    EnsureRam(machine_, kLegacyAreaBase, kLegacyAreaSize, "legacy BIOS area");
    EnsureRam(machine_, kTablesBase, kTablesSize, "ACPI tables");
    EnsureRam(machine_, kReservedBase, kReservedSize, "firmware reserved");
    Reset();
}

void AcpiTables::Reset() {
    rsdp_ = kDefaultRsdp;
    rsdt_ = kRsdtAt;
    facs_ = kFacsAt;
    tables_.clear();
    // Only the APIC and FACP are listed in the RSDT; the FACS and DSDT are reached through the
    // FACP's address fields. The DSDT bytes already include their header.
    tables_.push_back({kApicAt, MakeApic(), true});
    tables_.push_back({kFacpAt, MakeFacp(), true});
    tables_.push_back({kFacsAt, MakeFacs(), false});
    tables_.push_back({kDsdtAt, std::vector<uint8_t>(kDsdtAml, kDsdtAml + kDsdtAmlSize), false});
    Publish();
}

void AcpiTables::Publish() {
    PhysicalMemory& mem = machine_.Memory();
    // Wipes an RSDP that has moved or been withdrawn, so that a search does not find the old one.
    // This comes before the new write because the two may overlap, as with a move from 0xF05B0 to
    // 0xF05C0.
    if (publishedRsdp_ && publishedRsdp_ != rsdp_) {
        std::vector<uint8_t> zero(kRsdpSize, 0);
        mem.Write(*publishedRsdp_, zero.data(), zero.size());
    }
    if (rsdp_) {
        std::vector<uint8_t> rsdp(kRsdpSize, 0);
        std::memcpy(rsdp.data(), "RSD PTR ", 8);
        std::memcpy(rsdp.data() + 9, "BSPBRD", 6);
        StoreLe32(rsdp, 16, rsdt_);
        FixChecksum(rsdp, 8);
        mem.Write(*rsdp_, rsdp.data(), rsdp.size());
    }
    publishedRsdp_ = rsdp_;

    std::vector<uint8_t> entries;
    for (const AcpiTable& t : tables_) {
        if (!t.listed) continue;
        // Grows by one 32-bit address and fills the new slot, so RSDT order follows the order of
        // tables_.
        entries.resize(entries.size() + 4);
        StoreLe32(entries, entries.size() - 4, t.address);
    }
    std::vector<uint8_t> rsdt = MakeTable("RSDT", 1, entries);
    mem.Write(rsdt_, rsdt.data(), rsdt.size());
    // The lock word is live state of the parties, not part of the table set.
    const uint32_t lock = LockWord();
    // The FACS image has its own bytes at the lock word, so this loop overwrites the value just
    // read and the next line puts it back.
    for (const AcpiTable& t : tables_) mem.Write(t.address, t.bytes.data(), t.bytes.size());
    SetLockWord(lock);
}

// An empty address withdraws the RSDP; the tables themselves stay in memory.
void AcpiTables::PlaceRsdp(std::optional<uint32_t> address) {
    rsdp_ = address;
    Publish();
}

// Gives the first match. The pointer leads into tables_, so do not keep it across Insert, Remove
// or Reset.
AcpiTable* AcpiTables::Find(const std::string& signature) {
    for (AcpiTable& t : tables_) {
        if (t.Signature() == signature) return &t;
    }
    return nullptr;
}

AcpiTable& AcpiTables::Insert(size_t position, AcpiTable table) {
    // A position past the end appends.
    position = std::min(position, tables_.size());
    return *tables_.insert(tables_.begin() + static_cast<std::ptrdiff_t>(position),
                           std::move(table));
}

void AcpiTables::Remove(const std::string& signature) {
    std::erase_if(tables_, [&](const AcpiTable& t) { return t.Signature() == signature; });
}

void AcpiTables::Rename(const std::string& from, const std::string& to) {
    if (AcpiTable* t = Find(from)) {
        // A name shorter than four characters replaces only the leading ones: "FACP" renamed to
        // "XY" becomes "XYCP".
        std::memcpy(t->bytes.data(), to.data(), std::min<size_t>(4, to.size()));
        FixChecksum(t->bytes);
    }
}

void AcpiTables::SetDsdtAml(const std::vector<uint8_t>& aml) {
    AcpiTable* dsdt = Find("DSDT");
    if (!dsdt) return;
    // The argument is bare AML; a new header with length and checksum is put before it. Address
    // and listing stay as they were.
    dsdt->bytes = MakeTable("DSDT", 2, aml);
}

void AcpiTables::SetFacpField(uint32_t offset, uint32_t value) {
    // The FACP is the table at its place, whatever signature a test gave it.
    for (AcpiTable& t : tables_) {
        // The whole field must lie inside the table: with 244 bytes, 240 is the last offset
        // accepted.
        if (t.address == kFacpAt && t.bytes.size() >= offset + 4) {
            StoreLe32(t.bytes, offset, value);
            FixChecksum(t.bytes);
        }
    }
}

// Points into live machine memory, not the copy in tables_; null when nothing is mapped there.
uint32_t* AcpiTables::LockWordPointer() const {
    uint8_t* p = machine_.Memory().Pointer(facs_ + kFacsGlobalLock, 4);
    return reinterpret_cast<uint32_t*>(p);
}

uint32_t AcpiTables::LockWord() const {
    uint32_t* w = LockWordPointer();
    return w ? __atomic_load_n(w, __ATOMIC_SEQ_CST) : 0;
}

void AcpiTables::SetLockWord(uint32_t value) {
    if (uint32_t* w = LockWordPointer()) __atomic_store_n(w, value, __ATOMIC_SEQ_CST);
}

// Returns the value found, which equals expected only if the exchange took place. With 1 in
// memory, expected 0 and desired 2, the word stays 1 and 1 is returned.
uint32_t AcpiTables::ExchangeLockWord(uint32_t expected, uint32_t desired) {
    uint32_t* w = LockWordPointer();
    // Flipping a bit makes the result differ from expected, so the caller sees a failed exchange.
    if (!w) return expected ^ 1;  // no FACS memory: nothing is exchanged
    __atomic_compare_exchange_n(w, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

std::vector<uint8_t> AcpiTables::FirmwareTable(uint32_t id) const {
    const PhysicalMemory& mem = machine_.Memory();
    for (const AcpiTable& t : tables_) {
        uint8_t header[8];
        // The signature is compared as it stands in memory, so a Rename shows here only after
        // Publish.
        if (!mem.Read(t.address, header, sizeof header) || LoadLe32(header) != id) continue;
        // The length comes from the table's own header in memory; a table shorter than 8 bytes or
        // not fully readable is passed over and the search goes on.
        std::vector<uint8_t> bytes(LoadLe32(header + 4));
        if (bytes.size() < 8 || !mem.Read(t.address, bytes.data(), bytes.size())) continue;
        return bytes;
    }
    return {};
}

}  // namespace board::acpi
