#pragma once
// Wordings and JSON shapes more than one command shares, so the same thing reads the same in
// every command: a variable's id and fields, a failed variable request, a new board directory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/bsp/cli/context.h"
#include "tools/bsp/documents/variable_document.h"
#include "tools/core/variable_names.h"

namespace bsp {

// "created board state directory DIR" on standard error, once, for the command that made it.
void NoteNewBoard(const cli::Context& context, bool created, const std::filesystem::path& dir);

// NAME (GUID-Name, or a name with --guid) as the core reads it; nullopt after the usage error.
std::optional<core::VariableName> VariableNameOrUsage(const cli::Context& context,
                                                      const std::string& name,
                                                      const std::string& guidOption);

// "cannot set 8be4...-Name: No such variable (EFI_NOT_FOUND)"; action empty for a read.
std::string VariableFailure(const std::string& action, const EFI_GUID& guid,
                            const std::string& name, EFI_STATUS status);

// A variable's value as `efivar -p` prints it (its JSON: documents/variable_document.h).
std::string VariableValueText(const EFI_GUID& guid, const std::string& name, uint32_t attributes,
                              const std::vector<uint8_t>& data);
inline constexpr const char* kOutWithJson =
    "--out - writes the value itself to standard output; leave out --json";
// A value read, shown as above, or with `out` written to that file ('-': standard output, the
// bytes alone) and said so; the exit code.
int RenderVariableValue(cli::Context& context, const EFI_GUID& guid, const std::string& name,
                        uint32_t attributes, const std::vector<uint8_t>& data,
                        const std::string& out, bool force);
// "set 8be4...-Name" for people, {"action":"set", id, guid, name, ...} for JSON.
int RenderVariableChange(cli::Context& context, const std::string& action, const EFI_GUID& guid,
                         const std::string& name, cli::Json details = cli::Json::object());

}  // namespace bsp
