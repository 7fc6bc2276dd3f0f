/*
 * Reads a PE file into memory, validates its headers once, and then answers queries about
 * directories, exports and imports from the raw bytes. Parsing stores the header fields,
 * directories and sections, and refuses the file if one of their ranges does not fit. The queries
 * turn RVAs into file bytes through At, which checks each range, so a damaged table ends in an
 * error or an empty result instead of a read outside the file. The file is not mapped or
 * relocated.
 */
#include "board/pe/pe_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "board/pe/pe_format.h"
#include "common/byte_order.h"

namespace pe {

namespace {

constexpr uint32_t kMaxDirectories = 16;
constexpr uint32_t kMaxSections = 96;
constexpr size_t kMaxNameLength = 4096;

// Returns false so that a check can report and leave in one statement; the caller may pass no
// error string.
bool Fail(std::string* error, const std::string& message) {
    if (error != nullptr) *error = message;
    return false;
}

std::nullopt_t NoResult(std::string* error, const std::string& message) {
    Fail(error, message);
    return std::nullopt;
}

// Subtracting instead of adding keeps huge values from wrapping. Offset 0xF0 with length 0x20 in a
// size of 0x100 fails, because only 0x10 bytes remain. An empty range at the very end fits.
bool Fits(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

}  // namespace

bool IsPeImageFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint8_t magic[2] = {};
    in.read(reinterpret_cast<char*>(magic), 2);
    // A file that cannot be opened or has fewer than two bytes gives a short count and so is not
    // an image.
    return in.gcount() == 2 && hw::LoadLe16(magic) == kDosMagic;
}

std::optional<PeFile> PeFile::Read(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error != nullptr) *error = "cannot open " + path;
        return std::nullopt;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // Parse knows nothing of the path, so its reason is collected here and prefixed with it.
    std::string why;
    auto file = Parse(std::move(bytes), &why);
    if (!file && error != nullptr) *error = path + ": " + why;
    return file;
}

std::optional<PeFile> PeFile::Parse(std::vector<uint8_t> bytes, std::string* error) {
    PeFile file;
    file.bytes_ = std::move(bytes);
    if (!file.ParseHeaders(error)) return std::nullopt;
    return file;
}

// Each block is checked to be inside the file before its fields are read, so the order of the
// steps matters. Later code relies on these checks, above all At.
bool PeFile::ParseHeaders(std::string* error) {
    const uint8_t* b = bytes_.data();
    const uint64_t size = bytes_.size();
    // 0x40 bytes cover the DOS header, including the field that holds the PE header's offset.
    if (size < 0x40 || hw::LoadLe16(b) != kDosMagic) return Fail(error, "not an MZ image");
    peOffset_ = hw::LoadLe32(b + kDosNewHeaderOffset);
    if (!Fits(peOffset_, 4 + kCoffHeaderSize, size) || hw::LoadLe32(b + peOffset_) != kPeSignature)
        return Fail(error, "no PE signature");
    const uint8_t* coff = b + peOffset_ + 4;
    machine_ = hw::LoadLe16(coff + kCoffMachine);
    characteristics_ = hw::LoadLe16(coff + kCoffCharacteristics);
    const uint32_t sectionCount = hw::LoadLe16(coff + kCoffNumberOfSections);
    const uint32_t optionalSize = hw::LoadLe16(coff + kCoffSizeOfOptionalHeader);
    optionalOffset_ = peOffset_ + 4 + kCoffHeaderSize;
    // The minimum covers the fields common to both formats, up to the two 16-bit values at and
    // after the subsystem. The directory count lies further on, at an offset that depends on the
    // format, and is checked separately.
    if (!Fits(optionalOffset_, optionalSize, size) || optionalSize < kOptSubsystem + 4)
        return Fail(error, "optional header outside the file");
    const uint8_t* opt = b + optionalOffset_;
    const uint16_t magic = hw::LoadLe16(opt + kOptMagic);
    if (magic != kPe32Magic && magic != kPe32PlusMagic) return Fail(error, "unknown optional header");
    pe32Plus_ = magic == kPe32PlusMagic;
    entryRva_ = hw::LoadLe32(opt + kOptAddressOfEntryPoint);
    imageBase_ = pe32Plus_ ? hw::LoadLe64(opt + kOpt64ImageBase) : hw::LoadLe32(opt + kOpt32ImageBase);
    sizeOfImage_ = hw::LoadLe32(opt + kOptSizeOfImage);
    sizeOfHeaders_ = hw::LoadLe32(opt + kOptSizeOfHeaders);
    subsystem_ = hw::LoadLe16(opt + kOptSubsystem);
    dllCharacteristics_ = hw::LoadLe16(opt + kOptDllCharacteristics);
    const uint32_t countField = pe32Plus_ ? kOpt64NumberOfRvaAndSizes : kOpt32NumberOfRvaAndSizes;
    if (optionalSize < countField + 4) return Fail(error, "optional header too short");
    const uint32_t directoryCount = hw::LoadLe32(opt + countField);
    // The count is limited first, so the multiplication cannot wrap. Sixteen directories need 128
    // bytes after the count field.
    if (directoryCount > kMaxDirectories || optionalSize < countField + 4 + 8 * directoryCount)
        return Fail(error, "data directories outside the optional header");
    for (uint32_t i = 0; i < directoryCount; ++i) {
        const uint8_t* d = opt + countField + 4 + 8 * i;
        directories_.push_back({hw::LoadLe32(d), hw::LoadLe32(d + 4)});
    }
    // At reads header RVAs straight from the file, which holds only if the headers fit in it.
    if (sizeOfHeaders_ > size || sizeOfHeaders_ > sizeOfImage_)
        return Fail(error, "headers larger than the file or the image");
    // The section table starts after the optional header's declared size, not after the last
    // directory read.
    const uint64_t tableOffset = uint64_t{optionalOffset_} + optionalSize;
    if (sectionCount > kMaxSections ||
        !Fits(tableOffset, uint64_t{sectionCount} * kSectionHeaderSize, sizeOfHeaders_))
        return Fail(error, "section table outside the headers");
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint8_t* s = b + tableOffset + i * kSectionHeaderSize;
        Section section;
        // A section name that fills all eight bytes has no terminator.
        for (int c = 0; c < 8 && s[c] != 0; ++c) section.name.push_back(static_cast<char>(s[c]));
        section.virtualSize = hw::LoadLe32(s + kSecVirtualSize);
        section.virtualAddress = hw::LoadLe32(s + kSecVirtualAddress);
        section.rawSize = hw::LoadLe32(s + kSecSizeOfRawData);
        section.rawOffset = hw::LoadLe32(s + kSecPointerToRawData);
        section.characteristics = hw::LoadLe32(s + kSecCharacteristics);
        // A section without raw data takes no file bytes, so its file offset is not checked.
        if (section.rawSize != 0 && !Fits(section.rawOffset, section.rawSize, size))
            return Fail(error, "section " + section.name + " runs past the end of the file");
        // The larger size must fit in the image: 0x1000 virtual and 0x1200 raw bytes are checked
        // as 0x1200.
        const uint32_t extent = std::max(section.virtualSize, section.rawSize);
        if (section.virtualAddress < sizeOfHeaders_ ||
            !Fits(section.virtualAddress, extent, sizeOfImage_))
            return Fail(error, "section " + section.name + " lies outside the image");
        sections_.push_back(std::move(section));
    }
    return true;
}

