#pragma once
// What an action gets from the frame: the global options and the ways to render a result.
// Results go to standard output (text, a Table, or one JSON document with --json); messages go
// to standard error with the command's prefix ("bsp nvram: ..."), escaped for the terminal.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tools/bsp/cli/json.h"

namespace bsp::cli {

class Command;
class Table;

// Exit codes, as `bsp help` documents them.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotOk = 3;  // a request was answered, but not with ok

// The options every command takes, before or after its name.
struct GlobalOptions {
    std::string board;  // --board DIR; empty when not given
    bool json = false;
    bool quiet = false;
    bool wide = false;  // tables at their whole width, every column, even on a terminal
};

class Context {
  public:
    Context(const Command& command, const GlobalOptions& global);

    const Command& Current() const { return command_; }
    const std::string& BoardOption() const { return global_.board; }
    bool WantsJson() const { return global_.json; }
    bool IsQuiet() const { return global_.quiet; }

    // --- results (standard output); false once output has failed ---
    bool Print(std::string_view text);  // as it is: escape outside text with Escaped()
    bool Line(std::string_view text);
    bool Emit(const Json& document);  // one JSON document, one line
    // One JSON Lines record of a repeated view (--watch), with its "time" (UTC, RFC 3339) first.
    bool EmitRecord(const Json& record);
    bool Render(const Table& table);  // fitted to TableWidth()
    // The width tables are fitted to: OutputWidth(), or 0 (no limit) with --wide.
    size_t TableWidth() const;
    bool WriteBytes(std::span<const uint8_t> bytes);
    bool OutputFailed() const;

    // --- messages (standard error) ---
    void Note(const std::string& text) const;     // "note: ..."; --quiet drops it
    void Warn(const std::string& text) const;     // "warning: ..."
    int Fail(const std::string& message) const;   // returns kExitFailure
    int Usage(const std::string& message) const;  // the usage error; returns kExitUsage

  private:
    const Command& command_;
    GlobalOptions global_;
};

// "bsp nvram" for messages of a command and its subcommands.
std::string MessagePrefix(const Command& command);
// Prints the usage error of a node: the message, its usage line, where its help is.
int PrintUsageError(const Command& command, const std::string& message);

}  // namespace bsp::cli
