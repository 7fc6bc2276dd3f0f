/*
 * Lets context-free firmware calls reach C++ objects that stand in for flash, SMRAM and firmware
 * volumes. FlashAccess, SmramPool and FirmwareVolumes each make themselves the current instance on
 * construction and put the previous one back on destruction, so instances of one class must be
 * destroyed in reverse order of construction. Their static functions work on the current instance
 * and return an error status when there is none. Status reports and section reads instead find
 * their object through the protocol pointer they are called with.
 */
#include "board/firmware/flash_access.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace board {

namespace {
FlashAccess* g_flash = nullptr;
SmramPool* g_pool = nullptr;
FirmwareVolumes* g_volumes = nullptr;

// EFI_GUID has no padding, so comparing raw bytes compares the values.
bool SameGuid(const EFI_GUID& a, const EFI_GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

// The chip is held by reference and must outlive this object.
FlashAccess::FlashAccess(FlashChip& chip, uint64_t base) : chip_(chip), base_(base) {
    protocol_.GetInterface = GetInterface;
    interface_.FlashRead = FlashRead;
    interface_.FlashErase = FlashErase;
    interface_.FlashWrite = FlashWrite;
    interface_.Reserved = nullptr;
    interface_.FlashWriteEnable = WriteEnable;
    interface_.FlashWriteDisable = WriteDisable;
    previous_ = g_flash;
    g_flash = this;
}

FlashAccess::~FlashAccess() {
    if (g_flash == this) g_flash = previous_;
}

FlashAccess* FlashAccess::Current() { return g_flash; }

// Turns a physical address into a chip offset and checks the range by subtraction, since offset +
// length could wrap. On a 0x1000000-byte chip, 0x100 bytes at offset 0xFFFF00 fit and at 0xFFFF01
// do not. The offset may be written even when the result is false.
bool FlashAccess::Translate(uint64_t address, uint64_t length, uint64_t& offset) const {
    if (address < base_) return false;
    offset = address - base_;
    return length <= chip_.Size() && offset <= chip_.Size() - length;
}

EFI_STATUS EFIAPI FlashAccess::GetInterface(FLASH_INTERFACE** out) {
    if (g_flash == nullptr || out == nullptr) return EFI_NOT_READY;
    *out = &g_flash->interface_;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FlashAccess::FlashRead(UINTN address, UINTN length, VOID* buffer) {
    uint64_t offset;
    if (g_flash == nullptr || !g_flash->Translate(address, length, offset))
        return EFI_INVALID_PARAMETER;
    return g_flash->chip_.Read(offset, buffer, length) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI FlashAccess::FlashErase(UINTN address, UINTN length) {
    uint64_t offset;
    if (g_flash == nullptr || !g_flash->Translate(address, length, offset))
        return EFI_INVALID_PARAMETER;
    // Without this, a zero-length erase at an unaligned address would still erase the block around
    // it.
    if (length == 0) return EFI_SUCCESS;
    // The call is counted once, however many blocks it covers, and still carried out.
    if (!g_flash->enabled_) ++g_flash->unbracketed_;
    // Whole blocks are erased, so bytes outside the range go too: two bytes starting at the last
    // byte of block 0 clear blocks 0 and 1. A failure stops the loop and leaves the earlier blocks
    // erased.
    uint64_t first = offset - offset % FlashChip::kBlockSize;
    for (uint64_t block = first; block < offset + length; block += FlashChip::kBlockSize) {
        if (!g_flash->chip_.EraseBlock(block)) return EFI_DEVICE_ERROR;
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FlashAccess::FlashWrite(UINTN address, UINTN length, VOID* buffer) {
    uint64_t offset;
    if (g_flash == nullptr || !g_flash->Translate(address, length, offset))
        return EFI_INVALID_PARAMETER;
    if (!g_flash->enabled_) ++g_flash->unbracketed_;
    const auto* src = static_cast<const uint8_t*>(buffer);
    // The chip programs at most one page per operation.
    while (length > 0) {
        // Each piece ends at a page boundary. Writing 0x120 bytes at offset 0xF0 programs 0x10,
        // 0x100 and 0x10 bytes; if one fails, the earlier ones stay programmed.
        size_t room = kPageSize - offset % kPageSize;
        size_t n = length < room ? length : room;
        if (!g_flash->chip_.Program(offset, src, n)) return EFI_DEVICE_ERROR;
        offset += n, src += n, length -= n;
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FlashAccess::WriteEnable() {
    if (g_flash == nullptr) return EFI_NOT_READY;
    // A plain flag, not a counter: one disable ends any number of enables. It decides only whether
    // erases and writes are counted as unbracketed.
    g_flash->enabled_ = true;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FlashAccess::WriteDisable() {
    if (g_flash == nullptr) return EFI_NOT_READY;
    g_flash->enabled_ = false;
    return EFI_SUCCESS;
}

SmramPool::SmramPool() {
    previous_ = g_pool;
    g_pool = this;
}

SmramPool::~SmramPool() {
    // Blocks still allocated are released here, so pointers handed out by the pool end with it.
    for (auto& [p, n] : live_) std::free(p);
    if (g_pool == this) g_pool = previous_;
}

size_t SmramPool::LiveBytes() const {
    size_t total = 0;
    for (auto& [p, n] : live_) total += n;
    return total;
}

EFI_STATUS EFIAPI SmramPool::Allocate(EFI_MEMORY_TYPE, UINTN size, VOID** buffer) {
    if (g_pool == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
    // The limit applies to requested sizes: with a limit of 100 and 60 bytes live, 40 more succeed
    // and 41 are refused.
    if (g_pool->limit_ != 0 && g_pool->LiveBytes() + size > g_pool->limit_)
        return EFI_OUT_OF_RESOURCES;
    // A zero-size request still takes one byte, so it gets its own non-null pointer as a map key;
    // it counts as 0 live bytes.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) return EFI_OUT_OF_RESOURCES;
    g_pool->live_[p] = size;
    *buffer = p;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmramPool::Free(VOID* buffer) {
    if (g_pool == nullptr) return EFI_INVALID_PARAMETER;
    auto it = g_pool->live_.find(buffer);
    // Null, already freed pointers and blocks from another pool are not in the map, so they are
    // refused before reaching free.
    if (it == g_pool->live_.end()) return EFI_INVALID_PARAMETER;
    std::free(buffer);
    g_pool->live_.erase(it);
    return EFI_SUCCESS;
}

StatusCodeSink::StatusCodeSink() {
    protocol_.base.ReportStatusCode = GetReport;
    // The protocol carries this object's address, so the sink must stay in place while callers
    // hold the protocol.
    protocol_.owner = this;
}

EFI_STATUS EFIAPI StatusCodeSink::GetReport(const EFI_SMM_STATUS_CODE_PROTOCOL* This,
                                         EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value,
                                         UINT32, const EFI_GUID*, EFI_STATUS_CODE_DATA*) {
    // The cast works because base is the first member of Protocol; it must remain first.
    auto* p = reinterpret_cast<const Protocol*>(This);
    p->owner->reports_.push_back({type, value});
    return EFI_SUCCESS;
}

FirmwareVolumes::FirmwareVolumes() {
    previous_ = g_volumes;
    g_volumes = this;
}

FirmwareVolumes::~FirmwareVolumes() {
    if (g_volumes == this) g_volumes = previous_;
}

size_t FirmwareVolumes::AddVolume() {
    // Each volume has its own heap allocation because its address serves as the handle and must
    // not move when the vector grows.
    auto v = std::make_unique<Volume>();
    v->protocol = EFI_FIRMWARE_VOLUME2_PROTOCOL{};
    v->protocol.ReadSection = ReadSection;
    v->owner = this;
    volumes_.push_back(std::move(v));
    return volumes_.size() - 1;
}

void FirmwareVolumes::AddRawSection(size_t volume, const EFI_GUID& file,
                                    std::vector<uint8_t> bytes) {
    // An unknown volume index throws std::out_of_range. If a GUID is added twice, ReadSection
    // returns the earlier entry.
    volumes_.at(volume)->files.emplace_back(file, std::move(bytes));
}

EFI_STATUS EFIAPI FirmwareVolumes::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type,
                                                      const EFI_GUID* protocol, VOID*, UINTN* count,
                                                      EFI_HANDLE** buffer) {
    if (g_volumes == nullptr || count == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
    if (type != ByProtocol || protocol == nullptr ||
        !SameGuid(*protocol, EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID) || g_volumes->volumes_.empty()) {
        return EFI_NOT_FOUND;
    }
    auto* handles =
        static_cast<EFI_HANDLE*>(std::malloc(sizeof(EFI_HANDLE) * g_volumes->volumes_.size()));
    // The caller owns this array and gives it back through FreePool, which keeps the live-buffer
    // count balanced.
    for (size_t i = 0; i < g_volumes->volumes_.size(); ++i) handles[i] = g_volumes->volumes_[i].get();
    *count = g_volumes->volumes_.size();
    *buffer = handles;
    ++g_volumes->buffers_;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FirmwareVolumes::HandleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                  VOID** out) {
    if (g_volumes == nullptr || protocol == nullptr || out == nullptr) return EFI_INVALID_PARAMETER;
    for (auto& v : g_volumes->volumes_) {
        // The handle is compared but not dereferenced, so an unknown one simply ends in
        // EFI_UNSUPPORTED.
        if (v.get() == handle && SameGuid(*protocol, EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID)) {
            *out = &v->protocol;
            return EFI_SUCCESS;
        }
    }
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FirmwareVolumes::FreePool(VOID* buffer) {
    if (g_volumes == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
    // Takes buffers from both LocateHandleBuffer and ReadSection, which allocate with malloc.
    // Anything else would upset the count.
    std::free(buffer);
    --g_volumes->buffers_;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FirmwareVolumes::ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                               const EFI_GUID* name, EFI_SECTION_TYPE type,
                                               UINTN instance, VOID** buffer, UINTN* size,
                                               UINT32* authentication) {
    // Valid because protocol is the first member of Volume.
    auto* v = reinterpret_cast<const Volume*>(This);
    if (name == nullptr || buffer == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
    if (type != EFI_SECTION_RAW || instance != 0) return EFI_NOT_FOUND;
    for (auto& [guid, bytes] : v->files) {
        if (!SameGuid(guid, *name)) continue;
        // The caller gets its own copy, so changing or freeing it leaves the stored section
        // intact. An empty section still allocates one byte.
        void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
        std::memcpy(copy, bytes.data(), bytes.size());
        *buffer = copy;
        *size = bytes.size();
        if (authentication != nullptr) *authentication = 0;
        ++v->owner->buffers_;
        return EFI_SUCCESS;
    }
    return EFI_NOT_FOUND;
}

}  // namespace board
