// The SMM environment stand-ins: SMRAM allocations, the buffer validation rule, protocol
// notifications and configuration tables.
#include "board/firmware/smm/smm_environment.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "board/devices/flash_chip.h"
#include "board/firmware/flash_access.h"
#include "board/firmware/smm/nvram_area_choice.h"
#include "board/profile/firmware_image.h"

#include "support/board_fixture.h"

namespace {

TEST(SmmEnvironment, SmramHandsOutAlignedPoolsAndPagesAndTakesThemBack) {
    // These tests need no flash contents, so the environment is built without a flash.
    board::SmmEnvironment env(nullptr);
    EFI_SMM_SYSTEM_TABLE2* smst = env.Smst();
    VOID* pool = nullptr;
    ASSERT_EQ(smst->SmmAllocatePool(EfiRuntimeServicesData, 10, &pool), EFI_SUCCESS);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pool) % 8, 0u);
    EXPECT_TRUE(env.GetSmram().Contains(pool, 10));
    EFI_PHYSICAL_ADDRESS pages = 0;
    ASSERT_EQ(smst->SmmAllocatePages(AllocateAnyPages, EfiRuntimeServicesData, 3, &pages),
              EFI_SUCCESS);
    EXPECT_EQ(pages % 4096, 0u);
    // The three pages count as one allocation, which with the pool makes 2.
    EXPECT_EQ(env.GetSmram().LiveAllocations(), 2u);
    EXPECT_EQ(smst->SmmFreePool(pool), EFI_SUCCESS);
    // The address is no longer live after the first free, so a second free is reported as an error
    // and leaves the count alone.
    EXPECT_EQ(smst->SmmFreePool(pool), EFI_INVALID_PARAMETER);
    EXPECT_EQ(smst->SmmFreePages(pages, 3), EFI_SUCCESS);
    EXPECT_EQ(env.GetSmram().LiveAllocations(), 0u);
    // Everything has been given back by now, so 100 bytes fail against the 64-byte limit itself
    // and not because of earlier allocations.
    env.GetSmram().SetLimit(64);
    EXPECT_EQ(smst->SmmAllocatePool(EfiRuntimeServicesData, 100, &pool), EFI_OUT_OF_RESOURCES);
}

