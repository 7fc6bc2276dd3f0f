#include "board/firmware/flash_access.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace board {

namespace {
FlashAccess* gFlash = nullptr;
SmramPool* gPool = nullptr;
FirmwareVolumes* gVolumes = nullptr;

bool sameGuid(const EFI_GUID& a, const EFI_GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

FlashAccess::FlashAccess(FlashChip& chip, uint64_t base) : chip_(chip), base_(base) {
    protocol_.GetInterface = getInterface;
    interface_.FlashRead = flashRead;
    interface_.FlashErase = flashErase;
    interface_.FlashWrite = flashWrite;
    interface_.Reserved = nullptr;
    interface_.FlashWriteEnable = writeEnable;
    interface_.FlashWriteDisable = writeDisable;
    previous_ = gFlash;
    gFlash = this;
}

FlashAccess::~FlashAccess() {
    if (gFlash == this) gFlash = previous_;
}

FlashAccess* FlashAccess::current() { return gFlash; }

bool FlashAccess::translate(uint64_t address, uint64_t length, uint64_t& offset) const {
    if (address < base_) return false;
    offset = address - base_;
    return length <= chip_.size() && offset <= chip_.size() - length;
}

EFI_STATUS EFIAPI FlashAccess::getInterface(FLASH_INTERFACE** out) {
    if (gFlash == nullptr || out == nullptr) return EFI_NOT_READY;
    *out = &gFlash->interface_;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FlashAccess::flashRead(UINTN address, UINTN length, VOID* buffer) {
    uint64_t offset;
    if (gFlash == nullptr || !gFlash->translate(address, length, offset))
        return EFI_INVALID_PARAMETER;
    return gFlash->chip_.read(offset, buffer, length) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI FlashAccess::flashErase(UINTN address, UINTN length) {
    uint64_t offset;
    if (gFlash == nullptr || !gFlash->translate(address, length, offset))
        return EFI_INVALID_PARAMETER;
    if (length == 0) return EFI_SUCCESS;
    if (!gFlash->enabled_) ++gFlash->unbracketed_;
    uint64_t first = offset - offset % FlashChip::kBlockSize;
    for (uint64_t block = first; block < offset + length; block += FlashChip::kBlockSize) {
        if (!gFlash->chip_.eraseBlock(block)) return EFI_DEVICE_ERROR;
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FlashAccess::flashWrite(UINTN address, UINTN length, VOID* buffer) {
    uint64_t offset;
    if (gFlash == nullptr || !gFlash->translate(address, length, offset))
        return EFI_INVALID_PARAMETER;
    if (!gFlash->enabled_) ++gFlash->unbracketed_;
    const auto* src = static_cast<const uint8_t*>(buffer);
    // The chip programs at most one page per operation.
    while (length > 0) {
        size_t room = kPageSize - offset % kPageSize;
        size_t n = length < room ? length : room;
        if (!gFlash->chip_.program(offset, src, n)) return EFI_DEVICE_ERROR;
        offset += n, src += n, length -= n;
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FlashAccess::writeEnable() {
    if (gFlash == nullptr) return EFI_NOT_READY;
    gFlash->enabled_ = true;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FlashAccess::writeDisable() {
    if (gFlash == nullptr) return EFI_NOT_READY;
    gFlash->enabled_ = false;
    return EFI_SUCCESS;
}

SmramPool::SmramPool() {
    previous_ = gPool;
    gPool = this;
}

SmramPool::~SmramPool() {
    for (auto& [p, n] : live_) std::free(p);
    if (gPool == this) gPool = previous_;
}

size_t SmramPool::liveBytes() const {
    size_t total = 0;
    for (auto& [p, n] : live_) total += n;
    return total;
}

EFI_STATUS EFIAPI SmramPool::allocate(EFI_MEMORY_TYPE, UINTN size, VOID** buffer) {
    if (gPool == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
    if (gPool->limit_ != 0 && gPool->liveBytes() + size > gPool->limit_)
        return EFI_OUT_OF_RESOURCES;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) return EFI_OUT_OF_RESOURCES;
    gPool->live_[p] = size;
    *buffer = p;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmramPool::free(VOID* buffer) {
    if (gPool == nullptr) return EFI_INVALID_PARAMETER;
    auto it = gPool->live_.find(buffer);
    if (it == gPool->live_.end()) return EFI_INVALID_PARAMETER;
    std::free(buffer);
    gPool->live_.erase(it);
    return EFI_SUCCESS;
}

StatusCodeSink::StatusCodeSink() {
    protocol_.base.ReportStatusCode = report;
    protocol_.owner = this;
}

EFI_STATUS EFIAPI StatusCodeSink::report(const EFI_SMM_STATUS_CODE_PROTOCOL* This,
                                         EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value,
                                         UINT32, const EFI_GUID*, EFI_STATUS_CODE_DATA*) {
    auto* p = reinterpret_cast<const Protocol*>(This);
    p->owner->reports_.push_back({type, value});
    return EFI_SUCCESS;
}

FirmwareVolumes::FirmwareVolumes() {
    previous_ = gVolumes;
    gVolumes = this;
}

FirmwareVolumes::~FirmwareVolumes() {
    if (gVolumes == this) gVolumes = previous_;
}

size_t FirmwareVolumes::addVolume() {
    auto v = std::make_unique<Volume>();
    v->protocol = EFI_FIRMWARE_VOLUME2_PROTOCOL{};
    v->protocol.ReadSection = readSection;
    v->owner = this;
    volumes_.push_back(std::move(v));
    return volumes_.size() - 1;
}

void FirmwareVolumes::addRawSection(size_t volume, const EFI_GUID& file,
                                    std::vector<uint8_t> bytes) {
    volumes_.at(volume)->files.emplace_back(file, std::move(bytes));
}

EFI_STATUS EFIAPI FirmwareVolumes::locateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type,
                                                      const EFI_GUID* protocol, VOID*, UINTN* count,
                                                      EFI_HANDLE** buffer) {
    if (gVolumes == nullptr || count == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
    if (type != ByProtocol || protocol == nullptr ||
        !sameGuid(*protocol, EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID) || gVolumes->volumes_.empty()) {
        return EFI_NOT_FOUND;
    }
    auto* handles =
        static_cast<EFI_HANDLE*>(std::malloc(sizeof(EFI_HANDLE) * gVolumes->volumes_.size()));
    for (size_t i = 0; i < gVolumes->volumes_.size(); ++i) handles[i] = gVolumes->volumes_[i].get();
    *count = gVolumes->volumes_.size();
    *buffer = handles;
    ++gVolumes->buffers_;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FirmwareVolumes::handleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                  VOID** out) {
    if (gVolumes == nullptr || protocol == nullptr || out == nullptr) return EFI_INVALID_PARAMETER;
    for (auto& v : gVolumes->volumes_) {
        if (v.get() == handle && sameGuid(*protocol, EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID)) {
            *out = &v->protocol;
            return EFI_SUCCESS;
        }
    }
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FirmwareVolumes::freePool(VOID* buffer) {
    if (gVolumes == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
    std::free(buffer);
    --gVolumes->buffers_;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FirmwareVolumes::readSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                               const EFI_GUID* name, EFI_SECTION_TYPE type,
                                               UINTN instance, VOID** buffer, UINTN* size,
                                               UINT32* authentication) {
    auto* v = reinterpret_cast<const Volume*>(This);
    if (name == nullptr || buffer == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
    if (type != EFI_SECTION_RAW || instance != 0) return EFI_NOT_FOUND;
    for (auto& [guid, bytes] : v->files) {
        if (!sameGuid(guid, *name)) continue;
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
