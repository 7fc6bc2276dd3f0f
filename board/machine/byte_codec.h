#pragma once
// Little-endian byte helpers of the board: loads and stores on byte pointers (records shared
// with the deliverables, tables, images), and the writer and reader of the blobs of the board
// state directory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace board {

inline uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t LoadLe64(const uint8_t* p) {
    return uint64_t{LoadLe32(p)} | uint64_t{LoadLe32(p + 4)} << 32;
}
inline void StoreLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreLe64(uint8_t* p, uint64_t v) {
    StoreLe32(p, static_cast<uint32_t>(v));
    StoreLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The same at offset `at` of a byte vector; the bytes must lie inside it.
inline uint16_t LoadLe16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline uint32_t LoadLe32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}
inline uint64_t LoadLe64(const std::vector<uint8_t>& b, size_t at) {
    return uint64_t{LoadLe32(b, at)} | uint64_t{LoadLe32(b, at + 4)} << 32;
}
inline void StoreLe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    for (int i = 0; i < 2; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreLe64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

class ByteWriter {
  public:
    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v) { Le(v, 2); }
    void U32(uint32_t v) { Le(v, 4); }
    void U64(uint64_t v) { Le(v, 8); }
    void GetBytes(const void* data, size_t length) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + length);
    }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

  private:
    void Le(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> bytes_;
};

// Reads stop at the end of the data: every read after an overrun fails and ok() turns false.
class ByteReader {
  public:
    explicit ByteReader(const std::vector<uint8_t>& data) : data_(data) {}
    bool U8(uint8_t& v) { return Le(v, 1); }
    bool U16(uint16_t& v) { return Le(v, 2); }
    bool U32(uint32_t& v) { return Le(v, 4); }
    bool U64(uint64_t& v) { return Le(v, 8); }
    bool GetBytes(void* out, size_t length) {
        if (!Take(length)) return false;
        const uint8_t* src = data_.data() + pos_ - length;
        auto* dst = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < length; ++i) dst[i] = src[i];
        return true;
    }
    bool Ok() const { return ok_; }
    size_t Remaining() const { return data_.size() - pos_; }

  private:
    bool Take(size_t n) {
        if (!ok_ || data_.size() - pos_ < n) return ok_ = false;
        pos_ += n;
        return true;
    }
    template <typename T>
    bool Le(T& v, int n) {
        if (!Take(static_cast<size_t>(n))) return false;
        uint64_t x = 0;
        for (int i = 0; i < n; ++i) x |= uint64_t{data_[pos_ - n + i]} << (8 * i);
        v = static_cast<T>(x);
        return true;
    }
    const std::vector<uint8_t>& data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace board
