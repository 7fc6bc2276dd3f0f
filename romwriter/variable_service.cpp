/*
 * Turns a get or set of a firmware variable into one software SMI and its answer into a 64-bit
 * status. OpenVariableInterface has to succeed first: it acquires four buffers at the addresses in
 * the firmware's NQVM record and keeps them in g_var. A call fills the name, request and data
 * buffers, then RunCommand points the command buffer at the request, raises the SMI and reads the
 * answer from the same memory. Both calls reuse these buffers, so one must finish before the next
 * starts.
 */
#include "romwriter/variable_service.h"

#include "romwriter/byte_io.h"
#include "romwriter/handoff.h"
#include "romwriter/phys_buffer.h"

namespace romwriter {

namespace {

namespace vs = contracts::variable_smi;
using vs::kCommandBufferSize;
using vs::kCommandClearSize;
using vs::kCommandGet;
using vs::kCommandSet;
using vs::kNameBufferSize;
using vs::kRequestBufferSize;
constexpr uint8_t kSmiVariable = vs::kSmi;

struct VariableInterface {
    bool open;
    PhysBuffer command;
    PhysBuffer request;
    PhysBuffer name;
    PhysBuffer data;
};
VariableInterface g_var = {};

// Gives 0x8000000000000002, the same value the firmware's own invalid-parameter byte maps to, so a
// caller cannot tell a local refusal from one by the firmware.
uint64_t InvalidParameter() { return kVarErrorBit | 2; }

// The command word goes out with the SMI number in its low byte and the command above it. A low
// byte that still holds the SMI number afterwards means nobody answered; otherwise bit 0 of the
// error field marks failure and bits 8 to 15 of the word carry the firmware's status.
uint64_t RunCommand(uint32_t command) {
    uint8_t* c = g_var.command.GetBytes();
    FillBytes(c, 0, kCommandClearSize);
    Write32(c + vs::kCommandRequest, static_cast<uint32_t>(g_var.request.physical));
    Write32(c + vs::kCommandWord, command << 8 | kSmiVariable);
    RaiseSmi(kSmiVariable, 0, 0, static_cast<uint32_t>(g_var.command.physical));
    const uint32_t answer = Read32(c + vs::kCommandWord);
    if ((answer & 0xFF) == kSmiVariable) return kVarNoAnswer;
    if ((Read32(c + vs::kCommandError) & 1) == 0) return 0;
    return VariableErrorStatus(static_cast<uint8_t>(answer >> 8));
}

void PutName(const VarChar* name) {
    uint32_t length = 0;
    while (name[length] != 0 && length < kVarNameUnits) ++length;
    // The name buffer holds 256 units: a longer name is cut to 255 and its terminator.
    const uint32_t units = length + 1 < kVarNameUnits ? length + 1 : kVarNameUnits;
    uint8_t* out = g_var.name.GetBytes();
    for (uint32_t i = 0; i < units; ++i) Write16(out + 2 * i, name[i]);
    // For a 300-unit name the scan stops at 256, units is 256, and this replaces name[255] with
    // the terminator. For a shorter name it only rewrites the zero already copied.
    Write16(out + 2 * (units - 1), 0);
}

// The request holds the GUID itself but only 32-bit physical addresses of the name and data
// buffers, so their contents may be filled later, as long as it is before RunCommand.
void PutRequest(const uint8_t* guid, uint32_t attributes, uint32_t size) {
    uint8_t* r = g_var.request.GetBytes();
    CopyBytes(r + vs::kRequestGuid, guid, 16);
    Write32(r + vs::kRequestName, static_cast<uint32_t>(g_var.name.physical));
    Write32(r + vs::kRequestAttributes, attributes);
    Write32(r + vs::kRequestSize, size);
    Write32(r + vs::kRequestData, static_cast<uint32_t>(g_var.data.physical));
}

}  // namespace

// The numbers are UEFI error codes: not found, for example, becomes 0x800000000000000E. A byte
// without a case of its own becomes 21, aborted.
uint64_t VariableErrorStatus(uint8_t firmwareStatus) {
    uint64_t n = 21;
    switch (firmwareStatus) {
        case vs::kStatusInvalidParameter:
            n = 2;
            break;
        case vs::kStatusBufferTooSmall:
            n = 5;
            break;
        case vs::kStatusUnsupported:
            n = 3;
            break;
        case vs::kStatusDeviceError:
            n = 7;
            break;
        case vs::kStatusNotFound:
            n = 14;
            break;
        default:
            break;
    }
    return kVarErrorBit | n;
}

bool OpenVariableInterface() {
    if (g_var.open) CloseVariableInterface();
    uint8_t record[kVariableHandoffSize];
    const bool found = FindHandoffRecord("NQVM", record, kVariableHandoffSize);
    // The record array has no initial value, so its fields are read only when the lookup
    // succeeded; otherwise each address is 0.
    auto address = [&](uint32_t at) -> HwaxPhysAddr { return found ? Read32(record + at) : 0; };
    const bool ok = g_var.command.Acquire(address(vs::kHandoffCommandBuffer), kCommandBufferSize) &&
                    g_var.request.Acquire(address(vs::kHandoffRequestBuffer), kRequestBufferSize) &&
                    g_var.name.Acquire(address(vs::kHandoffNameBuffer), kNameBufferSize) &&
                    g_var.data.Acquire(address(vs::kHandoffDataBuffer), kVarDataBufferSize);
    g_var.open = true;
    if (!ok) {
        // The && chain stops at the first buffer that fails, yet this releases all four, including
        // those never reached.
        CloseVariableInterface();
        return false;
    }
    return true;
}

void CloseVariableInterface() {
    g_var.command.Release();
    g_var.request.Release();
    g_var.name.Release();
    g_var.data.Release();
    g_var.open = false;
}

uint64_t GetVariable(const VarChar* name, const uint8_t* guid, uint32_t* attributes, uint32_t* size,
                     uint8_t* data) {
    if (!g_var.open || !name || !guid || !size) return InvalidParameter();
    PutName(name);
    // A caller's size beyond the firmware's buffer cannot be served in one request.
    uint32_t asked = data ? *size : kVarDataBufferSize;
    if (asked > kVarDataBufferSize) asked = kVarDataBufferSize;
    PutRequest(guid, 0, asked);
    // Clears what an earlier call left in the part of the buffer this request may use.
    FillBytes(g_var.data.GetBytes(), 0, asked);
    const uint64_t status = RunCommand(kCommandGet);
    const uint32_t returned = Read32(g_var.request.GetBytes() + vs::kRequestSize);
    if (status == 0) {
        // Copies the smaller of the caller's room and the returned size, so room for 16 bytes and
        // a value of 8 copies 8. This has to come before *size is overwritten, which happens on
        // failure too.
        uint32_t copy = *size < returned ? *size : returned;
        if (copy > kVarDataBufferSize) copy = kVarDataBufferSize;
        if (data) CopyBytes(data, g_var.data.GetBytes(), copy);
        if (attributes) *attributes = Read32(g_var.request.GetBytes() + vs::kRequestAttributes);
    }
    *size = returned;
    return status;
}

uint64_t SetVariable(const VarChar* name, const uint8_t* guid, uint32_t attributes, uint32_t size,
                     const uint8_t* data) {
    // Null data is refused even when size is 0.
    if (!g_var.open || !name || !guid || !data) return InvalidParameter();
    PutName(name);
    PutRequest(guid, attributes, size);
    CopyBytes(g_var.data.GetBytes(), data, size < kVarSetCopyLimit ? size : kVarSetCopyLimit);
    return RunCommand(kCommandSet);
}

}  // namespace romwriter
