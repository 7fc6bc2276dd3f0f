// The deliverables' Windows images as a host sees them before and while loading them: exactly
// the contract's exports, exactly the named platform DLLs and functions imported, no C runtime,
// the entry point the contract gives (the load handler, or none), and the plug-in's marker;
// and shipped as such: stripped, with the checksum the platform computes.
#include <gtest/gtest.h>
// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <imagehlp.h>
// clang-format on

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "board/pe/pe_file.h"
#include "board/pe/pe_format.h"

namespace {

using Names = std::set<std::string>;

// The full set of hwax functions that hwitems32.dll may import; its contract requires just
// GetPortVal and SetPortVal of them.
const Names kHwax = {"GetPortVal",          "SetPortVal",         "SetPortValReg",
                     "MapPhysToLin",        "UnmapPhysicalMemory", "AllocatePhysMemory",
                     "FreePhysMemory",      "SEG32_CALLBACK",     "HWAX_ReadMSR",
                     "HWAX_WriteMSR"};
const Names kKernel32 = {"OutputDebugStringA", "Sleep", "GetTickCount", "LoadLibraryA",
                         "GetProcAddress"};

// Variables are kept apart from functions because the export test expects them in writable
// sections without execute rights.
const Names kRomwriterData = {
    "QUOR_mb",          "QUOR_customer",    "QUOR_major_version", "QUOR_minor_version",
    "QUOR_hardware_compatible_version",     "QUOR_date",          "QUOR_flash_size",
    "QUOR_caller_id",   "QUOR_systemflag",  "QUOR_Model_String",  "QUOR_pmbase",
    "QUOR_A_S5_Pkg",    "QUOR_logo",        "QUOR_product",       "QUOR_boot_block_version",
    "QUOR_block_count", "QUOR_message"};
const Names kRomwriterFunctions = {"QUOR_check_bios_sw_version",
                                   "QUOR_platform_specific_update_pre_check",
                                   "QUOR_get_bios_image", "QUOR_check_bios_image",
                                   "QUOR_update_bios_firmware"};

// What one image must look like. The import test checks in both directions: an import outside
// allowed fails, and so does a name in required that is not imported.
struct Contract {
    const char* image;
    Names exports;
    // Library -> the functions it may provide; every import must be listed, and the
    // required ones must be there.
    std::map<std::string, Names> allowed;
    Names required;
    bool hasEntry;
    // Null when the image carries no marker; the check is then skipped.
    const char* marker;
};

// The build's width decides the list: two images for 32 bits, one for 64 bits. All romwriter hwax
// functions are required, while its two kernel32 functions are merely allowed.
std::vector<Contract> Contracts() {
    Names romwriterExports = kRomwriterData;
    romwriterExports.insert(kRomwriterFunctions.begin(), kRomwriterFunctions.end());
    const std::map<std::string, Names> romwriterImports = {
        {"hwax.dll", {"SEG32_CALLBACK", "SetPortValReg", "UnmapPhysicalMemory", "SetPortVal",
                      "AllocatePhysMemory", "MapPhysToLin", "FreePhysMemory"}},
        {"kernel32.dll", {"LoadLibraryA", "GetProcAddress"}}};
#if defined(BSP_IMAGES_32BIT)
    return {{"hwitems32.dll",
             {"main", "mainA", "mainW"},
             {{"plimo.dll", {"Register"}}, {"hwax.dll", kHwax}, {"kernel32.dll", kKernel32}},
             {"Register", "OutputDebugStringA", "GetPortVal", "SetPortVal"},
             true,
             nullptr},
            {"romwriter32.dll", romwriterExports, romwriterImports,
             romwriterImports.at("hwax.dll"), false, "$QUORFIRM$"}};
#else
    return {{"romwriter64.dll", romwriterExports, romwriterImports,
             romwriterImports.at("hwax.dll"), false, "$64QUORFIRM$"}};
#endif
}

// An empty result means the image could not be read, with the reason in error.
std::optional<pe::PeFile> ReadImage(const char* name, std::string* error) {
    return pe::PeFile::Read(std::string(BSP_IMAGE_DIR) + "/" + name, error);
}

// Finds the section that covers an address, or null if none does. The result must not outlive
// file.
const pe::Section* SectionAt(const pe::PeFile& file, uint32_t rva) {
    for (const pe::Section& s : file.Sections()) {
        // The first test keeps the unsigned subtraction from wrapping. The larger size counts
        // because file padding can exceed the virtual size and zero-filled data can exceed the raw
        // size: with sizes 0x234 and 0x400, offset 0x300 is still inside.
        if (rva >= s.virtualAddress && rva - s.virtualAddress < std::max(s.virtualSize, s.rawSize))
            return &s;
    }
    return nullptr;
}

TEST(PeImage, ExportsAreExactlyTheContractUnderTheModuleName) {
    for (const Contract& c : Contracts()) {
        std::string error;
        auto file = ReadImage(c.image, &error);
        // A failed ASSERT leaves the whole test, so the images after this one are not checked in
        // that run.
        ASSERT_TRUE(file) << error;
        EXPECT_NE(file->FileCharacteristics() & pe::kFileDll, 0) << c.image;
        // The images must have the same width as the test program itself.
        EXPECT_EQ(file->Machine(), sizeof(void*) == 8 ? pe::kMachineAmd64 : pe::kMachineI386);
        EXPECT_EQ(file->ExportModuleName(), c.image);
        auto names = file->ExportNames(&error);
        ASSERT_TRUE(names) << error;
        // Comparing sets makes a missing name and an extra name both fail, whatever their order in
        // the table.
        EXPECT_EQ(Names(names->begin(), names->end()), c.exports) << c.image;
        // Functions resolve into code, variables into writable data.
        for (const std::string& name : *names) {
            auto rva = file->ExportRva(name);
            ASSERT_TRUE(rva) << name;
            const pe::Section* s = SectionAt(*file, *rva);
            ASSERT_NE(s, nullptr) << name;
            // rfind with position 0 is a prefix test, which covers main, mainA and mainW. Names
            // matching neither rule are treated as variables.
            const bool function = kRomwriterFunctions.count(name) || name.rfind("main", 0) == 0;
            EXPECT_EQ((s->characteristics & pe::kSectionExecute) != 0, function) << name;
            // Together with the line above, this also rejects a function in a writable section and
            // a variable in an executable one.
            EXPECT_EQ((s->characteristics & pe::kSectionWrite) != 0, !function) << name;
        }
    }
}

TEST(PeImage, ImportsAreExactlyTheNamedPlatformFunctions) {
    for (const Contract& c : Contracts()) {
        std::string error;
        auto file = ReadImage(c.image, &error);
        ASSERT_TRUE(file) << error;
        auto imports = file->Imports(&error);
        ASSERT_TRUE(imports) << error;
        // Collects names across all libraries, so the same function imported from two of them is
        // reported as well.
        Names all;
        for (const pe::ImportedLibrary& library : *imports) {
            auto allowed = c.allowed.find(library.library);
            // Must stop the test, since allowed is dereferenced in the loop below. The lookup is
            // by exact name, including case.
            ASSERT_NE(allowed, c.allowed.end()) << c.image << " imports " << library.library;
            for (const std::string& function : library.functions) {
                EXPECT_TRUE(allowed->second.count(function))
                    << c.image << " imports " << library.library << "!" << function;
                EXPECT_TRUE(all.insert(function).second) << function << " imported twice";
            }
        }
        for (const std::string& function : c.required) EXPECT_TRUE(all.count(function)) << function;
        // Delay-loaded functions have a directory of their own; empty means nothing is left to be
        // bound at a first call.
        EXPECT_EQ(file->Directory(pe::kDirDelayImport).size, 0u);
    }
}

TEST(PeImage, EntryPointMarkerAndNothingRunsBeforeTheHostAsks) {
    for (const Contract& c : Contracts()) {
        std::string error;
        auto file = ReadImage(c.image, &error);
        ASSERT_TRUE(file) << error;
        // No thread-local callbacks: the loader runs nothing but the entry point.
        EXPECT_EQ(file->Directory(pe::kDirTls).size, 0u) << c.image;
        if (c.hasEntry) {
            const pe::Section* s = SectionAt(*file, file->EntryPointRva());
            ASSERT_NE(s, nullptr) << c.image;
            EXPECT_NE(s->characteristics & pe::kSectionExecute, 0u) << c.image;
        } else {
            // An entry address of 0 tells the loader that the DLL has no entry point to call.
            EXPECT_EQ(file->EntryPointRva(), 0u) << c.image;
        }
        if (c.marker != nullptr) {
            // The DOS message starts after the 64-byte header and 14 bytes of stub code, at 0x4E,
            // and is 39 characters long.
            const std::string stub(file->Bytes().begin() + 0x4E, file->Bytes().begin() + 0x4E + 39);
            const std::string message = "This program cannot be run in DOS mode.";
            const std::string marker = c.marker;
            // The marker overwrites the message from its third character and keeps the length: the
            // 10 characters of $QUORFIRM$ give "Th$QUORFIRM$ cannot be run in DOS mode."
            EXPECT_EQ(stub, message.substr(0, 2) + marker + message.substr(2 + marker.size()))
                << c.image;
        }
    }
}

// What ships: no COFF symbol table, no debug or unused unwind sections, and the checksum the
// header stores is the one the platform's own image-help library computes over the file.
TEST(PeImage, ShippedStrippedWithTheChecksumThePlatformComputes) {
    std::vector<std::string> images;
    for (const Contract& c : Contracts()) images.push_back(c.image);
    images.push_back("varsmm.efi");
    for (const std::string& image : images) {
        std::string error;
        auto file = ReadImage(image.c_str(), &error);
        ASSERT_TRUE(file) << error;
        const uint8_t* coff = file->Bytes().data() + file->PeHeaderOffset() + 4;
        uint32_t symbolTable = 0;
        uint32_t symbols = 0;
        std::memcpy(&symbolTable, coff + 8, 4);
        std::memcpy(&symbols, coff + 12, 4);
        EXPECT_EQ(symbolTable, 0u) << image;
        EXPECT_EQ(symbols, 0u) << image;
        for (const pe::Section& s : file->Sections()) {
            EXPECT_NE(s.name.rfind(".debug", 0), 0u) << image << " " << s.name;
            // The 64-bit ABI's own unwind tables (.pdata, .xdata) stay; DWARF ones are unused.
            EXPECT_NE(s.name, ".eh_frame") << image;
        }
        if (image == "varsmm.efi") continue;  // firmware ignores the checksum; the linker leaves 0
        DWORD stored = 0;
        DWORD computed = 0;
        const std::string path = std::string(BSP_IMAGE_DIR) + "/" + image;
        ASSERT_EQ(MapFileAndCheckSumA(path.c_str(), &stored, &computed), CHECKSUM_SUCCESS) << path;
        EXPECT_NE(computed, 0u) << image;
        EXPECT_EQ(stored, computed) << image;
    }
}

}  // namespace