TEST(SmmEnvironment, BufferValidationRefusesEverythingThatTouchesSmram) {
    board::SmmEnvironment env(nullptr);
    auto* v =
        static_cast<BUFFER_VALIDATION_PROTOCOL*>(env.LocateSmmProtocol(BUFFER_VALIDATION_GUID));
    ASSERT_NE(v, nullptr);
    uint8_t* base = env.GetSmram().Base();
    size_t size = env.GetSmram().Size();
    std::vector<uint8_t> outside(64);
    // A buffer in ordinary process memory lies outside the SMRAM block and is accepted.
    EXPECT_EQ(v->ValidateBuffer(outside.data(), outside.size()), EFI_SUCCESS);
    EXPECT_EQ(v->ValidateBuffer(base + 100, 8), EFI_ACCESS_DENIED);
    EXPECT_EQ(v->ValidateBuffer(base - 8, 16), EFI_ACCESS_DENIED);         // runs into it
    EXPECT_EQ(v->ValidateBuffer(base + size - 8, 16), EFI_ACCESS_DENIED);  // starts inside
    EXPECT_EQ(v->ValidateBuffer(base - 8, size + 16), EFI_ACCESS_DENIED);  // covers it
    // Ranges are half-open: 8 bytes from base - 8 end exactly at base and touch nothing, while 16
    // bytes from the same start reach 8 bytes inside.
    EXPECT_EQ(v->ValidateBuffer(base - 8, 8), EFI_SUCCESS);                // ends right before
    // The start is 5 bytes below the top of the address space, so adding 16 wraps to 11. A check
    // that compared the wrapped end would take this for a range far from SMRAM.
    EXPECT_EQ(v->ValidateBuffer(reinterpret_cast<void*>(~uintptr_t{0} - 4), 16), EFI_ACCESS_DENIED);
    EXPECT_EQ(v->ValidateBuffer(nullptr, 8), EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI CountNotify(const EFI_GUID*, VOID* iface, EFI_HANDLE) {
    // The test installs the address of its counter as the protocol interface, so the notification
    // can count without a global.
    ++*static_cast<int*>(iface);
    return EFI_SUCCESS;
}

TEST(SmmEnvironment, NotificationsAndConfigurationTables) {
    board::SmmEnvironment env(nullptr);
    EFI_SMM_SYSTEM_TABLE2* smst = env.Smst();
    constexpr EFI_GUID kG = {0x1234, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    VOID* reg = nullptr;
    // Registered before the install, so the count of 1 comes from the install that follows.
    ASSERT_EQ(smst->SmmRegisterProtocolNotify(&kG, CountNotify, &reg), EFI_SUCCESS);
    int calls = 0;
    EFI_HANDLE h = nullptr;
    // A null handle asks for a new one, which is stored in `h`. The second install uses that
    // handle and is refused as a duplicate.
    ASSERT_EQ(smst->SmmInstallProtocolInterface(&h, &kG, EFI_NATIVE_INTERFACE, &calls), EFI_SUCCESS);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(smst->SmmInstallProtocolInterface(&h, &kG, EFI_NATIVE_INTERFACE, &calls),
              EFI_INVALID_PARAMETER);  // once per handle
    uint64_t table = 42;
    ASSERT_EQ(smst->SmmInstallConfigurationTable(smst, &kG, &table, 8), EFI_SUCCESS);
    EXPECT_EQ(env.SmmConfigurationTable(kG), &table);
    // A null table removes the entry for that GUID. Once it is gone, removing it again gives
    // EFI_NOT_FOUND.
    ASSERT_EQ(smst->SmmInstallConfigurationTable(smst, &kG, nullptr, 0), EFI_SUCCESS);
    EXPECT_EQ(env.SmmConfigurationTable(kG), nullptr);
    EXPECT_EQ(smst->SmmInstallConfigurationTable(smst, &kG, nullptr, 0), EFI_NOT_FOUND);
}

}  // namespace

// The boot-time half hands the driver the current NVRAM area, chosen from both areas' State
// bytes as the firmware chooses it, not always the main area.
TEST(SmmEnvironment, TheBootTimeCopyIsTheCurrentNvramArea) {
    std::vector<uint8_t> image = board::image::DefaultImage();
    // The chip works directly on the vector's bytes, so a store into `image` is visible through
    // the chip, and programming the chip changes `image`.
    board::FlashChip chip(image.data(), image.size());
    // The State byte is byte 23 of the header that follows the 72-byte volume header, at offset
    // 95, so the main area's is at 0x50005F. The areas are adjacent: 0x500000 + 0x30000 =
    // 0x530000.
    constexpr uint64_t kMain = 0x500000, kBackup = 0x530000, kState = 72 + 23;
    EXPECT_EQ(board::NvramAreaState(chip, kMain), 0x0F);
    EXPECT_EQ(board::CurrentNvramArea(chip, kMain, kBackup), kMain);

    const uint8_t superseded = 0xE0;  // a reclaim marks the old area deleted
    ASSERT_TRUE(chip.Program(kMain + kState, &superseded, 1));
    // Written straight into the vector, past the chip's programming rules. Without this
    // difference, a copy of the wrong area might still compare equal.
    image[kBackup + 200] = 0x5A;  // tells the two copies apart
    EXPECT_EQ(board::CurrentNvramArea(chip, kMain, kBackup), kBackup);

    board::FlashAccess flash(chip);
    // Built only after the main area has been marked, so that the boot-time copy follows the new
    // choice.
    board::SmmEnvironment env(&flash);
    const std::vector<uint8_t>& nv = env.BootStack().NvImage();
    // Keeps the comparison of 0x30000 bytes from running past the end of a shorter copy.
    ASSERT_GE(nv.size(), 0x30000u);
    EXPECT_TRUE(std::equal(nv.begin(), nv.begin() + 0x30000, image.begin() + kBackup));

    const uint8_t noHeader[72] = {};  // a backup whose volume header is gone is never chosen
    // Programming can only turn ones into zeros, so a header can be wiped to zero without an
    // erase. Main is then chosen although it is still marked as superseded.
    ASSERT_TRUE(chip.Program(kBackup, noHeader, sizeof noHeader));
    EXPECT_EQ(board::NvramAreaState(chip, kBackup), 0x20);
    EXPECT_EQ(board::CurrentNvramArea(chip, kMain, kBackup), kMain);
}
