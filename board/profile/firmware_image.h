#pragma once
// The board's default firmware image (16 MiB): the fifteen areas of the update plug-in's area
// table, firmware volumes with "_FVH" headers, the management-engine manifest, the record
// block, the "BSA_" block, the information block with its locator GUID, and an empty NVRAM
// store in each NVRAM area. Content that is not a structure is pseudo-random per area, so an
// erased block never passes for programmed data.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "contracts/flash_areas.h"

namespace board::image {

inline constexpr uint32_t kImageSize = 0x01000000;
inline constexpr uint32_t kBlockSize = 0x1000;

using Area = contracts::FlashArea;
// In flash order; names as the update plug-in looks them up.
const std::vector<Area>& GetAreas();
const Area& GetArea(const std::string& name);  // throws std::out_of_range for an unknown name

// Fixed places in the default image.
inline constexpr uint32_t kMeManifestOffset = 0x3000;     // "$MN2" and four u16 versions at +8
inline constexpr uint32_t kRecordBlockOffset = 0x564000;  // inside FV_BACKUP, 16 KiB
inline constexpr uint32_t kRecordBlockSize = 0x4000;
inline constexpr uint32_t kBsaOffset = 0x690000 + 0x200;  // inside FV_US_MAIN
inline constexpr uint32_t kBsaDataSize = 0x40;
inline constexpr uint32_t kLocatorOffset = 0xF80000;  // inside FV_BB, 8-byte aligned
inline constexpr uint32_t kInfoBlockOffset = kLocatorOffset + 0x10;
inline constexpr uint32_t kInfoBlockSize = 157;

// The locator GUID 4CC14F19-C626-4AB6-9DEA-CA6C01FD10CD in memory order.
extern const uint8_t kLocatorGuid[16];

struct Identity {
    std::string model = "ORBIT-K410-MAXI-X5";
    std::string brand = "ORVO";
    std::string project = "Z3907";
    char compatibility = '2';
    std::string version = "90.16";
    std::string date = "11/10/2025";
};

struct MeVersion {
    uint16_t major = 16, minor = 1, hotfix = 32, build = 2473;
};

// A record of the record block: tag (four characters) and data.
struct Record {
    std::string tag;
    std::vector<uint8_t> data;
    bool operator==(const Record&) const = default;
};

struct ImageOptions {
    Identity identity;
    MeVersion me;
    std::vector<Record> records = DefaultRecords();
    uint32_t seed = 0;  // varies the pseudo-random content (0 = the board's own image)

    static std::vector<Record> DefaultRecords();
};

std::vector<uint8_t> BuildImage(const ImageOptions& options = {});
// The image the board ships with (built once, then copied).
const std::vector<uint8_t>& DefaultImage();

// Writes the information block (157 bytes) for identity at `at`.
void WriteInformationBlock(std::vector<uint8_t>& image, uint32_t at, const Identity& identity);
// Replaces the records of the record block (8-byte header kept).
void WriteRecords(std::vector<uint8_t>& image, const std::vector<Record>& records);
// The records of an image's record block, in order.
std::vector<Record> ReadRecords(const std::vector<uint8_t>& image);
// Reads the identity the information block of an image holds (found the way the plug-in
// finds it); false when there is none.
bool ReadIdentity(std::span<const uint8_t> image, Identity& out);

}  // namespace board::image
