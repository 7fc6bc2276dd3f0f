// Drives the variable SMI handler. The first input byte chooses the mode:
//  - even: the rest is one communication buffer, handed in at a misalignment taken from the
//    second byte, in an allocation of exactly its length (so any write past it is caught);
//  - odd: the rest is a sequence of well-formed requests (function, name, attributes, data)
//    over a small set of names, with occasional ready-to-lock and exit-boot-services.
// Every answer must be an EFI_STATUS the handler is allowed to give.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "board/devices/flash_chip.h"
#include "board/firmware/flash_access.h"
#include "board/firmware/smm/smm_environment.h"
#include "board/firmware/smm/variable_smi_client.h"
#include "board/machine/machine.h"
#include "varsmm/startup/startup.h"

namespace {

struct Rig {
    board::Machine machine;
    board::FlashChip chip;
    board::FlashAccess flash{chip};
    std::unique_ptr<board::SmmEnvironment> env;
    std::unique_ptr<board::VariableSmiClient> client;
    int requests = 0;

    void Boot() {
        client.reset();
        env.reset();
        board::SmmOptions options;
        options.smramSize = 4u << 20;
        env = std::make_unique<board::SmmEnvironment>(&flash, options);
        client = std::make_unique<board::VariableSmiClient>(*env);
        if (env->Dispatch(VarsmmDriverEntry) != EFI_SUCCESS) std::abort();
        requests = 0;
    }
};

Rig& GetRig() {
    static Rig* r = [] {
        auto* n = new Rig;
        n->machine.GetLog().SetEnabled(false);  // millions of port accesses
        board::Machine::SetCurrent(&n->machine);
        n->Boot();
        return n;
    }();
    // A fresh driver now and then so that early-boot paths keep being reached.
    if (r->requests > 2000) r->Boot();
    return *r;
}

bool Allowed(uint64_t s) {
    switch (s) {
        case EFI_SUCCESS:
        case EFI_INVALID_PARAMETER:
        case EFI_UNSUPPORTED:
        case EFI_BUFFER_TOO_SMALL:
        case EFI_DEVICE_ERROR:
        case EFI_WRITE_PROTECTED:
        case EFI_OUT_OF_RESOURCES:
        case EFI_NOT_FOUND:
        case EFI_ACCESS_DENIED:
        case EFI_SECURITY_VIOLATION:
        case EFI_VOLUME_CORRUPTED:
            return true;
        default:
            return false;
    }
}

void RawBuffer(Rig& r, const uint8_t* data, size_t size) {
    if (size == 0) return;
    size_t misalign = data[0] & 7;
    ++data, --size;
    // Exactly misalign + size bytes: the handler may use nothing beyond.
    auto* block = static_cast<uint8_t*>(std::malloc(misalign + size));
    uint8_t* buffer = block + misalign;
    if (size != 0) std::memcpy(buffer, data, size);
    UINTN length = size;
    r.env->RaiseSmi(VARIABLE_SMI_GUID, buffer, &length);
    size_t skip = (8 - (reinterpret_cast<uintptr_t>(buffer) & 7)) & 7;
    if (size >= skip + 8) {
        uint64_t status;
        std::memcpy(&status, buffer + skip, 8);
        uint64_t function;
        std::memcpy(&function, data + skip, 8);
        // Either ignored (untouched) or answered.
        if (status != function && !Allowed(status)) std::abort();
    }
    std::free(block);
    ++r.requests;
}

void RequestSequence(Rig& r, const uint8_t* data, size_t size) {
    static const char16_t* const kNames[] = {u"A",
                                             u"Setup",
                                             u"BootOrder",
                                             u"Boot0001",
                                             u"MemoryOverwriteRequestControl",
                                             u"MemoryOverwriteRequestControlLock",
                                             u"StdDefaults",
                                             u"PlatformLang",
                                             u"Timeout",
                                             u"LongerVariableName"};
    static const EFI_GUID kGuids[] = {
        {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}},
        {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}},
        {0xBB983CCF, 0x151D, 0x40E1, {0xA0, 0x7B, 0x4A, 0x17, 0xBE, 0x16, 0x82, 0x92}},
        {0xE20939BE, 0x32D4, 0x41BE, {0xA1, 0x50, 0x89, 0x7F, 0x85, 0xD4, 0x98, 0x29}},
        {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}},
        {0x4599D26F, 0x1A11, 0x49B8, {0xB9, 0x1F, 0x85, 0x87, 0x45, 0xCF, 0xF8, 0x24}},
    };
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at + 4 <= size) {
        uint8_t op = next();
        std::u16string name = kNames[next() % (sizeof kNames / sizeof kNames[0])];
        const EFI_GUID& guid = kGuids[next() % (sizeof kGuids / sizeof kGuids[0])];
        uint32_t attributes = next();
        size_t n = next() % 64;
        if ((op & 0xF0) == 0xF0) n *= 64;  // now and then a large value
        std::vector<uint8_t> value;
        for (size_t i = 0; i < n && at < size; ++i) value.push_back(next());
        EFI_STATUS s = EFI_SUCCESS;
        switch (op % 8) {
            case 0:
            case 1:
            case 2:
                s = r.client->SetVariable(name, guid, attributes, value);
                break;
            case 3: {
                uint32_t a = 0;
                std::vector<uint8_t> out;
                s = r.client->GetVariable(name, guid, &a, &out, n);
                break;
            }
            case 4: {
                EFI_GUID g = guid;
                uint64_t room = n + 2;
                s = r.client->GetNextVariableName(&name, &g, &room);
                break;
            }
            case 5: {
                uint64_t m, rem, v;
                s = r.client->QueryVariableInfo(attributes, &m, &rem, &v);
                break;
            }
            case 6:
                s = r.client->LockVariable(name, guid);
                break;
            case 7:
                if (attributes & 1) {
                    r.env->SignalReadyToLock();
                } else if (attributes == 0x80) {
                    s = r.client->ExitBootServices();
                }
                break;
        }
        if (!Allowed(s)) std::abort();
        ++r.requests;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Rig& r = GetRig();
    if ((data[0] & 1) == 0) {
        RawBuffer(r, data + 1, size - 1);
    } else {
        RequestSequence(r, data + 1, size - 1);
    }
    return 0;
}
