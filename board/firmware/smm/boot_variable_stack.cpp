#include "board/firmware/smm/boot_variable_stack.h"

#include <cstring>

#include "board/machine/byte_codec.h"
#include "uefi/nvram_handoff.h"
#include "uefi/variable_protocols.h"

namespace board {

namespace {

// The runtime services and the callback are plain functions without an object argument, so they
// find their instance here. Instances nest: each one keeps the one before it and puts it back, so
// they must be destroyed in reverse order of creation.
BootVariableStack* g_stack = nullptr;

uint64_t AddressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

void Describe(uint8_t* descriptor, const std::vector<uint8_t>& image, uint32_t dataOffset) {
    StoreLe64(descriptor + BOOT_STORE_IMAGE, AddressOf(image.data()));
    StoreLe64(descriptor + BOOT_STORE_SIZE, image.size());
    std::memcpy(descriptor + BOOT_STORE_DATA_OFFSET, &dataOffset, 4);
}

}  // namespace

BootVariableStack* BootVariableStack::Current() { return g_stack; }

BootVariableStack::BootVariableStack(std::vector<uint8_t> nv, uint32_t dataOffset)
    : nv_(std::move(nv)), volatile_(kVolatileSize, 0xFF) {
    // The descriptors keep the address and length of the vectors' memory. Resizing a vector later
    // would leave its descriptor pointing at the old memory.
    Describe(nvDescriptor_, nv_, dataOffset);
    Describe(volatileDescriptor_, volatile_, 0);
    StoreLe64(context_ + BOOT_CONTEXT_NV_STORE, AddressOf(nvDescriptor_));
    StoreLe64(context_ + BOOT_CONTEXT_VOLATILE_STORE, AddressOf(volatileDescriptor_));
    runtime_.GetVariable = GetVariable;
    runtime_.SetVariable = SetVariable;

    uint8_t mailbox[NVRAM_MAILBOX_SIZE];
    StoreLe64(mailbox + NVRAM_MAILBOX_CONTEXT, AddressOf(context_));
    StoreLe64(mailbox + NVRAM_MAILBOX_CALLBACK, reinterpret_cast<uintptr_t>(&Callback));
    StoreLe64(mailbox + NVRAM_MAILBOX_STATUS, AddressOf(status_));
    variables_[KeyOf(u"NvramMailBox", &VARIABLE_SMI_GUID)] = {
        EFI_VARIABLE_BOOTSERVICE_ACCESS,
        std::vector<uint8_t>(mailbox, mailbox + NVRAM_MAILBOX_SIZE)};
    previous_ = g_stack;
    g_stack = this;
}

BootVariableStack::~BootVariableStack() {
    if (g_stack == this) g_stack = previous_;
}

// Only the description changes; nv_ keeps its memory and real length.
void BootVariableStack::SetDescribedNvSize(uint64_t size) { StoreLe64(nvDescriptor_ + 8, size); }
void BootVariableStack::RedirectNvImage(void* image) { StoreLe64(nvDescriptor_, AddressOf(image)); }

void BootVariableStack::SetDescribedVolatileSize(uint64_t size) {
    StoreLe64(volatileDescriptor_ + 8, size);
}

void BootVariableStack::RemoveMailbox() {
    variables_.erase(KeyOf(u"NvramMailBox", &VARIABLE_SMI_GUID));
}

bool BootVariableStack::HasVariable(const std::u16string& name) const {
    for (auto& [key, v] : variables_) {
        if (key.first == name) return true;
    }
    return false;
}

// Both the name and the 16 GUID bytes form the key, so equal names under different GUIDs are
// separate variables.
BootVariableStack::Key BootVariableStack::KeyOf(const CHAR16* name, const EFI_GUID* guid) {
    const auto* g = reinterpret_cast<const uint8_t*>(guid);
    return {std::u16string(name), std::vector<uint8_t>(g, g + 16)};
}

EFI_STATUS EFIAPI BootVariableStack::GetVariable(const CHAR16* name, const EFI_GUID* guid,
                                                 UINT32* attributes, UINTN* size, VOID* data) {
    if (g_stack == nullptr || name == nullptr || guid == nullptr || size == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto it = g_stack->variables_.find(KeyOf(name, guid));
    if (it == g_stack->variables_.end()) return EFI_NOT_FOUND;
    // Attributes are filled in even when the buffer then proves too small. A caller can therefore
    // ask with size 0, get the needed size and call again.
    if (attributes != nullptr) *attributes = it->second.attributes;
    if (*size < it->second.data.size()) {
        *size = it->second.data.size();
        return EFI_BUFFER_TOO_SMALL;
    }
    *size = it->second.data.size();
    if (data == nullptr && *size != 0) return EFI_INVALID_PARAMETER;
    if (*size != 0) std::memcpy(data, it->second.data.data(), *size);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootVariableStack::SetVariable(const CHAR16* name, const EFI_GUID* guid,
                                                 UINT32 attributes, UINTN size, const VOID* data) {
    if (g_stack == nullptr || name == nullptr || guid == nullptr) return EFI_INVALID_PARAMETER;
    Key key = KeyOf(name, guid);
    // An empty value or attributes without boot-service access delete the variable, as UEFI
    // defines it. Deleting a name that is not there gives EFI_NOT_FOUND.
    if (size == 0 || (attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
        return g_stack->variables_.erase(key) == 1 ? EFI_SUCCESS : EFI_NOT_FOUND;
    }
    if (data == nullptr) return EFI_INVALID_PARAMETER;
    const auto* b = static_cast<const uint8_t*>(data);
    g_stack->variables_[key] = {attributes, std::vector<uint8_t>(b, b + size)};
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootVariableStack::Callback() {
    if (g_stack == nullptr) return EFI_NOT_READY;
    ++g_stack->callbackCalls_;
    return g_stack->callbackStatus_;
}

}  // namespace board
