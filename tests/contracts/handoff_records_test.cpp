// What the board's boot-time half hands to the SMM driver, byte for byte where the driver
// reads it: the NVRAM_HOB and the NvramMailBox variable with the context and store
// descriptors it points to.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "board/firmware/smm/boot_variable_stack.h"
#include "board/firmware/smm/smm_environment.h"

namespace {

// Builds the value from the last byte down, so the first byte ends up lowest: 38 00 gives 0x0038 =
// 56. n may be at most 8, the width of the result.
uint64_t Le(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = n; i-- > 0;) v = v << 8 | p[i];
    return v;
}

uint64_t AddressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The options differ in every field, and the addresses in every byte, so swapped fields or a wrong
// byte order can't pass unnoticed.
TEST(HandoffRecords, TheNvramHobCarriesTheAreasAtTheirOffsets) {
    board::SmmOptions options;
    options.mainArea = 0x1122334455667788;
    options.backupArea = 0x0102030405060708;
    options.storeSize = 0x30000;
    options.modeFlags = 0xA5;
    board::SmmEnvironment env(nullptr, options);
    const uint8_t* hob = env.NvramHob();
    ASSERT_NE(hob, nullptr);
    EXPECT_EQ(Le(hob, 2), 0x0004u);  // GUID extension
    // The length covers the 8-byte header, the 16-byte GUID and 32 bytes of data, so the data
    // starts at offset 24 and the next HOB at 56.
    EXPECT_EQ(Le(hob + 2, 2), 56u);
    const uint8_t name[16] = {0xFD, 0x00, 0xEC, 0xC0, 0xF8, 0xC2, 0x47, 0x4E,
                              0x90, 0xEF, 0x9C, 0x81, 0x55, 0x28, 0x5B, 0xEC};
    EXPECT_EQ(std::memcmp(hob + 8, name, 16), 0);
    EXPECT_EQ(Le(hob + 24, 8), options.mainArea);
    EXPECT_EQ(Le(hob + 32, 8), options.backupArea);
    EXPECT_EQ(Le(hob + 40, 4), options.storeSize);
    EXPECT_EQ(Le(hob + 48, 4), options.modeFlags);
    EXPECT_EQ(Le(hob + 56, 2), 0xFFFFu);  // the end of the list follows
}

// Follows the pointers as the driver would, from mailbox to context to descriptors, using raw
// offsets instead of the board's own types. The addresses are valid in this process, so they can
// be dereferenced directly.
TEST(HandoffRecords, TheMailboxPointsAtTheContextAndItsStoreDescriptors) {
    std::vector<uint8_t> nv(0x10000, 0xFF);
    board::BootVariableStack stack(nv, 0x48);
    EFI_RUNTIME_SERVICES* rt = stack.RuntimeServices();
    const EFI_GUID smiGuid = {
        0x45AC8863, 0xE3FA, 0x4A38, {0xA2, 0x3C, 0x00, 0xBC, 0xD1, 0x0C, 0xBD, 0x50}};
    uint8_t mailbox[32] = {};
    // The buffer is larger than the record on purpose: GetVariable replaces size with the real
    // length, so 24 comes from the variable and not from the caller.
    UINTN size = sizeof mailbox;
    ASSERT_EQ(rt->GetVariable(u"NvramMailBox", &smiGuid, nullptr, &size, mailbox), EFI_SUCCESS);
    ASSERT_EQ(size, 24u);
    // The record is three 8-byte pointers: the context at 0, the callback at 8 and the status
    // block at 16.
    EXPECT_EQ(Le(mailbox + 16, 8), AddressOf(stack.StatusBlock()));
    EXPECT_NE(Le(mailbox + 8, 8), 0u);  // the callback
    const auto* context = reinterpret_cast<const uint8_t*>(Le(mailbox, 8));
    ASSERT_NE(context, nullptr);
    // The context keeps the two descriptor pointers side by side, the non-volatile store at 0x2E0
    // and the volatile one at 0x2E8.
    const auto* nvDescriptor = reinterpret_cast<const uint8_t*>(Le(context + 0x2E0, 8));
    const auto* volatileDescriptor = reinterpret_cast<const uint8_t*>(Le(context + 0x2E8, 8));
    ASSERT_NE(nvDescriptor, nullptr);
    ASSERT_NE(volatileDescriptor, nullptr);
    // Both descriptors share one layout, with the image address at 0, its size at 8 and a 32-bit
    // value at 0x3C. That value is the 0x48 given to the constructor for the non-volatile store
    // and 0 for the volatile one.
    EXPECT_EQ(Le(nvDescriptor, 8), AddressOf(stack.NvImage().data()));
    EXPECT_EQ(Le(nvDescriptor + 8, 8), nv.size());
    EXPECT_EQ(Le(nvDescriptor + 0x3C, 4), 0x48u);
    EXPECT_EQ(Le(volatileDescriptor, 8), AddressOf(stack.VolatileImage().data()));
    EXPECT_EQ(Le(volatileDescriptor + 8, 8), stack.VolatileImage().size());
    EXPECT_EQ(Le(volatileDescriptor + 0x3C, 4), 0u);
}

}  // namespace
