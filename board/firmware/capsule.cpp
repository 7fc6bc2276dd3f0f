#include "board/firmware/capsule.h"

#include <cstring>
#include <stdexcept>

#include "board/profile/byte_codec.h"

namespace board::capsule {

const uint8_t kCapsuleGuid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                  0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};

constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

uint64_t ByteCheckValue(const uint8_t* image, size_t length) {
    uint64_t h = kFnvOffset;
    for (size_t i = 0; i < length; ++i) {
        h ^= image[i];
        h *= kFnvPrime;
    }
    return h;
}

uint64_t ImageCheckValue(const uint8_t* image, size_t length) {
    uint64_t lane[4] = {kFnvOffset, kFnvOffset ^ 1, kFnvOffset ^ 2, kFnvOffset ^ 3};
    size_t i = 0;
    for (; i + 32 <= length; i += 32) {
        for (int k = 0; k < 4; ++k) lane[k] = (lane[k] ^ LoadLe64(image + i + 8 * k)) * kFnvPrime;
    }
    uint64_t h = ByteCheckValue(image + i, length - i) ^ length;
    for (uint64_t v : lane) h = (h ^ v) * kFnvPrime;
    return h;
}

std::vector<uint8_t> Make(const std::vector<uint8_t>& image) {
    if (image.size() != kImageSize)
        throw std::invalid_argument("a firmware image is " + std::to_string(kImageSize) +
                                    " bytes, not " + std::to_string(image.size()));
    std::vector<uint8_t> out(kCapsuleSize, 0);
    uint8_t* h = out.data();
    std::memcpy(h + kGuidOffset, kCapsuleGuid, 16);
    StoreLe32(h + kHeaderSizeOffset, kHeaderSize);
    StoreLe32(h + kFlagsOffset, 0x00050000);
    StoreLe32(h + kCapsuleSizeOffset, kCapsuleSize);
    h[kImageOffsetOffset] = static_cast<uint8_t>(kHeaderSize);
    h[kImageOffsetOffset + 1] = static_cast<uint8_t>(kHeaderSize >> 8);
    std::memcpy(h + kCheckTagOffset, "BSPW", 4);
    StoreLe64(h + kCheckValueOffset, ImageCheckValue(image.data(), image.size()));
    std::memcpy(h + kHeaderSize, image.data(), image.size());
    return out;
}

std::string Problem(const uint8_t* c, size_t length) {
    if (length < kHeaderSize) return "shorter than a capsule header";
    if (std::memcmp(c + kGuidOffset, kCapsuleGuid, 16) != 0) return "not this board's capsule GUID";
    if (LoadLe32(c + kHeaderSizeOffset) != kHeaderSize) return "header size is not 0x1000";
    if (LoadLe32(c + kCapsuleSizeOffset) != kCapsuleSize || length != kCapsuleSize)
        return "capsule size is not 0x1001000";
    const uint32_t offset = uint32_t(c[kImageOffsetOffset]) | uint32_t(c[kImageOffsetOffset + 1])
                                                                  << 8;
    if (offset + uint64_t{kImageSize} > length) return "image offset runs the image past the end";
    const uint8_t* tag = c + kCheckTagOffset;
    const bool words = std::memcmp(tag, "BSPW", 4) == 0;
    if (!words && std::memcmp(tag, "BSPC", 4) != 0) return "no check value";
    const uint64_t value = words ? ImageCheckValue(c + offset, kImageSize)
                                 : ByteCheckValue(c + offset, kImageSize);
    if (LoadLe64(c + kCheckValueOffset) != value) return "check value does not match the image";
    return {};
}

std::vector<uint8_t> ImageOf(const std::vector<uint8_t>& c) {
    if (c.size() < kHeaderSize || std::memcmp(c.data(), kCapsuleGuid, 16) != 0) return {};
    const uint32_t offset = uint32_t(c[kImageOffsetOffset]) | uint32_t(c[kImageOffsetOffset + 1])
                                                                  << 8;
    if (offset + uint64_t{kImageSize} > c.size()) return {};
    return std::vector<uint8_t>(c.begin() + offset, c.begin() + offset + kImageSize);
}

}  // namespace board::capsule
