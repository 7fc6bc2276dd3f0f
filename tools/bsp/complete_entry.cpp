// bsp __complete --line TEXT [--breaks CHARS]: what the bash completion script
// (completion.bash) asks. TEXT is the command line up to the cursor; CHARS the shell's word
// break characters (COMP_WORDBREAKS). The answer, on standard output: a first line naming
// what else the shell should do ("" nothing, "nospace", "files", "dirs"), then one candidate
// per line, quoted for the shell and cut where the shell's own word starts.
//
// The commands, subcommands and options come from the declarations (cli/completion.h); the
// values from the cores: item ids and names from the item provider on the board, board
// settings from the board's world, files and directories from the shell.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tools/bsp/cli/command.h"
#include "tools/bsp/cli/completion.h"
#include "tools/bsp/cli/hidden_entry.h"
#include "tools/bsp/cli/output.h"
#include "tools/core/board_world.h"
#include "tools/core/items/item_session.h"

namespace bsp {
namespace {

using cli::Completion;
using cli::ValueRequest;

// The words of a command line as the shell reads them: quotes and backslashes removed. The
// current word's quote, when it is still open, is kept in `openQuote`.
struct ShellWords {
    std::vector<std::string> words;
    char openQuote = 0;
    size_t shellWordStart = 0;  // where, in the last word, the shell's own word begins
};

ShellWords SplitLine(const std::string& line, const std::string& breaks) {
    ShellWords out;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else if (c == '\\' && quote == '"' && i + 1 < line.size()) {
                word += line[++i];
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) out.words.push_back(word);
            word.clear();
            inWord = false;
            out.shellWordStart = 0;
        } else {
            inWord = true;
            if (c == '\'' || c == '"') {
                quote = c;
                out.shellWordStart = word.size();
            } else if (c == '\\' && i + 1 < line.size()) {
                word += line[++i];
            } else {
                word += c;
                if (breaks.find(c) != std::string::npos) out.shellWordStart = word.size();
            }
        }
    }
    out.words.push_back(word);  // the current word, empty after a space
    out.openQuote = quote;
    return out;
}

// A candidate as typed into the shell: special characters behind a backslash, unless the word
// is inside quotes the shell closes itself.
std::string ShellQuoted(const std::string& word, char openQuote) {
    if (openQuote != 0) return word;
    std::string out;
    for (const char c : word) {
        if (std::string(" \t\\'\"$`&;()<>|*?[]#!{}~").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// The board the typed command names, with the lock wait short: a person is waiting for the
// candidates, and a board another command holds offers none rather than a pause.
std::string BoardOf(const ValueRequest& r) {
    ::setenv("BSP_LOCK_WAIT", "0.2", 1);
    const auto it = r.given.find("--board");
    return it == r.given.end() ? "" : it->second;
}

// Item ids and names, from one load of the provider as a reader (which leaves a board state
// directory that does not exist yet unmade).
std::vector<std::string> ItemWords(const ValueRequest& r) {
    std::string error;
    core::SessionOptions options;
    options.board = BoardOf(r);
    std::vector<std::string> words;
    if (std::unique_ptr<core::ItemSession> s = core::ItemSession::Open(options, error)) {
        const bool idTyped = r.current.rfind("0x", 0) == 0 || r.current.rfind("0X", 0) == 0;
        for (const core::ItemInfo& info : s->Items()) {
            words.push_back(idTyped || !info.name ? core::IdText(info.id) : *info.name);
        }
    }
    // A name several items bear is offered once.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

Completion Items(const ValueRequest& r) {
    return {Completion::Kind::kWords, cli::StartingWith(ItemWords(r), r.current)};
}

// ITEM=VALUE: the item, then '=' and its value.
Completion Settings(const ValueRequest& r) {
    if (r.current.find_first_of("=:") != std::string::npos) return {};
    Completion c = Items(r);
    for (std::string& w : c.words) w += "=";
    return c;
}

// "NAME VALUE" pairs of bsp board set: a name at every other place.
Completion BoardSettings(const ValueRequest& r) {
    if (r.before.size() % 2 != 0) return {};
    return {Completion::Kind::kWords, cli::StartingWith(core::WorldSettingNames(), r.current)};
}

// bsp help COMMAND [SUBCOMMAND]: the commands, then the subcommands of the one given.
Completion HelpTopics(const ValueRequest& r) {
    const cli::Command* node = r.node;
    while (node->Parent() != nullptr) node = node->Parent();
    for (const std::string& w : r.before) {
        node = node->FindSub(w);
        if (node == nullptr) return {};
    }
    std::vector<std::string> names;
    for (const auto& s : node->Subcommands()) names.push_back(s->Name());
    return {Completion::Kind::kWords, cli::StartingWith(names, r.current)};
}

Completion Files(const ValueRequest&) { return {Completion::Kind::kFiles, {}}; }
Completion Directories(const ValueRequest&) { return {Completion::Kind::kDirectories, {}}; }

const cli::ValueSources& Sources() {
    static const cli::ValueSources kSources = {
        {"ITEM", Items},         {"SETTING", Settings}, {"NAME VALUE", BoardSettings},
        {"COMMAND", HelpTopics}, {"FILE", Files},       {"IMAGE", Files},
        {"OUT", Files},          {"DIR", Directories},
    };
    return kSources;
}

int CompleteLine(const cli::Command& root, const std::vector<std::string>& args) {
    std::string line, breaks = " \t\n\"'@><=;|&(:";
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--line") line = args[i + 1];
        if (args[i] == "--breaks") breaks = args[i + 1];
    }
    ShellWords typed = SplitLine(line, breaks);
    if (typed.words.size() < 2) return 0;  // the program's own name
    typed.words.erase(typed.words.begin());
    const Completion c = cli::Complete(root, typed.words, Sources());

    bool attached = false;
    for (const std::string& w : c.words) attached |= !w.empty() && w.back() == '=';
    const char* kind = c.kind == Completion::Kind::kFiles         ? "files"
                       : c.kind == Completion::Kind::kDirectories ? "dirs"
                       : attached                                 ? "nospace"
                                                                  : "";
    std::string out = std::string(kind) + "\n";
    for (const std::string& w : c.words) {
        if (w.size() < typed.shellWordStart) continue;
        out += ShellQuoted(w.substr(typed.shellWordStart), typed.openQuote) + "\n";
    }
    cli::Stdout().Write(out);
    return 0;
}

}  // namespace

BSP_HIDDEN_ENTRY("__complete", CompleteLine);

}  // namespace bsp
