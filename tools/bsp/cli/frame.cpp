/*
 * Takes the program from its declarations to its exit code. Main fills one static Frame with the
 * global options, the registered commands and the help command, then has CLI11 parse the words
 * into the fields those declarations bind. The deepest node that was parsed is the command to run:
 * RunAction calls its action with a Context, and Finish flushes standard output and settles the
 * code. Parse errors are put into the frame's own words with the help of the same declarations,
 * and a hidden entry named by the first word takes over before parsing.
 */
#include "tools/bsp/cli/frame.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>

#include "bsp_version.h"
#include "tools/bsp/cli/command.h"
#include "tools/bsp/cli/context.h"
#include "tools/bsp/cli/exit_codes.h"
#include "tools/bsp/cli/hidden_entry.h"
#include "tools/bsp/cli/output.h"
#include "tools/bsp/cli/suggest.h"
#include "tools/bsp/cli/table.h"

namespace bsp::cli {
namespace {

constexpr const char* kBoardHelp =
    "board state directory (default: $BSP_BOARD, else $XDG_STATE_HOME/bsp/board, else "
    "~/.local/state/bsp/board)";

struct Frame {
    // Must stay ahead of `root`, which is built from its address: members are initialized in the
    // order they are declared.
    CLI::App app{"", "bsp"};
    Command root{&app, nullptr, "bsp",
                 "runs the board-support deliverables on the board model and on image files"};
    // The parser writes into these fields through references, so the Frame has to stay where it is
    // once the options are declared.
    GlobalOptions global;
    bool version = false;
    std::vector<std::string> helpWords;
};

std::string Overview(const Command& root) {
    Table commands({{"", Column::Fit::kKeep}, {"", Column::Fit::kWrap}});
    for (const auto& c : root.Subcommands()) commands.Row({"  " + c->Name(), c->Summary()});
    Table globals({{"", Column::Fit::kKeep}, {"", Column::Fit::kWrap}});
    for (const OptionSpec& o : root.Options()) {
        // Four spaces take the place of a short name such as "-V, ", which keeps the long names in
        // one column.
        const std::string label = (o.shortName.empty() ? "    " : o.shortName + ", ") + o.longName +
                                  (o.value.empty() ? "" : " " + o.value);
        globals.Row({"  " + label, o.help});
    }
    // The help flag is set on the parser itself and is not among the root's Options(), so its row
    // is written by hand.
    globals.Row({"  -h, --help", "help for bsp, a command or a subcommand"});
    Table codes({{"", Column::Fit::kKeep}, {"", Column::Fit::kWrap}});
    for (const ExitCodeMeaning& e : ExitCodeMeanings())
        codes.Row({"  " + std::to_string(e.code), e.meaning});
    // A width of 0 means no limit, as for a pipe; the help texts are then wrapped at 80 columns.
    const size_t width = OutputWidth() == 0 ? 80 : OutputWidth();
    return root.UsageLine() +
           "\n\nRuns the board-support deliverables on the board model and on "
           "image files.\n\ncommands:\n" +
           commands.Render(width) + "\nglobal options (before or after the command):\n" +
           globals.Render(width) + "\nexit status:\n" + codes.Render(width) +
           "\n'bsp help COMMAND [SUBCOMMAND]' shows a command's usage and options.\n";
}

// The declarations as data, for scripts, completion and manual pages.
Json Declaration(const Command& node) {
    Json options = Json::array();
    for (const OptionSpec& o : node.Options()) {
        // The keys after "long" and "help" are written only when they apply, so a reader must take
        // a missing one as "no".
        Json option = {{"long", o.longName}, {"help", o.help}};
        if (!o.shortName.empty()) option["short"] = o.shortName;
        if (!o.value.empty()) option["value"] = o.value;
        if (o.valueOptional) option["value_optional"] = true;
        if (o.repeatable) option["repeatable"] = true;
        options.push_back(option);
    }
    Json arguments = Json::array();
    for (const ArgumentSpec& a : node.Arguments())
        arguments.push_back(
            {{"name", a.name}, {"help", a.help}, {"required", a.required}, {"many", a.many}});
    Json subcommands = Json::array();
    for (const auto& s : node.Subcommands()) subcommands.push_back(Declaration(*s));
    // "usage" is UsageLine() without its first seven characters, so a change to how that line
    // begins must be matched here.
    return {{"name", node.Name()},
            {"summary", node.Summary()},
            {"usage", node.UsageLine().substr(7)},
            {"description", node.Description()},
            {"options", options},
            {"arguments", arguments},
            {"subcommands", subcommands}};
}

std::string HelpFor(const Command& node) {
    return node.Parent() == nullptr ? Overview(node) : node.HelpText();
}

// Follows the parsed() marks down from the root, one subcommand per level, and returns the root
// when no command was seen. It also serves after a parse error, to find the node the message is
// about.
const Command& Deepest(const Command& root) {
    const Command* node = &root;
    for (bool descended = true; descended;) {
        descended = false;
        for (const auto& s : node->Subcommands()) {
            if (s->App().parsed()) {
                node = s.get();
                descended = true;
                break;
            }
        }
    }
    return *node;
}

bool AnySubParsed(const Command& node) {
    return std::any_of(node.Subcommands().begin(), node.Subcommands().end(),
                       [](const auto& s) { return s->App().parsed(); });
}

std::vector<std::string> SubNames(const Command& node) {
    std::vector<std::string> names;
    for (const auto& s : node.Subcommands()) names.push_back(s->Name());
    return names;
}

// The options a word at this node can be: its own and its ancestors'.
std::vector<std::string> OptionNames(const Command& node) {
    std::vector<std::string> names;
    for (const Command* n = &node; n != nullptr; n = n->Parent()) {
        for (const OptionSpec& o : n->Options()) names.push_back(o.longName);
    }
    names.push_back("--help");
    return names;
}

// Searches from the node up to the root, so the nearest declaration wins; `owner` receives the
// node that holds it and is left alone when nothing is found.
const OptionSpec* FindOption(const Command& node, const std::string& name,
                             const Command** owner = nullptr) {
    for (const Command* n = &node; n != nullptr; n = n->Parent()) {
        for (const OptionSpec& o : n->Options()) {
            if (o.longName != name && o.shortName != name) continue;
            if (owner != nullptr) *owner = n;
            return &o;
        }
    }
    return nullptr;
}

// Whether `word` stands on the command line before the name of `command`.
bool GivenBefore(const std::string& word, const Command& command, int argc, char** argv) {
    std::vector<std::string> path;
    for (const Command* n = &command; n->Parent() != nullptr; n = n->Parent())
        path.insert(path.begin(), n->Name());
    size_t matched = 0;
    // Stops once every name of the path has been passed. For "--all" of nvram list, "bsp nvram
    // --all list" is true because "list" is still to come; in "bsp nvram list --all" both names
    // are matched first, so the result is false.
    for (int i = 1; i < argc && matched < path.size(); ++i) {
        const std::string arg = argv[i];
        if (arg.substr(0, arg.find('=')) == word) return true;
        if (arg == path[matched]) ++matched;
    }
    return false;
}

// The words CLI11 could not place, in command-line order.
std::vector<std::string> Leftovers(const CLI::App& app, int argc, char** argv) {
    std::map<std::string, int> left;
    // Counts instead of a set, so a word left over twice is listed twice. With "x" and "y" left
    // once each, the command line "x y x" gives "x", "y".
    for (const std::string& w : app.remaining(true)) ++left[w];
    std::vector<std::string> ordered;
    for (int i = 1; i < argc; ++i) {
        auto it = left.find(argv[i]);
        if (it != left.end() && it->second-- > 0) ordered.push_back(argv[i]);
    }
    return ordered;
}

std::string MissingSubcommand(const Command& node) {
    if (node.Parent() == nullptr) return "missing command";
    std::string names;
    for (const std::string& n : SubNames(node)) names += (names.empty() ? "" : ", ") + n;
    return "missing subcommand (one of: " + names + ")";
}

std::string Unplaced(const Command& node, const std::string& word, int argc, char** argv) {
    const bool looksLikeOption = word.size() > 1 && word[0] == '-' && word != "--";
    if (looksLikeOption) {
        const std::string name = word.substr(0, word.find('='));
        const Command* owner = nullptr;
        const OptionSpec* o = FindOption(node, name, &owner);
        // An option of a command, given before the command's name: only the global options
        // go there.
        if (o && owner->Parent() != nullptr && GivenBefore(name, *owner, argc, argv))
            return "'" + name + "' is an option of '" + owner->Path() + "': give it after '" +
                   owner->Name() + "'";
        if (o && o->value.empty()) return "'" + name + "' takes no value";
        std::vector<std::string> others = OptionNames(node);
        // A declared option can get this far too, and it must not be suggested as the correction
        // of itself.
        others.erase(std::remove(others.begin(), others.end(), name), others.end());
        return "unknown option '" + name + "'" + DidYouMean(name, others);
    }
    // Without a parsed subcommand the word stands where one was due, so it is treated as a
    // mistyped name; otherwise it is one argument too many.
    if (!node.Subcommands().empty() && !AnySubParsed(node)) {
        const char* what = node.Parent() == nullptr ? "command" : "subcommand";
        return std::string("unknown ") + what + " '" + word + "'" +
               DidYouMean(word, SubNames(node));
    }
    return "unexpected argument '" + word + "'";
}

// One line saying what is wrong, in the frame's words rather than the parser's.
std::string Explain(const CLI::Error& e, const Command& node, const std::vector<std::string>& left,
                    int argc, char** argv) {
    const std::string what = e.what();
    // Leftover words come before the kind of error, since a word that fits nowhere is often the
    // cause of what the parser reports. Only the first one is named.
    if (!left.empty()) return Unplaced(node, left.front(), argc, argv);
    // From here on the parser's messages are matched by their wording, so these tests depend on
    // the texts of the CLI11 in use. "FILE is required" becomes "missing FILE".
    if (e.get_name() == "RequiredError") {
        if (what.find("subcommand") != std::string::npos) return MissingSubcommand(node);
        const size_t is = what.find(" is required");
        if (is != std::string::npos) return "missing " + what.substr(0, is);
    }
    if (e.get_name() == "ArgumentMismatch") {
        // The option's name is the part before the first colon. For "--board" with no value the
        // declaration supplies the placeholder, giving "--board needs a value (DIR)".
        const std::string name = what.substr(0, what.find(':'));
        if (what.find("missing") != std::string::npos) {
            const OptionSpec* o = FindOption(node, name);
            return name + " needs a value" + (o ? " (" + o->value + ")" : "");
        }
        return name + " is given more than once";
    }
    if (e.get_name() == "ConversionError") {
        for (const std::string& name : OptionNames(node)) {
            if (what.find(name) != std::string::npos) return "'" + name + "' takes no value";
        }
    }
    // Errors that match none of the cases above keep the parser's own text.
    return what;
}

void DeclareGlobals(Frame& f) {
    f.app.set_help_flag("-h,--help", "help");
    // Lets a subcommand hand options it does not know up to its parent, which is how the global
    // ones work after a command. CLI11 subcommands inherit this setting when they are created, so
    // it must be in place before any command is declared.
    f.app.fallthrough();
    f.root.Option("--board", "DIR", f.global.board, kBoardHelp)
        .Flag("--json", f.global.json,
              "results as JSON: one document, or one record per line for a repeated view")
        .Flag("--quiet", f.global.quiet,
              "no notes or progress on standard error: results and errors only")
        .Flag("--wide", f.global.wide,
              "tables with every column at its whole width, as a pipe or a file gets them (on a "
              "narrow terminal, columns that matter less drop out or move under their row)")
        .Flag("-V,--version", f.version, "the version of bsp");
}

void DeclareHelp(Frame& f) {
    Command& help = f.root.Sub("help", "show the commands, or one command's usage and options");
    help.Synopsis("[COMMAND [SUBCOMMAND]]")
        .Describe(
            "Without a command: the commands, the global options and the exit codes.\n"
            "'bsp COMMAND --help' (or -h, after any command or subcommand) shows the same.\n"
            "With --json: the declarations of the command (its options, arguments and "
            "subcommands) as data.")
        .Arguments("COMMAND", f.helpWords, "a command, and one of its subcommands", false)
        .Run([&f](Context& c) {
            const Command* node = &f.root;
            // Goes down one level per word: "bsp help nvram set" ends at set, and no words at all
            // leave the root, whose help is the overview.
            for (const std::string& w : f.helpWords) {
                const Command* sub = node->FindSub(w);
                if (sub == nullptr) {
                    const char* what = node == &f.root ? "command" : "subcommand";
                    return c.Usage(std::string("unknown ") + what + " '" + w + "'" +
                                   DidYouMean(w, SubNames(*node)));
                }
                node = sub;
            }
            // The results of these writes are not needed here: a failed write is found by Finish,
            // which replaces the exit code.
            c.WantsJson() ? c.Emit(Declaration(*node)) : c.Print(HelpFor(*node));
            return kExitDone;
        });
}

// Each node with subcommands needs one of them unless it runs on its own.
void RequireSubcommands(Command& node) {
    // At most one subcommand at each level. The root may have none, since Main answers that case
    // itself, and so may a node with its own action. The tree must be complete by now, because the
    // rule depends on which nodes have children.
    if (!node.Subcommands().empty())
        node.App().require_subcommand(node.Runnable() || node.Parent() == nullptr ? 0 : 1, 1);
    for (const auto& s : node.Subcommands()) RequireSubcommands(*s);
}

int Finish(int code) {
    Output& out = Stdout();
    // Buffered output may fail only now, so the action's code counts only after a successful
    // flush.
    if (out.Flush()) return code;
    if (out.ReaderGone()) {
        // As any filter whose reader went away: end by the signal, without a word.
        std::signal(SIGPIPE, SIG_DFL);
        // Main set this signal to be ignored, so the default has to be restored first or raise()
        // would do nothing. The return below is reached only if the signal does not end the
        // process, for example when it is blocked.
        std::raise(SIGPIPE);
        return 128 + SIGPIPE;
    }
    std::fprintf(stderr, "bsp: cannot write the output: %s\n", std::strerror(out.Errno()));
    return kExitFailure;
}

int RunAction(const Command& node, const GlobalOptions& global) {
    Context context(node, global);
    if (!node.Runnable()) return context.Usage(MissingSubcommand(node));
    // Passthrough commands read the words the parser did not place, so these are copied into the
    // bound vector before the action runs.
    if (std::vector<std::string>* words = node.PassthroughWords()) *words = node.App().remaining();
    try {
        return node.GetAction()(context);
    } catch (const std::exception& e) {
        return context.Fail(std::string("internal error: ") + e.what());
    }
}

}  // namespace

int Main(int argc, char** argv) {
    // A closed pipe is seen as a failed write (EPIPE), so the command finishes what it changes
    // before it ends.
    std::signal(SIGPIPE, SIG_IGN);
    static Frame f;  // the declarations live as long as the process
    DeclareGlobals(f);
    std::vector<CommandDeclaration> declarations = RegisteredCommands();
    // Registration happens in static initializers, whose order across source files is not fixed;
    // sorting by name makes the listing the same in every build.
    std::sort(declarations.begin(), declarations.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const CommandDeclaration& d : declarations) d.declare(f.root.Sub(d.name, d.summary));
    DeclareHelp(f);
    RequireSubcommands(f.root);
    // Only the first word can name a hidden entry. It gets the finished command tree and the words
    // from argv[2] on, and CLI11 does not see the command line.
    if (const HiddenEntry* entry = argc > 1 ? FindHiddenEntry(argv[1]) : nullptr)
        return Finish(entry->run(f.root, std::vector<std::string>(argv + 2, argv + argc)));
    try {
        f.app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        Stdout().Write(HelpFor(Deepest(f.root)));
        return Finish(kExitDone);
    } catch (const CLI::Error& e) {
        const Command& node = Deepest(f.root);
        return PrintUsageError(node, Explain(e, node, Leftovers(f.app, argc, argv), argc, argv));
    }
    // Checked before the command is looked up, so "bsp -V nvram list" prints the version and runs
    // nothing.
    if (f.version) {
        Stdout().Write(f.global.json ? JsonText({{"version", BSP_VERSION_STRING}}) + "\n"
                                     : "bsp " BSP_VERSION_STRING "\n");
        return Finish(kExitDone);
    }
    const Command& node = Deepest(f.root);
    if (&node == &f.root) {
        // Options without a command, as in "bsp --json", are a usage error. A bare "bsp" gets the
        // whole overview, on standard error because no result was asked for, with the same exit
        // code.
        if (argc > 1) return PrintUsageError(f.root, MissingSubcommand(f.root));
        std::fputs(Overview(f.root).c_str(), stderr);
        return kExitUsage;
    }
    return Finish(RunAction(node, f.global));
}

}  // namespace bsp::cli
