#pragma once
// The command-line frame: every bsp command and subcommand is declared here once, as data, and
// the frame parses, helps, suggests and reports usage errors from those declarations alone.
//
// Declaring a command. A command file declares itself with BSP_COMMAND and a function that
// fills its node; options bind to fields of a record the node keeps alive:
//
//     struct ListArgs { std::string file; bool all = false; };
//     int RunList(cli::Context& c, const ListArgs& a) { ... }
//     void Declare(cli::Command& nvram) {
//         cli::Command& list = nvram.Sub("list", "the variables of an image");
//         ListArgs& a = list.Keep<ListArgs>();
//         list.Argument("FILE", a.file, "the image ('-' for standard input)")
//             .Flag("-a,--all", a.all, "also the defaults stores")
//             .Run([&a](cli::Context& c) { return RunList(c, a); });
//     }
//     BSP_COMMAND("nvram", "NVRAM store images", Declare);
//
// Names are given as CLI11 spells them ("-o,--output"); `--opt=value`, `-oVALUE`, `--help`/`-h`
// on every node, suggestions for mistyped subcommands and options, and the one-line usage
// error with exit code 2 come from the frame. The global options (--board, --json, --quiet)
// are read before or after any command; the action finds them in its Context.
//
// Rendering results. An action asks the core for a result and renders it through its Context
// (context.h): a Table (table.h) or text lines for people, one JSON document (json.h) with
// --json; failures through Context::Fail (exit 1) and Context::Usage (exit 2). Results go to
// standard output, messages to standard error; the frame turns a failed write into a failure.
//
// The declarations stay readable as data (Options(), Arguments(), Subcommands(), help texts),
// so help, manual pages and shell completion all come from the same place.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/bsp/cli/context.h"

namespace CLI {  // NOLINT(readability-identifier-naming): the parser library's own namespace
class App;
}

namespace bsp::cli {

class Context;
using Action = std::function<int(Context&)>;

struct OptionSpec {
    std::string longName;   // "--attrs"
    std::string shortName;  // "-a", or empty
    std::string value;      // the value's placeholder ("A"); empty for a flag
    std::string help;
    bool repeatable = false;
    bool valueOptional = false;  // a flag that also takes --name=VALUE
};

struct ArgumentSpec {
    std::string name;  // "FILE"
    std::string help;
    bool required = true;
    bool many = false;  // takes every remaining word
};

class Command {
  public:
    Command(CLI::App* app, Command* parent, std::string name, std::string summary);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // --- declaring ---
    Command& Sub(const std::string& name, const std::string& summary);
    // Paragraphs shown by `bsp help` below the usage.
    Command& Describe(const std::string& text);
    // The usage after the command's path when the generated one says too little, e.g.
    // "FILE NAME --attrs A (--data HEX | --file F)".
    Command& Synopsis(const std::string& text);
    Command& Flag(const std::string& names, bool& target, const std::string& help);
    // A flag that may carry a value with '=': bare, target becomes `bare`; --name=V gives V.
    Command& FlagWithValue(const std::string& names, const std::string& value, std::string& target,
                           const std::string& bare, const std::string& help);
    Command& Option(const std::string& names, const std::string& value, std::string& target,
                    const std::string& help);
    Command& Option(const std::string& names, const std::string& value,
                    std::vector<std::string>& target, const std::string& help);
    Command& Argument(const std::string& name, std::string& target, const std::string& help);
    Command& OptionalArgument(const std::string& name, std::string& target,
                              const std::string& help);
    Command& Arguments(const std::string& name, std::vector<std::string>& target,
                       const std::string& help, bool required = true);
    Command& Run(Action action);
    // A command that reads its own words: every word after its name reaches the action as
    // given (global options before the name are in the Context), and `help` is its whole help
    // text. For commands not yet declared option by option.
    Command& Passthrough(std::vector<std::string>& words, const std::string& help);
    // A record owned by this node, for the values its options and arguments bind to.
    template <typename T>
    T& Keep() {
        auto record = std::make_shared<T>();
        kept_.push_back(record);
        return *record;
    }

    // --- reading the declaration ---
    const std::string& Name() const { return name_; }
    const std::string& Summary() const { return summary_; }
    const std::string& Description() const { return description_; }
    const std::vector<OptionSpec>& Options() const { return options_; }
    const std::vector<ArgumentSpec>& Arguments() const { return arguments_; }
    const std::vector<std::unique_ptr<Command>>& Subcommands() const { return subcommands_; }
    const Command* Parent() const { return parent_; }
    const Command* FindSub(const std::string& name) const;
    bool Runnable() const { return static_cast<bool>(action_); }
    // "bsp nvram set"
    std::string Path() const;
    // "bsp nvram set FILE NAME [OPTIONS]"
    std::string UsageLine() const;
    // The full text of `bsp help PATH`.
    std::string HelpText() const;

    // --- for the frame ---
    CLI::App& App() const { return *app_; }
    const Action& GetAction() const { return action_; }
    std::vector<std::string>* PassthroughWords() const { return passthroughWords_; }

  private:
    void AddSpec(const std::string& names, const std::string& value, const std::string& help,
                 bool repeatable, bool valueOptional);

    CLI::App* app_;
    Command* parent_;
    std::string name_, summary_, description_, synopsis_;
    std::vector<OptionSpec> options_;
    std::vector<ArgumentSpec> arguments_;
    std::vector<std::unique_ptr<Command>> subcommands_;
    std::vector<std::shared_ptr<void>> kept_;
    Action action_;
    std::vector<std::string>* passthroughWords_ = nullptr;
    std::string passthroughHelp_;
};

// Declares `command` as one that parses its own words: run() gets the global options given
// before the command (as words) followed by every word after it.
void DeclarePassthrough(Command& command, const std::string& help,
                        int (*run)(const std::vector<std::string>& words));

// A top-level command: its name, its line in `bsp help` and the function that declares it.
struct CommandDeclaration {
    const char* name;
    const char* summary;
    void (*declare)(Command& command);
};
void RegisterCommand(const CommandDeclaration& declaration);
const std::vector<CommandDeclaration>& RegisteredCommands();

struct CommandRegistration {
    explicit CommandRegistration(const CommandDeclaration& d) { RegisterCommand(d); }
};

}  // namespace bsp::cli

#define BSP_COMMAND_CONCAT2(a, b) a##b
#define BSP_COMMAND_CONCAT(a, b) BSP_COMMAND_CONCAT2(a, b)
#define BSP_COMMAND(name, summary, declare)                                                  \
    static const ::bsp::cli::CommandRegistration BSP_COMMAND_CONCAT(bspCommand_, __LINE__) { \
        ::bsp::cli::CommandDeclaration { name, summary, declare }                            \
    }
