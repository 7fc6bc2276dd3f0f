#include "tools/bsp/cli/manual_page.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "tools/bsp/cli/command.h"
#include "tools/bsp/cli/exit_codes.h"
#include "tools/bsp/cli/terminal_text.h"

namespace bsp::cli {
namespace {

std::string Bold(std::string_view text) {
    return text.empty() ? "" : "\\fB" + RoffText(text) + "\\fR";
}
std::string Italic(std::string_view text) { return "\\fI" + RoffText(text) + "\\fR"; }

bool IsPlaceholder(std::string_view word) {
    bool letter = false;
    for (const char c : word) {
        if (std::islower(static_cast<unsigned char>(c))) return false;
        letter |= std::isupper(static_cast<unsigned char>(c)) != 0;
    }
    return letter;
}

// One word of a usage line: options and command words bold, placeholders italic, the
// brackets, bars and dots around them plain.
std::string UsageWord(std::string_view word) {
    const size_t begin = word.find_first_not_of("[(");
    if (begin == std::string_view::npos) return RoffText(word);
    const size_t end = word.find_last_not_of("])|.") + 1;
    const std::string_view core = word.substr(begin, end > begin ? end - begin : 0);
    std::string styled;
    if (core.empty() || core == "|") {
        styled = RoffText(core);
    } else if (core.front() == '-') {
        // "--trace[=all]": the name bold, its value italic.
        const size_t value = core.find_first_of("=[");
        styled = Bold(core.substr(0, value));
        if (value != std::string_view::npos) styled += RoffText(core.substr(value));
    } else if (IsPlaceholder(core)) {
        styled = Italic(core);
    } else {
        // "list|get|set": command words.
        size_t at = 0;
        while (at <= core.size()) {
            const size_t bar = std::min(core.find('|', at), core.size());
            if (at > 0) styled += "|";
            styled += Bold(core.substr(at, bar - at));
            at = bar + 1;
        }
    }
    return RoffText(word.substr(0, begin)) + styled + RoffText(word.substr(end));
}

// "bsp nvram set FILE NAME [OPTIONS]" with the command's path bold.
std::string UsageRoff(const Command& node) {
    const std::string line = node.UsageLine().substr(7);  // after "usage: "
    const std::string path = node.Path();
    std::string out = Bold(path);
    size_t at = path.size();
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        const size_t end = std::min(line.find(' ', start), line.size());
        out += " " + UsageWord(std::string_view(line).substr(start, end - start));
        at = end;
    }
    return out;
}

// A description as the help prints it: plain lines run together into paragraphs, an empty line
// ends one, indented lines (a list) keep their layout.
std::string Paragraphs(const std::string& text) {
    std::string out;
    bool listing = false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        const bool indented = !line.empty() && line[0] == ' ';
        if (indented != listing) {
            out += indented ? ".PP\n.RS 4n\n.nf\n" : ".fi\n.RE\n";
            listing = indented;
        }
        if (line.empty()) {
            out += ".PP\n";
        } else {
            out += RoffText(indented ? line.substr(line.find_first_not_of(' ')) : line) + "\n";
        }
    }
    if (listing) out += ".fi\n.RE\n";
    return out;
}

std::string Sentence(const std::string& summary) {
    if (summary.empty()) return "";
    std::string s = summary;
    s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s + ".";
}

std::string OptionTerm(const OptionSpec& o) {
    std::string term = Bold(o.shortName);
    if (!o.longName.empty()) term += (o.shortName.empty() ? "" : ", ") + Bold(o.longName);
    if (!o.value.empty())
        term += o.valueOptional ? "[=" + Italic(o.value) + "]" : " " + Italic(o.value);
    return term;
}

std::string Item(const std::string& termRoff, const std::string& text) {
    return ".TP\n" + termRoff + "\n" + Paragraphs(text);
}

std::string ArgumentsAndOptions(const Command& node) {
    std::string out;
    for (const ArgumentSpec& a : node.Arguments())
        out += Item(Italic(a.name + (a.many ? "..." : "")), a.help);
    for (const OptionSpec& o : node.Options()) {
        out += Item(OptionTerm(o), o.help + (o.repeatable ? " (may be given more than once)" : ""));
    }
    return out;
}

const Command& Root(const Command& node) {
    const Command* root = &node;
    while (root->Parent() != nullptr) root = root->Parent();
    return *root;
}

std::string GlobalOptions(const Command& root) {
    std::string out;
    for (const OptionSpec& o : root.Options()) out += Item(OptionTerm(o), o.help);
    return out +
           Item(Bold("-h") + ", " + Bold("--help"), "help for bsp, a command or a subcommand");
}

// Every runnable node under `node` (itself included) in declaration order.
void Runnables(const Command& node, std::vector<const Command*>& out) {
    if (node.Runnable() || node.Subcommands().empty()) out.push_back(&node);
    for (const auto& s : node.Subcommands()) Runnables(*s, out);
}

std::string Synopsis(const Command& node) {
    std::vector<const Command*> forms;
    if (node.Parent() == nullptr) {
        forms.push_back(&node);
    } else {
        Runnables(node, forms);
    }
    std::string out = ".SH SYNOPSIS\n";
    for (const Command* f : forms) out += ".PP\n" + UsageRoff(*f) + "\n";
    return out;
}

