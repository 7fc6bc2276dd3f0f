#pragma once
// A simulated SMRAM region: one contiguous block from which the SMM core hands out pools
// (8-byte aligned) and pages (4 KiB aligned). Code outside SMM must never be handed a
// buffer that overlaps it.
#include <cstddef>
#include <cstdint>
#include <map>

namespace board {

class Smram {
  public:
    static constexpr size_t kDefaultSize = 16u << 20;

    explicit Smram(size_t size = kDefaultSize);
    ~Smram();
    Smram(const Smram&) = delete;
    Smram& operator=(const Smram&) = delete;

    void* Allocate(size_t size, size_t alignment);  // null when full
    bool Free(void* p);
    bool Overlaps(const void* p, size_t length) const;
    bool Contains(const void* p, size_t length) const;

    uint8_t* Base() const { return base_; }
    size_t Size() const { return size_; }
    size_t LiveAllocations() const { return used_.size(); }
    size_t LiveBytes() const;
    // Limits the bytes that may be live at once (0 = the whole region).
    void SetLimit(size_t bytes) { limit_ = bytes; }

  private:
    uint8_t* base_;
    size_t size_;
    size_t limit_ = 0;
    std::map<size_t, size_t> used_;  // offset -> length
    size_t filledTo_ = 0;            // bytes below this hold the prior contents already
};

}  // namespace board
