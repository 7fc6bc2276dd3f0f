// The board's PE loader on small images made here: a code section whose entry returns a
// constant, a data section holding a pointer that must be relocated, and one defect at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "board/pe/pe_file.h"
#include "board/pe/pe_format.h"
#include "board/pe/pe_loader.h"
#include "common/byte_order.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The image is built for the width of the test process itself, because its entry point is really
// called.
constexpr bool kWide = sizeof(void*) == 8;
// The pointer in the data section is written for this address. The loader has to place the image
// elsewhere for relocation to be tested.
constexpr uint64_t kLinkedBase = 0x10000000;
constexpr uint32_t kPe = 0x40;
// The optional header follows the 4-byte signature and the COFF header.
constexpr uint32_t kOpt = kPe + 4 + pe::kCoffHeaderSize;
// Fixed fields plus 16 directories of 8 bytes: 112 + 128 = 240 for the wide format, 96 + 128 = 224
// for the narrow one.
constexpr uint32_t kOptSize = kWide ? 240 : 224;
constexpr uint32_t kDirs = kOpt + (kWide ? 112 : 96);
constexpr uint32_t kSections = kOpt + kOptSize;
// Raw values are offsets in the file, the RVAs below are offsets in the loaded image. The
// relocation block has no section of its own; it sits 0x100 bytes into the data section.
constexpr uint32_t kTextRaw = 0x200, kDataRaw = 0x400;
constexpr uint32_t kTextRva = 0x1000, kDataRva = 0x2000, kRelocRva = 0x2100;
constexpr uint32_t kImageSize = 0x3000;

void Put16(Bytes& b, uint32_t at, uint16_t v) { hw::StoreLe16(b.data() + at, v); }
void Put32(Bytes& b, uint32_t at, uint32_t v) { hw::StoreLe32(b.data() + at, v); }

void PutSection(Bytes& b, int index, const char* name, uint32_t rva, uint32_t raw,
                uint32_t characteristics) {
    const uint32_t at = kSections + index * pe::kSectionHeaderSize;
    // The name is copied without its terminator into an 8-byte field that is already zero. A name
    // longer than 8 characters would run into the size field behind it.
    std::memcpy(b.data() + at, name, std::strlen(name));
    Put32(b, at + pe::kSecVirtualSize, 0x200);
    Put32(b, at + pe::kSecVirtualAddress, rva);
    Put32(b, at + pe::kSecSizeOfRawData, 0x200);
    Put32(b, at + pe::kSecPointerToRawData, raw);
    Put32(b, at + pe::kSecCharacteristics, characteristics);
}

// An EFI driver for this process's machine, linked at kLinkedBase.
Bytes DriverImage() {
    // 0x200 bytes of headers and two sections of 0x200 bytes each. The rest of the code relies on
    // everything it does not set being zero.
    Bytes b(0x600, 0);
    Put16(b, 0, pe::kDosMagic);
    Put32(b, pe::kDosNewHeaderOffset, kPe);
    Put32(b, kPe, pe::kPeSignature);
    const uint32_t coff = kPe + 4;
    Put16(b, coff + pe::kCoffMachine, pe::HostMachine());
    Put16(b, coff + pe::kCoffNumberOfSections, 2);
    Put16(b, coff + pe::kCoffSizeOfOptionalHeader, kOptSize);
    Put16(b, coff + pe::kCoffCharacteristics, pe::kFileExecutable);
    Put16(b, kOpt + pe::kOptMagic, kWide ? pe::kPe32PlusMagic : pe::kPe32Magic);
    Put32(b, kOpt + pe::kOptAddressOfEntryPoint, kTextRva);
    if (kWide) {
        hw::StoreLe64(b.data() + kOpt + pe::kOpt64ImageBase, kLinkedBase);
    } else {
        Put32(b, kOpt + pe::kOpt32ImageBase, kLinkedBase);
    }
    Put32(b, kOpt + pe::kOptSectionAlignment, 0x1000);
    Put32(b, kOpt + pe::kOptFileAlignment, 0x200);
    Put32(b, kOpt + pe::kOptSizeOfImage, kImageSize);
    Put32(b, kOpt + pe::kOptSizeOfHeaders, 0x200);
    Put16(b, kOpt + pe::kOptSubsystem, pe::kSubsystemEfiBootServiceDriver);
    // The number of directories is stored in the four bytes right before the first of them, in
    // both formats.
    Put32(b, kDirs - 4, 16);
    Put32(b, kDirs + 8 * pe::kDirBaseRelocation, kRelocRva);
    // The block is 12 bytes: an 8-byte header and two 2-byte entries.
    Put32(b, kDirs + 8 * pe::kDirBaseRelocation + 4, 12);
    // The flags mark .text as code that can be read and executed, and .data as initialised data
    // that can be read and written. The page protections checked later follow from them.
    PutSection(b, 0, ".text", kTextRva, kTextRaw, 0x60000020);
    PutSection(b, 1, ".data", kDataRva, kDataRaw, 0xC0000040);
    const uint8_t code[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};  // mov eax, 42; ret
    std::memcpy(b.data() + kTextRaw, code, sizeof code);
    // A pointer to the data section's second slot, and the block that relocates it.
    const uint64_t pointer = kLinkedBase + kDataRva + 8;
    if (kWide) {
        hw::StoreLe64(b.data() + kDataRaw, pointer);
    } else {
        Put32(b, kDataRaw, static_cast<uint32_t>(pointer));
    }
    // From image offset to file offset: 0x400 + 0x100 = 0x500.
    const uint32_t reloc = kDataRaw + (kRelocRva - kDataRva);
    Put32(b, reloc, kDataRva);
    Put32(b, reloc + 4, 12);
    // The top four bits of an entry are its type and the low twelve the offset within the page.
    // The offset is 0, so the entry names the pointer at the very start of the data section.
    Put16(b, reloc + 8, (kWide ? pe::kRelocDir64 : pe::kRelocHighLow) << 12);
    Put16(b, reloc + 10, 0);  // padding entry
    return b;
}

