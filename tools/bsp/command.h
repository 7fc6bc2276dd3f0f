#pragma once
// Subcommands of bsp. Each lives in its own *_command.cpp and registers itself with
// BSP_COMMAND, so adding a command touches no shared file.
#include <string>
#include <vector>

namespace bsp {

struct Command {
    const char* name;     // first word on the command line, e.g. "items"
    const char* summary;  // one line for `bsp help`
    const char* usage;    // full usage text for `bsp help NAME` and usage errors
    int (*run)(const std::vector<std::string>& args);  // args after the name; returns exit code
};

void RegisterCommand(const Command& command);
const std::vector<Command>& RegisteredCommands();

struct CommandRegistration {
    explicit CommandRegistration(const Command& command) { RegisterCommand(command); }
};

}  // namespace bsp

#define BSP_COMMAND_CONCAT2(a, b) a##b
#define BSP_COMMAND_CONCAT(a, b) BSP_COMMAND_CONCAT2(a, b)
#define BSP_COMMAND(...) \
    static const ::bsp::CommandRegistration BSP_COMMAND_CONCAT(bspCommand_, __LINE__){::bsp::Command{__VA_ARGS__}}
