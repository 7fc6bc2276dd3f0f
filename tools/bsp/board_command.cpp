// bsp board: the simulated world of the board state directory, read and changed by name.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tools/bsp/cli/command.h"
#include "tools/bsp/cli/suggest.h"
#include "tools/bsp/cli/table.h"
#include "tools/bsp/common_text.h"
#include "tools/bsp/documents/board_document.h"
#include "tools/core/board_session.h"
#include "tools/core/board_world.h"
#include "tools/core/running_board.h"

namespace bsp {
namespace {

struct BoardArgs {
    std::vector<std::string> pairs;
    std::string seconds;
};

int Show(cli::Context& c) {
    std::string error;
    core::BoardSession session = core::OpenBoard(c.BoardOption(), board::LockMode::kShared, error);
    if (!session.board) return c.Fail(error);
    cli::Table table({{"SETTING"}, {"VALUE"}, {"MEANING", cli::Column::Fit::kWrap}});
    const std::vector<core::WorldValue> values = core::ReadWorld(*session.board);
    for (const core::WorldValue& v : values) table.Row({v.name, v.text, v.help});
    c.WantsJson() ? c.Emit(WorldDocument(values)) : c.Render(table);
    return cli::kExitDone;
}

int Set(cli::Context& c, const BoardArgs& a) {
    if (a.pairs.size() % 2 != 0)
        return c.Usage("set takes NAME VALUE pairs ('" + a.pairs.back() + "' has no value)");
    std::vector<core::WorldChange> changes;
    const std::vector<std::string> names = core::WorldSettingNames();
    for (size_t i = 0; i + 1 < a.pairs.size(); i += 2) {
        if (std::find(names.begin(), names.end(), a.pairs[i]) == names.end())
            return c.Usage("unknown setting '" + a.pairs[i] + "'" +
                           cli::DidYouMean(a.pairs[i], names));
        changes.push_back({a.pairs[i], a.pairs[i + 1]});
    }
    std::string error;
    core::BoardSession session =
        core::OpenBoard(c.BoardOption(), board::LockMode::kExclusive, error);
    NoteNewBoard(c, session.created, session.directory);
    if (!session.board) return c.Fail(error);
    std::string unknown;
    if (!core::ApplyWorld(*session.board, changes, error, unknown)) return c.Fail(error);
    if (!session.board->Save(error)) return c.Fail(error);
    if (c.WantsJson()) c.Emit(WorldChangeDocument(changes, core::ReadWorld(*session.board)));
    return cli::kExitDone;
}

int Reset(cli::Context& c) {
    bool created = false;
    std::string error;
    if (!core::ResetBoard(c.BoardOption(), created, error)) return c.Fail(error);
    c.WantsJson() ? c.Emit({{"action", "reset"}})
                  : c.Line("board reset: the next command boots it from flash");
    return cli::kExitDone;
}

int Advance(cli::Context& c, const BoardArgs& a) {
    const std::optional<uint64_t> ms = core::ParseAdvanceMilliseconds(a.seconds);
    if (!ms) return c.Usage("advance takes 0.001 to 86400 seconds, not '" + a.seconds + "'");
    std::string error;
    core::BoardSession session =
        core::OpenBoard(c.BoardOption(), board::LockMode::kExclusive, error);
    NoteNewBoard(c, session.created, session.directory);
    if (!session.board) return c.Fail(error);
    core::AdvanceBoard(*session.board, *ms);
    if (!session.board->Save(error)) return c.Fail(error);
    if (c.WantsJson()) c.Emit({{"action", "advance"}, {"milliseconds", *ms}});
    return cli::kExitDone;
}

std::string SettingsHelp() {
    std::string text =
        "Changes are kept in the board state directory, so the commands that follow "
        "see them. The settings ('bsp board show' lists them with their values):\n";
    for (const std::string& name : core::WorldSettingNames()) text += "  " + name + "\n";
    return text;
}

void Declare(cli::Command& boardCommand) {
    BoardArgs& a = boardCommand.Keep<BoardArgs>();
    boardCommand.Describe(
        "The simulated world the deliverables run in: readings, pin levels and fault switches.");
    boardCommand.Sub("show", "every setting with its value and meaning").Run([](cli::Context& c) {
        return Show(c);
    });
    boardCommand.Sub("set", "change settings")
        .Arguments("NAME VALUE", a.pairs, "a setting and its new value, as many pairs as needed")
        .Synopsis("NAME VALUE [NAME VALUE]...")
        .Describe(SettingsHelp())
        .Run([&a](cli::Context& c) { return Set(c, a); });
    boardCommand
        .Sub("reset",
             "reboot the board: volatile variables are gone, the next command boots from flash")
        .Run([](cli::Context& c) { return Reset(c); });
    boardCommand.Sub("advance", "run the board's clock on at once: fans settle, the watchdog counts")
        .Argument("SECONDS", a.seconds, "0.001 to 86400, to the millisecond (0.25)")
        .Describe("Between commands the board runs on by the time that passes (at most a day).")
        .Run([&a](cli::Context& c) { return Advance(c, a); });
}

}  // namespace

BSP_COMMAND("board", "the simulated world: show and set readings, pins, fault switches; reset, advance",
            Declare);

}  // namespace bsp
