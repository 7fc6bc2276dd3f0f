/*
 * Gives commands that work on variables the same wording and output. RenderVariableValue and
 * RenderVariableChange report a result, as JSON or as text depending on context.WantsJson(), and
 * return the command's exit code. The other functions build a text or pass a message to the
 * context.
 */
#include "tools/bsp/common_text.h"

#include "tools/bsp/cli/files.h"
#include "tools/bsp/cli/hex_dump.h"
#include "tools/bsp/cli/terminal_text.h"
#include "tools/core/efi_status.h"
#include "tools/core/guid_text.h"
#include "tools/core/hex_bytes.h"

namespace bsp {

void NoteNewBoard(const cli::Context& context, bool created, const std::filesystem::path& dir) {
    if (created) context.Note("created board state directory " + dir.string());
}

std::optional<core::VariableName> VariableNameOrUsage(const cli::Context& context,
                                                      const std::string& name,
                                                      const std::string& guidOption) {
    std::string error;
    std::optional<core::VariableName> parsed = core::ParseVariableName(name, guidOption, error);
    // The parser's message is reported here, so a caller that gets nullopt only has to stop.
    if (!parsed) context.Usage(error);
    return parsed;
}

std::string VariableFailure(const std::string& action, const EFI_GUID& guid,
                            const std::string& name, EFI_STATUS status) {
    // With action "read" the text starts with "cannot read "; an empty action leaves just the
    // variable, a colon and the status.
    return (action.empty() ? "" : "cannot " + action + " ") + core::VariableId(guid, name) + ": " +
           core::StatusText(status);
}

std::string VariableValueText(const EFI_GUID& guid, const std::string& name, uint32_t attributes,
                              const std::vector<uint8_t>& data) {
    // The name is escaped so that a line break in it cannot pass for another field of this layout.
    std::string text =
        "GUID: " + core::GuidText(guid) + "\nName: \"" + cli::Escaped(name) + "\"\nAttributes:\n";
    for (const std::string& n : core::AttributeLongNames(attributes)) text += "\t" + n + "\n";
    return text + "Value:\n" + cli::HexDump(data);
}

int RenderVariableValue(cli::Context& context, const EFI_GUID& guid, const std::string& name,
                        uint32_t attributes, const std::vector<uint8_t>& data,
                        const std::string& out, bool force) {
    if (!out.empty()) {
        std::string error;
        if (!cli::WriteOutput(context, out, data, force, error)) return context.Fail(error);
        // The data itself was the output, so no JSON or report line may follow and mix with it.
        if (cli::IsStdio(out)) return cli::kExitDone;
    }
    if (context.WantsJson()) {
        // With an output file as well, the JSON still carries the value and takes the place of the
        // "wrote" line.
        context.Emit(VariableValueJson(guid, name, attributes, data));
    } else if (!out.empty()) {
        context.Line("wrote " + std::to_string(data.size()) +
                     (data.size() == 1 ? " byte of " : " bytes of ") +
                     cli::Escaped(core::VariableId(guid, name)) + " to " + cli::Escaped(out));
    } else {
        context.Print(VariableValueText(guid, name, attributes, data));
    }
    return cli::kExitDone;
}

int RenderVariableChange(cli::Context& context, const std::string& action, const EFI_GUID& guid,
                         const std::string& name, cli::Json details) {
    if (context.WantsJson()) {
        cli::Json out = {{"action", action}};
        out.update(VariableJson(guid, name));
        out.update(details);
        context.Emit(out);
    } else {
        // Forms the past tense by adding a "d": "delete" becomes "deleted", while "set" stays as
        // it is. A new action has to end in "e" or get a case here. The details appear only in the
        // JSON output.
        const std::string done = action == "set" ? "set" : action + "d";
        context.Line(done + " " + cli::Escaped(core::VariableId(guid, name)));
    }
    return cli::kExitDone;
}

}  // namespace bsp