DataDirectory PeFile::Directory(uint32_t index) const {
    // An index past the stored directories looks the same as an entry that is present but empty.
    return index < directories_.size() ? directories_[index] : DataDirectory{};
}

// Returns a pointer into bytes_, or null unless the whole range lies in the headers or in one
// section's raw data. For a section at RVA 0x1000 with 0x200 raw bytes at file offset 0x400, RVA
// 0x1010 is file offset 0x410, while RVA 0x1200 gives null even if the section is larger in
// memory.
const uint8_t* PeFile::At(uint32_t rva, uint32_t length) const {
    if (Fits(rva, length, sizeOfHeaders_)) return bytes_.data() + rva;
    for (const Section& s : sections_) {
        const uint32_t backed = std::min(s.rawSize, std::max(s.virtualSize, s.rawSize));
        // The first comparison keeps the subtraction from wrapping for addresses below the
        // section.
        if (rva >= s.virtualAddress && Fits(rva - s.virtualAddress, length, backed))
            return bytes_.data() + s.rawOffset + (rva - s.virtualAddress);
    }
    return nullptr;
}

std::optional<std::string> PeFile::NameAt(uint32_t rva) const {
    std::string name;
    for (size_t i = 0; i < kMaxNameLength; ++i) {
        // Each byte is looked up on its own, because the length is unknown until the terminator
        // appears. Running out of file data or reaching the length limit gives no name.
        const uint8_t* c = At(rva + static_cast<uint32_t>(i), 1);
        if (c == nullptr) return std::nullopt;
        if (*c == 0) return name;
        name.push_back(static_cast<char>(*c));
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> PeFile::ExportNames(std::string* error) const {
    std::vector<std::string> names;
    const DataDirectory dir = Directory(kDirExport);
    // An image without an export directory has no names, which is a valid empty result and not an
    // error.
    if (dir.rva == 0 && dir.size == 0) return names;
    const uint8_t* d = At(dir.rva, kExportDirectorySize);
    if (d == nullptr) return NoResult(error, "export directory outside the file");
    const uint32_t count = hw::LoadLe32(d + kExpNumberOfNames);
    const uint32_t table = hw::LoadLe32(d + kExpAddressOfNames);
    // The limit on the count keeps count * 4 from wrapping. Checking the whole table here is also
    // what allows the loop to use each entry without a null test.
    if (count > 0x10000 || At(table, count * 4) == nullptr)
        return NoResult(error, "export name table outside the file");
    for (uint32_t i = 0; i < count; ++i) {
        auto name = NameAt(hw::LoadLe32(At(table + 4 * i, 4)));
        if (!name) return NoResult(error, "export name outside the file");
        names.push_back(*name);
    }
    return names;
}

std::optional<std::string> PeFile::ExportModuleName() const {
    const DataDirectory dir = Directory(kDirExport);
    const uint8_t* d = dir.size != 0 ? At(dir.rva, kExportDirectorySize) : nullptr;
    if (d == nullptr) return std::nullopt;
    return NameAt(hw::LoadLe32(d + kExpName));
}

// Goes through three tables: the position of the name selects an ordinal entry, and that entry is
// the index into the function table. If name 2 matches and ordinal entry 2 holds 5, the result is
// read at functions + 20.
std::optional<uint32_t> PeFile::ExportRva(const std::string& wanted) const {
    const DataDirectory dir = Directory(kDirExport);
    const uint8_t* d = At(dir.rva, kExportDirectorySize);
    if (d == nullptr || dir.size == 0) return std::nullopt;
    const uint32_t count = hw::LoadLe32(d + kExpNumberOfNames);
    const uint32_t functionCount = hw::LoadLe32(d + kExpNumberOfFunctions);
    const uint32_t names = hw::LoadLe32(d + kExpAddressOfNames);
    const uint32_t ordinals = hw::LoadLe32(d + kExpAddressOfNameOrdinals);
    const uint32_t functions = hw::LoadLe32(d + kExpAddressOfFunctions);
    for (uint32_t i = 0; i < count && i < 0x10000; ++i) {
        const uint8_t* n = At(names + 4 * i, 4);
        const uint8_t* o = At(ordinals + 2 * i, 2);
        if (n == nullptr || o == nullptr) return std::nullopt;
        // An unreadable name compares unequal to the wanted one, so it is passed over and the
        // search goes on.
        if (NameAt(hw::LoadLe32(n)) != wanted) continue;
        const uint32_t index = hw::LoadLe16(o);
        const uint8_t* f = index < functionCount ? At(functions + 4 * index, 4) : nullptr;
        if (f == nullptr) return std::nullopt;
        return hw::LoadLe32(f);
    }
    return std::nullopt;
}

std::optional<std::vector<ImportedLibrary>> PeFile::Imports(std::string* error) const {
    std::vector<ImportedLibrary> libraries;
    const DataDirectory dir = Directory(kDirImport);
    if (dir.rva == 0 && dir.size == 0) return libraries;
    const uint32_t thunkSize = pe32Plus_ ? 8 : 4;
    // The top bit of a thunk marks an import by ordinal, so its position depends on the thunk
    // size.
    const uint64_t ordinalFlag = pe32Plus_ ? (uint64_t{1} << 63) : (uint64_t{1} << 31);
    // The table has no count; it ends at a descriptor whose name and both thunk fields are zero.
    // The limit below stops a table that never ends.
    for (uint32_t at = dir.rva;; at += kImportDescriptorSize) {
        if (libraries.size() > 0x1000) return NoResult(error, "import table without an end");
        const uint8_t* d = At(at, kImportDescriptorSize);
        if (d == nullptr) return NoResult(error, "import descriptor outside the file");
        const uint32_t nameRva = hw::LoadLe32(d + kImpName);
        const uint32_t lookup = hw::LoadLe32(d + kImpOriginalFirstThunk);
        const uint32_t first = hw::LoadLe32(d + kImpFirstThunk);
        if (nameRva == 0 && lookup == 0 && first == 0) break;
        ImportedLibrary library;
        auto name = NameAt(nameRva);
        if (!name) return NoResult(error, "import library name outside the file");
        library.library = *name;
        // The lookup table is preferred; the address table serves when a descriptor has none.
        // Either list ends at a zero thunk.
        for (uint32_t thunk = lookup != 0 ? lookup : first;; thunk += thunkSize) {
            const uint8_t* t = At(thunk, thunkSize);
            if (t == nullptr) return NoResult(error, "import thunk outside the file");
            const uint64_t value = pe32Plus_ ? hw::LoadLe64(t) : hw::LoadLe32(t);
            if (value == 0) break;
            if (value & ordinalFlag) {
                // Only the low 16 bits are the ordinal: a 32-bit thunk of 0x80000005 is listed as
                // "#5".
                library.functions.push_back("#" + std::to_string(value & 0xFFFF));
                continue;
            }
            auto function = NameAt(static_cast<uint32_t>(value) + 2);  // after the hint
            if (!function) return NoResult(error, "import name outside the file");
            library.functions.push_back(*function);
        }
        libraries.push_back(std::move(library));
    }
    return libraries;
}

}  // namespace pe
