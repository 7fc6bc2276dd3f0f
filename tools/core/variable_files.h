#pragma once
// The variables as the kernel's efivarfs shows them, for the bridge that serves them to the
// OS's own tools: one file per variable named Name-GUID (the GUID in lower case; read in
// either case), whose content is the 4-byte little-endian attributes followed by the data; a
// write is the same form, one write one SetVariable. The errno each status becomes, which
// variables efivarfs leaves writable (every other file starts immutable), and the shape it
// requires of their data before a write goes on to SetVariable, are the kernel's.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/core/variable_services.h"

namespace bsp::core {

// "Boot0000-8be4df61-93ca-11d2-aa0d-00e098032b8c"; empty for a name no file can carry (a
// '/', a NUL, or not valid UTF-16).
std::string VariableFileName(const EFI_GUID& guid, const std::u16string& name);
// Nullopt for a file name that is not Name-GUID with a non-empty name and a valid GUID.
std::optional<VariableRef> ParseVariableFileName(std::string_view fileName);

// What efivarfs lets a person change or remove without clearing the immutable flag first: the
// boot manager's variables (Boot####, BootOrder, BootNext, Driver####, the console paths,
// Timeout, Lang, PlatformLang, OsIndications) and the kernel's crash records.
bool WritableByDefault(const VariableRef& variable);

// Whether efivarfs lets `data` through to SetVariable: the boot manager's variables of the
// global GUID must have their shape (BootNext and Timeout 2 bytes, BootOrder and DriverOrder
// an even length, Boot####/Driver#### a load option, the console paths a device path list,
// Lang and PlatformLang an ASCII string); any other variable takes any data.
bool AcceptsVariableData(const VariableRef& variable, std::span<const uint8_t> data);

// The errno efivarfs answers for a status of the variable services.
int ErrnoOfStatus(EFI_STATUS status);

// The file's bytes.
std::vector<uint8_t> VariableFileContent(uint32_t attributes, std::span<const uint8_t> data);

// One write to a variable file: its attributes, then the data (none: a deletion). Nullopt for
// what efivarfs refuses with EINVAL before any SetVariable (fewer than 4 bytes, bits no
// attribute defines, data AcceptsVariableData refuses).
struct VariableFileWrite {
    uint32_t attributes = 0;
    std::vector<uint8_t> data;
    bool Appends() const { return (attributes & kAttributeAppend) != 0; }
};
std::optional<VariableFileWrite> ParseVariableFileWrite(const VariableRef& variable,
                                                        std::span<const uint8_t> bytes);

// The write through the variable services; 0 or the errno. A status that leaves the variable
// absent although nothing was deleted reads as EIO, as efivarfs has it.
int WriteVariableFile(RunningBoard& board, const VariableRef& variable,
                      const VariableFileWrite& write);

}  // namespace bsp::core
