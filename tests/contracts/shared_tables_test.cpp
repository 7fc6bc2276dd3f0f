// The flash area table that the board's firmware image is built with and the update plug-in
// writes by, and the import interfaces the deliverables bind against the board's stand-ins.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "board/profile/firmware_image.h"
#include "contracts/hwax_api.h"
#include "romwriter/area_table.h"

namespace {

TEST(SharedTables, BothSidesFindEveryAreaWhereTheLayoutPutsIt) {
    struct Area {
        const char* name;
        uint32_t offset, size;
    };
    // Each area starts where the one before it ends, for example FV_MAIN at 0x6D0000 plus 0x5F0000
    // gives 0xCC0000 for FV_US_MR_ROM, and the last one ends at 0x1000000. A changed size
    // therefore moves the offsets of all areas behind it.
    const Area kLayout[] = {
        {"ME", 0x000000, 0x500000},        {"NVRAM", 0x500000, 0x30000},
        {"NVRAM_BACKUP", 0x530000, 0x30000}, {"FV_BACKUP", 0x560000, 0x10000},
        {"FV_EVENT_LOG", 0x570000, 0x10000}, {"IGD", 0x580000, 0x10000},
        {"FV_DATA", 0x590000, 0x100000},     {"FV_US_MAIN", 0x690000, 0x40000},
        {"FV_MAIN", 0x6D0000, 0x5F0000},     {"FV_US_MR_ROM", 0xCC0000, 0x10000},
        {"FV_BB_AFTER_MEMORY_WRAPPER", 0xCD0000, 0xC0000},
        {"FV_FSP_S", 0xD90000, 0x80000},     {"FV_FSP_M", 0xE10000, 0xE0000},
        {"FV_FSP_T", 0xEF0000, 0x10000},     {"FV_BB", 0xF00000, 0x100000},
    };
    uint32_t count = 0;
    romwriter::AreaTable(&count);
    // Both counts are asserted because the loop indexes the image's table by position. The count
    // also catches an extra plug-in area, which the lookups by name would miss.
    ASSERT_EQ(count, std::size(kLayout));
    ASSERT_EQ(board::image::GetAreas().size(), std::size(kLayout));
    for (size_t i = 0; i < std::size(kLayout); ++i) {
        const Area& a = kLayout[i];
        SCOPED_TRACE(a.name);
        const romwriter::FlashArea* plugin = romwriter::FindArea(a.name);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(plugin->offset, a.offset);
        EXPECT_EQ(plugin->size, a.size);
        const board::image::Area& image = board::image::GetAreas()[i];  // in flash order
        EXPECT_STREQ(image.name, a.name);
        EXPECT_EQ(image.offset, a.offset);
        EXPECT_EQ(image.size, a.size);
    }
}

TEST(SharedTables, TheHwaxBlocksPassedByValueHaveTheirPublishedSizes) {
    EXPECT_EQ(sizeof(HwaxRegisterBlock), 7 * 4u);
    // A size of 17 leaves no room for tail padding. A block passed by value with another size
    // would not match what the callee expects to receive.
    EXPECT_EQ(sizeof(HwaxSeg32Block), 17u);
    HwaxRegisterBlock registers{};
    registers.value[1] = 0x11223344;
    uint8_t bytes[sizeof registers];
    std::memcpy(bytes, &registers, sizeof registers);
    EXPECT_EQ(bytes[4], 0x44);  // value 1 is the second word
    EXPECT_EQ(bytes[7], 0x11);
}

TEST(SharedTables, TheStandInsExportEveryImportTheDeliverablesDeclare) {
    // The libraries are looked up beside the running test binary, so the result does not depend on
    // the working directory.
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    struct Library {
        const char* file;
        std::vector<const char*> names;
    };
    const Library kLibraries[] = {
        {"libhwax.so",
         {"GetPortVal", "SetPortVal", "SetPortValReg", "MapPhysToLin", "UnmapPhysicalMemory",
          "AllocatePhysMemory", "FreePhysMemory", "SEG32_CALLBACK", "HWAX_ReadMSR",
          "HWAX_WriteMSR"}},
        {"libkernel32.so",
         {"OutputDebugStringA", "Sleep", "GetTickCount", "LoadLibraryA", "GetProcAddress"}},
        {"libplimo.so", {"Register"}},
    };
    for (const Library& library : kLibraries) {
        SCOPED_TRACE(library.file);
        // RTLD_NOW resolves the library's own function references at load, so an unresolved one
        // fails here with the dlerror text. The dlsym lookups match the exact exported name, so a
        // C++ mangled export would count as absent.
        void* handle = dlopen((bin / library.file).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        for (const char* name : library.names) EXPECT_NE(dlsym(handle, name), nullptr) << name;
        dlclose(handle);
    }
}

}  // namespace
