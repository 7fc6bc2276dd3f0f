#include <cstdio>

#include "board/nvram/flash_store.h"
#include "board/profile/firmware_image.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/guids.h"
#include "varsmm/store/store_header.h"

namespace board::nvram {

namespace {

constexpr uint64_t kMinimumStore = 96;

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// FvLength of a store header at offset at, or 0 when there is none.
uint64_t StoreLengthAt(std::span<const uint8_t> file, uint64_t at) {
    if (at + kMinimumStore > file.size()) return 0;
    const uint8_t* p = file.data() + at;
    UINTN h = varsmm::HeaderAreaLength(p, file.size() - at);
    // A volume header alone is not enough: the NVRAM file's GUID must follow directly after the
    // header area.
    if (h == 0 || !varsmm::GuidMatchesBytes(varsmm::NVRAM_FILE_GUID, p + h)) return 0;
    return varsmm::HeaderFvLength(p);
}

// Store headers anywhere on a block boundary: what a file of unknown layout holds.
std::string StoresFound(std::span<const uint8_t> file) {
    std::string found;
    for (uint64_t at = 0; at + kMinimumStore <= file.size(); at += FlashChip::kBlockSize) {
        uint64_t length = StoreLengthAt(file, at);
        if (length == 0) continue;
        found += (found.empty() ? "" : ", ") + Hex(at);
        if (at + length > file.size()) found += " (cut short: needs " + Hex(length) + " bytes)";
    }
    return found;
}

std::optional<Areas> FirmwareImageAreas() {
    const image::Area& main = image::GetArea("NVRAM");
    const image::Area& backup = image::GetArea("NVRAM_BACKUP");
    return Areas{main.offset, backup.offset, main.size};
}

}  // namespace

std::optional<Areas> LocateAreas(std::span<const uint8_t> file, std::string& error) {
    const uint64_t size = file.size();
    if (size == image::kImageSize) return FirmwareImageAreas();
    if (size < kMinimumStore) {
        error = "file too short for an NVRAM store (" + std::to_string(size) + " bytes)";
        return std::nullopt;
    }
    // One area, or two of the same size; the main one may have lost its header, or claim a
    // length other than its own (the store in the middle shows where the backup begins).
    if (size % 2 == 0 && StoreLengthAt(file, size / 2) == size / 2) {
        return Areas{0, size / 2, size / 2};
    }
    uint64_t length = StoreLengthAt(file, 0);
    if (length > size) {
        error = "NVRAM store at 0x0 claims " + Hex(length) + " bytes but the file ends at " +
                Hex(size) + " (truncated)";
        return std::nullopt;
    }
    if (length != 0) {
        if (2 * length == size) return Areas{0, length, length};
        return Areas{0, std::nullopt, size};
    }
    std::string found = StoresFound(file);
    if (found.empty()) {
        error = "no NVRAM store found (no volume header with the NVRAM file)";
    } else {
        error = "neither a whole firmware image (" + Hex(image::kImageSize) + " bytes) nor an " +
                "NVRAM area image: " + Hex(size) + " bytes with NVRAM stores at " + found +
                "; is the file cut short?";
    }
    return std::nullopt;
}

}  // namespace board::nvram
