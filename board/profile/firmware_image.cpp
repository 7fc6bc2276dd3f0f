#include "board/profile/firmware_image.h"

#include <cstring>
#include <iterator>
#include <stdexcept>

#include "board/machine/byte_codec.h"

namespace board::image {

namespace {

// Const, so the references that GetArea returns stay valid while the program runs.
const std::vector<Area> kAreas(std::begin(contracts::kFlashAreas),
                               std::end(contracts::kFlashAreas));

constexpr uint8_t kNvramFileGuid[16] = {0xA3, 0xB9, 0xF5, 0xCE, 0x6D, 0x47, 0x7F, 0x49,
                                        0x9F, 0xDC, 0xE9, 0x81, 0x43, 0xE0, 0x42, 0x2C};
constexpr uint8_t kFfsGuid[16] = {0x78, 0xE5, 0x8C, 0x8C, 0x3D, 0x8A, 0x1C, 0x4F,
                                  0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3};
constexpr uint32_t kRecordHeaderBytes = 8;

// Copies no terminating zero; a field that needs one must have been cleared before.
void PutText(std::vector<uint8_t>& b, size_t at, const std::string& s) {
    std::memcpy(b.data() + at, s.data(), s.size());
}

// An xorshift generator whose start value mixes the area's offset with the seed, so the same
// options give the same bytes while areas differ from each other. Each step yields eight bytes,
// lowest first, and the test on k cuts the last step short when the size is not a multiple of 8.
void FillPseudoRandom(std::vector<uint8_t>& b, const Area& a, uint32_t seed) {
    uint64_t x = 0x9E3779B97F4A7C15ull ^ (uint64_t{a.offset} << 8) ^ seed;
    for (uint32_t i = 0; i < a.size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (uint32_t k = 0; k < 8 && i + k < a.size; ++k)
            b[a.offset + i + k] = static_cast<uint8_t>(x >> (8 * k));
    }
}

// A firmware-volume header (72 bytes, optionally an extended header behind it) followed by
// one file header.
void WriteVolumeHeader(std::vector<uint8_t>& b, const Area& a, bool extended) {
    const size_t at = a.offset;
    std::memset(b.data() + at, 0, 72);
    std::memcpy(b.data() + at + 16, kFfsGuid, 16);
    StoreLe64(b, at + 32, a.size);
    PutText(b, at + 40, "_FVH");
    StoreLe32(b, at + 44, 0x0004FEFF);
    StoreLe16(b, at + 48, 72);
    b[at + 55] = 2;
    // The block map has one entry, block count and block size; the eight zero bytes left behind it
    // by the memset end the map.
    StoreLe32(b, at + 56, a.size / kBlockSize);
    StoreLe32(b, at + 60, kBlockSize);
    uint32_t end = 72;
    if (extended) {
        StoreLe16(b, at + 52, 72);
        std::memset(b.data() + at + 72, 0x11, 16);  // volume name
        StoreLe32(b, at + 72 + 16, 20);
        // The extended header ends at 72 + 20 = 92, and the file header starts at the next
        // multiple of 8, which is 96.
        end = 96;
    }
    StoreLe32(b, at + end + 16, 0xFFFFFFFF);  // file header fields stay random but for the state
    b[at + end + 23] = 0xF8;
}

// An empty NVAR store: volume header, the NVRAM file header, erased records area.
void WriteNvramStore(std::vector<uint8_t>& b, const Area& a) {
    std::memset(b.data() + a.offset, 0xFF, a.size);
    WriteVolumeHeader(b, a, false);
    // This file header begins where the volume header ends and overwrites the two fields
    // WriteVolumeHeader has just set there, so it has to be written second.
    const size_t file = a.offset + 72;
    std::memcpy(b.data() + file, kNvramFileGuid, 16);
    StoreLe16(b, file + 16, 0);
    b[file + 18] = 0x01;
    b[file + 19] = 0x00;
    // The file spans the rest of the area, with its size stored as 24 bits, low byte first: an
    // area of 0x20000 bytes gives 0x1FFB8, stored as B8 FF 01.
    const uint32_t size = a.size - 72;
    b[file + 20] = static_cast<uint8_t>(size);
    b[file + 21] = static_cast<uint8_t>(size >> 8);
    b[file + 22] = static_cast<uint8_t>(size >> 16);
    b[file + 23] = 0xF0;  // state 0x0F, stored inverted
}

}  // namespace

const uint8_t kLocatorGuid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                  0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};

const std::vector<Area>& GetAreas() { return kAreas; }

const Area& GetArea(const std::string& name) {
    for (const Area& a : kAreas) {
        if (name == a.name) return a;
    }
    throw std::out_of_range("no flash area " + name);
}

// The data lengths 6, 9 and 12 take 2, 3 and 0 bytes of padding in WriteRecords.
std::vector<Record> ImageOptions::DefaultRecords() {
    return {
        {"MACA", {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E}},
        {"SNUM", {'B', 'S', 'P', '0', '0', '0', '1', '2', '3'}},
        {"SICF", {'S', 'I', 'C', 'F', '-', 'c', 'o', 'n', 'f', 'i', 'g', 0}},
    };
}

void WriteInformationBlock(std::vector<uint8_t>& image, uint32_t at, const Identity& identity) {
    std::memset(image.data() + at, 0, kInfoBlockSize);
    PutText(image, at, "$BOOTEFI$");
    image[at + 11] = static_cast<uint8_t>(identity.compatibility);
    // Each text is cut so that a zero from the memset stays behind it: the model field runs from
    // 14 to 73, so 59 characters leave byte 73 as its end.
    PutText(image, at + 14, identity.model.substr(0, 59));
    PutText(image, at + 74, identity.brand.substr(0, 31));
    PutText(image, at + 106, identity.project.substr(0, 5));
    PutText(image, at + 112, identity.version.substr(0, 15));
    PutText(image, at + 128, identity.date.substr(0, 15));
}

