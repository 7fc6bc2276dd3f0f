#pragma once
// The variable driver's store code running over a flash image, the one way the tools, the
// store tests and the benchmarks hold a store: a flash chip over the image's bytes (not
// owned), the platform's flash access protocol, an SMRAM pool, a status-code sink and firmware
// volumes as the driver's environment, and one store context loaded from the NVRAM areas.
// Also where the NVRAM areas of an image file lie, and the health report of an image.
//
// One instance is live at a time (the flash access protocol and the pool answer for the most
// recently constructed one, as on the platform).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/devices/flash_chip.h"
#include "board/firmware/flash_access.h"
#include "varsmm/store/nvram_store.h"

namespace board::nvram {

// The NVRAM areas of an image, as byte offsets in it.
struct Areas {
    uint64_t main = 0;
    std::optional<uint64_t> backup;
    uint64_t size = 0;  // of each area
};

// A whole firmware image keeps its NVRAM areas where the image's layout puts them, and only
// there; a file of one or two NVRAM areas has them at 0 (and right after the first). An error
// text names what is wrong when the file is neither, or is cut short inside an area.
std::optional<Areas> LocateAreas(std::span<const uint8_t> image, std::string& error);

struct Variable {
    std::u16string name;
    EFI_GUID guid;
    uint32_t attributes;
    uint64_t size;
    uint64_t records;   // head plus update records
    std::string store;  // "nvram", "StdDefaults", "MfgDefaults"
    uint64_t offset;    // of the head record in its store
};

struct AreaReport {
    uint64_t offset = 0;
    bool header = false;         // volume header valid
    bool file = false;           // NVRAM file header as written by the firmware
    bool lengthMatches = false;  // FvLength equals the area size
    uint8_t state = 0x20;
    bool valid = false;
    bool current = false;
};

// What `check` finds. broken: the image cannot be changed safely (the reasons are the first
// problems); other problems are repaired by the next write or a compaction.
struct StoreReport {
    std::vector<AreaReport> areas;
    uint64_t size = 0;
    bool loaded = false;
    uint64_t records = 0, live = 0, deleted = 0, updates = 0, stray = 0, invalid = 0;
    uint64_t invalidBytes = 0, unterminatedNames = 0, badGuidIndexes = 0;
    uint64_t tornLinks = 0;       // links cut short: the chain ends before them (old value)
    uint64_t danglingLinks = 0;   // programmed links that lead to no record
    uint64_t crossLinks = 0;      // links into another variable's head or chain
    uint64_t dirtyFreeBytes = 0;  // programmed bytes where the next records go
    bool tailClean = true;
    uint64_t writePosition = 0, freeSpace = 0, reclaimable = 0;
    int guidSlots = 0;
    std::vector<std::string> problems;
    bool broken = false;
    bool healthy = false;
};

// The health of an image's store (`nvram check`): InspectAreas, then every record, the chains
// and the free space. The bytes are read, never changed.
StoreReport InspectImage(std::span<const uint8_t> image);
// Whether an image may be changed, at the cost of reading its headers and walking the current
// store once: the layout, both areas' headers and states, the current area and its first
// record. Fills areas, size, problems and broken; what every command that writes asks first.
StoreReport InspectAreas(std::span<const uint8_t> image);

// What `nvram list` shows: the live variables of the store and of its defaults stores, read
// without the record inspection of `check`.
struct ImageListing {
    std::optional<std::string> error;   // no store could be read: why
    std::vector<std::string> warnings;  // why the image must not be changed (InspectAreas)
    std::vector<Variable> variables;
};
ImageListing ListImage(std::span<const uint8_t> image);

class FlashStore {
  public:
    // Over size bytes at bytes; byte 0 is at flash address base.
    FlashStore(uint8_t* bytes, size_t size, uint64_t base = FlashChip::kWindowBase);
    ~FlashStore();
    FlashStore(const FlashStore&) = delete;
    FlashStore& operator=(const FlashStore&) = delete;

    // A boot: a fresh context loaded from the areas (flash addresses; backup 0 = none).
    // Returns the load's status (a warning when an area was rebuilt or taken over).
    EFI_STATUS Load(uint64_t mainArea, uint64_t backupArea, uint32_t size, uint32_t modeFlags = 0);
    // The areas of an image (byte offsets); readOnly keeps every change in memory.
    EFI_STATUS Load(const Areas& areas, bool readOnly);
    void Release();

    std::vector<Variable> Variables();
    EFI_STATUS Read(const std::u16string& name, const EFI_GUID& guid, std::vector<uint8_t>& data,
                    uint32_t& attributes);
    EFI_STATUS Write(const std::u16string& name, const EFI_GUID& guid, uint32_t attributes,
                     const std::vector<uint8_t>& data);
    EFI_STATUS Delete(const std::u16string& name, const EFI_GUID& guid);
    // The largest value one variable of this name can hold: its head record (header, GUID
    // index, name, data) stays within the record size limit.
    static uint64_t MaximumDataSize(const std::u16string& name);
    // Rewrites the non-volatile store without dead records.
    EFI_STATUS Compact();
    // Bytes of the non-volatile store in use (up to its write position).
    uint64_t UsedBytes() const;

    varsmm::NVRAM_CONTEXT& Context() { return ctx_; }
    varsmm::VARSMM_ENV Environment();
    FlashChip& Chip() { return chip_; }
    FlashAccess& Access() { return access_; }
    SmramPool& Pool() { return pool_; }
    StatusCodeSink& StatusCodes() { return codes_; }
    FirmwareVolumes& Volumes() { return volumes_; }
    uint64_t Base() const { return base_; }

  private:
    uint64_t base_;
    FlashChip chip_;
    FlashAccess access_;
    SmramPool pool_;
    StatusCodeSink codes_;
    FirmwareVolumes volumes_;
    varsmm::NVRAM_CONTEXT ctx_{};
    bool loaded_ = false;
};

}  // namespace board::nvram