// The same image importing hwax.dll!SetPortVal and hwax.dll!#7 (by ordinal), its address table
// at kIatRva.
constexpr uint32_t kIatRva = 0x20E0;
Bytes ImportingImage() {
    Bytes b = DriverImage();
    const uint32_t thunk = kWide ? 8 : 4;
    // Turns an address in the data section into a file offset, for example 0x2040 into 0x440. It
    // holds for that section alone.
    auto at = [](uint32_t rva) { return kDataRaw + (rva - kDataRva); };
    Put32(b, kDirs + 8 * pe::kDirImport, 0x2040);
    // Room for two descriptors: the one filled in below and an all-zero one that ends the list.
    Put32(b, kDirs + 8 * pe::kDirImport + 4, 2 * pe::kImportDescriptorSize);
    Put32(b, at(0x2040) + pe::kImpOriginalFirstThunk, 0x20A0);
    Put32(b, at(0x2040) + pe::kImpName, 0x2080);
    Put32(b, at(0x2040) + pe::kImpFirstThunk, kIatRva);
    // Nine bytes, so the terminating zero is copied along with the name.
    std::memcpy(b.data() + at(0x2080), "hwax.dll", 9);
    std::memcpy(b.data() + at(0x20C2), "SetPortVal", 11);  // after a 2-byte hint
    // The top bit of a slot marks an import by number, with the number in the low bits. A slot
    // without it holds the address of a hint and name.
    const uint64_t byOrdinal = (uint64_t{1} << (kWide ? 63 : 31)) | 7;
    // The lookup table and the address table start out identical; loading replaces the second with
    // real addresses. Each needs a zero slot at its end. With 8-byte slots the address table ends
    // at 0x20F8, just short of the relocation block at 0x2100.
    for (uint32_t table : {0x20A0u, kIatRva}) {
        if (kWide) {
            hw::StoreLe64(b.data() + at(table), 0x20C0);
            hw::StoreLe64(b.data() + at(table + thunk), byOrdinal);
        } else {
            Put32(b, at(table), 0x20C0);
            Put32(b, at(table + thunk), static_cast<uint32_t>(byOrdinal));
        }
    }
    return b;
}

// Page-aligned memory from the heap, as the SMM environment hands out SMRAM.
struct HeapMemory {
    int released = 0;
    // The release function keeps a pointer to this object, so the object must outlive every image
    // loaded with it. Sizes must be whole pages, as aligned_alloc expects a multiple of the
    // alignment; the images here take 0x3000 bytes.
    pe::ImageMemory Memory() {
        return {[](size_t size) { return static_cast<uint8_t*>(std::aligned_alloc(4096, size)); },
                [this](uint8_t* p, size_t) {
                    ++released;
                    std::free(p);
                }};
    }
};

