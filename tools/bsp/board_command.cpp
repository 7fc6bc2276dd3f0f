// bsp board: the simulated world of the board state directory, read and changed by name.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board/profile/board.h"
#include "board/profile/state_directory.h"
#include "board/profile/world_settings.h"
#include "tools/bsp/cli/command.h"
#include "tools/bsp/running_board.h"

namespace bsp {
namespace {

std::string Usage() {
    std::string text =
        "usage: bsp board [OPTIONS] show\n"
        "       bsp board [OPTIONS] set NAME VALUE [NAME VALUE]...\n"
        "       bsp board [OPTIONS] reset\n"
        "\n"
        "Shows or changes the simulated world the deliverables run in: readings, pin levels\n"
        "and fault switches. Changes are kept in the board state directory, so the commands\n"
        "that follow see them.\n"
        "reset reboots the board: volatile variables are gone, the variable driver starts again\n"
        "from flash at the next command, and the boot runs from the start.\n"
        "\n"
        "  --json        show: one JSON object per setting\n"
        "  --board DIR   board state directory (default: $BSP_BOARD, else\n"
        "                $XDG_STATE_HOME/bsp/board, else ~/.local/state/bsp/board)\n"
        "\nsettings:\n";
    for (const board::WorldSetting& s : board::WorldSettings()) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-24s %s\n", s.name, s.help);
        text += line;
    }
    text += "\nExit status: 0 done; 1 failure (board unusable, value refused); 2 wrong usage.\n";
    return text;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "bsp board: %s\n%s", message.c_str(), Usage().c_str());
    return 2;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "bsp board: %s\n", message.c_str());
    return 1;
}

void Show(board::Board& b, bool json) {
    for (const board::WorldSetting& s : board::WorldSettings()) {
        const std::string value = s.get(b);
        if (json) {
            const nlohmann::json line = {{"name", s.name}, {"value", value}, {"help", s.help}};
            std::printf("%s\n", line.dump().c_str());
        } else {
            std::printf("%-24s %-12s %s\n", s.name, value.c_str(), s.help);
        }
    }
}

int Set(board::Board& b, const std::vector<std::string>& words) {
    for (size_t i = 1; i + 1 < words.size(); i += 2) {
        const board::WorldSetting* s = board::FindWorldSetting(words[i]);
        if (s == nullptr) return UsageError("unknown setting '" + words[i] + "'");
        std::string error;
        if (!s->set(b, words[i + 1], error)) return Failure(words[i] + ": " + error);
    }
    std::string error;
    if (!b.Save(error)) return Failure(error);
    return 0;
}

int RunBoard(const std::vector<std::string>& args) {
    bool json = false;
    std::string boardOption;
    std::vector<std::string> words;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--board") {
            if (++i == args.size()) return UsageError("--board needs a directory");
            boardOption = args[i];
        } else if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(Usage().c_str(), stdout);
            return 0;
        } else if (args[i].size() > 1 && args[i][0] == '-' && args[i][1] == '-') {
            return UsageError("unknown option '" + args[i] + "'");
        } else {
            words.push_back(args[i]);
        }
    }
    if (words.empty()) return UsageError("say show, set or reset");
    if (words[0] == "show" && words.size() != 1) return UsageError("show takes no arguments");
    if (words[0] == "set" && (words.size() < 3 || words.size() % 2 == 0))
        return UsageError("set takes NAME VALUE pairs");
    if (words[0] == "reset") {
        if (words.size() != 1) return UsageError("reset takes no arguments");
        if (std::string error = RunningBoard::Reset(boardOption); !error.empty())
            return Failure(error);
        std::printf("board reset: the next command boots it from flash\n");
        return 0;
    }
    if (words[0] != "show" && words[0] != "set")
        return UsageError("unknown request '" + words[0] + "'");

    std::string error;
    const std::filesystem::path dir =
        board::ResolveStateDirectory(boardOption.empty() ? nullptr : boardOption.c_str(), error);
    if (dir.empty()) return Failure(error);
    std::unique_ptr<board::Board> b = board::Board::Open(dir, error);
    if (!b) return Failure(error);
    if (words[0] == "show") {
        Show(*b, json);
        return 0;
    }
    return Set(*b, words);
}

const std::string kUsageText = Usage();

}  // namespace

BSP_COMMAND("board", "the simulated world: show and set readings, pins, fault switches; reset", [](::bsp::cli::Command& c) {
    ::bsp::cli::DeclarePassthrough(c, kUsageText.c_str(), &RunBoard);
});

}  // namespace bsp
