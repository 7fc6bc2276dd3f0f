// bsp: runs the board-support deliverables on the board model and on real image files.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/bsp/command.h"

namespace bsp {

std::vector<Command>& commandTable() {
    static std::vector<Command> table;
    return table;
}

void registerCommand(const Command& command) { commandTable().push_back(command); }
const std::vector<Command>& registeredCommands() { return commandTable(); }

static const Command* findCommand(const std::string& name) {
    for (const Command& c : registeredCommands()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

static void printOverview(FILE* out) {
    std::fprintf(out, "usage: bsp COMMAND [ARGS...]\n\ncommands:\n");
    for (const Command& c : registeredCommands()) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out, "  %-10s %s\n", "help", "show this text, or `bsp help COMMAND` for one command");
}

}  // namespace bsp

int main(int argc, char** argv) {
    using namespace bsp;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        printOverview(stderr);
        return 2;
    }
    if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        if (args.size() > 1) {
            if (const Command* c = findCommand(args[1])) {
                std::fputs(c->usage, stdout);
                return 0;
            }
            std::fprintf(stderr, "bsp: unknown command '%s'\n", args[1].c_str());
            return 2;
        }
        printOverview(stdout);
        return 0;
    }
    const Command* command = findCommand(args[0]);
    if (!command) {
        std::fprintf(stderr, "bsp: unknown command '%s'\n\n", args[0].c_str());
        printOverview(stderr);
        return 2;
    }
    return command->run(std::vector<std::string>(args.begin() + 1, args.end()));
}
