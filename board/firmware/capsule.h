#pragma once
// The board's firmware capsule (".CAP"): a 0x1000-byte header followed by the 16 MiB image.
// Besides the fields the update plug-in reads, the header carries the board's own check
// value over the image, which the secure-flash service verifies.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace board::capsule {

inline constexpr uint32_t kHeaderSize = 0x1000;
inline constexpr uint32_t kImageSize = 0x01000000;
inline constexpr uint32_t kCapsuleSize = kHeaderSize + kImageSize;
// 4A3CA68B-7723-48FB-803D-578CC1FEC44D in memory order.
extern const uint8_t kCapsuleGuid[16];

// Header offsets.
inline constexpr uint32_t kGuidOffset = 0;
inline constexpr uint32_t kHeaderSizeOffset = 16;
inline constexpr uint32_t kFlagsOffset = 20;
inline constexpr uint32_t kCapsuleSizeOffset = 24;
inline constexpr uint32_t kImageOffsetOffset = 28;
inline constexpr uint32_t kCheckTagOffset = 0x40;    // "BSPW" (or "BSPC" in older capsules)
inline constexpr uint32_t kCheckValueOffset = 0x48;  // u64 check value of the image

// The check value of an image under the tag "BSPW": FNV-1a steps over 64-bit little-endian
// words in four interleaved lanes, folded together with the length; an integrity check, not a
// signature. Four independent lanes let the multiplications overlap.
uint64_t ImageCheckValue(const uint8_t* image, size_t length);
// The value under the older tag "BSPC": 64-bit FNV-1a byte by byte. Still accepted.
uint64_t ByteCheckValue(const uint8_t* image, size_t length);

// The check value of bytes that arrive in pieces, in order: over all of them, the value
// ImageCheckValue (words) or ByteCheckValue (bytes) gives over the whole.
class CheckValueStream {
  public:
    explicit CheckValueStream(bool words = true);
    void Add(const uint8_t* bytes, size_t length);
    uint64_t Value() const;

  private:
    bool words_;
    uint64_t lane_[4];
    uint64_t bytes_;
    uint8_t carry_[32] = {};  // the bytes of an unfinished 32-byte step
    size_t carried_ = 0;
    size_t length_ = 0;
};

// Wraps a 16 MiB image. Throws std::invalid_argument for another size.
std::vector<uint8_t> Make(const std::vector<uint8_t>& image);

// What is wrong with a capsule in the eyes of the board's firmware, or empty when it is sound:
// GUID, header size, capsule size, image offset, check value.
std::string Problem(const uint8_t* capsule, size_t length);
// The same in two steps, for a capsule whose image is not kept: everything but the check value
// from the header (the first kHeaderSize bytes of a capsule of `length` bytes), then the check
// value against the one computed over the image.
std::string HeaderProblem(const uint8_t* header, size_t length);
std::string ValueProblem(const uint8_t* header, uint64_t imageValue);
// Header fields: where the image starts; whether the check value is over words ("BSPW").
uint32_t ImageOffset(const uint8_t* header);
bool WordCheckValue(const uint8_t* header);

// The image inside a capsule (the bytes from the image offset), or empty when the header is
// not this board's.
std::vector<uint8_t> ImageOf(const std::vector<uint8_t>& capsule);

}  // namespace board::capsule
