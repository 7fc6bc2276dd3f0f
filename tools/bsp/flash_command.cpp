// bsp flash: the firmware-update plug-in as the host updater runs it, on the board model.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/firmware/capsule.h"
#include "board/firmware/flash_smi/flash_firmware.h"
#include "tools/bsp/cli/command.h"
#include "tools/bsp/cli/files.h"
#include "tools/bsp/cli/progress.h"
#include "tools/bsp/cli/table.h"
#include "tools/bsp/cli/terminal_text.h"
#include "tools/bsp/common_text.h"
#include "tools/bsp/documents/flash_document.h"
#include "tools/common/cli_numbers.h"
#include "tools/core/flash_layout.h"
#include "tools/core/flash_session.h"
#include "tools/core/update_flags.h"

namespace bsp {
namespace {

struct FlashArgs {
    std::string file, caller = "0x0102", flags, plugin;
    bool force = false, assumeYes = false;
};

std::string SizeText(uint64_t bytes) {
    return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB"
                             : std::to_string(bytes) + " bytes";
}

// "check: 0x00000000 (success)" and the plug-in's message under it.
std::string ResultText(const char* what, const core::PluginResult& r) {
    std::string text = std::string(what) + ": " + cli::Hex(r.code, 8) + " (" + r.words + ")\n";
    if (!r.message.empty()) text += "message: " + cli::Escaped(r.message) + "\n";
    return text;
}

int PluginFailure(cli::Context& c, const char* what, const core::PluginResult& r) {
    return c.Fail(std::string(what) + ": " + cli::Hex(r.code, 8) + " (" + r.words + ")" +
                  (r.message.empty() ? "" : ": " + r.message));
}

// The board and the plug-in; false after reporting why not.
bool Open(cli::Context& c, const FlashArgs& a, bool forUpdate, core::FlashSession& session,
          int& code) {
    const std::optional<uint32_t> caller = ParseWord(a.caller);
    if (!caller) {
        code = c.Usage("--caller: '" + a.caller + "' is not a 32-bit number");
        return false;
    }
    std::string error;
    const bool ok = session.Open(c.BoardOption(), a.plugin, forUpdate, *caller, error);
    NoteNewBoard(c, session.Created(), session.Directory());
    if (!ok) code = c.Fail(error);
    return ok;
}

// The capsule's bytes (the plug-in changes them in place, as its host allows).
bool ReadCapsule(cli::Context& c, const FlashArgs& a, cli::InputBytes& capsule, int& code) {
    std::string error;
    if (!capsule.Read(a.file, board::capsule::kCapsuleSize, error) ||
        !core::CheckCapsuleBytes(capsule.Bytes(), cli::InputName(a.file), error)) {
        code = c.Fail(error);
        return false;
    }
    return true;
}

bool Flags(cli::Context& c, const FlashArgs& a, uint32_t& flags, int& code) {
    if (a.flags.empty()) return true;
    std::string error;
    const std::optional<uint32_t> parsed = core::ParseUpdateFlags(a.flags, error);
    if (!parsed) code = c.Usage("--flags: " + error);
    if (parsed) flags = *parsed;
    return parsed.has_value();
}

void WarnInterrupted(cli::Context& c, core::FlashSession& session) {
    if (const std::string w = session.InterruptedUpdate(); !w.empty()) c.Warn(w);
}

int BoardFailed(cli::Context& c, core::FlashSession& session) {
    const std::string failure = session.BoardFailure();
    return failure.empty() ? cli::kExitDone : c.Fail(failure);
}

std::string BootBlockText(const core::PluginInfo& i) {
    std::string text;
    for (uint8_t b : i.bootBlockVersion)
        text += (text.empty() ? "" : " ") + cli::Hex(b, 2).substr(2);
    return text;
}

// The exported variables in the plug-in's own names, with their values as text.
std::vector<std::pair<std::string, std::string>> ExportRows(const core::PluginInfo& i) {
    return {{"QUOR_caller_id", cli::Hex(i.callerId, 8)},
            {"QUOR_mb", i.mb},
            {"QUOR_Model_String", i.modelString},
            {"QUOR_customer", i.customer},
            {"QUOR_major_version", i.majorVersion},
            {"QUOR_minor_version", i.minorVersion},
            {"QUOR_hardware_compatible_version", i.hardwareCompatibleVersion},
            {"QUOR_date", i.date},
            {"QUOR_flash_size", cli::Hex(i.flashSize, 8)},
            {"QUOR_systemflag", std::to_string(i.systemflag)},
            {"QUOR_pmbase", cli::Hex(i.pmbase)},
            {"QUOR_A_S5_Pkg", std::to_string(i.aS5Pkg)},
            {"QUOR_logo", std::to_string(i.logo)},
            {"QUOR_product", std::to_string(i.product)},
            {"QUOR_boot_block_version", BootBlockText(i)}};
}

cli::Json InfoJson(const core::PluginInfo& i) {
    cli::Json exports = cli::Json::object();
    for (const auto& [name, text] : ExportRows(i)) exports[name] = text;
    // Counts and sizes are numbers; ids stay the hex strings the table shows.
    exports["QUOR_flash_size"] = i.flashSize;
    exports["QUOR_systemflag"] = i.systemflag;
    exports["QUOR_A_S5_Pkg"] = i.aS5Pkg;
    exports["QUOR_logo"] = i.logo;
    exports["QUOR_product"] = i.product;
    cli::Json running = nullptr;
    if (i.running) {
        running = {{"model", i.running->model},
                   {"brand", i.running->brand},
                   {"project", i.running->project},
                   {"compatibility", std::string(1, i.running->compatibility)},
                   {"version", i.running->version},
                   {"date", i.running->date}};
    }
    cli::Json me = PluginResultJson(i.managementEngine);
    me["back_up_recovery_key"] = i.backUpRecoveryKey;
    return {{"interface_version", i.interfaceVersion},
            {"exports", exports},
            {"running_firmware", running},
            {"management_engine", me}};
}

std::string InfoText(const core::PluginInfo& i, size_t width) {
    cli::Table exports({{""}, {"", cli::Column::Fit::kWrap}});
    for (const auto& [name, text] : ExportRows(i)) exports.Row({name, text});
    std::string text = "plug-in interface version: " + std::to_string(i.interfaceVersion) + "\n" +
                       exports.Render(width);
    if (i.running) {
        cli::Table running({{""}, {"", cli::Column::Fit::kWrap}});
        running.Row({std::string("  model"), i.running->model})
            .Row({std::string("  brand"), i.running->brand})
            .Row({std::string("  project"), i.running->project})
            .Row({"  compatibility", std::string(1, i.running->compatibility)})
            .Row({std::string("  version"), i.running->version})
            .Row({std::string("  date"), i.running->date});
        text += "running firmware:\n" + running.Render(width);
    }
    const core::PluginResult& me = i.managementEngine;
    if (!me.Ok())
        return text + "management engine: " + cli::Hex(me.code, 8) + " (" + me.words + ")\n";
    return text + "management engine: " + cli::Escaped(me.message) +
           (i.backUpRecoveryKey ? " (back up the BitLocker recovery key before updating)" : "") +
           "\n";
}

int Info(cli::Context& c, const FlashArgs& a) {
    core::FlashSession session;
    int code = cli::kExitDone;
    if (!Open(c, a, false, session, code)) return code;
    WarnInterrupted(c, session);
    const core::PluginInfo i = session.Info();
    if (const int failed = BoardFailed(c, session)) return failed;
    c.WantsJson() ? c.Emit(InfoJson(i)) : c.Print(InfoText(i, c.TableWidth()));
    if (!i.running) return c.Fail("running firmware: no information block in the flash");
    return cli::kExitDone;
}

std::string RangesText(const std::vector<core::ChangedRange>& ranges, size_t width) {
    if (ranges.empty())
        return "changes: none (the flash already holds this image where the update writes)\n";
    cli::Table table({{"AREA"}, {"START"}, {"END"}, {"SIZE", cli::Column::Fit::kKeep, true}});
    for (const core::ChangedRange& r : ranges)
        table.Row(
            {r.area, cli::Hex(r.start, 6), cli::Hex(r.end, 6), SizeText(r.end - r.start + 1)});
    return "changes (the flash ranges an update writes differently):\n" + table.Render(width);
}

int Check(cli::Context& c, const FlashArgs& a) {
    uint32_t flags = 0;
    int code = cli::kExitDone;
    if (!Flags(c, a, flags, code)) return code;
    cli::InputBytes capsule;
    if (!ReadCapsule(c, a, capsule, code)) return code;
    core::FlashSession session;
    if (!Open(c, a, false, session, code)) return code;
    WarnInterrupted(c, session);
    const core::CheckResult r = session.Check(capsule.Bytes(), flags);
    if (const int failed = BoardFailed(c, session)) return failed;
    if (!r.check.Ok()) return PluginFailure(c, "check", r.check);
    c.Note("an update with these flags: " + core::NvramEffect(flags));
    if (r.trial) c.Warn("the update, tried on the board in memory, failed: " + r.trial->words);
    if (c.WantsJson()) {
        c.Emit(FlashCheckDocument(r, flags));
    } else {
        c.Print(ResultText("check", r.check) + "blocks: " + std::to_string(r.blocks) + "\n" +
                RangesText(r.changes, c.TableWidth()));
    }
    return cli::kExitDone;
}

// Asks on the terminal before the update erases every stored setting; off a terminal only
// --assume-yes goes ahead.
bool Confirmed(cli::Context& c, const FlashArgs& a, uint32_t flags, int& code) {
    if (!core::ErasesNvram(flags) || a.assumeYes) return true;
    const std::string effect = core::NvramEffect(flags);
    if (isatty(STDIN_FILENO) != 1 || isatty(STDERR_FILENO) != 1) {
        code = c.Fail("refusing to update without a terminal to confirm on: " + effect +
                      "; give -y (--assume-yes) to go ahead");
        return false;
    }
    std::fprintf(stderr, "%s.\nGo ahead with the update? [y/N] ", effect.c_str());
    std::fflush(stderr);
    char answer[16] = "";
    const bool yes = std::fgets(answer, sizeof answer, stdin) != nullptr &&
                     (answer[0] == 'y' || answer[0] == 'Y');
    if (!yes) code = c.Fail("update cancelled; nothing was written");
    return yes;
}

std::string EventText(const core::UpdateEvent& e) {
    return std::string(core::StageName(e.stage)) + ", " + SizeText(e.bytesWritten) + " written";
}

// Update events as a person sees them (the bar on standard error) and as JSON records (the
// ones UpdateEventFilter keeps).
class UpdateView {
  public:
    explicit UpdateView(cli::Context& c)
        : c_(c), progress_(cli::Progress::OnStderr(!c.IsQuiet() && !c.WantsJson())) {}
    void Show(const core::UpdateEvent& e) {
        const uint32_t done = e.blocksTotal - std::min(e.blocksLeft, e.blocksTotal);
        progress_.Show(done, e.blocksTotal, EventText(e));
        if (records_.Keep(e) && c_.WantsJson()) c_.EmitRecord(UpdateEventJson(e));
    }
    void Finish() { progress_.Finish(); }