// The protection of the mapping holding address, as /proc/self/maps shows it ("r-xp").
std::string PagePermissions(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream in(line);
        uintptr_t from = 0, to = 0;
        char dash = 0;
        std::string permissions;
        in >> std::hex >> from >> dash >> to >> permissions;
        // The end address of a mapping is exclusive, so an address on the border belongs to the
        // next line.
        if (at >= from && at < to) return permissions;
    }
    return "unmapped";
}

// Null comes back when parsing fails and when loading fails, with the reason in error. The parsed
// file is a local and is gone on return, while the image lives on.
std::unique_ptr<pe::LoadedImage> Load(Bytes bytes, HeapMemory& heap, std::string* error,
                                      const pe::ImportResolver& imports = {}) {
    auto file = pe::PeFile::Parse(std::move(bytes), error);
    if (!file) return nullptr;
    return pe::LoadedImage::Load(*file, heap.Memory(), error, imports);
}

TEST(PeLoader, PlacesSectionsRelocatesAndRunsTheEntryPoint) {
    HeapMemory heap;
    std::string error;
    {
        auto image = Load(DriverImage(), heap, &error);
        ASSERT_NE(image, nullptr) << error;
        // If the image happened to land at its linked base, an unrelocated pointer would be
        // correct too and the next check would prove nothing.
        ASSERT_NE(reinterpret_cast<uintptr_t>(image->Base()), kLinkedBase);
        const uint8_t* data = image->Base() + kDataRva;
        const uint64_t pointer = kWide ? hw::LoadLe64(data) : hw::LoadLe32(data);
        // The distance from the base is kept and only the base is replaced: new base + 0x2000 + 8.
        EXPECT_EQ(pointer, reinterpret_cast<uintptr_t>(image->Base()) + kDataRva + 8);
        // The headers are part of the loaded image, so its first byte is the M of the MZ mark.
        EXPECT_EQ(image->Base()[0], 'M');
        EXPECT_EQ(image->Base()[kTextRva + 0x200], 0) << "memory past the raw data is zero";
        auto entry = reinterpret_cast<int (*)()>(image->EntryPoint());
        EXPECT_EQ(entry(), 42);
        // The headers, .text and .data sit on pages of their own because sections are aligned to
        // 0x1000, so each can have its own protection. None of the three is both writable and
        // executable.
        EXPECT_EQ(PagePermissions(image->Base()), "r--p");
        EXPECT_EQ(PagePermissions(image->Base() + kTextRva), "r-xp");
        EXPECT_EQ(PagePermissions(image->Base() + kDataRva), "rw-p");
        EXPECT_EQ(heap.released, 0);
    }
    // Destroying the image at the end of the block gives its memory back, exactly once.
    EXPECT_EQ(heap.released, 1);
}

