#pragma once
// The driver behind the hwax stand-in: what a kernel-mode hardware-access driver keeps for its
// user-mode callers. Mappings and allocations are identified by handles; misuse by the caller
// (an unknown handle, a pointer that does not belong to its handle, a bad size) is recorded as a
// fault the tests can read and never crashes the board.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace board {

class Machine;

struct DriverMapping {
    uint64_t physical = 0;
    uint64_t length = 0;
    uint8_t* pointer = nullptr;
};

struct DriverAllocation {
    uint64_t physical = 0;
    uint64_t length = 0;
};

// One call of the firmware's 32-bit entry point with its 17-byte parameter block.
struct Seg32Call {
    uint32_t entry = 0;
    std::array<uint8_t, 17> block{};
    bool operator==(const Seg32Call&) const = default;
};

// A port write made with SetPortValReg, with the register values it carried.
struct RegisterPortWrite {
    uint16_t port = 0;
    uint32_t value = 0;
    std::array<uint32_t, 7> registers{};
    bool operator==(const RegisterPortWrite&) const = default;
};

class HwaxDriver {
  public:
    explicit HwaxDriver(Machine& machine) : machine_(machine) {}

    // Ports: size 1, 2 or 4. A read writes only the low `size` bytes of *result.
    bool GetPortVal(uint32_t port, uint32_t* result, uint32_t size);
    bool SetPortVal(uint32_t port, uint32_t value, uint32_t size);
    bool SetPortValReg(uint32_t port, uint32_t value, uint32_t size,
                       const uint32_t (&registers)[7]);

    // Null when the range is not backed by one region (or refused by the map filter).
    void* MapPhysToLin(uint64_t physical, uint32_t length, void** handle);
    bool UnmapPhysicalMemory(void* handle, void* mapped);
    // Contiguous, zeroed, below 4 GiB; 0 when the pool is exhausted.
    uint64_t AllocatePhysMemory(uint32_t length, void** handle);
    void FreePhysMemory(void* handle);

    bool Seg32Callback(uint32_t entry, const uint8_t (&block)[17]);
    bool ReadMsr(uint32_t index, uint64_t* value);
    bool WriteMsr(uint32_t index, const uint64_t* value);
    // The board's way to run CPUID for a deliverable (the instruction cannot reach the model).
    bool Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t* registers);

    // Caller misuse, one line per fault, in order.
    const std::vector<std::string>& Faults() const { return faults_; }
    void ClearFaults() { faults_.clear(); }
    size_t LiveMappings() const { return mappings_.size(); }
    size_t LiveAllocations() const { return allocations_.size(); }
    const std::map<uintptr_t, DriverMapping>& Mappings() const { return mappings_; }

    const std::vector<RegisterPortWrite>& RegisterWrites() const { return registerWrites_; }
    const std::vector<Seg32Call>& Seg32Calls() const { return seg32Calls_; }
    // Optional board handler for SEG32_CALLBACK (firmware's 32-bit entry point).
    void SetSeg32Handler(std::function<void(const Seg32Call&)> handler) {
        seg32Handler_ = std::move(handler);
    }
    // Fault injection: a mapping for which the filter returns false fails as unbacked.
    void SetMapFilter(std::function<bool(uint64_t physical, uint64_t length)> filter) {
        mapFilter_ = std::move(filter);
    }

  private:
    void GetFault(std::string text) { faults_.push_back(std::move(text)); }
    void* NewHandle() { return reinterpret_cast<void*>(nextHandle_++); }

    Machine& machine_;
    uintptr_t nextHandle_ = 0x1000;
    std::map<uintptr_t, DriverMapping> mappings_;
    std::map<uintptr_t, DriverAllocation> allocations_;
    std::vector<std::string> faults_;
    std::vector<RegisterPortWrite> registerWrites_;
    std::vector<Seg32Call> seg32Calls_;
    std::function<void(const Seg32Call&)> seg32Handler_;
    std::function<bool(uint64_t, uint64_t)> mapFilter_;
};

}  // namespace board
