#pragma once
// What `bsp nvram` prints: variable lists, values, the health report of an image; as text or
// JSON.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/bsp/nvram_image.h"

namespace bsp::nvram {

struct VariableInfo {
    std::string name;
    EFI_GUID guid;
    uint32_t attributes;
    uint64_t size;
    uint64_t records;   // head plus update records
    std::string store;  // "nvram", "StdDefaults", "MfgDefaults"
    uint64_t offset;    // of the head record in its store
};

struct AreaReport {
    uint64_t offset = 0;
    bool header = false;  // volume header valid
    bool file = false;    // NVRAM file header as written by the firmware
    bool lengthMatches = false;
    uint8_t state = 0x20;
    bool valid = false;
    bool current = false;
};

struct CheckReport {
    std::string error;  // the file cannot be used at all
    std::vector<AreaReport> areas;
    uint64_t size = 0;
    bool loaded = false;
    uint64_t records = 0, live = 0, deleted = 0, updates = 0, stray = 0, invalid = 0;
    uint64_t invalidBytes = 0;
    bool tailClean = true;
    uint64_t writePosition = 0, freeSpace = 0, reclaimable = 0;
    int guidSlots = 0;
    std::vector<std::string> problems;
    bool healthy = false;
};

std::vector<VariableInfo> CollectVariables(varsmm::NVRAM_CONTEXT& ctx);
bool HasCurrentArea(const std::vector<uint8_t>& bytes, const AreaLayout& layout);
CheckReport CheckImage(std::vector<uint8_t>& bytes);

void PrintVariables(const std::vector<VariableInfo>& vars, bool json);
void PrintValue(const std::string& name, const EFI_GUID& guid, uint32_t attributes,
                const std::vector<uint8_t>& data, bool dump, bool json);
void PrintDone(const char* what, const std::string& name, const EFI_GUID& guid, bool json);
void PrintCompacted(uint64_t before, uint64_t after, bool json);
void PrintCheck(const CheckReport& report, bool json);

}  // namespace bsp::nvram
