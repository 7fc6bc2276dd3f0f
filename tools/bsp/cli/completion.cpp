/*
 * Works out what the last typed word can become, in two steps. Walk replays the finished words
 * over the declaration tree and leaves a Position: the node reached, its positional words, the
 * options given and an option still waiting for its value. Complete then looks at that Position
 * and at the form of the current word to pick one of four answers: an awaited value, a value after
 * "--name=", option names, or a subcommand or argument. Values come from the source registered for
 * a placeholder, whose result is not filtered again here. A Position points into the tree, so the
 * declarations must stay unchanged while it is used.
 */
#include "tools/bsp/cli/completion.h"

#include <algorithm>
#include <cctype>

#include "tools/bsp/cli/command.h"

namespace bsp::cli {
namespace {

// Where the words before the current one lead: the command, the positional words it has, an
// option still waiting for its value.
struct Position {
    const Command* node = nullptr;
    std::vector<std::string> positional;
    const OptionSpec* awaiting = nullptr;
    bool optionsEnded = false;  // after "--"
    std::map<std::string, std::string> given;
};

// An option of the node or of a command above it (the global options are the root's).
const OptionSpec* FindOption(const Command& node, const std::string& name) {
    for (const Command* n = &node; n != nullptr; n = n->Parent()) {
        for (const OptionSpec& o : n->Options()) {
            // An option without a short name holds an empty string there, so an empty `name` would
            // match it without this test. The nearest node is searched first, so a command's own
            // option wins over an ancestor's of the same name.
            if (!name.empty() && (o.longName == name || o.shortName == name)) return &o;
        }
    }
    return nullptr;
}

// A value that is optional can only follow '=', so the word after such a flag is not taken as its
// value.
bool TakesValue(const OptionSpec& o) { return !o.value.empty() && !o.valueOptional; }

// A lone "-" is an ordinary word, since commands take it as standard input or output.
bool LooksLikeOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// One key for both spellings, so an option given as "-a" also counts as given under "--all".
std::string OptionKey(const OptionSpec& o) { return o.longName.empty() ? o.shortName : o.longName; }

Position Walk(const Command& root, const std::vector<std::string>& done) {
    Position p;
    p.node = &root;
    for (const std::string& word : done) {
        // This test comes first so that an awaited value is taken whatever it looks like, even
        // "--" or a word starting with '-'. For "--board x nvram", "--board" sets `awaiting`, "x"
        // is stored under it, and "nvram" moves the node.
        if (p.awaiting != nullptr) {
            p.given[OptionKey(*p.awaiting)] = word;
            p.awaiting = nullptr;
        } else if (word == "--" && !p.optionsEnded) {
            p.optionsEnded = true;
        } else if (LooksLikeOption(word) && !p.optionsEnded) {
            const size_t equals = word.find('=');
            const OptionSpec* o = FindOption(*p.node, word.substr(0, equals));
            // An undeclared option leaves no trace, and the next word is read as if it were not
            // there.
            if (o == nullptr) continue;
            if (equals != std::string::npos) {
                p.given[OptionKey(*o)] = word.substr(equals + 1);
            } else if (TakesValue(*o)) {
                p.awaiting = o;
            } else {
                p.given[OptionKey(*o)] = "";
            }
        } else if (const Command* sub = p.positional.empty() ? p.node->FindSub(word) : nullptr) {
            // Subcommands are looked up only while there is no positional word; after the first
            // one, a word equal to a subcommand's name is an argument.
            p.node = sub;
        } else {
            p.positional.push_back(word);
        }
    }
    return p;
}

// True when there is no capital letter: "all" is literal, "DIR" is not, and an empty placeholder
// would count as literal too.
bool IsLiteral(const std::string& placeholder) {
    return std::none_of(placeholder.begin(), placeholder.end(),
                        [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
}

Completion Values(const std::string& placeholder, const ValueRequest& request,
                  const ValueSources& sources) {
    if (IsLiteral(placeholder))
        return {Completion::Kind::kWords, StartingWith({placeholder}, request.current)};
    const auto it = sources.find(placeholder);
    return it == sources.end() ? Completion{} : it->second(request);
}

// Leaves `before` empty; Positional fills it, as only arguments have earlier words.
ValueRequest RequestAt(const Position& p, const std::string& current) {
    ValueRequest r;
    r.node = p.node;
    r.positional = p.positional;
    r.current = current;
    r.given = p.given;
    return r;
}

// The options a word at this node can be: its own, its ancestors' (the global ones last),
// and --help.
Completion OptionNames(const Position& p, const std::string& current) {
    std::vector<std::string> names;
    for (const Command* n = p.node; n != nullptr; n = n->Parent()) {
        for (const OptionSpec& o : n->Options()) {
            // Given once is enough, unless it may be repeated.
            if (p.given.count(OptionKey(o)) != 0 && !o.repeatable) continue;
            if (!o.longName.empty())
                names.push_back(o.valueOptional ? o.longName + "=" : o.longName);
            // With an optional value both forms are offered, "--trace=" to go on typing and
            // "--trace" to stop.
            if (o.valueOptional) names.push_back(o.longName);
            if (o.longName.empty() || current.rfind("--", 0) != 0) {
                if (!o.shortName.empty()) names.push_back(o.shortName);
            }
        }
    }
    names.push_back("--help");
    return {Completion::Kind::kWords, StartingWith(names, current)};
}

// "--name=VALUE" as one word: the values, each after "--name=".
Completion AttachedValue(const Position& p, const std::string& current,
                         const ValueSources& sources) {
    const size_t equals = current.find('=');
    const OptionSpec* o = FindOption(*p.node, current.substr(0, equals));
    if (o == nullptr || o->value.empty()) return {};
    Completion values = Values(o->value, RequestAt(p, current.substr(equals + 1)), sources);
    // The source saw only the part after '=', but a candidate replaces the whole word. For
    // "--trace=a" it is asked about "a", and "all" becomes "--trace=all".
    for (std::string& w : values.words) w = current.substr(0, equals + 1) + w;
    return values;
}

// A positional word: a subcommand where one is due, else the argument at its place (one that
// takes many words takes every later place too).
Completion Positional(const Position& p, const std::string& current, const ValueSources& sources) {
    const Command& node = *p.node;
    if (!node.Subcommands().empty() && p.positional.empty()) {
        std::vector<std::string> names;
        for (const auto& s : node.Subcommands()) names.push_back(s->Name());
        return {Completion::Kind::kWords, StartingWith(names, current)};
    }
    const std::vector<ArgumentSpec>& arguments = node.Arguments();
    if (arguments.empty()) return {};
    // Clamps to the last argument. With two arguments and three words typed, min(3, 1) gives 1:
    // the last argument goes on if it takes many words, and `before` gets words 1 and 2. Otherwise
    // the command is full and nothing is offered.
    const size_t at = std::min(p.positional.size(), arguments.size() - 1);
    if (at < p.positional.size() && !arguments[at].many) return {};
    ValueRequest request = RequestAt(p, current);
    request.before.assign(p.positional.begin() + static_cast<std::ptrdiff_t>(at),
                          p.positional.end());
    return Values(arguments[at].name, request, sources);
}

}  // namespace

Completion Complete(const Command& root, const std::vector<std::string>& words,
                    const ValueSources& sources) {
    if (words.empty()) return {};
    const std::string& current = words.back();
    const Position p = Walk(root, std::vector<std::string>(words.begin(), words.end() - 1));
    // Checked before the '-' test, because the word after a waiting option is its value even when
    // it starts with a dash.
    if (p.awaiting != nullptr) return Values(p.awaiting->value, RequestAt(p, current), sources);
    if (!p.optionsEnded && !current.empty() && current[0] == '-') {
        return current.find('=') != std::string::npos ? AttachedValue(p, current, sources)
                                                      : OptionNames(p, current);
    }
    return Positional(p, current, sources);
}

std::vector<std::string> StartingWith(const std::vector<std::string>& all,
                                      const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& s : all) {
        if (s.rfind(prefix, 0) == 0) out.push_back(s);
    }
    // The looser match is a fallback and is not mixed in: from "Boot" and "boot", "bo" gives only
    // "boot", while "BO" gives both. Candidates keep their own spelling.
    if (!out.empty()) return out;
    const auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string wanted = lower(prefix);
    for (const std::string& s : all) {
        if (lower(s).rfind(wanted, 0) == 0) out.push_back(s);
    }
    return out;
}

}  // namespace bsp::cli
