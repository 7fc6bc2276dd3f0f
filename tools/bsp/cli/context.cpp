/*
 * Carries an action's results and messages to the two output streams. Results all pass through the
 * shared Stdout() writer, which remembers a failure, while messages go straight to stderr under
 * the prefix of their top-level command. Fail and Usage also return the exit code, so an action
 * can end by returning their result.
 */
#include "tools/bsp/cli/context.h"

#include <cstdio>

#include "tools/bsp/cli/command.h"
#include "tools/bsp/cli/output.h"
#include "tools/bsp/cli/table.h"
#include "tools/bsp/cli/terminal_text.h"

namespace bsp::cli {
namespace {

void Message(const Command& command, const std::string& kind, const std::string& text) {
    // Only the text is escaped; the newline is added afterwards so that it still ends the line.
    const std::string line = MessagePrefix(command) + ": " + kind + Escaped(text) + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace

Context::Context(const Command& command, const GlobalOptions& global)
    : command_(command), global_(global) {}

bool Context::Print(std::string_view text) { return Stdout().Write(text); }

bool Context::Line(std::string_view text) { return Stdout().Write(text) && Stdout().Write("\n"); }

bool Context::Emit(const Json& document) { return Line(JsonText(document)); }

bool Context::EmitRecord(const Json& record) {
    // The flush lets a reader of a repeated view see each record at once, not when the command
    // ends.
    return Emit(Stamped(record)) && Stdout().Flush();
}

bool Context::Render(const Table& table) { return Print(table.Render(TableWidth())); }

size_t Context::TableWidth() const { return global_.wide ? 0 : OutputWidth(); }

bool Context::WriteBytes(std::span<const uint8_t> bytes) {
    return Stdout().Write(bytes.data(), bytes.size());
}

bool Context::OutputFailed() const { return Stdout().Failed(); }

void Context::Note(const std::string& text) const {
    if (!global_.quiet) Message(command_, "note: ", text);
}

void Context::Warn(const std::string& text) const { Message(command_, "warning: ", text); }

int Context::Fail(const std::string& message) const {
    Message(command_, "", message);
    return kExitFailure;
}

int Context::Usage(const std::string& message) const { return PrintUsageError(command_, message); }

std::string MessagePrefix(const Command& command) {
    // Climbs to the node just below the root: from "bsp nvram set" it stops at nvram and gives
    // "bsp nvram". The root itself gives "bsp".
    const Command* top = &command;
    while (top->Parent() != nullptr && top->Parent()->Parent() != nullptr) top = top->Parent();
    return top->Parent() == nullptr ? "bsp" : "bsp " + top->Name();
}

int PrintUsageError(const Command& command, const std::string& message) {
    const std::string path = command.Path();
    // Drops the leading "bsp ", four characters, so "bsp nvram set" becomes "bsp help nvram set".
    const std::string help = path == "bsp" ? "bsp help" : "bsp help " + path.substr(4);
    const std::string text = MessagePrefix(command) + ": " + Escaped(message) + "\n" +
                             command.UsageLine() + "\nsee '" + help + "'\n";
    std::fputs(text.c_str(), stderr);
    return kExitUsage;
}

}  // namespace bsp::cli
