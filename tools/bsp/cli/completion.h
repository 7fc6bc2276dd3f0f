#pragma once
// Shell completion from the command declarations, the same ones `bsp help` shows: given the
// words typed so far, what the last one can become (a command, a subcommand, an option, or a
// value). Values come from sources named by the placeholder an argument or option declares
// ("ITEM", "FILE", "DIR"), so a command declared later completes with no work of its own.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bsp::cli {

class Command;

struct Completion {
    enum class Kind {
        kWords,        // the candidates alone
        kFiles,        // file names too (the shell lists them)
        kDirectories,  // directory names too
    };
    Kind kind = Kind::kWords;
    std::vector<std::string> words;  // candidates for the whole current word
};

struct ValueRequest {
    const Command* node = nullptr;             // the command the value belongs to
    std::vector<std::string> before;           // this argument's earlier words ("NAME VALUE" pairs)
    std::vector<std::string> positional;       // every positional word at the node so far
    std::string current;                       // the value typed so far
    std::map<std::string, std::string> given;  // the options given so far, by long name
};
using ValueSource = std::function<Completion(const ValueRequest&)>;
// Sources by placeholder. A placeholder with no source completes nothing; one in lower case
// ("all" of --trace[=all]) is the literal value itself.
using ValueSources = std::map<std::string, ValueSource>;

// `words` are those after the program's name; the last is the one being completed (empty
// when a new word starts). Candidates start with it.
Completion Complete(const Command& root, const std::vector<std::string>& words,
                    const ValueSources& sources);

// The candidates of `all` that start with `prefix`; when none does, those that do ignoring
// case (item names are matched so).
std::vector<std::string> StartingWith(const std::vector<std::string>& all,
                                      const std::string& prefix);

}  // namespace bsp::cli