  private:
    cli::Context& c_;
    cli::Progress progress_;
    UpdateEventFilter records_;
};

int Update(cli::Context& c, const FlashArgs& a) {
    uint32_t flags = 0;
    int code = cli::kExitDone;
    if (!Flags(c, a, flags, code)) return code;
    cli::InputBytes capsule;
    if (!ReadCapsule(c, a, capsule, code)) return code;
    if (!Confirmed(c, a, flags, code)) return code;
    core::FlashSession session;
    if (!Open(c, a, true, session, code)) return code;
    c.Note("this update: " + core::NvramEffect(flags));
    UpdateView view(c);
    const core::UpdateResult r = session.Update(
        capsule.Bytes(), flags, [&view](const core::UpdateEvent& e) { view.Show(e); });
    view.Finish();
    if (const int failed = BoardFailed(c, session)) return failed;
    if (!r.update) return PluginFailure(c, "check", r.check);
    // What reached the flash is kept, as on the machine, whether the update succeeded or not.
    std::string error;
    const bool saved = session.Save(error);
    if (c.WantsJson()) {
        c.EmitRecord(UpdateResultJson(r, flags, saved));
    } else {
        c.Print(ResultText("check", r.check) + ResultText("update", *r.update));
    }
    if (!r.update->Ok()) {
        if (!saved) c.Fail("the board state was not saved: " + error);
        return PluginFailure(c, "update", *r.update);
    }
    // The plug-in's success is not the last word when the board could not keep it.
    if (!saved) return c.Fail("the flash was written but the board state was not saved: " + error);
    if (r.leftToFirmware)
        c.Note("the plug-in wrote nothing; the verified capsule is left to the firmware");
    return cli::kExitDone;
}

int Read(cli::Context& c, const FlashArgs& a) {
    core::FlashSession session;
    int code = cli::kExitDone;
    if (!Open(c, a, false, session, code)) return code;
    std::vector<uint8_t> image;
    const core::PluginResult r = session.ReadImage(image);
    if (const int failed = BoardFailed(c, session)) return failed;
    if (!r.Ok()) return PluginFailure(c, "read", r);
    std::string error;
    if (!cli::WriteOutput(c, a.file, image, a.force, error)) return c.Fail(error);
    if (cli::IsStdio(a.file)) return cli::kExitDone;  // the image is the output
    if (c.WantsJson()) {
        c.Emit({{"action", "read"},
                {"read", PluginResultJson(r)},
                {"file", a.file},
                {"bytes", image.size()}});
    } else {
        c.Print(ResultText("read", r) + cli::Escaped(a.file) + ": " + std::to_string(image.size()) +
                " bytes\n");
    }
    return cli::kExitDone;
}

// The image whose layout is shown: a file (a capsule's image after its header) or the flash.
bool LayoutImage(cli::Context& c, const FlashArgs& a, std::vector<uint8_t>& image, int& code) {
    std::string error;
    if (!a.file.empty()) {
        if (!cli::ReadInput(a.file, board::capsule::kCapsuleSize, image, error)) {
            code = c.Fail(error);
            return false;
        }
        if (image.size() == board::capsule::kCapsuleSize &&
            core::CheckCapsuleBytes(image, a.file, error))
            image.erase(image.begin(), image.begin() + board::capsule::kHeaderSize);
        if (image.size() != board::capsule::kImageSize) {
            code = c.Fail(cli::InputName(a.file) + " is " + std::to_string(image.size()) +
                          " bytes: neither a 16 MiB firmware image nor a capsule");
            return false;
        }
        return true;
    }
    core::BoardSession session = core::OpenBoard(c.BoardOption(), board::LockMode::kShared, error);
    board::FlashFirmware* flash =
        session.board ? board::FlashFirmware::Of(*session.board) : nullptr;
    if (flash == nullptr) {
        code = c.Fail(error.empty() ? "this board has no flash" : error);
        return false;
    }
    image = flash->Image();
    return true;
}

int Layout(cli::Context& c, const FlashArgs& a) {
    std::vector<uint8_t> image;
    int code = cli::kExitDone;
    if (!LayoutImage(c, a, image, code)) return code;
    cli::Table table(
        {{"AREA"}, {"START"}, {"END"}, {"SIZE", cli::Column::Fit::kKeep, true}, {"CONTENT"}});
    const std::vector<core::FlashRegion> regions = core::FlashLayout(image);
    for (const core::FlashRegion& r : regions)
        table.Row({r.name, cli::Hex(r.start, 6), cli::Hex(r.end, 6), SizeText(r.end - r.start + 1),
                   r.content});
    c.WantsJson() ? c.Emit(FlashLayoutDocument(regions)) : c.Render(table);
    return cli::kExitDone;
}

std::string FlagsHelp() {
    std::string text = "update flags: a number, or names joined by ',':";
    const char* separator = " ";
    for (const core::UpdateFlag& f : core::UpdateFlags()) {
        text += separator + std::string(f.name) + " (" + cli::Hex(f.value) + ")";
        separator = ", ";
    }
    return text + ". Without partial (or with clear-nv) the update erases the NVRAM areas";
}

void Declare(cli::Command& flash) {
    FlashArgs& a = flash.Keep<FlashArgs>();
    flash.Describe(
        "Runs the update plug-in as the host updater does: the plug-in is loaded into "
        "bsp and runs as native code with your rights.");
    flash.Option("--caller", "ID", a.caller, "caller identifier for the plug-in (default 0x0102)")
        .Option("--plugin", "FILE", a.plugin,
                "the plug-in to load and run as native code in bsp: libromwriter64.so or "
                "romwriter64.dll (default: $BSP_ROMWRITER_PLUGIN, which runs native code too, "
                "else the one beside bsp); loaded by its absolute path, and refused when others "
                "could have changed it");
    flash.Sub("info", "the plug-in's exported variables and the running firmware's identity")
        .Run([&a](cli::Context& c) { return Info(c, a); });
    flash.Sub("check", "validate a capsule (no flash write) and show the ranges an update changes")
        .Argument("FILE", a.file, "the capsule (.CAP; '-': standard input)")
        .Option("--flags", "FLAGS", a.flags, FlagsHelp())
        .Run([&a](cli::Context& c) { return Check(c, a); });
    flash.Sub("update", "validate, then write the capsule's image into the flash")
        .Argument("FILE", a.file, "the capsule (.CAP; '-': standard input)")
        .Option("--flags", "FLAGS", a.flags, FlagsHelp())
        .Flag("-y,--assume-yes", a.assumeYes,
              "go ahead without asking when the update erases the NVRAM areas (needed without a "
              "terminal)")
        .Describe(
            "Progress goes to standard error (with --json, one JSON record per stage on "
            "standard output): reading, comparing, erasing, writing, verifying.")
        .Run([&a](cli::Context& c) { return Update(c, a); });
    flash.Sub("read", "read the running image (the ME area, not readable, stays zero)")
        .Argument("OUT", a.file, "the file to write ('-': standard output)")
        .Flag("--force", a.force, "replace a read-only OUT")
        .Run([&a](cli::Context& c) { return Read(c, a); });
    flash.Sub("layout", "the regions of the board's flash, or of an image or capsule file")
        .OptionalArgument("IMAGE", a.file, "a 16 MiB image or a capsule ('-': standard input)")
        .Run([&a](cli::Context& c) { return Layout(c, a); });
}

}  // namespace

BSP_COMMAND("flash", "validate, write and read the firmware through the update plug-in", Declare);

}  // namespace bsp
