// bsp: runs the board-support deliverables on the board model and on real image files.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/bsp/command.h"

namespace bsp {

std::vector<Command>& CommandTable() {
    static std::vector<Command> table;
    return table;
}

void RegisterCommand(const Command& command) { CommandTable().push_back(command); }
const std::vector<Command>& RegisteredCommands() { return CommandTable(); }

static const Command* FindCommand(const std::string& name) {
    for (const Command& c : RegisteredCommands()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

// Options that mean the same to every command that takes them. Written before the command,
// they go to it as if written after its name.
struct GlobalOption {
    const char* name;
    bool takesValue;
};
constexpr GlobalOption kGlobalOptions[] = {{"--board", true}};

static const GlobalOption* FindGlobalOption(const std::string& word) {
    for (const GlobalOption& o : kGlobalOptions) {
        if (word == o.name) return &o;
    }
    return nullptr;
}

// Moves the global options in front of the command behind it. False, with a message, for an
// option bsp does not know there or one without its value.
static bool MoveGlobalOptions(std::vector<std::string>& args, std::string& error) {
    std::vector<std::string> global;
    size_t i = 0;
    while (i < args.size() && args[i].rfind("--", 0) == 0 && args[i] != "--help") {
        const GlobalOption* option = FindGlobalOption(args[i]);
        if (option == nullptr) {
            error = "unknown option '" + args[i] + "' before the command";
            return false;
        }
        global.push_back(args[i++]);
        if (option->takesValue) {
            if (i == args.size()) {
                error = global.back() + " needs a value";
                return false;
            }
            global.push_back(args[i++]);
        }
    }
    args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(i));
    if (!global.empty() && args.empty()) {
        error = "no command after " + global.front();
        return false;
    }
    const bool help = !args.empty() && (args[0] == "help" || args[0] == "-h" || args[0] == "--help");
    if (!args.empty() && !help) args.insert(args.begin() + 1, global.begin(), global.end());
    return true;
}

static void PrintOverview(FILE* out) {
    std::fprintf(out, "usage: bsp [--board DIR] COMMAND [ARGS...]\n\ncommands:\n");
    for (const Command& c : RegisteredCommands()) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out, "  %-10s %s\n", "help", "show this text, or `bsp help COMMAND` for one command");
    std::fprintf(out, "\n--board DIR before the command is the same as after it.\n");
}

}  // namespace bsp

int main(int argc, char** argv) {
    using namespace bsp;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (std::string error; !MoveGlobalOptions(args, error)) {
        std::fprintf(stderr, "bsp: %s\n", error.c_str());
        return 2;
    }
    if (args.empty()) {
        PrintOverview(stderr);
        return 2;
    }
    if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        if (args.size() > 1) {
            if (const Command* c = FindCommand(args[1])) {
                std::fputs(c->usage, stdout);
                return 0;
            }
            std::fprintf(stderr, "bsp: unknown command '%s'\n", args[1].c_str());
            return 2;
        }
        PrintOverview(stdout);
        return 0;
    }
    const Command* command = FindCommand(args[0]);
    if (!command) {
        std::fprintf(stderr, "bsp: unknown command '%s'\n\n", args[0].c_str());
        PrintOverview(stderr);
        return 2;
    }
    return command->run(std::vector<std::string>(args.begin() + 1, args.end()));
}
