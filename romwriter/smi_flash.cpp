/*
 * Runs flash sessions through software SMIs and reports their steps to the SEG32 entry.
 * OpenFlashContext maps the flash window and obtains the data and request buffers that the later
 * calls depend on; CloseFlashContext gives them up. A read, erase or write describes itself twice:
 * in the function block, which Seg32Call passes on, and in the request record, whose physical
 * address goes with the SMI. One data buffer serves all operations, so its content lasts only
 * until the next one.
 */
#include "romwriter/smi_flash.h"

#include "romwriter/byte_io.h"
#include "romwriter/handoff.h"
#include "romwriter/messages.h"
#include "romwriter/phys_buffer.h"
#include "romwriter/plugin_state.h"
#include "romwriter/secure_flash.h"

namespace romwriter {

namespace fs = contracts::flash_smi;

namespace {

constexpr uint16_t kFlashDebugPort = 0xE0;
constexpr uint16_t kPostPort = 0x80;
constexpr uint16_t kCmosIndex = 0x70;
constexpr uint16_t kCmosData = 0x71;
constexpr uint8_t kCmosFlashSession = 0x78;
constexpr uint8_t kPostEraseFailed = 0xCC;
constexpr uint8_t kPostWriteFailed = 0xDD;

struct FlashContext {
    bool open;
    Mapping window;
    PhysBuffer data;
    PhysBuffer request;
    uint8_t functionBlock[kFunctionBlockSize];
    uint32_t requestFlags;
};
FlashContext g_context = {};

// Kept outside the flash context, so the result of the search outlives the closing of a session.
struct FlashHandoffState {
    bool searched;
    bool found;
    uint8_t record[kFlashHandoffSize];
};
FlashHandoffState g_handoff = {};

void SetRequest(uint32_t flags, uint32_t offset, uint32_t length) {
    uint8_t* r = g_context.request.GetBytes();
    // The record holds a 32-bit address, so the data buffer has to lie below 4 GiB.
    Write32(r + fs::kRequestBuffer, static_cast<uint32_t>(g_context.data.physical));
    Write32(r + fs::kRequestFlags, flags);
    Write32(r + fs::kRequestOffset, offset);
    Write32(r + fs::kRequestLength, length);
}

uint8_t RequestStatus() { return g_context.request.GetBytes()[fs::kRequestStatus]; }

void RaiseFlashSmi(uint8_t subFunction) {
    RaiseSmi(subFunction, static_cast<uint32_t>(g_context.request.physical), 0, 0);
}

void SetFunctionBlock(uint32_t offset, uint32_t length, uint8_t subFunction) {
    Write32(g_context.functionBlock + fs::kBlockOffset, offset);
    Write32(g_context.functionBlock + fs::kBlockLength, length);
    g_context.functionBlock[fs::kBlockFunction] = subFunction;
}

void SetFunctionBlockBuffer(uint8_t subFunction) {
    Write32(g_context.functionBlock + fs::kBlockBuffer, static_cast<uint32_t>(g_context.data.physical));
    g_context.functionBlock[fs::kBlockFunction] = subFunction;
}

}  // namespace

uint32_t FunctionBlockChecksum(const uint8_t* data, uint32_t length) {
    uint32_t sum = 0;
    // Only whole 32-bit words are added, and up to three trailing bytes are left out. The sum
    // wraps: words 1 and 2 give ~3 = 0xFFFFFFFC, and empty input gives 0xFFFFFFFF.
    for (uint32_t i = 0; i + 4 <= length; i += 4) sum += Read32(data + i);
    return ~sum;
}

uint32_t OpenFlashContext() {
    // Set in advance, so each failing return below leaves this text for the user.
    SetMessage(msg::kDriverShell);
    if (g_context.open) CloseFlashContext();
    if (!g_context.window.Map(kFlashWindowBase, kFlashSize)) return kResourceFailure;
    // A failed search is remembered as well; later openings then allocate their own buffers
    // without walking the tables again.
    if (!g_handoff.searched) {
        g_handoff.found = FindHandoffRecord("NQFL", g_handoff.record, kFlashHandoffSize);
        g_handoff.searched = true;
    }
    const uint8_t* handoff = FlashHandoff();
    if (!PrepareSecureFlashBuffers(handoff)) {
        g_context.window.Unmap();
        return kResourceFailure;
    }
    const bool dataOk = g_context.data.Acquire(
        handoff ? Read32(handoff + fs::kHandoffDataBuffer) : 0, kDataBufferSize);
    const bool requestOk =
        dataOk && g_context.request.Acquire(
                      handoff ? Read32(handoff + fs::kHandoffRequestRecord) : 0, kRequestRecordSize);
    // Also reached when the data buffer failed and the request buffer was never tried; releasing
    // an untouched buffer does nothing. The secure-flash buffers stay, as they do not belong to
    // the session.
    if (!requestOk) {
        g_context.request.Release();
        g_context.data.Release();
        g_context.window.Unmap();
        return kResourceFailure;
    }
    g_context.open = true;
    g_context.requestFlags = 0;
    return kOk;
}

void CloseFlashContext() {
    g_context.window.Unmap();
    g_context.data.Release();
    g_context.request.Release();
    g_context.open = false;
}

bool FlashContextOpen() { return g_context.open; }
const uint8_t* FlashWindow() { return g_context.window.bytes; }
uint8_t* DataBuffer() { return g_context.data.GetBytes(); }
const uint8_t* FlashHandoff() { return g_handoff.found ? g_handoff.record : nullptr; }

void Seg32Call() {
    if (g_state.entry == 0) return;
    HwaxSeg32Block block;
    CopyBytes(block.bytes, g_context.functionBlock, kFunctionBlockSize);
    SEG32_CALLBACK(static_cast<uint32_t>(g_state.entry), block);
}

void FlashBegin() {
    if (Validating()) return;
    SetFunctionBlockBuffer(kSmiBegin);
    RaiseFlashSmi(kSmiBegin);
    Seg32Call();
}

void FlashRead(uint32_t offset, uint32_t length) {
    // A longer request is cut to the buffer and not continued, so the caller must split larger
    // ranges itself.
    if (length > kDataBufferSize) length = kDataBufferSize;
    SetFunctionBlock(offset, length, kSmiRead);
    Seg32Call();
    // Clears what an earlier operation left, so that old data cannot pass for the result of this
    // read.
    FillBytes(DataBuffer(), 0, length);
    SetRequest(0, offset, length);
    PortWrite8(kFlashDebugPort, kSmiRead);
    RaiseFlashSmi(kSmiRead);
}

void SendClearNv() {
    // Eight bytes take in the terminating zero. The command travels in the data buffer of a read
    // request whose offset and length are 0.
    CopyBytes(DataBuffer(), "ClearNV", 8);
    SetRequest(0, 0, 0);
    RaiseFlashSmi(kSmiRead);
}

void FlashErase(uint32_t offset, uint32_t length) {
    if (Validating()) return;
    SetFunctionBlock(offset, length, kSmiErase);
    Seg32Call();
    SetRequest(0, offset, length);
    PortWrite8(kFlashDebugPort, kSmiErase);
    RaiseFlashSmi(kSmiErase);
    // The caller gets no error; a failed erase or write shows up when WriteRange compares the
    // flash with the wanted bytes.
    if (RequestStatus() != 0) PortWrite8(kPostPort, kPostEraseFailed);
}

void FlashWrite(uint32_t offset, uint32_t length, const uint8_t* data) {
    if (Validating()) {
        // WriteRange and WriteArea count their blocks before coming this far, so in WriteStage's
        // validation this adds the one for the signature write.
        CountAdd(1);
        return;
    }
    if (length > kDataBufferSize) length = kDataBufferSize;
    CountSub(1);
    SetFunctionBlock(offset, length, kSmiWrite);
    CopyBytes(DataBuffer(), data, length);
    // Uses the length after the cut, so the checksum covers just the bytes placed in the data
    // buffer.
    Write32(g_context.functionBlock + fs::kBlockChecksum, FunctionBlockChecksum(data, length));
    Seg32Call();
    SetRequest(g_context.requestFlags, offset, length);
    PortWrite8(kFlashDebugPort, kSmiWrite);
    RaiseFlashSmi(kSmiWrite);
    if (RequestStatus() != 0) PortWrite8(kPostPort, kPostWriteFailed);
}

void FlashEnd() {
    // The index must be written before the data. Both stand ahead of the validation test, so this
    // cell is cleared in either mode.
    PortWrite8(kCmosIndex, kCmosFlashSession);
    PortWrite8(kCmosData, 0);
    if (Validating()) return;
    SetFunctionBlockBuffer(kSmiEnd);
    Seg32Call();
    RaiseFlashSmi(kSmiEnd);
}

// The value stays in force for later writes until it is set again or a context is opened; reads
// and erases send 0 instead.
void SetRequestFlags(uint32_t flags) { g_context.requestFlags = flags; }

}  // namespace romwriter
