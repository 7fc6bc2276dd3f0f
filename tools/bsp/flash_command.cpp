// bsp flash: the firmware-update plug-in as the host updater runs it, on the board model.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/firmware/capsule.h"
#include "board/firmware/flash_smi/flash_firmware.h"
#include "board/firmware/platform_firmware.h"
#include "board/firmware/smm/smm_variables.h"
#include "board/profile/board.h"
#include "board/profile/firmware_image.h"
#include "board/profile/file_io.h"
#include "board/profile/mapped_file.h"
#include "board/profile/state_directory.h"
#include "tools/bsp/cli/command.h"
#include "tools/bsp/progress.h"
#include "tools/bsp/romwriter_host.h"
#include "tools/common/cli_numbers.h"

namespace bsp {
namespace {

const char kUsage[] =
    "usage: bsp flash info [OPTIONS]\n"
    "       bsp flash check FILE.CAP [OPTIONS]\n"
    "       bsp flash update FILE.CAP [OPTIONS]\n"
    "       bsp flash read OUT.bin [OPTIONS]\n"
    "\n"
    "  info     the plug-in's exported variables and the running firmware's identity\n"
    "  check    validate a capsule (no flash write); shows the blocks an update touches\n"
    "  update   validate, then write the capsule's image into the flash\n"
    "  read     read the running image (the ME area, not readable, stays zero)\n"
    "\n"
    "options:\n"
    "  --caller ID    caller identifier for the plug-in (default 0x0102)\n"
    "  --flags FLAGS  update flags: a number, or names joined by ',' or '|':\n"
    "                 skip-identity 0x8, mode4 0x10, partial 0x100, whole-backup 0x400,\n"
    "                 clear-nv 0x800, user-main 0x1000, skip-fv-check 0x2000, ftm 0x8000\n"
    "  --force        read: replace a read-only OUT.bin\n"
    "  --board DIR    board state directory (default: $BSP_BOARD, else\n"
    "                 $XDG_STATE_HOME/bsp/board, else ~/.local/state/bsp/board)\n"
    "  --plugin FILE  the plug-in image to run: libromwriter64.so or the Windows DLL\n"
    "                 romwriter64.dll (default: $BSP_ROMWRITER_PLUGIN, else the shared\n"
    "                 object beside bsp)\n";

struct FlagName {
    const char* name;
    uint32_t value;
};
const FlagName kFlags[] = {
    {"skip-identity", 0x8},    {"mode4", 0x10},     {"partial", 0x100},
    {"whole-backup", 0x400},   {"clear-nv", 0x800}, {"user-main", 0x1000},
    {"skip-fv-check", 0x2000}, {"ftm", 0x8000},
};

struct CodeWords {
    uint32_t code;
    const char* words;
};
const CodeWords kCodes[] = {
    {0x00000000, "success"},
    {0x80000001, "the running firmware's project code is not this board's"},
    {0x80000002, "the running firmware's model is not this board's"},
    {0x80000004, "the running firmware's brand is not this board's"},
    {0x80000005, "the running firmware is not hardware-compatible"},
    {0x80000009, "firmware-volume pre-check failed"},
    {0x80000010, "no firmware information block (or management-engine manifest) in the flash"},
    {0x80000020, "the flash window or a firmware buffer could not be mapped"},
    {0x80000021, "the image buffer is shorter than 16 MiB"},
    {0x80000022, "the caller identifier is not accepted"},
    {0x80000040, "a flash block did not verify after its retries"},
    {0x80001000, "the capsule header is not recognised"},
    {0x80001001, "wrong capsule size, or the firmware refused the capsule"},
    {0x80001002, "secure flash not offered, or the capsule failed verification"},
    {0xFFFFFFFF, "unknown pre-check type"},
};

std::string InWords(uint32_t code) {
    for (const CodeWords& c : kCodes)
        if (c.code == code) return c.words;
    return "unknown result";
}

bool ParseNumber(const std::string& text, uint32_t& out) {
    const std::optional<uint32_t> v = ParseWord(text);
    if (v) out = *v;
    return v.has_value();
}

bool ParseFlags(const std::string& text, uint32_t& out, std::string& error) {
    out = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(",|", start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        uint32_t value = 0;
        bool known = ParseNumber(word, value);
        for (const FlagName& f : kFlags) {
            if (word == f.name) value = f.value, known = true;
        }
        if (!known) {
            error = "unknown flag '" + word + "'";
            return false;
        }
        out |= value;
        start = end + 1;
    }
    return true;
}

struct Options {
    std::string action, file, boardDir, plugin;
    uint32_t caller = 0x0102;
    uint32_t flags = 0;
    bool force = false;
};

int UsageError(const std::string& text) {
    std::fprintf(stderr, "bsp flash: %s\n\n%s", text.c_str(), kUsage);
    return 2;
}

// The capsule file, or a message saying what is wrong with it.
bool ReadCapsule(const std::string& path, board::MappedFile& out, std::string& error) {
    // The file's size is checked before it is read: a capsule is exactly its header's size.
    if (!out.Open(path, board::capsule::kCapsuleSize, error)) return false;
    if (out.Size() != board::capsule::kCapsuleSize) {
        error = path + " is " + std::to_string(out.Size()) + " bytes; a capsule is " +
                std::to_string(board::capsule::kCapsuleSize) + " bytes (0x1001000)";
        return false;
    }
    if (std::memcmp(out.Data(), board::capsule::kCapsuleGuid, 16) != 0) {
        error = path + " is not a capsule of this board (wrong capsule GUID)";
        return false;
    }
    return true;
}

// The update flags under which the plug-in erases the NVRAM areas and writes the capsule's
// over them: without "partial" it always does, with "clear-nv" too.
constexpr uint32_t kFlagPartial = 0x100;
constexpr uint32_t kFlagClearNv = 0x800;
constexpr const char* kNvramAreas[] = {"NVRAM", "NVRAM_BACKUP"};

bool RewritesNvram(uint32_t flags) {
    return !(flags & kFlagPartial) || (flags & kFlagClearNv);
}

void WarnNvramRewrite(uint32_t flags, bool checking) {
    if (!RewritesNvram(flags)) return;
    std::string areas;
    for (const char* name : kNvramAreas) {
        const board::image::Area& a = board::image::GetArea(name);
        char text[80];
        std::snprintf(text, sizeof text, "%s%s (0x%06X-0x%06X)", areas.empty() ? "" : " and ",
                      name, a.offset, a.offset + a.size - 1);
        areas += text;
    }
    std::printf("note: %s erases the NVRAM areas %s and writes the capsule's in their place: "
                "every stored setting is replaced (--flags partial keeps them)\n",
                checking ? "an update with these flags" : "this update", areas.c_str());
    std::fflush(stdout);
}

// An update that stops part-way (a power cut) leaves the update marker in CMOS and the main
// user volume without its signature; the next boot finds the old firmware's settings gone.
constexpr uint8_t kCmosUpdateMarker = 0x6E;
constexpr uint8_t kUpdateInProgress = 0x5A;
constexpr uint32_t kFvSignatureOffset = 40;
constexpr uint32_t kFvSignature = 0x4856465F;  // "_FVH"

std::string InterruptedUpdate(board::Board& b) {
    board::PortBus& ports = b.GetMachine().Ports();
    ports.Write(0x70, kCmosUpdateMarker, 1);
    const bool marker = (ports.Read(0x71, 1) & 0xFF) == kUpdateInProgress;
    bool signatureMissing = false;
    if (board::FlashFirmware* flash = board::FlashFirmware::Of(b)) {
        uint32_t signature = 0;
        const uint32_t at = board::image::GetArea("FV_US_MAIN").offset + kFvSignatureOffset;
        signatureMissing = flash->Chip().Read(at, &signature, 4) && signature != kFvSignature;
    }
    if (!marker && !signatureMissing) return {};
    std::string why = marker ? "the update marker is still set in CMOS" : "";
    if (signatureMissing) why += std::string(why.empty() ? "" : " and ") + "FV_US_MAIN has no signature";
    return "a firmware update was interrupted (" + why +
           "): the flash holds a partial image and the NVRAM areas may have lost their "
           "settings; run the update again";
}

void ShowInterruptedUpdate(board::Board& b) {
    const std::string interrupted = InterruptedUpdate(b);
    if (!interrupted.empty()) std::printf("warning: %s\n", interrupted.c_str());
}

void GetReport(const char* what, uint32_t code, const RomwriterPlugin& plugin) {
    std::printf("%s: 0x%08X (%s)\n", what, code, InWords(code).c_str());
    if (plugin.message[0]) std::printf("message: %s\n", plugin.message);
}

int Info(RomwriterPlugin& p, board::Board& b) {
    std::printf("plug-in interface version: %u\n", p.checkBiosSwVersion());
    std::printf("QUOR_caller_id                   0x%08X\n", *p.callerId);
    std::printf("QUOR_mb                          %s\n", p.mb);
    std::printf("QUOR_Model_String                %s\n", p.modelString);
    std::printf("QUOR_customer                    %s\n", p.customer);
    std::printf("QUOR_major_version               %s\n", p.majorVersion);
    std::printf("QUOR_minor_version               %s\n", p.minorVersion);
    std::printf("QUOR_hardware_compatible_version %s\n", p.hardwareCompatibleVersion);
    std::printf("QUOR_date                        %s\n", p.date);
    std::printf("QUOR_flash_size                  0x%08X\n", *p.flashSize);
    std::printf("QUOR_systemflag                  %u\n", *p.systemflag);
    std::printf("QUOR_pmbase                      0x%X\n", *p.pmbase);
    std::printf("QUOR_A_S5_Pkg                    %u\n", *p.aS5Pkg);
    std::printf("QUOR_logo                        %u\n", *p.logo);
    std::printf("QUOR_product                     %u\n", *p.product);
    std::printf("QUOR_boot_block_version          %02X %02X %02X %02X\n", p.bootBlockVersion[0],
                p.bootBlockVersion[1], p.bootBlockVersion[2], p.bootBlockVersion[3]);
    board::image::Identity id;
    board::FlashFirmware* flash = board::FlashFirmware::Of(b);
    if (!flash || !board::image::ReadIdentity(flash->Image(), id)) {
        std::printf("running firmware: no information block in the flash\n");
        return 1;
    }
    std::printf(
        "running firmware: model %s, brand %s, project %s, compatibility '%c', "
        "version %s, date %s\n",
        id.model.c_str(), id.brand.c_str(), id.project.c_str(), id.compatibility,
        id.version.c_str(), id.date.c_str());
    uint32_t advice = 0;
    const uint32_t me = p.platformSpecificUpdatePreCheck(1, &advice);
    if (me == 0) {
        std::printf("management engine: %s%s\n", p.message,
                    advice ? " (back up the BitLocker recovery key before updating)" : "");
    } else {
        std::printf("management engine: 0x%08X (%s)\n", me, InWords(me).c_str());
    }
    return 0;
}

// Runs the action on a loaded plug-in; the exit code.
int Act(const Options& o, board::MappedFile& capsule, RomwriterPlugin& plugin,
        board::Board& b) {
    if (o.action == "info" || o.action == "check") ShowInterruptedUpdate(b);
    if (o.action == "info") return Info(plugin, b);
    if (o.action == "read") {
        std::vector<uint8_t> image(board::capsule::kImageSize, 0);
        uint32_t length = static_cast<uint32_t>(image.size());
        const uint32_t code = plugin.getBiosImage(image.data(), &length);
        GetReport("read", code, plugin);
        if (code != 0) return 1;
        board::AtomicWriteOptions writeOptions;
        writeOptions.replaceReadOnly = o.force;
        const std::string error =
            board::WriteFileAtomically(o.file, image.data(), length, writeOptions);
        if (!error.empty()) {
            std::fprintf(stderr, "bsp flash: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s: %u bytes\n", o.file.c_str(), length);
        return 0;
    }

    const uint32_t checked = plugin.checkBiosImage(capsule.Data(), 0, o.flags);
    GetReport("check", checked, plugin);
    if (checked != 0) return 1;
    const uint32_t total = *plugin.blockCount;
    std::printf("blocks: %u\n", total);
    WarnNvramRewrite(o.flags, o.action == "check");
    if (o.action == "check") return 0;

    // The hook stays with the board's SMI dispatcher, so it shares the progress it draws.
    auto progress = std::make_shared<Progress>(Progress::OnStderr(total));
    if (board::PlatformFirmware* platform = board::PlatformFirmware::Of(b)) {
        const uint32_t* left = plugin.blockCount;
        platform->Smi().AddEntryHook([progress, left](uint8_t) { progress->Show(*left); });
    }
    const uint32_t updated = plugin.updateBiosFirmware(capsule.Data(), 0, o.flags);
    progress->Show(*plugin.blockCount);
    progress->Finish();
    GetReport("update", updated, plugin);
    if (updated == 0 && std::strcmp(plugin.message, "Image integrity check failed.") == 0) {
        // The plug-in's success without a write: the firmware verified the capsule and
        // applies it itself.
        std::printf(
            "note: the plug-in wrote nothing; the verified capsule is left to the "
            "firmware\n");
    }
    return updated == 0 ? 0 : 1;
}

int Run(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--caller") {
            if (!value(v) || !ParseNumber(v, o.caller))
                return UsageError("--caller needs a number");
        } else if (a == "--flags") {
            std::string error;
            if (!value(v)) return UsageError("--flags needs a value");
            if (!ParseFlags(v, o.flags, error)) return UsageError(error);
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--board") {
            if (!value(o.boardDir)) return UsageError("--board needs a directory");
        } else if (a == "--plugin") {
            if (!value(o.plugin)) return UsageError("--plugin needs a file");
        } else if (!a.empty() && a[0] == '-') {
            return UsageError("unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty()) return UsageError("no action given");
    o.action = positional[0];
    const bool needsFile = o.action == "check" || o.action == "update" || o.action == "read";
    if (!needsFile && o.action != "info") return UsageError("unknown action '" + o.action + "'");
    if (positional.size() != (needsFile ? 2u : 1u))
        return UsageError(needsFile ? o.action + " needs one file" : "info takes no file");
    if (needsFile) o.file = positional[1];

    board::MappedFile capsule;
    std::string error;
    if ((o.action == "check" || o.action == "update") && !ReadCapsule(o.file, capsule, error)) {
        std::fprintf(stderr, "bsp flash: %s\n", error.c_str());
        return 1;
    }
    const std::filesystem::path dir =
        board::ResolveStateDirectory(o.boardDir.empty() ? nullptr : o.boardDir.c_str(), error);
    if (dir.empty()) {
        std::fprintf(stderr, "bsp flash: %s\n", error.c_str());
        return 1;
    }
    const board::LockMode lock =
        o.action == "update" ? board::LockMode::kExclusive : board::LockMode::kShared;
    std::unique_ptr<board::Board> b = board::Board::Open(dir, error, lock);
    if (!b) {
        std::fprintf(stderr, "bsp flash: %s\n", error.c_str());
        return 1;
    }
    b->Install();
    RomwriterPlugin plugin;
    if (!plugin.Load(o.plugin.empty() ? RomwriterPlugin::DefaultPath() : o.plugin)) {
        std::fprintf(stderr, "bsp flash: cannot load the plug-in: %s\n", plugin.error.c_str());
        return 1;
    }
    *plugin.callerId = o.caller;

    const int code = Act(o, capsule, plugin, *b);
    // A board that could not serve its variables answered the plug-in wrongly.
    if (const std::string failure = board::SmmVariables::StartFailure(*b); !failure.empty()) {
        std::fprintf(stderr, "bsp flash: %s\n", failure.c_str());
        return 1;
    }
    if (o.action == "update" && !b->Save(error)) {
        std::fprintf(stderr, "bsp flash: %s\n", error.c_str());
        return 1;
    }
    return code;
}

}  // namespace

BSP_COMMAND("flash", "validate, write and read the firmware through the update plug-in", [](::bsp::cli::Command& c) {
    ::bsp::cli::DeclarePassthrough(c, kUsage, Run);
});

}  // namespace bsp
