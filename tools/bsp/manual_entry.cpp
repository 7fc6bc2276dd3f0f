// bsp __manual DIR: writes the manual pages, bsp.1 and one bsp-COMMAND.1 per command, into DIR
// from the command declarations (the build runs it on the built tool). What the declarations
// do not hold is here: the environment, the files, and examples for each command.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bsp_version.h"
#include "tools/bsp/cli/command.h"
#include "tools/bsp/cli/hidden_entry.h"
#include "tools/bsp/cli/manual_page.h"

namespace bsp {
namespace {

using cli::ManualEntry;

const std::vector<ManualEntry> kEnvironment = {
    {"BSP_BOARD", "The board state directory, when --board is not given."},
    {"XDG_STATE_HOME",
     "Without --board and BSP_BOARD the board state directory is $XDG_STATE_HOME/bsp/board "
     "(an absolute path; a relative one is ignored)."},
    {"HOME", "Without the above, the board state directory is ~/.local/state/bsp/board."},
    {"BSP_LOCK_WAIT",
     "Seconds a command waits for another that holds the board state directory or an image "
     "file (default 10); then it gives up, naming the process that holds it."},
    {"BSP_ITEMS_TIMEOUT",
     "Seconds after which the item companion bsp-items32 is ended (default 60)."},
    {"BSP_ROMWRITER_PLUGIN",
     "The update plug-in bsp flash loads instead of the installed one. It is native code that "
     "runs in bsp with your rights: it is loaded by its absolute path, and refused when others "
     "could have changed it."},
    {"COLUMNS", "The width tables and help are fitted to (else the terminal's)."},
};

const std::vector<ManualEntry> kFiles = {
    {"~/.local/state/bsp/board/",
     "The default board state directory (see ENVIRONMENT): the board's state, kept between "
     "commands as on a real machine. One command changes it at a time. Delete it to start again "
     "from the built-in board."},
    {"BOARD/flash.bin",
     "The board's 16 MiB firmware image with its NVRAM areas; a file bsp nvram reads and "
     "changes like any image."},
    {"BOARD/*.bin, BOARD/board-state",
     "The devices' state (CMOS, Super I/O, SMBus, processor, fans) and the running board "
     "(volatile variables, boot progress, clock)."},
    {"PREFIX/lib/bsp/",
     "Beside an installed PREFIX/bin/bsp: the item companion bsp-items32 and the item provider "
     "it runs, the update plug-in, the variable driver the board runs, and the Windows images; "
     "the 32-bit board libraries in its folder 32/."},
    {"PREFIX/share/bash-completion/completions/bsp",
     "Completion for bash, from the same declarations as this page."},
};

// Each command's examples: the command lines (one per line), then what they do.
const std::map<std::string, std::vector<ManualEntry>> kExamples = {
    {"bsp",
     {{"bsp items list", "The item provider's items with their values and ranges in units:"},
      {"bsp --board /tmp/board sensors", "Readings of a board of its own, in /tmp/board:"},
      {"bsp help nvram set", "The usage and options of one subcommand:"}}},
    {"items",
     {{"bsp items get 0x030600FD \"Performance Core Ratio\"", "Two items, by id and by name:"},
      {"bsp items set --dry-run \"CPU Cache Ratio=45x\" \"AVX Offset=2x\"",
       "What setting two items would change, without sending anything:"},
      {"bsp items save profile.json\nbsp items load profile.json",
       "Every setting into a profile, and back:"}}},
    {"sensors",
     {{"bsp sensors", "Every reading with its limits:"},
      {"bsp sensors --watch 1 --count 5 --json",
       "Five readings a second apart, one JSON record each:"}}},
    {"fans", {{"bsp fans", "Each fan header with its mode, duty and curve:"}}},
    {"nvram",
     {{"bsp capsule image -o image.bin\nbsp nvram list image.bin",
       "The variables of the board's default firmware image:"},
      {"bsp nvram set image.bin Test --attrs nv,bs,rt --data '01 02'",
       "Create a variable in an image (under the global GUID):"},
      {"bsp nvram check image.bin", "The health of both NVRAM areas:"}}},
    {"var",
     {{"bsp var list", "Every variable of the running board:"},
      {"bsp var set 12345678-1234-1234-1234-123456789abc-Test --data 'de ad'\n"
       "bsp var get 12345678-1234-1234-1234-123456789abc-Test",
       "Write a variable of a vendor GUID and read it back:"}}},
    {"secureboot",
     {{"bsp secureboot status", "The secure-boot state and the enrolled keys:"},
      {"bsp secureboot enroll PK PK.auth",
       "Enroll a platform key signed with sign-efi-sig-list(1):"}}},
    {"flash",
     {{"bsp flash info", "The plug-in's interface and the running firmware's identity:"},
      {"bsp capsule image -o image.bin\nbsp capsule make image.bin -o board.cap\n"
       "bsp flash check board.cap",
       "Make a capsule of the default image and see what an update would change:"},
      {"bsp flash update --flags partial board.cap", "Update the flash and keep the NVRAM:"}}},
    {"capsule", {{"bsp capsule make default -o board.cap", "A capsule of the board's own image:"}}},
    {"board",
     {{"bsp board show", "Every setting of the simulated world:"},
      {"bsp board set temperature.cpu 90 fault.smbus nack",
       "A hot processor and an SMBus that "
       "does not answer:"},
      {"bsp board advance 5", "Let five seconds pass at once:"}}},
    {"help", {{"bsp help items set", "The usage and options of bsp items set:"}}},
};

cli::ManualExtras ExtrasFor(const cli::Command& node) {
    cli::ManualExtras extras;
    extras.version = "bsp " BSP_VERSION_STRING;
    extras.environment = kEnvironment;
    extras.files = kFiles;
    const auto it = kExamples.find(node.Parent() == nullptr ? "bsp" : node.Name());
    if (it != kExamples.end()) {
        for (const ManualEntry& e : it->second) extras.examples.push_back({e.term, e.text});
    } else {
        extras.examples.push_back({node.Path() + " --help", "The usage and options:"});
    }
    if (node.Parent() == nullptr) extras.seeAlso = {"efivar(1)", "sensors(1)"};
    return extras;
}

bool WritePage(const std::filesystem::path& dir, const cli::Command& node, std::string& error) {
    const std::filesystem::path path = dir / (cli::ManualPageName(node) + ".1");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << cli::ManualPage(node, ExtrasFor(node));
    out.close();
    if (!out) error = "bsp __manual: cannot write " + path.string() + ": " + std::strerror(errno);
    return static_cast<bool>(out);
}

int WriteManual(const cli::Command& root, const std::vector<std::string>& words) {
    if (words.size() != 1) {
        std::fputs("usage: bsp __manual DIR\n", stderr);
        return 2;
    }
    const std::filesystem::path dir = words[0];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string error;
    bool ok = WritePage(dir, root, error);
    for (const auto& command : root.Subcommands()) ok = ok && WritePage(dir, *command, error);
    if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
    return ok ? 0 : 1;
}

}  // namespace

BSP_HIDDEN_ENTRY("__manual", WriteManual);

}  // namespace bsp
