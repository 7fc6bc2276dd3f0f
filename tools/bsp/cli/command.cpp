#include "tools/bsp/cli/command.h"

#include <CLI/CLI.hpp>
#include <cctype>

#include "tools/bsp/cli/context.h"
#include "tools/bsp/cli/table.h"
#include "tools/bsp/cli/terminal_text.h"

namespace bsp::cli {
namespace {

std::vector<std::string> SplitNames(const std::string& names) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= names.size()) {
        const size_t comma = std::min(names.find(',', at), names.size());
        out.push_back(names.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

std::string OptionLabel(const OptionSpec& o) {
    std::string label = o.shortName.empty() ? "    " : o.shortName;
    if (!o.shortName.empty() && !o.longName.empty()) label += ", ";
    label += o.longName;
    if (!o.value.empty()) label += o.valueOptional ? "[=" + o.value + "]" : " " + o.value;
    return label;
}

void AddOptionRows(Table& table, const std::vector<OptionSpec>& options) {
    for (const OptionSpec& o : options) table.Row({"  " + OptionLabel(o), o.help});
}

Table HelpTable() { return Table({{"", Column::Fit::kKeep}, {"", Column::Fit::kWrap}}); }

// Help is prose: on a pipe it is wrapped as on an 80-column terminal.
size_t HelpWidth() {
    const size_t width = OutputWidth();
    return width == 0 ? 80 : width;
}

// A usage line too long for the width goes on under the word after the command's path, broken
// at a space outside parentheses and brackets, before a '|' where it can be.
std::string WrappedUsage(const std::string& prefix, const std::string& path,
                         const std::string& usage, size_t width) {
    const size_t indent = prefix.size() + path.size() + 1;
    if (prefix.size() + DisplayWidth(usage) <= width || indent + 20 > width)
        return prefix + usage + "\n";
    std::string out = prefix;
    size_t lineStart = 0, room = width - prefix.size(), lastBreak = 0, lastBar = 0;
    int depth = 0;
    for (size_t i = path.size(); i < usage.size(); ++i) {
        const char ch = usage[i];
        depth += (ch == '(' || ch == '[') - (ch == ')' || ch == ']');
        if (ch == ' ' && depth == 0) {
            lastBreak = i;
            if (i + 1 < usage.size() && usage[i + 1] == '|') lastBar = i;
        }
        if (DisplayWidth(std::string_view(usage).substr(lineStart, i + 1 - lineStart)) > room &&
            lastBreak > lineStart) {
            const size_t cut = lastBar > lineStart ? lastBar : lastBreak;
            out += usage.substr(lineStart, cut - lineStart) + "\n" + std::string(indent, ' ');
            lineStart = cut + 1;
            room = width - indent;
            lastBar = 0;
        }
    }
    return out + usage.substr(lineStart) + "\n";
}

std::string Section(const std::string& title, const Table& table) {
    return table.Empty() ? "" : "\n" + title + ":\n" + table.Render(HelpWidth());
}

}  // namespace

Command::Command(CLI::App* app, Command* parent, std::string name, std::string summary)
    : app_(app), parent_(parent), name_(std::move(name)), summary_(std::move(summary)) {}

Command::~Command() = default;

Command& Command::Sub(const std::string& name, const std::string& summary) {
    CLI::App* app = app_->add_subcommand(name, summary);
    app->fallthrough();
    subcommands_.push_back(std::make_unique<Command>(app, this, name, summary));
    return *subcommands_.back();
}

Command& Command::Describe(const std::string& text) {
    description_ = text;
    return *this;
}

Command& Command::Synopsis(const std::string& text) {
    synopsis_ = text;
    return *this;
}

void Command::AddSpec(const std::string& names, const std::string& value, const std::string& help,
                      bool repeatable, bool valueOptional) {
    OptionSpec spec;
    for (const std::string& n : SplitNames(names))
        (n.rfind("--", 0) == 0 ? spec.longName : spec.shortName) = n;
    spec.value = value;
    spec.help = help;
    spec.repeatable = repeatable;
    spec.valueOptional = valueOptional;
    options_.push_back(spec);
}

Command& Command::Flag(const std::string& names, bool& target, const std::string& help) {
    app_->add_flag(names, target, help);
    AddSpec(names, "", help, false, false);
    return *this;
}

Command& Command::FlagWithValue(const std::string& names, const std::string& value,
                                std::string& target, const std::string& bare,
                                const std::string& help) {
    std::string withDefault;
    for (const std::string& n : SplitNames(names))
        withDefault += (withDefault.empty() ? "" : ",") + n + "{" + bare + "}";
    app_->add_flag(withDefault, target, help);
    AddSpec(names, value, help, false, true);
    return *this;
}

Command& Command::Option(const std::string& names, const std::string& value, std::string& target,
                         const std::string& help) {
    app_->add_option(names, target, help)->type_name(value);
    AddSpec(names, value, help, false, false);
    return *this;
}

Command& Command::Option(const std::string& names, const std::string& value,
                         std::vector<std::string>& target, const std::string& help) {
    // One value per occurrence: `--pair A --pair B`, never `--pair A B`.
    app_->add_option(names, target, help)->type_name(value)->allow_extra_args(false);
    AddSpec(names, value, help, true, false);
    return *this;
}

Command& Command::Argument(const std::string& name, std::string& target, const std::string& help) {
    app_->add_option(name, target, help)->required();
    arguments_.push_back({name, help, true, false});
    return *this;
}

Command& Command::OptionalArgument(const std::string& name, std::string& target,
                                   const std::string& help) {
    app_->add_option(name, target, help);
    arguments_.push_back({name, help, false, false});
    return *this;
}

Command& Command::Arguments(const std::string& name, std::vector<std::string>& target,
                            const std::string& help, bool required) {
    app_->add_option(name, target, help)->required(required);
    arguments_.push_back({name, help, required, true});
    return *this;
}

Command& Command::Run(Action action) {
    action_ = std::move(action);
    return *this;
}

Command& Command::Passthrough(std::vector<std::string>& words, const std::string& help) {
    app_->prefix_command();
    app_->allow_extras();
    app_->fallthrough(false);
    app_->set_help_flag();
    passthroughWords_ = &words;
    passthroughHelp_ = help;
    return *this;
}

const Command* Command::FindSub(const std::string& name) const {
    for (const auto& s : subcommands_) {
        if (s->Name() == name) return s.get();
    }
    return nullptr;
}

std::string Command::Path() const { return parent_ ? parent_->Path() + " " + name_ : name_; }

std::string Command::UsageLine() const {
    std::string line = "usage: " + Path();
    if (!synopsis_.empty()) return line + " " + synopsis_;
    if (parent_ == nullptr) return line + " [--board DIR] [--json] [--quiet] COMMAND [ARGS...]";
    if (!subcommands_.empty()) {
        std::string names;
        for (const auto& s : subcommands_) names += (names.empty() ? "" : "|") + s->Name();
        return line + (Runnable() ? " [" + names + "]" : " " + names) + " [ARGS...]";
    }
    for (const ArgumentSpec& a : arguments_) {
        const std::string word = a.name + (a.many ? "..." : "");
        line += a.required ? " " + word : " [" + word + "]";
    }
    if (!options_.empty()) line += " [OPTIONS]";
    return line;
}

std::string Command::HelpText() const {
    if (passthroughWords_ != nullptr) return passthroughHelp_;
    std::vector<std::string> usages, paths;
    if (subcommands_.empty() || Runnable()) {
        usages.push_back(UsageLine().substr(7));
        paths.push_back(Path());
    }
    for (const auto& s : subcommands_) {
        usages.push_back(s->UsageLine().substr(7));
        paths.push_back(s->Path());
    }
    std::string text;
    for (size_t i = 0; i < usages.size(); ++i) {
        text +=
            WrappedUsage(text.empty() ? "usage: " : "       ", paths[i], usages[i], HelpWidth());
    }
    if (!summary_.empty()) {
        std::string sentence = summary_;
        sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
        text += "\n" + WrapParagraphs(sentence + ".", HelpWidth());
    }
    if (!description_.empty()) text += "\n" + WrapParagraphs(description_, HelpWidth());
    Table arguments = HelpTable();
    for (const ArgumentSpec& a : arguments_) arguments.Row({"  " + a.name, a.help});
    text += Section("arguments", arguments);
    Table options = HelpTable();
    AddOptionRows(options, options_);
    // Options a parent declares for all its subcommands apply here too.
    for (const Command* p = parent_; p != nullptr && p->parent_ != nullptr; p = p->parent_)
        AddOptionRows(options, p->options_);
    text += Section("options", options);
    Table subcommands = HelpTable();
    for (const auto& s : subcommands_) subcommands.Row({"  " + s->Name(), s->Summary()});
    text += Section("subcommands", subcommands);
    if (!subcommands_.empty()) {
        text +=
            "\n'bsp help " + Path().substr(4) + " SUBCOMMAND' shows one subcommand's options.\n";
    }
    text += "\n" + WrapParagraphs(
                       "Global options (--board DIR, --json, --quiet, --wide, -h) go before or "
                       "after the command; 'bsp help' lists them and the exit codes.",
                       HelpWidth());
    return text;
}

void DeclarePassthrough(Command& command, const std::string& help,
                        int (*run)(const std::vector<std::string>& words)) {
    auto& words = command.Keep<std::vector<std::string>>();
    command.Passthrough(words, help).Run([&words, run](Context& c) {
        std::vector<std::string> all;
        if (!c.BoardOption().empty()) all = {"--board", c.BoardOption()};
        if (c.WantsJson()) all.push_back("--json");
        all.insert(all.end(), words.begin(), words.end());
        return run(all);
    });
}

namespace {
std::vector<CommandDeclaration>& Declarations() {
    static std::vector<CommandDeclaration> declarations;
    return declarations;
}
}  // namespace

void RegisterCommand(const CommandDeclaration& declaration) {
    Declarations().push_back(declaration);
}
const std::vector<CommandDeclaration>& RegisteredCommands() { return Declarations(); }

}  // namespace bsp::cli
