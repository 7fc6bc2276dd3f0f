#include "board/firmware/capsule.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "board/machine/byte_codec.h"

namespace board::capsule {

const uint8_t kCapsuleGuid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                  0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};

// The standard 64-bit FNV-1a offset basis and prime. Check values stored in existing capsules
// depend on both, so changing either makes those capsules fail.
constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

namespace {

// The running hash goes in and comes out, so hashing two pieces in turn equals hashing them
// joined. That is why byte mode needs no carry buffer.
uint64_t FnvBytes(uint64_t h, const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        h ^= bytes[i];
        h *= kFnvPrime;
    }
    return h;
}

// Whole 32-byte steps of the four lanes. The lanes live in locals here, so the compiler keeps
// them in registers: each step is a load, an xor and a multiply with no store in between.
void LaneSteps(uint64_t* lane, const uint8_t* bytes, size_t steps) {
    uint64_t a = lane[0], b = lane[1], c = lane[2], d = lane[3];
    for (size_t s = 0; s < steps; ++s, bytes += 32) {
        a = (a ^ LoadLe64(bytes)) * kFnvPrime;
        b = (b ^ LoadLe64(bytes + 8)) * kFnvPrime;
        c = (c ^ LoadLe64(bytes + 16)) * kFnvPrime;
        d = (d ^ LoadLe64(bytes + 24)) * kFnvPrime;
    }
    lane[0] = a, lane[1] = b, lane[2] = c, lane[3] = d;
}

}  // namespace

// The lanes start from four different values, so lanes fed identical words still end up different.
CheckValueStream::CheckValueStream(bool words)
    : words_(words),
      lane_{kFnvOffset, kFnvOffset ^ 1, kFnvOffset ^ 2, kFnvOffset ^ 3},
      bytes_(kFnvOffset) {}

void CheckValueStream::Add(const uint8_t* bytes, size_t length) {
    if (length == 0) return;  // `bytes` may then be null, which memcpy must not see
    length_ += length;
    if (!words_) {
        bytes_ = FnvBytes(bytes_, bytes, length);
        return;
    }
    if (carried_ != 0) {
        // Tops up the unfinished step first. With 20 bytes carried and 50 arriving, 12 complete
        // the step, the remaining 38 give one more whole step, and 6 are carried on.
        const size_t take = std::min(length, sizeof(carry_) - carried_);
        std::memcpy(carry_ + carried_, bytes, take);
        carried_ += take, bytes += take, length -= take;
        if (carried_ < sizeof(carry_)) return;
        LaneSteps(lane_, carry_, 1);
        carried_ = 0;
    }
    LaneSteps(lane_, bytes, length / 32);
    carried_ = length % 32;
    // LaneSteps advanced only its own copy of the pointer, so the tail is still found from the
    // start of the input: for 50 bytes, the 18 from offset 32.
    std::memcpy(carry_, bytes + length - carried_, carried_);
}

uint64_t CheckValueStream::Value() const {
    if (!words_) return bytes_;
    // The tail is hashed byte by byte and mixed with the total length, then the lanes are folded
    // in order. No member changes, so more bytes may be added afterwards. A 16 MiB image divides
    // evenly by 32 and has no tail.
    uint64_t h = FnvBytes(kFnvOffset, carry_, carried_) ^ length_;
    for (uint64_t v : lane_) h = (h ^ v) * kFnvPrime;
    return h;
}

uint64_t ByteCheckValue(const uint8_t* image, size_t length) {
    CheckValueStream stream(false);
    stream.Add(image, length);
    return stream.Value();
}

uint64_t ImageCheckValue(const uint8_t* image, size_t length) {
    CheckValueStream stream(true);
    stream.Add(image, length);
    return stream.Value();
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
    // A 16-bit little-endian field: 0x1000 is stored as 0x00, 0x10, and ImageOffset joins the two
    // bytes again.
    h[kImageOffsetOffset] = static_cast<uint8_t>(kHeaderSize);
    h[kImageOffsetOffset + 1] = static_cast<uint8_t>(kHeaderSize >> 8);
    std::memcpy(h + kCheckTagOffset, "BSPW", 4);
    // The value covers the image alone, so changing the header's flags does not invalidate it.
    StoreLe64(h + kCheckValueOffset, ImageCheckValue(image.data(), image.size()));
    std::memcpy(h + kHeaderSize, image.data(), image.size());
    return out;
}

uint32_t ImageOffset(const uint8_t* header) {
    return uint32_t(header[kImageOffsetOffset]) | uint32_t(header[kImageOffsetOffset + 1]) << 8;
}

bool WordCheckValue(const uint8_t* header) {
    return std::memcmp(header + kCheckTagOffset, "BSPW", 4) == 0;
}

std::string HeaderProblem(const uint8_t* c, size_t length) {
    // Must come first: the later tests read fields up to the check tag without looking at the
    // length again.
    if (length < kHeaderSize) return "shorter than a capsule header";
    if (std::memcmp(c + kGuidOffset, kCapsuleGuid, 16) != 0) return "not this board's capsule GUID";
    if (LoadLe32(c + kHeaderSizeOffset) != kHeaderSize) return "header size is not 0x1000";
    if (LoadLe32(c + kCapsuleSizeOffset) != kCapsuleSize || length != kCapsuleSize)
        return "capsule size is not 0x1001000";
    // The length is exactly 0x1001000 by now, so the largest offset that passes is 0x1000.
    if (ImageOffset(c) + uint64_t{kImageSize} > length)
        return "image offset runs the image past the end";
    if (!WordCheckValue(c) && std::memcmp(c + kCheckTagOffset, "BSPC", 4) != 0)
        return "no check value";
    return {};
}

std::string ValueProblem(const uint8_t* header, uint64_t imageValue) {
    return LoadLe64(header + kCheckValueOffset) == imageValue
               ? std::string()
               : std::string("check value does not match the image");
}

std::string Problem(const uint8_t* c, size_t length) {
    std::string header = HeaderProblem(c, length);
    if (!header.empty()) return header;
    const uint8_t* image = c + ImageOffset(c);
    return ValueProblem(c, WordCheckValue(c) ? ImageCheckValue(image, kImageSize)
                                             : ByteCheckValue(image, kImageSize));
}

// Checks only the GUID and that the image fits; the size fields and the check value are left to
// Problem.
std::vector<uint8_t> ImageOf(const std::vector<uint8_t>& c) {
    if (c.size() < kHeaderSize || std::memcmp(c.data(), kCapsuleGuid, 16) != 0) return {};
    const uint32_t offset = ImageOffset(c.data());
    if (offset + uint64_t{kImageSize} > c.size()) return {};
    return std::vector<uint8_t>(c.begin() + offset, c.begin() + offset + kImageSize);
}

}  // namespace board::capsule
