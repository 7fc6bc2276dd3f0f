// bsp board: the running board as a machine.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/bsp/command.h"
#include "tools/bsp/running_board.h"

namespace bsp {
namespace {

const char kUsage[] =
    "usage: bsp board reset [--board DIR]\n"
    "\n"
    "  reset   reboot the board: volatile variables are gone, the variable driver starts\n"
    "          again from flash at the next command, and the boot runs from the start\n"
    "\n"
    "options:\n"
    "  --board DIR   board state directory (default: $BSP_BOARD, else\n"
    "                $XDG_STATE_HOME/bsp/board, else ~/.local/state/bsp/board)\n";

int Run(const std::vector<std::string>& args) {
    std::string boardOption, action;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--board" && i + 1 < args.size()) {
            boardOption = args[++i];
        } else if (action.empty() && !args[i].empty() && args[i][0] != '-') {
            action = args[i];
        } else {
            std::fprintf(stderr, "bsp board: unexpected '%s'\n\n%s", args[i].c_str(), kUsage);
            return 2;
        }
    }
    if (action != "reset") {
        std::fprintf(stderr, "bsp board: %s\n\n%s",
                     action.empty() ? "no action given" : ("unknown action '" + action + "'").c_str(),
                     kUsage);
        return 2;
    }
    if (std::string error = RunningBoard::Reset(boardOption); !error.empty()) {
        std::fprintf(stderr, "bsp board: %s\n", error.c_str());
        return 1;
    }
    std::printf("board reset: the next command boots it from flash\n");
    return 0;
}

}  // namespace

BSP_COMMAND("board", "the board as a running machine: reset reboots it", kUsage, Run);

}  // namespace bsp
