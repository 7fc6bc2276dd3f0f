// bsp nvram: lists, reads, changes, checks and compacts the variable store of an NVRAM area
// image or a whole firmware image, through the variable driver's own store code with the
// image as the flash. '-' reads the image from standard input (and a change writes the new
// image to standard output).
#include <string>
#include <vector>

#include "tools/bsp/cli/command.h"
#include "tools/bsp/cli/files.h"
#include "tools/bsp/cli/table.h"
#include "tools/bsp/cli/terminal_text.h"
#include "tools/bsp/common_text.h"
#include "tools/bsp/documents/nvram_document.h"
#include "tools/core/efi_status.h"
#include "tools/core/guid_text.h"
#include "tools/core/hex_bytes.h"
#include "tools/core/nvram_image.h"
#include "tools/core/unicode_text.h"

namespace bsp {
namespace {

struct NvramArgs {
    std::string file, name, guid, attrs, data, valueFile, out;
    bool force = false;
};

// The image opened as the command needs it; false after reporting why not.
bool Open(cli::Context& c, const NvramArgs& a, core::NvramImage::Mode mode, core::NvramImage& image,
          int& code) {
    std::string error;
    bool ok;
    if (cli::IsStdio(a.file)) {
        std::vector<uint8_t> bytes;
        ok = cli::ReadInput(a.file, core::kImageLimit, bytes, error) &&
             image.OpenBytes(std::move(bytes), mode, error);
    } else {
        ok = image.OpenFile(a.file, mode, error);
    }
    if (!ok) {
        code = c.Fail(error);
        return false;
    }
    if (!image.BrokenReason().empty()) c.Warn(cli::InputName(a.file) + ": " + image.BrokenReason());
    return true;
}

// After a change: the file replaced, or the new image on standard output.
int Keep(cli::Context& c, const NvramArgs& a, core::NvramImage& image) {
    std::string error;
    if (cli::IsStdio(a.file)) {
        return cli::WriteOutput(c, "-", image.Bytes(), false, error) ? cli::kExitDone
                                                                     : c.Fail(error);
    }
    return image.Save(a.force, error) ? cli::kExitDone : c.Fail(error);
}

// Results of a change go to standard error when the image itself goes to standard output.
bool ImageOnStdout(const NvramArgs& a) { return cli::IsStdio(a.file); }

int List(cli::Context& c, const NvramArgs& a) {
    core::NvramImage image;
    int code = cli::kExitDone;
    if (!Open(c, a, core::NvramImage::Mode::kRead, image, code)) return code;
    cli::Table table({{"NAME", cli::Column::Fit::kWrap},
                      {"GUID"},
                      {"ATTRIBUTES"},
                      {"SIZE", cli::Column::Fit::kKeep, true},
                      {"RECORDS", cli::Column::Fit::kKeep, true, cli::Column::Narrow::kDrop},
                      {"STORE", cli::Column::Fit::kKeep, false, cli::Column::Narrow::kDrop}});
    const std::vector<board::nvram::Variable> variables = image.Variables();
    for (const board::nvram::Variable& v : variables) {
        table.Row({core::Utf16ToUtf8(v.name), core::GuidText(v.guid), core::AttributeList(v.attributes),
                   std::to_string(v.size), std::to_string(v.records), v.store});
    }
    c.WantsJson() ? c.Emit(NvramListDocument(variables)) : c.Render(table);
    return cli::kExitDone;
}

int Get(cli::Context& c, const NvramArgs& a) {
    const std::optional<core::VariableName> name = VariableNameOrUsage(c, a.name, a.guid);
    if (!name) return cli::kExitUsage;
    if (cli::IsStdio(a.out) && c.WantsJson()) return c.Usage(kOutWithJson);
    core::NvramImage image;
    int code = cli::kExitDone;
    if (!Open(c, a, core::NvramImage::Mode::kRead, image, code)) return code;
    std::vector<uint8_t> data;
    uint32_t attributes = 0;
    const EFI_STATUS s = image.Read(*name, data, attributes);
    if (s != EFI_SUCCESS) return c.Fail(VariableFailure("", name->guid, name->text, s));
    return RenderVariableValue(c, name->guid, name->text, attributes, data, a.out, a.force);
}

// The value of set: --data or --file; false after reporting what is wrong.
bool ReadValue(cli::Context& c, const NvramArgs& a, std::vector<uint8_t>& data, int& code) {
    if (a.data.empty() == a.valueFile.empty()) {
        code = c.Usage("give the value with exactly one of --data and --file");
        return false;
    }
    std::string error;
    if (!a.data.empty()) {
        std::optional<std::vector<uint8_t>> bytes = core::ParseHexBytes(a.data, error);
        if (!bytes) code = c.Usage("--data: " + error);
        if (bytes) data = *bytes;
        return bytes.has_value();
    }
    if (cli::IsStdio(a.valueFile) && cli::IsStdio(a.file)) {
        code = c.Usage("the image and the value cannot both come from standard input");
        return false;
    }
    if (!cli::ReadInput(a.valueFile, core::kImageLimit, data, error)) {
        code = c.Fail(error);
        return false;
    }
    return true;
}

int Set(cli::Context& c, const NvramArgs& a) {
    const std::optional<core::VariableName> name = VariableNameOrUsage(c, a.name, a.guid);
    if (!name) return cli::kExitUsage;
    std::string error;
    const std::optional<uint32_t> attributes = core::ParseAttributes(a.attrs, error);
    if (!attributes) return c.Usage("--attrs: " + error);
    std::vector<uint8_t> data;
    int code = cli::kExitDone;
    if (!ReadValue(c, a, data, code)) return code;
    const core::WriteProblem problem = core::CheckImageWrite(*name, *attributes, data);
    if (problem.kind == core::WriteProblem::Kind::kBadRequest) return c.Usage(problem.message);
    if (problem.kind == core::WriteProblem::Kind::kRefused)
        return c.Fail("cannot set " + core::VariableId(name->guid, name->text) + ": " +
                      problem.message);
    core::NvramImage image;
    if (!Open(c, a, core::NvramImage::Mode::kChange, image, code)) return code;
    const EFI_STATUS s = image.Write(*name, *attributes, data);
    // What reached the flash before a failure is kept, as a boot would see it.
    if (const int kept = Keep(c, a, image); kept != cli::kExitDone) return kept;
    if (s != EFI_SUCCESS) return c.Fail(VariableFailure("set", name->guid, name->text, s));
    if (ImageOnStdout(a)) return cli::kExitDone;
    return RenderVariableChange(
        c, "set", name->guid, name->text,
        {{"attributes", core::AttributeNames(*attributes)}, {"size", data.size()}});
}

int Delete(cli::Context& c, const NvramArgs& a) {
    const std::optional<core::VariableName> name = VariableNameOrUsage(c, a.name, a.guid);
    if (!name) return cli::kExitUsage;
    core::NvramImage image;
    int code = cli::kExitDone;
    if (!Open(c, a, core::NvramImage::Mode::kChange, image, code)) return code;
    const EFI_STATUS s = image.Delete(*name);
    if (s != EFI_SUCCESS) return c.Fail(VariableFailure("delete", name->guid, name->text, s));
    if (const int kept = Keep(c, a, image); kept != cli::kExitDone) return kept;
    if (ImageOnStdout(a)) return cli::kExitDone;
    return RenderVariableChange(c, "delete", name->guid, name->text);
}

int Compact(cli::Context& c, const NvramArgs& a) {
    core::NvramImage image;
    int code = cli::kExitDone;
    if (!Open(c, a, core::NvramImage::Mode::kChange, image, code)) return code;
    uint64_t before = 0, after = 0;
    const EFI_STATUS s = image.Compact(before, after);
    if (const int kept = Keep(c, a, image); kept != cli::kExitDone) return kept;
    if (s != EFI_SUCCESS) return c.Fail("cannot compact: " + core::StatusText(s));
    if (ImageOnStdout(a)) return cli::kExitDone;
    if (c.WantsJson()) {
        c.Emit({{"action", "compact"}, {"used_before", before}, {"used_after", after}});
    } else {
        c.Line("compacted: " + cli::Hex(before) + " bytes in use before, " + cli::Hex(after) +
               " after");
    }
    return cli::kExitDone;
}

std::string CheckText(const board::nvram::StoreReport& r) {
    std::string text;
    if (!r.areas.empty()) text += "store size " + cli::Hex(r.size) + "\n";
    for (size_t i = 0; i < r.areas.size(); ++i) {
        const board::nvram::AreaReport& area = r.areas[i];
        text += std::string(i ? "backup" : "main  ") + " area at " + cli::Hex(area.offset) +
                ": header " + (area.header ? "valid" : "missing") + ", file header " +
                (area.file ? "ok" : "not as written") + ", state " + cli::Hex(area.state, 2) +
                " (" + core::AreaStateText(area.state) + ")" + (area.current ? ", current" : "") +
                "\n";
    }
    if (r.loaded) {
        text += "records: " + std::to_string(r.records) + " valid (" + std::to_string(r.live) +
                " live, " + std::to_string(r.deleted) + " deleted, " + std::to_string(r.updates) +
                " updates), " + std::to_string(r.stray) + " stray, " + std::to_string(r.invalid) +
                " invalid (" + std::to_string(r.invalidBytes) + " bytes)\n";
        text += "write position " + cli::Hex(r.writePosition) + ", tail " +
                (r.tailClean ? "clean" : "dirty") + "\n";
        text += "free space " + cli::Hex(r.freeSpace) + " after compaction (" +
                cli::Hex(r.reclaimable) + " reclaimable)\n";
        text += "GUID slots " + std::to_string(r.guidSlots) + " of 256\n";
    }
    for (const std::string& p : r.problems) text += "problem: " + cli::Escaped(p) + "\n";
    return text + (r.healthy  ? "healthy\n"
                   : r.broken ? "broken: the tool refuses to change this image\n"
                              : "problems found\n");
}

int Check(cli::Context& c, const NvramArgs& a) {
    std::string error;
    std::optional<board::nvram::StoreReport> report;
    if (cli::IsStdio(a.file)) {
        std::vector<uint8_t> bytes;
        if (!cli::ReadInput(a.file, core::kImageLimit, bytes, error)) return c.Fail(error);
        report = core::CheckImageBytes(bytes);
    } else {
        report = core::CheckImageFile(a.file, error);
    }
    if (!report) return c.Fail(error);
    c.WantsJson() ? c.Emit(NvramCheckDocument(*report)) : c.Print(CheckText(*report));
    return report->healthy ? cli::kExitDone : cli::kExitFailure;
}

constexpr const char* kFileHelp =
    "an NVRAM area image or a 16 MiB firmware image ('-': standard input; a change then writes "
    "the new image to standard output)";
constexpr const char* kNameHelp =
    "GUID-Name as 'bsp nvram list' shows it, or a name with --guid (default: the global GUID; the "
    "image-security GUID for db, dbx, dbt and dbr)";

void Declare(cli::Command& nvram) {
    NvramArgs& a = nvram.Keep<NvramArgs>();
    nvram.Describe(
        "In a firmware image the NVRAM areas are where its layout puts them (0x500000 and its "
        "backup at 0x530000) and nowhere else; a file of one area, or of two areas of the same "
        "size, holds them at its start (and middle). The current area is chosen as the firmware "
        "does. Changes go through the variable driver's store code with the file as the flash, "
        "so the result is what a later boot reads; the file is replaced atomically. An image "
        "that check finds broken (cut short, a damaged or short volume header, a damaged NVRAM "
        "file header, no valid area, a damaged first record with records behind it) is never "
        "changed.");
    auto file = [&a](cli::Command& sub) -> cli::Command& {
        return sub.Argument("FILE", a.file, kFileHelp);
    };
    auto named = [&a, &file](cli::Command& sub) -> cli::Command& {
        return file(sub)
            .Argument("NAME", a.name, kNameHelp)
            .Option("--guid", "GUID", a.guid, "the vendor GUID");
    };
    auto force = [&a](cli::Command& sub) -> cli::Command& {
        return sub.Flag("--force", a.force, "replace a read-only file");
    };
    file(nvram.Sub("list", "every live variable of the store and of the defaults stores"))
        .Run([&a](cli::Context& c) { return List(c, a); });
    force(named(nvram.Sub("get", "one variable's value, as 'efivar -p' prints it")))
        .Option("--out", "FILE", a.out, "write the value to a file ('-': standard output)")
        .Run([&a](cli::Context& c) { return Get(c, a); });
    force(named(nvram.Sub("set", "create or replace a variable")))
        .Option("--attrs", "ATTRS", a.attrs,
                "attributes: names joined by ',' (nv, bs, rt, hw, auth, time, append) or a "
                "number up to 0x7F; nv and bs are required")
        .Option("--data", "HEX", a.data, "the value as hexadecimal bytes ('01 02', '0102')")
        .Option("--file", "FILE", a.valueFile, "the value from a file ('-': standard input)")
        .Synopsis("FILE NAME --attrs ATTRS (--data HEX | --file FILE) [OPTIONS]")
        .Run([&a](cli::Context& c) {
            if (a.attrs.empty()) return c.Usage("missing --attrs");
            return Set(c, a);
        });
    force(named(nvram.Sub("delete", "delete a variable"))).Run([&a](cli::Context& c) {
        return Delete(c, a);
    });
    file(nvram.Sub("check", "headers, area states, invalid and stray records, free space"))
        .Run([&a](cli::Context& c) { return Check(c, a); });
    force(file(nvram.Sub("compact", "rewrite the store without dead records")))
        .Run([&a](cli::Context& c) { return Compact(c, a); });
}

}  // namespace

BSP_COMMAND("nvram", "list, read, change, check and compact an NVRAM store image", Declare);

}  // namespace bsp
