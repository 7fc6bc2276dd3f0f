#pragma once
// The platform's SMM flash access protocol over the board's flash chip, and the small pieces
// of the SMM environment the variable store reaches: the SMRAM pool allocator, a recording
// status-code sink and the firmware-volume reader for the defaults file.
//
// The protocol's functions take no context argument, as on the real platform; the instance
// that answers them is the one most recently constructed (one per test or tool run).
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "board/devices/flash_chip.h"
#include "uefi/firmware_volume.h"
#include "uefi/flash_access.h"
#include "uefi/status_code.h"

namespace board {

class FlashAccess {
  public:
    static constexpr size_t kPageSize = 256;  // one program operation at most

    // base: physical address of chip offset 0.
    explicit FlashAccess(FlashChip& chip, uint64_t base = FlashChip::kWindowBase);
    ~FlashAccess();
    FlashAccess(const FlashAccess&) = delete;
    FlashAccess& operator=(const FlashAccess&) = delete;

    FLASH_ACCESS_PROTOCOL* GetProtocol() { return &protocol_; }
    FLASH_INTERFACE* Interface() { return &interface_; }
    FlashChip& Chip() { return chip_; }
    uint64_t Base() const { return base_; }

    bool WriteEnabled() const { return enabled_; }
    // Programs or erases issued while writes were not enabled (a driver fault).
    uint64_t UnbracketedWrites() const { return unbracketed_; }

    static FlashAccess* Current();

  private:
    static EFI_STATUS EFIAPI GetInterface(FLASH_INTERFACE** out);
    static EFI_STATUS EFIAPI FlashRead(UINTN address, UINTN length, VOID* buffer);
    static EFI_STATUS EFIAPI FlashErase(UINTN address, UINTN length);
    static EFI_STATUS EFIAPI FlashWrite(UINTN address, UINTN length, VOID* buffer);
    static EFI_STATUS EFIAPI WriteEnable();
    static EFI_STATUS EFIAPI WriteDisable();
    bool Translate(uint64_t address, uint64_t length, uint64_t& offset) const;

    FlashChip& chip_;
    uint64_t base_;
    bool enabled_ = false;
    uint64_t unbracketed_ = 0;
    FLASH_ACCESS_PROTOCOL protocol_{};
    FLASH_INTERFACE interface_{};
    FlashAccess* previous_ = nullptr;
};

// SMRAM pool: SmmAllocatePool / SmmFreePool. Tracks live allocations; can be limited.
class SmramPool {
  public:
    SmramPool();
    ~SmramPool();
    SmramPool(const SmramPool&) = delete;
    SmramPool& operator=(const SmramPool&) = delete;

    static EFI_STATUS EFIAPI Allocate(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer);
    static EFI_STATUS EFIAPI Free(VOID* buffer);

    size_t LiveAllocations() const { return live_.size(); }
    size_t LiveBytes() const;
    void SetLimit(size_t bytes) { limit_ = bytes; }  // total live bytes allowed (0 = none)

  private:
    std::map<void*, size_t> live_;
    size_t limit_ = 0;
    SmramPool* previous_ = nullptr;
};

// EFI_SMM_STATUS_CODE_PROTOCOL that records every report.
class StatusCodeSink {
  public:
    struct Report {
        uint32_t type;
        uint32_t value;
    };
    StatusCodeSink();
    const EFI_SMM_STATUS_CODE_PROTOCOL* GetProtocol() const { return &protocol_.base; }
    const std::vector<Report>& Reports() const { return reports_; }
    void Clear() { reports_.clear(); }

  private:
    struct Protocol {
        EFI_SMM_STATUS_CODE_PROTOCOL base;
        StatusCodeSink* owner;
    };
    static EFI_STATUS EFIAPI GetReport(const EFI_SMM_STATUS_CODE_PROTOCOL* This,
                                    EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value,
                                    UINT32 instance, const EFI_GUID* caller,
                                    EFI_STATUS_CODE_DATA* data);
    Protocol protocol_;
    std::vector<Report> reports_;
};

// Firmware volumes with files of raw sections, reached through LocateHandleBuffer,
// HandleProtocol and EFI_FIRMWARE_VOLUME2_PROTOCOL.ReadSection.
class FirmwareVolumes {
  public:
    FirmwareVolumes();
    ~FirmwareVolumes();
    FirmwareVolumes(const FirmwareVolumes&) = delete;
    FirmwareVolumes& operator=(const FirmwareVolumes&) = delete;

    // Adds a volume; returns its index.
    size_t AddVolume();
    void AddRawSection(size_t volume, const EFI_GUID& file, std::vector<uint8_t> bytes);

    static EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type,
                                                const EFI_GUID* protocol, VOID* key, UINTN* count,
                                                EFI_HANDLE** buffer);
    static EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol,
                                            VOID** out);
    static EFI_STATUS EFIAPI FreePool(VOID* buffer);
    size_t LiveBuffers() const { return buffers_; }

  private:
    struct Volume {
        EFI_FIRMWARE_VOLUME2_PROTOCOL protocol;
        FirmwareVolumes* owner;
        std::vector<std::pair<EFI_GUID, std::vector<uint8_t>>> files;
    };
    static EFI_STATUS EFIAPI ReadSection(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This,
                                         const EFI_GUID* name, EFI_SECTION_TYPE type,
                                         UINTN instance, VOID** buffer, UINTN* size,
                                         UINT32* authentication);
    std::vector<std::unique_ptr<Volume>> volumes_;
    size_t buffers_ = 0;
    FirmwareVolumes* previous_ = nullptr;
};

}  // namespace board
