/*
 * Turns a checked PE file into a runnable image at whatever address its memory has. Load turns
 * down unsuitable images before it allocates, then copies headers and sections, relocates, binds
 * imports and sets the page protections last, because the earlier steps write to pages that may
 * end up read-only. The LoadedImage takes over the memory as soon as it exists, so its destructor
 * gives the memory back when a later step fails. The helpers report failure as false plus a
 * message.
 */
#include "board/pe/pe_loader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "board/pe/page_memory.h"
#include "board/pe/pe_format.h"
#include "common/byte_order.h"

namespace pe {

namespace {

// Returns false in every case, so a check can set its message and leave in one statement; a null
// error just drops the message.
bool Fail(std::string* error, const std::string& message) {
    if (error != nullptr) *error = message;
    return false;
}

// Works for any non-zero unit: with 0x1000, 0x1001 becomes 0x2000, while 0x1000 and 0 stay as they
// are.
size_t RoundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

// Write and execute each bring read with them; a section with none of the three flags yields 0.
unsigned Protection(uint32_t characteristics) {
    unsigned p = 0;
    if (characteristics & kSectionRead) p |= kPageRead;
    if (characteristics & kSectionWrite) p |= kPageRead | kPageWrite;
    if (characteristics & kSectionExecute) p |= kPageRead | kPageExecute;
    return p;
}

// Each page gets the union of the flags of the sections on it; the headers are read-only.
bool ProtectSections(const PeFile& file, uint8_t* base, size_t size, std::string* error) {
    const size_t page = PageSize();
    // Pages that neither the headers nor a section cover keep 0 and so get no access flags.
    std::vector<unsigned> pages(size / page, 0);
    for (size_t i = 0; i < RoundUp(file.SizeOfHeaders(), page) / page; ++i) pages[i] = kPageRead;
    for (const Section& s : file.Sections()) {
        const size_t extent = std::max(s.virtualSize, s.rawSize);
        if (extent == 0) continue;
        const size_t first = s.virtualAddress / page;
        // Last page is inclusive, hence the -1: with 4 KiB pages, address 0x1000 and extent 0x1000
        // touch page 1 only, extent 0x1001 touches pages 1 and 2.
        const size_t last = (s.virtualAddress + extent - 1) / page;
        for (size_t i = first; i <= last && i < pages.size(); ++i)
            pages[i] |= Protection(s.characteristics);
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        if (!ProtectPages(base + i * page, page, pages[i]))
            return Fail(error, "cannot protect the image pages");
    }
    return true;
}

// Writes the resolver's address of every import into the image's address table.
bool BindImports(const PeFile& file, uint8_t* base, const ImportResolver& resolve,
                 std::string* error) {
    auto libraries = file.Imports(error);
    if (!libraries) return false;
    const DataDirectory dir = file.Directory(kDirImport);
    const uint32_t slot = file.IsPe32Plus() ? 8 : 4;
    for (size_t i = 0; i < libraries->size(); ++i) {
        // Relies on Imports() listing libraries in descriptor order, so that index i finds the
        // matching descriptor.
        const uint8_t* d = file.At(dir.rva + static_cast<uint32_t>(i) * kImportDescriptorSize,
                                   kImportDescriptorSize);
        const uint32_t table = hw::LoadLe32(d + kImpFirstThunk);
        const ImportedLibrary& library = (*libraries)[i];
        for (size_t f = 0; f < library.functions.size(); ++f) {
            // Summed in 64 bits so that a table address near the 32-bit limit cannot wrap around
            // and pass the bound check.
            const uint64_t at = uint64_t{table} + f * slot;
            if (at + slot > file.SizeOfImage()) return Fail(error, "import table outside the image");
            void* address = resolve(library.library, library.functions[f]);
            if (address == nullptr)
                return Fail(error, "unresolved import " + library.library + "!" + library.functions[f]);
            const auto value = reinterpret_cast<uintptr_t>(address);
            if (slot == 8) {
                hw::StoreLe64(base + at, value);
            } else {
                // The cast keeps the whole address: Load lets a PE32 image through only when the
                // process has 4-byte pointers.
                hw::StoreLe32(base + at, static_cast<uint32_t>(value));
            }
        }
    }
    return true;
}

}  // namespace

ImageMemory ProcessMemory() {
    return {[](size_t size) { return AllocatePages(size); },
            [](uint8_t* p, size_t size) { FreePages(p, size); }};
}

// Settled by the build target, so a 32-bit x86 build reports kMachineI386 even on a 64-bit
// processor.
uint16_t HostMachine() {
#if defined(__x86_64__)
    return kMachineAmd64;
#elif defined(__i386__)
    return kMachineI386;
#else
    return 0;
#endif
}

bool ApplyRelocations(const PeFile& file, uint8_t* base, std::string* error) {
    const DataDirectory dir = file.Directory(kDirBaseRelocation);
    // Unsigned difference that may wrap: linked at 0x10000000 and loaded at 0x0FFF0000, adding it
    // turns 0x10001234 into 0x0FFF1234.
    const uint64_t delta = reinterpret_cast<uintptr_t>(base) - file.ImageBase();
    // Without relocations the image is usable only if it landed exactly at its linked base.
    if (dir.size == 0) {
        if (delta != 0) return Fail(error, "the image has no relocations and cannot move");
        return true;
    }
    const uint8_t* blocks = file.At(dir.rva, dir.size);
    if (blocks == nullptr) return Fail(error, "relocation directory outside the file");
    for (uint32_t at = 0; at + 8 <= dir.size;) {
        const uint32_t pageRva = hw::LoadLe32(blocks + at);
        const uint32_t blockSize = hw::LoadLe32(blocks + at + 4);
        // The minimum of 8 covers the block's own header and also guarantees that the loop
        // advances.
        if (blockSize < 8 || blockSize % 2 != 0 || blockSize > dir.size - at)
            return Fail(error, "malformed relocation block");
        for (uint32_t e = at + 8; e < at + blockSize; e += 2) {
            // Entry 0xA123 in the block for page 0x2000 has type 10 and offset 0x123, so the
            // target is 0x2123.
            const uint16_t entry = hw::LoadLe16(blocks + e);
            const uint16_t type = entry >> 12;
            const uint64_t target = uint64_t{pageRva} + (entry & 0xFFF);
            const uint32_t width = type == kRelocDir64 ? 8 : type == kRelocHighLow ? 4 : 0;
            // Absolute entries are padding and must be skipped before the width check, which would
            // reject them.
            if (type == kRelocAbsolute) continue;
            if (width == 0) return Fail(error, "unsupported relocation type " + std::to_string(type));
            if (target + width > file.SizeOfImage())
                return Fail(error, "relocation outside the image");
            uint8_t* p = base + target;
            if (width == 8) {
                hw::StoreLe64(p, hw::LoadLe64(p) + delta);
            } else {
                hw::StoreLe32(p, static_cast<uint32_t>(hw::LoadLe32(p) + delta));
            }
        }
        at += blockSize;
    }
    return true;
}

std::unique_ptr<LoadedImage> LoadedImage::Load(const PeFile& file, ImageMemory memory,
                                               std::string* error, const ImportResolver& imports) {
    if (file.Machine() != HostMachine() || file.IsPe32Plus() != (sizeof(void*) == 8)) {
        Fail(error, "the image is built for another machine");
        return nullptr;
    }
    const DataDirectory importDir = file.Directory(kDirImport);
    const DataDirectory delayed = file.Directory(kDirDelayImport);
    const bool hasImports = importDir.size != 0 || importDir.rva != 0;
    // Delay-load imports are refused even with a resolver, since BindImports walks only the
    // ordinary import table.
    if ((hasImports && !imports) || delayed.size != 0) {
        Fail(error, "the image imports from other images, which this loader does not bind");
        return nullptr;
    }
    const uint32_t entry = file.EntryPointRva();
    // Testing entry >= virtualAddress first keeps the unsigned subtraction from wrapping for
    // sections that lie above the entry.
    const bool entryInCode = std::any_of(
        file.Sections().begin(), file.Sections().end(), [entry](const Section& s) {
            return (s.characteristics & kSectionExecute) != 0 && entry >= s.virtualAddress &&
                   entry - s.virtualAddress < std::max(s.virtualSize, s.rawSize);
        });
    // A DLL may have no entry point at all.
    const bool dllWithoutEntry = (file.FileCharacteristics() & kFileDll) != 0 && entry == 0;
    if (!entryInCode && !dllWithoutEntry) {
        Fail(error, "the image's entry point is not in a code section");
        return nullptr;
    }
    // Whole pages, because protection is set page by page; the destructor releases this same
    // rounded size.
    const size_t size = RoundUp(file.SizeOfImage(), PageSize());
    uint8_t* base = memory.allocate(size);
    if (base == nullptr) {
        Fail(error, "no memory for an image of " + std::to_string(size) + " bytes");
        return nullptr;
    }
    std::unique_ptr<LoadedImage> image(new LoadedImage(base, size, file.EntryPointRva(), memory));
    // Gaps between sections and any part of a section without file data must read as zero.
    std::memset(base, 0, size);
    std::memcpy(base, file.Bytes().data(), file.SizeOfHeaders());
    for (const Section& s : file.Sections()) {
        // Raw data past the virtual size is left out: raw 0x200 with virtual 0x1A4 copies 0x1A4
        // bytes. With virtual 0x300 it copies 0x200 and the rest stays zero; virtual size 0 means
        // the raw size counts.
        const uint32_t copied = std::min(s.rawSize, s.virtualSize != 0 ? s.virtualSize : s.rawSize);
        if (copied != 0) std::memcpy(base + s.virtualAddress, file.Bytes().data() + s.rawOffset, copied);
    }
    if (!ApplyRelocations(file, base, error) ||
        (hasImports && !BindImports(file, base, imports, error)) ||
        !ProtectSections(file, base, size, error)) {
        return nullptr;
    }
    return image;
}

// The image keeps no reference to its PeFile, so the caller must pass the same one it loaded.
void* LoadedImage::Export(const PeFile& file, const std::string& name) const {
    auto rva = file.ExportRva(name);
    if (!rva || *rva >= size_) return nullptr;
    return base_ + *rva;
}

// Pointers obtained from Base, EntryPoint or Export are invalid from here on.
LoadedImage::~LoadedImage() {
    // Back to plain data pages before the memory returns to its owner.
    ProtectPages(base_, size_, kPageRead | kPageWrite);
    memory_.release(base_, size_);
}

}  // namespace pe
