#pragma once
// Records what a driver did to the machine, in order, so a test can assert the exact sequence.
#include <cstdint>
#include <vector>

namespace board {

enum class AccessKind : uint8_t {
    kPortRead,
    kPortWrite,
    kMap,       // address = physical base, size = length
    kUnmap,     // address = physical base, size = length
    kMemRead,   // single accesses the board can see (device windows, board-side reads)
    kMemWrite,
    kMsrRead,
    kMsrWrite,
    kCpuid,     // address = leaf, value = sub-leaf
};

struct Access {
    AccessKind kind;
    uint64_t address;
    uint64_t value;
    uint32_t size;
    bool operator==(const Access&) const = default;
};

class AccessLog {
public:
    void SetEnabled(bool on) { enabled_ = on; }
    bool Enabled() const { return enabled_; }
    void GetRecord(AccessKind kind, uint64_t address, uint64_t value, uint32_t size) {
        if (enabled_) entries_.push_back({kind, address, value, size});
    }
    const std::vector<Access>& Entries() const { return entries_; }
    void Clear() { entries_.clear(); }

    // Only the entries of one kind, in order (e.g. every port write).
    std::vector<Access> Only(AccessKind kind) const;

private:
    bool enabled_ = true;
    std::vector<Access> entries_;
};

}  // namespace board
