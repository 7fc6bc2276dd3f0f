#pragma once
// A PE/COFF image file held in memory and checked on the way in: headers, sections, data
// directories, the export names and the import table. Every offset and size is validated
// against the file before it is used, so a damaged image is an error and never a wild read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pe {

struct Section {
    std::string name;
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawOffset = 0;
    uint32_t rawSize = 0;
    uint32_t characteristics = 0;
};

struct DataDirectory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

// One imported library and its functions by name, in table order; an import by ordinal
// reads "#N".
struct ImportedLibrary {
    std::string library;
    std::vector<std::string> functions;
};

// True when the file at path starts like a PE image (the MZ signature).
bool IsPeImageFile(const std::string& path);

class PeFile {
  public:
    static std::optional<PeFile> Parse(std::vector<uint8_t> bytes, std::string* error);
    static std::optional<PeFile> Read(const std::string& path, std::string* error);

    uint16_t Machine() const { return machine_; }
    bool IsPe32Plus() const { return pe32Plus_; }
    uint16_t FileCharacteristics() const { return characteristics_; }
    uint16_t Subsystem() const { return subsystem_; }
    uint16_t DllCharacteristics() const { return dllCharacteristics_; }
    uint64_t ImageBase() const { return imageBase_; }
    uint32_t EntryPointRva() const { return entryRva_; }
    uint32_t SizeOfImage() const { return sizeOfImage_; }
    uint32_t SizeOfHeaders() const { return sizeOfHeaders_; }
    // File offset of the PE signature (e_lfanew); the DOS stub lies between 0x40 and it.
    uint32_t PeHeaderOffset() const { return peOffset_; }

    DataDirectory Directory(uint32_t index) const;
    const std::vector<Section>& Sections() const { return sections_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

    // The file bytes behind [rva, rva + length), or null when they are not all in the file.
    const uint8_t* At(uint32_t rva, uint32_t length) const;
    // A NUL-terminated name at rva, or nullopt when it runs off its section.
    std::optional<std::string> NameAt(uint32_t rva) const;

    // Names in the export name table (in table order); empty without an export directory.
    std::optional<std::vector<std::string>> ExportNames(std::string* error) const;
    // The module name the export directory gives.
    std::optional<std::string> ExportModuleName() const;
    // The RVA a named export resolves to.
    std::optional<uint32_t> ExportRva(const std::string& name) const;
    std::optional<std::vector<ImportedLibrary>> Imports(std::string* error) const;

  private:
    PeFile() = default;
    bool ParseHeaders(std::string* error);

    std::vector<uint8_t> bytes_;
    uint32_t peOffset_ = 0;
    uint32_t optionalOffset_ = 0;
    uint16_t machine_ = 0;
    uint16_t characteristics_ = 0;
    bool pe32Plus_ = false;
    uint16_t subsystem_ = 0;
    uint16_t dllCharacteristics_ = 0;
    uint64_t imageBase_ = 0;
    uint32_t entryRva_ = 0;
    uint32_t sizeOfImage_ = 0;
    uint32_t sizeOfHeaders_ = 0;
    std::vector<DataDirectory> directories_;
    std::vector<Section> sections_;
};

}  // namespace pe