std::string Subcommands(const Command& node) {
    std::string out;
    std::vector<const Command*> subs;
    for (const auto& s : node.Subcommands()) Runnables(*s, subs);
    for (const Command* s : subs) {
        out += ".SS \"" + RoffText(s->Path().substr(4)) + "\"\n" + UsageRoff(*s) + "\n.PP\n" +
               RoffText(Sentence(s->Summary())) + "\n";
        if (!s->Description().empty()) out += ".PP\n" + Paragraphs(s->Description());
        out += ArgumentsAndOptions(*s);
    }
    return subs.empty() ? "" : ".SH SUBCOMMANDS\n" + out;
}

std::string Commands(const Command& root) {
    std::string out = ".SH COMMANDS\n";
    for (const auto& c : root.Subcommands()) {
        out +=
            Item(Bold(c->Name()), Sentence(c->Summary()) + " See " + ManualPageName(*c) + "(1).");
    }
    return out;
}

std::string Options(const Command& node) {
    const bool root = node.Parent() == nullptr;
    std::string out = ".SH OPTIONS\n";
    if (!root) {
        const std::string own = ArgumentsAndOptions(node);
        if (!own.empty()) {
            out += node.Subcommands().empty()
                       ? own
                       : ".PP\nThese go with every subcommand, before or after its name.\n" + own;
        }
        out += ".SS \"Global options\"\nThese go before or after the command.\n";
    }
    return out + GlobalOptions(Root(node));
}

std::string ExitStatus() {
    std::string out = ".SH \"EXIT STATUS\"\n";
    for (const ExitCodeMeaning& e : ExitCodeMeanings())
        out += Item(Bold(std::to_string(e.code)), e.meaning);
    return out;
}

std::string Entries(const char* title, const std::vector<ManualEntry>& entries, bool code) {
    if (entries.empty()) return "";
    std::string out = std::string(".SH ") + title + "\n";
    for (const ManualEntry& e : entries) {
        if (code) {
            // An example: what it does, then the command line as it is typed.
            out += ".PP\n" + Paragraphs(e.text) + ".PP\n.RS 4n\n.EX\n" + RoffText(e.term) +
                   "\n.EE\n.RE\n";
        } else {
            out += Item(Bold(e.term), e.text);
        }
    }
    return out;
}

std::string SeeAlso(const Command& node, const ManualExtras& extras) {
    std::vector<std::string> pages;
    const Command& root = Root(node);
    if (&root != &node) pages.push_back("bsp(1)");
    for (const auto& c : root.Subcommands()) {
        if (c.get() != &node) pages.push_back(ManualPageName(*c) + "(1)");
    }
    pages.insert(pages.end(), extras.seeAlso.begin(), extras.seeAlso.end());
    std::string out = ".SH \"SEE ALSO\"\n";
    for (size_t i = 0; i < pages.size(); ++i) {
        const size_t paren = pages[i].find('(');
        out += ".BR " + RoffText(pages[i].substr(0, paren)) + " " + pages[i].substr(paren) +
               (i + 1 < pages.size() ? "," : "") + "\n";
    }
    return out;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string RoffText(std::string_view text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const bool lineStart = out.empty() || out.back() == '\n';
        const Utf8Char c = DecodeUtf8(text, at);
        const uint32_t cp = c.length == 0 ? 0xFFFD : c.codePoint;  // a stray byte: the replacement
        at += c.length == 0 ? 1 : c.length;
        // A line starting with a dot or an apostrophe would be read as a request.
        if (lineStart && (cp == '.' || cp == '\'')) out += "\\&";
        if (cp == '\\') {
            out += "\\e";
        } else if (cp == '-') {
            out += "\\-";  // a minus sign, as options are typed
        } else if (cp == '\'') {
            out += "\\(aq";  // a straight quote, not a typographic one
        } else if (cp == '`') {
            out += "\\(ga";
        } else if (cp == '~') {
            out += "\\(ti";
        } else if (cp == '^') {
            out += "\\(ha";
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else {
            char glyph[16];
            std::snprintf(glyph, sizeof glyph, "\\[u%04X]", static_cast<unsigned>(cp));
            out += glyph;
        }
    }
    return out;
}

std::string ManualPageName(const Command& node) {
    std::string name = node.Path();
    for (char& c : name) c = c == ' ' ? '-' : c;
    return name;
}

std::string ManualPage(const Command& node, const ManualExtras& extras) {
    const bool root = node.Parent() == nullptr;
    const std::string name = ManualPageName(node);
    std::string page = ".\\\" The manual page of " + RoffText(node.Path()) +
                       ", written by bsp from its command declarations.\n";
    page += ".TH " + RoffText(Upper(name)) + " 1 \"\" \"" + RoffText(extras.version) +
            "\" \"bsp manual\"\n";
    // No hyphenation and a ragged right edge: option names and paths stay whole.
    page += ".nh\n.ad l\n";
    page += ".SH NAME\n" + RoffText(name) + " \\- " + RoffText(node.Summary()) + "\n";
    page += Synopsis(node);
    page += ".SH DESCRIPTION\n" + RoffText(Sentence(node.Summary())) + "\n";
    if (!node.Description().empty()) page += ".PP\n" + Paragraphs(node.Description());
    page += root ? Commands(node) : Subcommands(node);
    page += Options(node);
    page += ExitStatus();
    page += Entries("ENVIRONMENT", extras.environment, false);
    page += Entries("FILES", extras.files, false);
    page += Entries("EXAMPLES", extras.examples, true);
    page += SeeAlso(node, extras);
    return page;
}

}  // namespace bsp::cli
