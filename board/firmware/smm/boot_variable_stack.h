#pragma once
// The boot-time (non-SMM) half of the variable stack, as far as the SMM variable driver meets
// it: its own copies of the non-volatile and volatile store images with their descriptors,
// the context that points at them, the two-byte status block and the callback, the
// NvramMailBox variable that hands all of this over, and the requests it sends through the
// variable SMI (including exit boot services). Boot-time variables other than NvramMailBox
// live in a small map served by the boot-time runtime services.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "uefi/system_table.h"

namespace board {

class BootVariableStack {
  public:
    static constexpr size_t kContextSize = 0x300;
    static constexpr size_t kDescriptorSize = 0x48;
    static constexpr size_t kVolatileSize = 0x10000;

    // nv: the image the boot-time half loaded; dataOffset: its first record.
    BootVariableStack(std::vector<uint8_t> nv, uint32_t dataOffset);
    ~BootVariableStack();
    BootVariableStack(const BootVariableStack&) = delete;
    BootVariableStack& operator=(const BootVariableStack&) = delete;

    EFI_RUNTIME_SERVICES* RuntimeServices() { return &runtime_; }

    const std::vector<uint8_t>& NvImage() const { return nv_; }
    std::vector<uint8_t>& VolatileImage() { return volatile_; }
    uint8_t* StatusBlock() { return status_; }
    int CallbackCalls() const { return callbackCalls_; }
    // The answer of the callback (EFI_SUCCESS unless a test changes it).
    void SetCallbackStatus(EFI_STATUS s) { callbackStatus_ = s; }
    // Describe a different size for the boot-time non-volatile copy (mirroring must stop).
    void SetDescribedNvSize(uint64_t size);
    void SetDescribedVolatileSize(uint64_t size);
    // Points the non-volatile descriptor at other memory (a misbehaving boot-time side).
    void RedirectNvImage(void* image);
    // Without the mailbox the driver's entry fails.
    void RemoveMailbox();

    bool HasVariable(const std::u16string& name) const;

    static BootVariableStack* Current();

  private:
    static EFI_STATUS EFIAPI GetVariable(const CHAR16* name, const EFI_GUID* guid,
                                         UINT32* attributes, UINTN* size, VOID* data);
    static EFI_STATUS EFIAPI SetVariable(const CHAR16* name, const EFI_GUID* guid,
                                         UINT32 attributes, UINTN size, const VOID* data);
    static EFI_STATUS EFIAPI Callback();
    using Key = std::pair<std::u16string, std::vector<uint8_t>>;
    struct Variable {
        uint32_t attributes;
        std::vector<uint8_t> data;
    };
    static Key KeyOf(const CHAR16* name, const EFI_GUID* guid);

    std::vector<uint8_t> nv_;
    std::vector<uint8_t> volatile_;
    alignas(8) uint8_t context_[kContextSize] = {};
    alignas(8) uint8_t nvDescriptor_[kDescriptorSize] = {};
    alignas(8) uint8_t volatileDescriptor_[kDescriptorSize] = {};
    uint8_t status_[2] = {};
    int callbackCalls_ = 0;
    EFI_STATUS callbackStatus_ = EFI_SUCCESS;
    EFI_RUNTIME_SERVICES runtime_{};
    std::map<Key, Variable> variables_;
    BootVariableStack* previous_ = nullptr;
};

}  // namespace board
