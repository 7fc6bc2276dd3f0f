#pragma once
// The processor as drivers see it: MSRs and CPUID. MSRs hold plain values unless a handler
// claims the index (e.g. a mailbox whose reads depend on earlier writes).
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace board {

struct CpuidResult {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
    bool operator==(const CpuidResult&) const = default;
};

class MsrHandler {
  public:
    virtual ~MsrHandler() = default;
    virtual uint64_t MsrRead(uint32_t index) = 0;
    virtual void MsrWrite(uint32_t index, uint64_t value) = 0;
};

class Processor {
  public:
    void SetMsr(uint32_t index, uint64_t value) { msrs_[index] = value; }
    uint64_t Msr(uint32_t index) const;  // plain value (0 when never set)
    const std::map<uint32_t, uint64_t>& Msrs() const { return msrs_; }
    void AttachMsr(uint32_t index, MsrHandler* handler) { handlers_[index] = handler; }
    uint64_t ReadMsr(uint32_t index);
    void WriteMsr(uint32_t index, uint64_t value);

    void SetCpuid(uint32_t leaf, uint32_t subleaf, CpuidResult result) {
        cpuid_[{leaf, subleaf}] = result;
    }
    // Leaves never set read as zeros.
    CpuidResult Cpuid(uint32_t leaf, uint32_t subleaf) const;

  private:
    std::map<uint32_t, uint64_t> msrs_;
    std::map<uint32_t, MsrHandler*> handlers_;
    std::map<std::pair<uint32_t, uint32_t>, CpuidResult> cpuid_;
};

}  // namespace board
