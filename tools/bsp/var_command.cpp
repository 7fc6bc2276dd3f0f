// bsp var: the firmware's variables through the running driver, as an operating system reaches
// them (the SMI buffer, every rule of the services applied).
#include <string>
#include <vector>

#include "tools/bsp/cli/command.h"
#include "tools/bsp/cli/files.h"
#include "tools/bsp/cli/table.h"
#include "tools/bsp/cli/terminal_text.h"
#include "tools/bsp/common_text.h"
#include "tools/bsp/efivarfs/efivarfs_mount.h"
#include "tools/core/efi_status.h"
#include "tools/core/guid_text.h"
#include "tools/core/hex_bytes.h"
#include "tools/core/unicode_text.h"
#include "tools/core/variable_services.h"

namespace bsp {
namespace {

// Values as large as a variable store; a signed payload is no larger.
constexpr uint64_t kValueLimit = 0x100000;

struct VarArgs {
    std::string name, guid, attrs, data, file, auth, out, dir;
    bool bootTime = false, preBoot = false, force = false;
};

core::RunningBoard::Phase PhaseOf(const VarArgs& a) {
    return a.preBoot    ? core::RunningBoard::Phase::kPreBoot
           : a.bootTime ? core::RunningBoard::Phase::kBootTime
                        : core::RunningBoard::Phase::kRuntime;
}

// The board booted to the phase asked for; null after reporting why not.
std::unique_ptr<core::RunningBoard> Boot(cli::Context& c, const VarArgs& a) {
    auto board = std::make_unique<core::RunningBoard>(c.BoardOption(), PhaseOf(a));
    NoteNewBoard(c, board->Created(), board->Directory());
    if (!board->Ok()) {
        c.Fail(board->Error());
        return nullptr;
    }
    return board;
}

int Saved(cli::Context& c, core::RunningBoard& board, int code) {
    return board.Save() ? code : c.Fail(board.Error());
}

int List(cli::Context& c, const VarArgs& a) {
    auto board = Boot(c, a);
    if (!board) return cli::kExitFailure;
    const core::VariableListing listing = core::ListVariables(*board);
    cli::Json variables = cli::Json::array();
    for (const core::VariableRef& v : listing.variables) {
        const std::string name = core::Utf16ToUtf8(v.name);
        if (c.WantsJson()) {
            variables.push_back(VariableJson(v.guid, name));
        } else {
            c.Line(cli::Escaped(core::VariableId(v.guid, name)));
        }
    }
    if (c.WantsJson()) c.Emit({{"variables", variables}});
    if (listing.end != EFI_NOT_FOUND)
        return Saved(c, *board, c.Fail("listing stopped: " + core::StatusText(listing.end)));
    return Saved(c, *board, cli::kExitDone);
}

int Get(cli::Context& c, const VarArgs& a) {
    const std::optional<core::VariableName> name = VariableNameOrUsage(c, a.name, a.guid);
    if (!name) return cli::kExitUsage;
    if (cli::IsStdio(a.out) && c.WantsJson()) return c.Usage(kOutWithJson);
    auto board = Boot(c, a);
    if (!board) return cli::kExitFailure;
    const core::VariableValue v = core::GetVariable(*board, *name);
    if (v.status != EFI_SUCCESS)
        return Saved(c, *board, c.Fail(VariableFailure("", name->guid, name->text, v.status)));
    return Saved(
        c, *board,
        RenderVariableValue(c, name->guid, name->text, v.attributes, v.data, a.out, a.force));
}

// The value of a write from --data, --file or --auth; false after reporting what is wrong.
bool ReadValue(cli::Context& c, const VarArgs& a, core::VariableWrite& w, int& code) {
    const int sources = !a.data.empty() + !a.file.empty() + !a.auth.empty();
    if (w.kind == core::VariableWrite::Kind::kDelete && (!a.data.empty() || !a.file.empty())) {
        code = c.Usage("delete takes no --data or --file (a signed deletion is --auth FILE)");
        return false;
    }
    if (w.kind != core::VariableWrite::Kind::kDelete && sources != 1) {
        code = c.Usage("give the value with exactly one of --data, --file and --auth");
        return false;
    }
    std::string error;
    if (!a.data.empty()) {
        std::optional<std::vector<uint8_t>> bytes = core::ParseHexBytes(a.data, error);
        if (!bytes) {
            code = c.Usage("--data: " + error);
            return false;
        }
        w.data = *bytes;
    } else if (!a.file.empty() || !a.auth.empty()) {
        w.authenticated = !a.auth.empty();
        if (!cli::ReadInput(w.authenticated ? a.auth : a.file, kValueLimit, w.data, error)) {
            code = c.Fail(error);
            return false;
        }
    }
    if (w.kind == core::VariableWrite::Kind::kSet && w.data.empty()) {
        code = c.Usage("an empty value would delete the variable; use 'bsp var delete'");
        return false;
    }
    return true;
}

int Write(cli::Context& c, const VarArgs& a, core::VariableWrite::Kind kind, const char* action) {
    const std::optional<core::VariableName> name = VariableNameOrUsage(c, a.name, a.guid);
    if (!name) return cli::kExitUsage;
    core::VariableWrite w;
    w.kind = kind;
    if (!a.attrs.empty()) {
        std::string error;
        const std::optional<uint32_t> attributes = core::ParseAttributes(a.attrs, error);
        if (!attributes) return c.Usage("--attrs: " + error);
        w.attributesGiven = true;
        w.attributes = *attributes;
    }
    int code = cli::kExitDone;
    if (!ReadValue(c, a, w, code)) return code;
    auto board = Boot(c, a);
    if (!board) return cli::kExitFailure;
    const EFI_STATUS s = core::WriteVariable(*board, *name, w);
    if (!board->Save()) return c.Fail(board->Error());
    if (s != EFI_SUCCESS) return c.Fail(VariableFailure(action, name->guid, name->text, s));
    return RenderVariableChange(
        c, action, name->guid, name->text,
        {{"attributes", core::AttributeNames(core::WriteAttributes(w))}, {"size", w.data.size()}});
}

int Info(cli::Context& c, const VarArgs& a) {
    std::vector<uint32_t> sets;
    if (!a.attrs.empty()) {
        std::string error;
        const std::optional<uint32_t> attributes = core::ParseAttributes(a.attrs, error);
        if (!attributes) return c.Usage("--attrs: " + error);
        sets = {*attributes};
    }
    auto board = Boot(c, a);
    if (!board) return cli::kExitFailure;
    const std::vector<core::StorageInfo> infos = core::QueryStorage(*board, sets);
    cli::Json storage = cli::Json::array();
    cli::Table table({{"ATTRIBUTES"},
                      {"MAX STORAGE", cli::Column::Fit::kKeep, true},
                      {"REMAINING", cli::Column::Fit::kKeep, true},
                      {"MAX VARIABLE", cli::Column::Fit::kKeep, true},
                      {"STATUS", cli::Column::Fit::kWrap}});
    for (const core::StorageInfo& i : infos) {
        const bool ok = i.status == EFI_SUCCESS;
        storage.push_back({{"attributes", core::AttributeNames(i.attributes)},
                           {"status", core::StatusName(i.status)}});
        if (ok) {
            storage.back()["maximum_storage"] = i.maximumStorage;
            storage.back()["remaining_storage"] = i.remainingStorage;
            storage.back()["maximum_variable"] = i.maximumVariable;
        }
        table.Row({core::AttributeList(i.attributes), ok ? std::to_string(i.maximumStorage) : "-",
                   ok ? std::to_string(i.remainingStorage) : "-",
                   ok ? std::to_string(i.maximumVariable) : "-", core::StatusText(i.status)});
    }
    c.WantsJson() ? c.Emit({{"storage", storage}}) : c.Render(table);
    return Saved(c, *board, cli::kExitDone);
}

int Mount(cli::Context& c, const VarArgs& a) {
    if (a.bootTime || a.preBoot)
        return c.Usage("mount serves the variables as the operating system has them, after exit boot services");
    const efivarfs::MountMessages messages{[&c](const std::string& text) { c.Note(text); },
                                           [&c](const std::string& text) { c.Warn(text); }};
    std::string error;
    if (!efivarfs::MountVariables(c.BoardOption(), a.dir, messages, error)) return c.Fail(error);
    return cli::kExitDone;
}

constexpr const char* kMountHelp =
    "Serves the board's variables at DIR as the kernel's efivarfs does, so the OS's own tools "
    "work on them unchanged: point libefivar at it with EFIVARFS_PATH=DIR/ (the slash counts) "
    "and run efivar, efibootmgr or mokutil. Files are Name-GUID; reading one gives the 4-byte "
    "attributes and the data, writing attributes and data is one SetVariable (append with "
    "O_APPEND and the append attribute; the attributes alone delete), and rm deletes. As "
    "efivarfs does, a write that gives a boot manager variable the wrong shape (BootOrder of "
    "odd length, BootNext or Timeout not 2 bytes, a load option or console path that runs "
    "past its data or has no end node, Lang without its NUL) fails with EINVAL and never "
    "reaches the driver; so BootNext is deleted with rm. Files other than the boot manager's start immutable: 'chattr -i FILE' before "
    "changing one. Every request goes through the variable driver after exit boot services, "
    "and every acknowledged write is in the board's state before the write returns.\n\n"
    "The mount runs in the foreground until Ctrl-C, SIGTERM or 'umount DIR'; one mount per "
    "board. It holds the board only while it answers a tool: any other bsp command on the "
    "board meanwhile waits for the answer under way (a fraction of a second) and then runs "
    "as usual, and what it changes shows in the mount at once.";

constexpr const char* kNameHelp =
    "GUID-Name as 'bsp var list' shows it, or a name with --guid (default: the global GUID; the "
    "image-security GUID for db, dbx, dbt and dbr)";
constexpr const char* kAttrsHelp =
    "attributes: names joined by ',' (nv, bs, rt, hw, auth, time, append) or a number up to 0x7F";

void NameOptions(cli::Command& sub, VarArgs& a) {
    sub.Argument("NAME", a.name, kNameHelp).Option("--guid", "GUID", a.guid, "the vendor GUID");
}

void ValueOptions(cli::Command& sub, VarArgs& a, bool plainValue) {
    sub.Option("--attrs", "ATTRS", a.attrs,
               std::string(kAttrsHelp) + " (default nv,bs,rt; with --auth nv,bs,rt,time)");
    if (plainValue) {
        sub.Option("--data", "HEX", a.data, "the value as hexadecimal bytes ('01 02', '0102')")
            .Option("--file", "FILE", a.file, "the value from a file ('-': standard input)");
    }
    sub.Option("--auth", "FILE", a.auth,
               "a signed payload (EFI_VARIABLE_AUTHENTICATION_2 and data), e.g. from "
               "sign-efi-sig-list");
}

void Declare(cli::Command& var) {
    VarArgs& a = var.Keep<VarArgs>();
    var.Describe(
        "The board keeps running between commands: volatile variables stay until 'bsp board "
        "reset' reboots it. By default a command acts as the operating system does, after exit "
        "boot services; a board that has got that far answers --boot-time only after a reset.");
    var.Flag("--boot-time", a.bootTime, "act before exit boot services (after the end of pre-boot)")
        .Flag("--pre-boot", a.preBoot, "act during pre-boot");
    var.Sub("list", "every variable, as 'efivar -l' lists them").Run([&a](cli::Context& c) {
        return List(c, a);
    });
    cli::Command& get = var.Sub("get", "one variable, as 'efivar -p' prints it");
    NameOptions(get, a);
    get.Option("--out", "FILE", a.out, "write the value to a file ('-': standard output)")
        .Flag("--force", a.force, "replace a read-only file");
    get.Run([&a](cli::Context& c) { return Get(c, a); });
    struct Change {
        const char* name;
        const char* summary;
        core::VariableWrite::Kind kind;
        const char* synopsis;
    };
    static const Change kChanges[] = {
        {"set", "create or replace a variable", core::VariableWrite::Kind::kSet,
         "NAME (--data HEX | --file FILE | --auth FILE) [OPTIONS]"},
        {"append", "append to a variable's value", core::VariableWrite::Kind::kAppend,
         "NAME (--data HEX | --file FILE | --auth FILE) [OPTIONS]"},
        {"delete", "delete a variable", core::VariableWrite::Kind::kDelete,
         "NAME [--auth FILE] [OPTIONS]"},
    };
    for (const Change& change : kChanges) {
        cli::Command& sub = var.Sub(change.name, change.summary);
        NameOptions(sub, a);
        ValueOptions(sub, a, change.kind != core::VariableWrite::Kind::kDelete);
        sub.Synopsis(change.synopsis).Run([&a, &change](cli::Context& c) {
            return Write(c, a, change.kind, change.name);
        });
    }
    var.Sub("info", "QueryVariableInfo: storage and room per attribute set")
        .Option("--attrs", "ATTRS", a.attrs, std::string(kAttrsHelp) + " (default: six usual sets)")
        .Run([&a](cli::Context& c) { return Info(c, a); });
    var.Sub("mount", "the variables as an efivarfs directory, for efivar, efibootmgr and mokutil")
        .Argument("DIR", a.dir, "the directory to mount on")
        .Describe(kMountHelp)
        .Run([&a](cli::Context& c) { return Mount(c, a); });
}

}  // namespace

BSP_COMMAND("var", "read and write variables through the running variable driver", Declare);

}  // namespace bsp
