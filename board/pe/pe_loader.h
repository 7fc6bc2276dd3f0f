#pragma once
// Loads a PE image into memory as a firmware or DLL loader does: headers and sections at their
// RVAs, base relocations applied for where the image landed, imports bound through the
// caller's resolver, pages protected as the section flags say. Without a resolver an image
// with imports is refused, as firmware binds none.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "board/pe/pe_file.h"

namespace pe {

// Where a loaded image lives: allocate returns page-aligned writable memory of the size
// asked (null when there is none), release gives it back.
struct ImageMemory {
    std::function<uint8_t*(size_t size)> allocate;
    std::function<void(uint8_t*, size_t size)> release;
};

// The address a host gives for library!function (library names as the image spells them), or
// null when it has none.
using ImportResolver = std::function<void*(const std::string& library, const std::string& function)>;

// Page-aligned anonymous memory of the process.
ImageMemory ProcessMemory();

// The machine type of images this process can run.
uint16_t HostMachine();

class LoadedImage {
  public:
    static std::unique_ptr<LoadedImage> Load(const PeFile& file, ImageMemory memory,
                                             std::string* error, const ImportResolver& imports = {});
    ~LoadedImage();
    LoadedImage(const LoadedImage&) = delete;
    LoadedImage& operator=(const LoadedImage&) = delete;

    uint8_t* Base() const { return base_; }
    size_t Size() const { return size_; }
    void* EntryPoint() const { return base_ + entryRva_; }
    // The address of a named export of file (the image this was loaded from), or null.
    void* Export(const PeFile& file, const std::string& name) const;

  private:
    LoadedImage(uint8_t* base, size_t size, uint32_t entryRva, ImageMemory memory)
        : base_(base), size_(size), entryRva_(entryRva), memory_(std::move(memory)) {}

    uint8_t* base_;
    size_t size_;
    uint32_t entryRva_;
    ImageMemory memory_;
};

// Applies the base relocations of file to the image at base (SizeOfImage bytes), which was
// linked for file.ImageBase(). False with a reason when a block or an entry is malformed.
bool ApplyRelocations(const PeFile& file, uint8_t* base, std::string* error);

}  // namespace pe
