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
    board::SmmEnvironment env(nullptr);
    EFI_SMM_SYSTEM_TABLE2* smst = env.smst();
    VOID* pool = nullptr;
    ASSERT_EQ(smst->SmmAllocatePool(EfiRuntimeServicesData, 10, &pool), EFI_SUCCESS);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pool) % 8, 0u);
    EXPECT_TRUE(env.smram().contains(pool, 10));
    EFI_PHYSICAL_ADDRESS pages = 0;
    ASSERT_EQ(smst->SmmAllocatePages(AllocateAnyPages, EfiRuntimeServicesData, 3, &pages),
              EFI_SUCCESS);
    EXPECT_EQ(pages % 4096, 0u);
    EXPECT_EQ(env.smram().liveAllocations(), 2u);
    EXPECT_EQ(smst->SmmFreePool(pool), EFI_SUCCESS);
    EXPECT_EQ(smst->SmmFreePool(pool), EFI_INVALID_PARAMETER);
    EXPECT_EQ(smst->SmmFreePages(pages, 3), EFI_SUCCESS);
    EXPECT_EQ(env.smram().liveAllocations(), 0u);
    env.smram().setLimit(64);
    EXPECT_EQ(smst->SmmAllocatePool(EfiRuntimeServicesData, 100, &pool), EFI_OUT_OF_RESOURCES);
}

TEST(SmmEnvironment, BufferValidationRefusesEverythingThatTouchesSmram) {
    board::SmmEnvironment env(nullptr);
    auto* v =
        static_cast<BUFFER_VALIDATION_PROTOCOL*>(env.locateSmmProtocol(BUFFER_VALIDATION_GUID));
    ASSERT_NE(v, nullptr);
    uint8_t* base = env.smram().base();
    size_t size = env.smram().size();
    std::vector<uint8_t> outside(64);
    EXPECT_EQ(v->ValidateBuffer(outside.data(), outside.size()), EFI_SUCCESS);
    EXPECT_EQ(v->ValidateBuffer(base + 100, 8), EFI_ACCESS_DENIED);
    EXPECT_EQ(v->ValidateBuffer(base - 8, 16), EFI_ACCESS_DENIED);         // runs into it
    EXPECT_EQ(v->ValidateBuffer(base + size - 8, 16), EFI_ACCESS_DENIED);  // starts inside
    EXPECT_EQ(v->ValidateBuffer(base - 8, size + 16), EFI_ACCESS_DENIED);  // covers it
    EXPECT_EQ(v->ValidateBuffer(base - 8, 8), EFI_SUCCESS);                // ends right before
    EXPECT_EQ(v->ValidateBuffer(reinterpret_cast<void*>(~uintptr_t{0} - 4), 16), EFI_ACCESS_DENIED);
    EXPECT_EQ(v->ValidateBuffer(nullptr, 8), EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI countNotify(const EFI_GUID*, VOID* iface, EFI_HANDLE) {
    ++*static_cast<int*>(iface);
    return EFI_SUCCESS;
}

TEST(SmmEnvironment, NotificationsAndConfigurationTables) {
    board::SmmEnvironment env(nullptr);
    EFI_SMM_SYSTEM_TABLE2* smst = env.smst();
    constexpr EFI_GUID g = {0x1234, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    VOID* reg = nullptr;
    ASSERT_EQ(smst->SmmRegisterProtocolNotify(&g, countNotify, &reg), EFI_SUCCESS);
    int calls = 0;
    EFI_HANDLE h = nullptr;
    ASSERT_EQ(smst->SmmInstallProtocolInterface(&h, &g, EFI_NATIVE_INTERFACE, &calls), EFI_SUCCESS);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(smst->SmmInstallProtocolInterface(&h, &g, EFI_NATIVE_INTERFACE, &calls),
              EFI_INVALID_PARAMETER);  // once per handle
    uint64_t table = 42;
    ASSERT_EQ(smst->SmmInstallConfigurationTable(smst, &g, &table, 8), EFI_SUCCESS);
    EXPECT_EQ(env.smmConfigurationTable(g), &table);
    ASSERT_EQ(smst->SmmInstallConfigurationTable(smst, &g, nullptr, 0), EFI_SUCCESS);
    EXPECT_EQ(env.smmConfigurationTable(g), nullptr);
    EXPECT_EQ(smst->SmmInstallConfigurationTable(smst, &g, nullptr, 0), EFI_NOT_FOUND);
}

}  // namespace

// The boot-time half hands the driver the current NVRAM area, chosen from both areas' State
// bytes as the firmware chooses it, not always the main area.
TEST(SmmEnvironment, TheBootTimeCopyIsTheCurrentNvramArea) {
    std::vector<uint8_t> image = board::image::defaultImage();
    board::FlashChip chip(image.data(), image.size());
    constexpr uint64_t kMain = 0x500000, kBackup = 0x530000, kState = 72 + 23;
    EXPECT_EQ(board::nvramAreaState(chip, kMain), 0x0F);
    EXPECT_EQ(board::currentNvramArea(chip, kMain, kBackup), kMain);

    const uint8_t superseded = 0xE0;  // a reclaim marks the old area deleted
    ASSERT_TRUE(chip.program(kMain + kState, &superseded, 1));
    image[kBackup + 200] = 0x5A;  // tells the two copies apart
    EXPECT_EQ(board::currentNvramArea(chip, kMain, kBackup), kBackup);

    board::FlashAccess flash(chip);
    board::SmmEnvironment env(&flash);
    const std::vector<uint8_t>& nv = env.bootStack().nvImage();
    ASSERT_GE(nv.size(), 0x30000u);
    EXPECT_TRUE(std::equal(nv.begin(), nv.begin() + 0x30000, image.begin() + kBackup));

    const uint8_t noHeader[72] = {};  // a backup whose volume header is gone is never chosen
    ASSERT_TRUE(chip.program(kBackup, noHeader, sizeof noHeader));
    EXPECT_EQ(board::nvramAreaState(chip, kBackup), 0x20);
    EXPECT_EQ(board::currentNvramArea(chip, kMain, kBackup), kMain);
}
