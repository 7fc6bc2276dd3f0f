#pragma once
// Field offsets and constants of the PE/COFF image format, written from its public
// description. Images are read through byte helpers at these offsets, never by casting.
#include <cstdint>

namespace pe {

inline constexpr uint16_t kDosMagic = 0x5A4D;          // "MZ"
inline constexpr uint32_t kDosNewHeaderOffset = 0x3C;  // e_lfanew
inline constexpr uint32_t kPeSignature = 0x00004550;   // "PE\0\0"

inline constexpr uint16_t kMachineI386 = 0x014C;
inline constexpr uint16_t kMachineAmd64 = 0x8664;

// COFF file header, after the signature.
inline constexpr uint32_t kCoffHeaderSize = 20;
inline constexpr uint32_t kCoffMachine = 0;
inline constexpr uint32_t kCoffNumberOfSections = 2;
inline constexpr uint32_t kCoffTimeDateStamp = 4;
inline constexpr uint32_t kCoffSizeOfOptionalHeader = 16;
inline constexpr uint32_t kCoffCharacteristics = 18;
inline constexpr uint16_t kFileRelocsStripped = 0x0001;
inline constexpr uint16_t kFileExecutable = 0x0002;
inline constexpr uint16_t kFileDll = 0x2000;

// Optional header; offsets from its start. The two forms differ from ImageBase on.
inline constexpr uint16_t kPe32Magic = 0x010B;
inline constexpr uint16_t kPe32PlusMagic = 0x020B;
inline constexpr uint32_t kOptMagic = 0;
inline constexpr uint32_t kOptAddressOfEntryPoint = 16;
inline constexpr uint32_t kOpt32ImageBase = 28;
inline constexpr uint32_t kOpt64ImageBase = 24;
inline constexpr uint32_t kOptSectionAlignment = 32;
inline constexpr uint32_t kOptFileAlignment = 36;
inline constexpr uint32_t kOptSizeOfImage = 56;
inline constexpr uint32_t kOptSizeOfHeaders = 60;
inline constexpr uint32_t kOptCheckSum = 64;
inline constexpr uint32_t kOptSubsystem = 68;
inline constexpr uint32_t kOptDllCharacteristics = 70;
inline constexpr uint32_t kOpt32NumberOfRvaAndSizes = 92;
inline constexpr uint32_t kOpt64NumberOfRvaAndSizes = 108;

inline constexpr uint16_t kSubsystemWindowsGui = 2;
inline constexpr uint16_t kSubsystemWindowsCui = 3;
inline constexpr uint16_t kSubsystemEfiApplication = 10;
inline constexpr uint16_t kSubsystemEfiBootServiceDriver = 11;
inline constexpr uint16_t kSubsystemEfiRuntimeDriver = 12;

// Data directory indices.
inline constexpr uint32_t kDirExport = 0;
inline constexpr uint32_t kDirImport = 1;
inline constexpr uint32_t kDirBaseRelocation = 5;
inline constexpr uint32_t kDirTls = 9;
inline constexpr uint32_t kDirDelayImport = 13;

// Section header.
inline constexpr uint32_t kSectionHeaderSize = 40;
inline constexpr uint32_t kSecVirtualSize = 8;
inline constexpr uint32_t kSecVirtualAddress = 12;
inline constexpr uint32_t kSecSizeOfRawData = 16;
inline constexpr uint32_t kSecPointerToRawData = 20;
inline constexpr uint32_t kSecCharacteristics = 36;
inline constexpr uint32_t kSectionExecute = 0x20000000;
inline constexpr uint32_t kSectionRead = 0x40000000;
inline constexpr uint32_t kSectionWrite = 0x80000000;

// Export directory.
inline constexpr uint32_t kExportDirectorySize = 40;
inline constexpr uint32_t kExpName = 12;
inline constexpr uint32_t kExpOrdinalBase = 16;
inline constexpr uint32_t kExpNumberOfFunctions = 20;
inline constexpr uint32_t kExpNumberOfNames = 24;
inline constexpr uint32_t kExpAddressOfFunctions = 28;
inline constexpr uint32_t kExpAddressOfNames = 32;
inline constexpr uint32_t kExpAddressOfNameOrdinals = 36;

// Import descriptor.
inline constexpr uint32_t kImportDescriptorSize = 20;
inline constexpr uint32_t kImpOriginalFirstThunk = 0;
inline constexpr uint32_t kImpName = 12;
inline constexpr uint32_t kImpFirstThunk = 16;

// Base relocation blocks: page RVA, block size, then 16-bit entries (type << 12 | offset).
inline constexpr uint16_t kRelocAbsolute = 0;
inline constexpr uint16_t kRelocHighLow = 3;
inline constexpr uint16_t kRelocDir64 = 10;

}  // namespace pe