void WriteRecords(std::vector<uint8_t>& image, const std::vector<Record>& records) {
    std::memset(image.data() + kRecordBlockOffset + kRecordHeaderBytes, 0xFF,
                kRecordBlockSize - kRecordHeaderBytes);
    size_t at = kRecordBlockOffset + kRecordHeaderBytes;
    for (const Record& r : records) {
        // Rounds up to a multiple of 4, so 9 data bytes take 12 and the next record starts 20
        // bytes on. The stored length stays 9, and the padding keeps its 0xFF.
        const size_t padded = (r.data.size() + 3) & ~size_t{3};
        // A record may end exactly at the end of the block. When this throws, the old records are
        // already erased and those before this one are written.
        if (at + 8 + padded > kRecordBlockOffset + kRecordBlockSize)
            throw std::length_error("records do not fit the record block");
        PutText(image, at, r.tag.substr(0, 4));
        StoreLe32(image, at + 4, static_cast<uint32_t>(r.data.size()));
        std::memcpy(image.data() + at + 8, r.data.data(), r.data.size());
        at += 8 + padded;
    }
}

std::vector<Record> ReadRecords(const std::vector<uint8_t>& image) {
    std::vector<Record> out;
    size_t at = kRecordBlockOffset + kRecordHeaderBytes;
    const size_t end = kRecordBlockOffset + kRecordBlockSize;
    // Stops at the first erased word where a tag would be, which is what WriteRecords leaves
    // behind the last record, or when no record header fits any more.
    while (at + 8 <= end && LoadLe32(image, at) != 0xFFFFFFFF) {
        const uint32_t length = LoadLe32(image, at + 4);
        const size_t padded = (size_t{length} + 3) & ~size_t{3};
        // An impossible length ends the walk, and the records found so far are returned. The test
        // on length itself also holds where size_t has 32 bits and the rounding above could wrap
        // to a small number.
        if (length > kRecordBlockSize || at + 8 + padded > end) break;
        out.push_back(
            {std::string(reinterpret_cast<const char*>(&image[at]), 4),
             std::vector<uint8_t>(image.begin() + at + 8, image.begin() + at + 8 + length)});
        at += 8 + padded;
    }
    return out;
}

bool ReadIdentity(std::span<const uint8_t> image, Identity& out) {
    if (image.size() != kImageSize) return false;
    size_t guid = 0;
    for (size_t p = kImageSize - 16; p > 0; p -= 8) {
        if (std::memcmp(&image[p], kLocatorGuid, 16) == 0) {
            guid = p;
            break;
        }
    }
    if (guid == 0) return false;
    for (size_t p = guid; p + kInfoBlockSize <= kImageSize; ++p) {
        if (std::memcmp(&image[p], "$BOOTEFI$", 9) != 0) continue;
        auto text = [&](size_t at, size_t max) {
            const char* s = reinterpret_cast<const char*>(&image[p + at]);
            return std::string(s, strnlen(s, max));
        };
        out.compatibility = static_cast<char>(image[p + 11]);
        out.model = text(14, 60);
        out.brand = text(74, 32);
        out.project = text(106, 5);
        out.version = text(112, 16);
        out.date = text(128, 16);
        return true;
    }
    return false;
}

std::vector<uint8_t> BuildImage(const ImageOptions& options) {
    std::vector<uint8_t> b(kImageSize, 0xFF);
    for (const Area& a : kAreas) {
        const std::string name = a.name;
        if (name == "NVRAM" || name == "NVRAM_BACKUP") {
            // These areas get no pseudo-random fill, because their space for records must read as
            // erased.
            WriteNvramStore(b, a);
            continue;
        }
        FillPseudoRandom(b, a, options.seed);
        if (name == "ME") {
            // Flash descriptor signature, then the manifest in the first 128 KiB.
            std::memset(b.data(), 0xFF, 16);
            StoreLe32(b, 16, 0x0FF0A55A);
            const uint32_t m = kMeManifestOffset;
            PutText(b, m, "$MN2");
            StoreLe32(b, m + 4, 0);
            StoreLe16(b, m + 8, options.me.major);
            StoreLe16(b, m + 10, options.me.minor);
            StoreLe16(b, m + 12, options.me.hotfix);
            StoreLe16(b, m + 14, options.me.build);
            continue;
        }
        // The large volumes carry an extended header, so the verify step's header skip is used.
        WriteVolumeHeader(b, a, name == "FV_MAIN" || name == "FV_BB");
    }
    // The record block: 8 bytes the firmware keeps as they are, then the records.
    PutText(b, kRecordBlockOffset, "$RBK");
    StoreLe32(b, kRecordBlockOffset + 4, 0x00010000);
    // Erases the block behind its 8-byte header first, which removes the pseudo-random bytes of
    // the surrounding area.
    WriteRecords(b, options.records);
    PutText(b, kBsaOffset, "BSA_");
    StoreLe32(b, kBsaOffset + 4, kBsaDataSize);
    for (uint32_t i = 0; i < kBsaDataSize; ++i)
        b[kBsaOffset + 8 + i] = static_cast<uint8_t>(0xB0 + i);
    std::memcpy(b.data() + kLocatorOffset, kLocatorGuid, 16);
    WriteInformationBlock(b, kInfoBlockOffset, options.identity);
    return b;
}

// Built on the first call; C++ makes concurrent first callers wait for that one construction.
const std::vector<uint8_t>& DefaultImage() {
    static const std::vector<uint8_t> kImage = BuildImage();
    return kImage;
}

}  // namespace board::image