TEST(PeLoader, RefusesDamagedAndForeignImagesWithAReason) {
    const uint32_t coff = kPe + 4;
    const uint32_t reloc = kDataRaw + (kRelocRva - kDataRva);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        // Part of the expected message. Checking it shows that the image was refused for this
        // defect and not for another one met earlier.
        const char* reason;
    } cases[] = {
        {"truncated", [](Bytes& b) { b.resize(0x30); }, "not an MZ image"},
        {"no PE signature", [](Bytes& b) { b[kPe] = 'X'; }, "no PE signature"},
        {"header offset past the end", [](Bytes& b) { Put32(b, 0x3C, 0xFFFFFFF0); }, "no PE signature"},
        {"other machine",
         [&](Bytes& b) { Put16(b, coff, kWide ? pe::kMachineI386 : pe::kMachineAmd64); },
         "another machine"},
        {"section past the file", [](Bytes& b) { b.resize(0x500); }, "runs past the end of the file"},
        {"section outside the image", [](Bytes& b) { Put32(b, kOpt + pe::kOptSizeOfImage, 0x2000); },
         "lies outside the image"},
        {"too many directories", [](Bytes& b) { Put32(b, kDirs - 4, 17); }, "data directories"},
        {"imports", [](Bytes& b) { Put32(b, kDirs + 8 * pe::kDirImport, kDataRva + 0x40); Put32(b, kDirs + 8 * pe::kDirImport + 4, 20); },
         "imports from other images"},
        {"entry in data", [](Bytes& b) { Put32(b, kOpt + pe::kOptAddressOfEntryPoint, kDataRva); },
         "not in a code section"},
        {"relocation block too long", [&](Bytes& b) { Put32(b, reloc + 4, 64); }, "malformed relocation block"},
        {"relocation past the image", [&](Bytes& b) { Put32(b, reloc, kImageSize); }, "relocation outside the image"},
        {"unknown relocation type", [&](Bytes& b) { Put16(b, reloc + 8, 7 << 12); }, "unsupported relocation type 7"},
        {"no relocations", [](Bytes& b) { Put32(b, kDirs + 8 * pe::kDirBaseRelocation + 4, 0); },
         "cannot move"},
    };
    for (const Case& c : cases) {
        // A fresh image for every case, so defects do not add up.
        Bytes image = DriverImage();
        c.damage(image);
        HeapMemory heap;
        std::string error;
        EXPECT_EQ(Load(image, heap, &error), nullptr) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(PeLoader, BindsImportsThroughTheResolverAndRefusesWhatItCannotResolve) {
    auto file = pe::PeFile::Parse(ImportingImage(), nullptr);
    ASSERT_TRUE(file);
    auto libraries = file->Imports(nullptr);
    ASSERT_TRUE(libraries);
    ASSERT_EQ(libraries->size(), 1u);
    EXPECT_EQ((*libraries)[0].library, "hwax.dll");
    EXPECT_EQ((*libraries)[0].functions, (std::vector<std::string>{"SetPortVal", "#7"}));

    static int setPortVal, seventh;
    std::vector<std::string> asked;
    auto resolver = [&](const std::string& library, const std::string& function) -> void* {
        asked.push_back(library + "!" + function);
        return function == "SetPortVal" ? &setPortVal : function == "#7" ? &seventh : nullptr;
    };
    HeapMemory heap;
    std::string error;
    auto image = Load(ImportingImage(), heap, &error, resolver);
    ASSERT_NE(image, nullptr) << error;
    // Each import is asked for once, in table order, and an import by number is passed as # and
    // the number.
    EXPECT_EQ(asked, (std::vector<std::string>{"hwax.dll!SetPortVal", "hwax.dll!#7"}));
    const uint8_t* iat = image->Base() + kIatRva;
    const size_t slot = kWide ? 8 : 4;
    // The slots must hold the resolver's addresses as they are. Adding the base to them, as for a
    // relocated pointer, would be wrong.
    EXPECT_EQ(kWide ? hw::LoadLe64(iat) : hw::LoadLe32(iat), reinterpret_cast<uintptr_t>(&setPortVal));
    EXPECT_EQ(kWide ? hw::LoadLe64(iat + slot) : hw::LoadLe32(iat + slot),
              reinterpret_cast<uintptr_t>(&seventh));

    EXPECT_EQ(Load(ImportingImage(), heap, &error), nullptr) << "no resolver: firmware binds nothing";
    EXPECT_NE(error.find("imports from other images"), std::string::npos) << error;
    // Resolves the first import and not the second. One missing function is enough to refuse the
    // whole image, and the error names it.
    auto partial = [](const std::string&, const std::string& function) -> void* {
        return function == "SetPortVal" ? &setPortVal : nullptr;
    };
    EXPECT_EQ(Load(ImportingImage(), heap, &error, partial), nullptr);
    EXPECT_NE(error.find("unresolved import hwax.dll!#7"), std::string::npos) << error;
}

TEST(PeFile, ReadsNamesOnlyInsideTheirSections) {
    Bytes b = DriverImage();
    // The eight letters fill offsets 0x1F8 to 0x1FF, which leaves no room for a terminating zero
    // before the section ends at 0x200.
    std::memcpy(b.data() + kDataRaw + 0x1F8, "ABCDEFGH", 8);  // runs to the end of .data
    auto file = pe::PeFile::Parse(b, nullptr);
    ASSERT_TRUE(file);
    // A zero byte inside the section is a valid empty name, which is a different answer from no
    // name at all.
    EXPECT_EQ(file->NameAt(kDataRva + 0x10), "");
    EXPECT_EQ(file->NameAt(kDataRva + 0x1F8), std::nullopt);
    // Eight bytes from 0x1FC would end at 0x204, past the section. From 0x1F8 they end exactly at
    // 0x200, which is allowed.
    EXPECT_EQ(file->At(kDataRva + 0x1FC, 8), nullptr);
    EXPECT_NE(file->At(kDataRva + 0x1F8, 8), nullptr);
    auto exports = file->ExportNames(nullptr);
    // An image without an export directory gives an empty list and not a failure.
    ASSERT_TRUE(exports);
    EXPECT_TRUE(exports->empty());
}

}  // namespace
