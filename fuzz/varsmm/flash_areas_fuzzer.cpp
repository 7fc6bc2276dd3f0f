// Loads arbitrary bytes as the main and backup flash areas of a store: area selection, take-over
// or rebuild, then one write (which may compact and commit into the other area), a check and a
// second load of what the first run left in flash.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "varsmm/store/store_access.h"
#include "varsmm/store/store_list.h"
#include "varsmm/store/store_ops_flash.h"
#include "varsmm/store/store_setup.h"
#include "varsmm/store/store_write.h"

namespace {

// Nonzero, so flash addresses differ from offsets into the vector and a backup address of 0 can
// stand for no backup.
constexpr UINTN kBase = 0x10000000;
constexpr EFI_GUID kFuzzGuid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
// The flash callbacks take no context argument, so they reach the current input's flash through
// this pointer; it is valid only during one run.
std::vector<uint8_t>* g_flash = nullptr;

// Compares by subtraction, after checking that length fits, so a huge length cannot wrap the sum
// and pass.
bool Range(UINTN address, UINTN length, size_t& offset) {
    if (address < kBase) return false;
    offset = address - kBase;
    return length <= g_flash->size() && offset <= g_flash->size() - length;
}
EFI_STATUS EFIAPI Read(UINTN address, UINTN length, VOID* buffer) {
    size_t at;
    if (!Range(address, length, at)) return EFI_INVALID_PARAMETER;
    std::memcpy(buffer, g_flash->data() + at, length);
    return EFI_SUCCESS;
}
// Starts at the 4 KiB boundary at or below the address: offset 0x1010 clears from 0x1000.
EFI_STATUS EFIAPI Erase(UINTN address, UINTN length) {
    size_t at;
    if (!Range(address, length, at)) return EFI_INVALID_PARAMETER;
    size_t first = at - at % 4096, end = at + length;
    for (size_t i = first; i < end && i < g_flash->size(); ++i) (*g_flash)[i] = 0xFF;
    return EFI_SUCCESS;
}
// Programming can only clear bits, as on NOR flash: 0xF0 written over 0x0F leaves 0x00, so reused
// space must be erased first.
EFI_STATUS EFIAPI Write(UINTN address, UINTN length, VOID* buffer) {
    size_t at;
    if (!Range(address, length, at)) return EFI_INVALID_PARAMETER;
    for (size_t i = 0; i < length; ++i) (*g_flash)[at + i] &= static_cast<const uint8_t*>(buffer)[i];
    return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Bracket() { return EFI_SUCCESS; }
// A zero-size request still gets one byte, so null means only that memory ran out.
EFI_STATUS EFIAPI Allocate(EFI_MEMORY_TYPE, UINTN size, VOID** out) {
    *out = std::malloc(size == 0 ? 1 : size);
    return *out != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}
EFI_STATUS EFIAPI Free(VOID* p) {
    std::free(p);
    return EFI_SUCCESS;
}

FLASH_INTERFACE g_interface = {Read, Erase, Write, nullptr, Bracket, Bracket};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varsmm;
    if (size < 2) return 0;
    bool backup = data[0] & 1;
    // Area size: a multiple of 4 KiB, 4..16 KiB.
    UINT32 area = 0x1000u * (4 + (data[0] >> 1) % 4);
    // Holds both areas even when no backup is configured; whatever the input doesn't cover stays
    // erased.
    std::vector<uint8_t> flash(2 * area, 0xFF);
    std::memcpy(flash.data(), data + 1, size - 1 < flash.size() ? size - 1 : flash.size());
    g_flash = &flash;
    VARSMM_ENV env{};
    env.SmmAllocatePool = Allocate;
    env.SmmFreePool = Free;
    env.Flash = &g_interface;
    static NVRAM_CONTEXT ctx;
    // The flash outlives the loop body, so the second pass loads what the first one left, with a
    // context initialised again.
    for (int boot = 0; boot < 2; ++boot) {
        NvramContextInit(ctx, env);
        NVRAM_STORE_CONFIG config{kBase, backup ? kBase + area : 0, area, 0, 0x1000};
        EFI_STATUS status = SetupStores(ctx, config);
        if (!EFI_ERROR(status)) {
            NVRAM_STORE_OPS* ops = FlashStoreOps(ctx);
            ops->StoreCheck(ops, ctx.NvStore->Image);
            UINT8 value[64];
            std::memset(value, data[size - 1], sizeof value);
            // The last input byte gives both fill and length, 1 to 64, within value: 0x41 writes
            // two bytes.
            UINTN length = 1 + data[size - 1] % 64u;
            StoreWriteVariable(ctx, {u"Fuzz", kFuzzGuid, 0x03, value, length, nullptr});
            VARIABLE_REF first{};
            FindVariable(ctx, u"Fuzz", kFuzzGuid, &first, nullptr);
            // Zero attributes and no data ask for the variable's deletion.
            StoreWriteVariable(ctx, {u"Fuzz", kFuzzGuid, 0, nullptr, 0, nullptr});
        }
        // Runs after a failed setup too, before the context is initialised again.
        ReleaseStores(ctx);
    }
    g_flash = nullptr;
    return 0;
}
