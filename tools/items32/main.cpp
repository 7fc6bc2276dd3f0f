// bsp-items32: hosts libhwitems32.so (found beside this program) on the board model and
// answers one request as JSON lines on stdout:
//   {"kind":"item", ...the ten ITEM_INFO words..., "status":N, "value":N}   one per item
//   {"kind":"pair", "id":N, "key":N, "value":N, ...}   one per sub-record of a block item
//   {"kind":"trace","text":"..."}   provider trace lines, with --trace, in the order produced
//   {"kind":"error","message":"..."}
// The names and option texts are decoded here, inside the provider's own address space.
// Exit codes: 0 done, 1 failure (unknown item, unusable board or provider), 2 usage.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "board/firmware/smm/smm_variables.h"
#include "board/profile/board.h"
#include "board/profile/state_directory.h"
#include "contracts/item_types.h"
#include "tools/common/cli_numbers.h"
#include "tools/items32/block_values.h"
#include "tools/items32/json_writer.h"
#include "tools/items32/provider_host.h"

namespace {

using items32::JsonLine;
using items32::ProviderHost;

constexpr const char* kUsage =
    "usage: bsp-items32 [--board DIR] [--trace] [--image FILE] REQUEST\n"
    "  --image FILE                 the provider: libhwitems32.so (default) or hwitems32.dll\n"
    "  list                         every registered item with its value\n"
    "  get ID                       one item\n"
    "  set ID VALUE [--store] [--apply] [--force]\n"
    "                               hand VALUE to the item; --store and --apply set the\n"
    "                               operation bits 0x1 and 0x2 (neither: operation 0)\n"
    "  set ID --pair KEY=VALUE... [--store] [--apply] [--force]\n"
    "                               send { key, value } pairs to an item whose value is a\n"
    "                               block\n"
    "A value outside the item's range or options (or a pair outside its sub-record's) is\n"
    "refused unless --force is given.\n";

// The newline also pushes the line out, because main sets stdout to line buffering.
void Emit(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
}

// Errors go to stdout as JSON, among the other answer lines. The exit code is returned so that
// callers can end with "return Fail(...)".
int Fail(const std::string& message) {
    Emit(JsonLine().Add("kind", "error").Add("message", message).Str());
    return 1;
}

// Plain text goes to stderr, which keeps stdout to JSON lines when the command line is wrong.
int Usage(const std::string& message) {
    std::fprintf(stderr, "bsp-items32: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// The parsed command line. main checks the number of words before Run sees it, so Run and
// CheckedSet index words without testing its size.
struct Request {
    std::string boardOption;
    std::string image;
    bool trace = false;
    std::string verb;
    // The ID first, then the VALUE of a set that has no pairs; empty for a list.
    std::vector<std::string> words;
    uint32_t operation = 0;
    std::vector<std::string> pairs;  // KEY=VALUE texts of a block set
    bool force = false;
};

// Remembers how far the machine's debug lines have been forwarded, so each Flush emits only what
// was added since the one before.
class TraceForwarder {
  public:
    TraceForwarder(board::Machine& machine, bool on) : machine_(machine), on_(on) {}
    // Emits the trace lines written since the last call.
    void Flush() {
        const std::vector<std::string>& lines = machine_.DebugOutput();
        // The position moves on even when tracing is off; only the output is left out.
        for (; next_ < lines.size(); ++next_) {
            if (on_) Emit(JsonLine().Add("kind", "trace").Add("text", lines[next_]).Str());
        }
    }

  private:
    // Held by reference, so the board that owns the machine must outlive this object.
    board::Machine& machine_;
    bool on_;
    size_t next_ = 0;
};

// The line is returned unfinished so that callers can append the status and value, and for a set
// the operation, before Str closes it.
JsonLine Describe(const ITEM_INFO& info) {
    // Has to stay alive until Add has copied the texts, since Add gets a pointer to it.
    const auto options = ProviderHost::OptionNames(info);
    JsonLine line;
    line.Add("kind", "item")
        .Add("id", info.id)
        .Add("name", info.name)
        .Add("flags", info.flags)
        .Add("defaultValue", info.defaultValue)
        .Add("minimum", info.minimum)
        .Add("step", info.step)
        .Add("count", info.count)
        .Add("optionNames", options ? &*options : nullptr)
        .Add("rangeLow", info.rangeLow)
        .Add("rangeHigh", info.rangeHigh);
    return line;
}

// The item line, then one line per sub-record when the item's value is a block.
void EmitItem(const ITEM_INFO& info, const ITEM_STATUS& s, const std::vector<int32_t>& block) {
    Emit(Describe(info).Add("status", static_cast<uint32_t>(s.status)).Add("value", s.value).Str());
    // An item without a block gives no records, so only the item line is written. The minimum goes
    // out as the raw word, with the host code still in its top byte.
    for (const items32::SubRecord& r : items32::DecodeSubRecords(block)) {
        Emit(JsonLine()
                 .Add("kind", "pair")
                 .Add("id", info.id)
                 .Add("key", r.key)
                 .Add("value", r.current)
                 .Add("flags", r.flags)
                 .Add("defaultValue", r.defaultValue)
                 .Add("minimum", r.minimum)
                 .Add("step", r.step)
                 .Add("count", r.count)
                 .Str());
    }
}

// A set as a host makes it: the value (or each pair) is checked against what the item offers
// first, unless the request forces it. Empty on success, else why it was refused.
std::string CheckedSet(const ProviderHost& host, size_t index, const Request& request,
                       ITEM_STATUS* result) {
    const ITEM_INFO info = host.Info(index);
    // Without pairs the set carries a single value, and words[1] is then known to exist.
    if (request.pairs.empty()) {
        const std::optional<uint32_t> value = bsp::ParseWord(request.words[1]);
        if (!value) return "not a 32-bit value: " + request.words[1];
        if (!request.force) {
            const std::string refused = items32::CheckItemValue(info, *value);
            if (!refused.empty()) return refused + " (--force sends it anyway)";
        }
        *result = host.Set(index, *value, request.operation);
        return "";
    }
    // All texts are parsed before anything is sent, so one bad pair at the end of the list stops
    // the whole set.
    std::vector<items32::Pair> pairs;
    for (const std::string& text : request.pairs) {
        const std::optional<items32::Pair> pair = items32::ParsePair(text);
        if (!pair) return "not a KEY=VALUE pair of 32-bit numbers: " + text;
        pairs.push_back(*pair);
    }
    // Forcing skips the get as well as the comparison, so pairs can be sent to an item that
    // answers no block.
    if (!request.force) {
        std::vector<int32_t> block;
        // The returned status is not needed here: the block stays empty unless the item wrote one,
        // and that case is refused below.
        host.Get(index, &block);
        const std::vector<items32::SubRecord> records = items32::DecodeSubRecords(block);
        if (records.empty()) {
            char text[128];
            std::snprintf(text, sizeof text,
                          "item 0x%08X answered no block of sub-records to check the pairs "
                          "against (--force sends them anyway)",
                          info.id);
            return text;
        }
        const std::string refused = items32::CheckPairs(info.id, records, pairs);
        if (!refused.empty()) return refused + " (--force sends it anyway)";
    }
    *result = host.SetBlock(index, items32::EncodePairs(pairs), request.operation);
    return "";
}

// Opens and installs the board, loads the provider, serves the request and saves, in that order.
// The board has to be in place before the load, because items already read their settings then. A
// step that fails returns at once, before Save is reached.
int Run(const Request& request) {
    std::string error;
    const std::filesystem::path dir =
        board::ResolveStateDirectory(request.boardOption.c_str(), error);
    if (dir.empty()) return Fail(error);
    // Only a set changes the board; a list or a get shares it with other readers.
    const board::LockMode lock =
        request.verb == "set" ? board::LockMode::kExclusive : board::LockMode::kShared;
    // Declared before the trace forwarder and the host, so it is destroyed after them.
    std::unique_ptr<board::Board> board = board::Board::Open(dir, error, lock);
    if (!board) return Fail(error);
    board->Install();
    TraceForwarder traces(board->GetMachine(), request.trace);

    // The link leads to the running program, so the default provider is found whatever the working
    // directory is.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    ProviderHost host;
    error = host.Load(request.image.empty() ? self.parent_path() / "libhwitems32.so"
                                            : std::filesystem::path(request.image));
    // Flushed before the error is tested, so the trace of a failed load is still shown.
    traces.Flush();
    if (!error.empty()) return Fail(error);
    // Items read their settings while they load: values from a board without its variable
    // driver would be made up.
    if (error = board::SmmVariables::StartFailure(*board); !error.empty()) return Fail(error);

    if (request.verb == "list") {
        for (size_t i = 0; i < host.Count(); ++i) {
            // A new block for each item, so no words carry over from the one before.
            std::vector<int32_t> block;
            const ITEM_STATUS s = host.Get(i, &block);
            EmitItem(host.Info(i), s, block);
            // Lines produced by this get follow the item they belong to, before the next item
            // starts.
            traces.Flush();
        }
    } else {
        // The id may be given in either base: 16 and 0x10 find the same item.
        const std::optional<uint32_t> id = bsp::ParseWord(request.words[0]);
        if (!id) return Fail("not a 32-bit item id: " + request.words[0]);
        const std::optional<size_t> index = host.Find(*id);
        if (!index) {
            char text[64];
            std::snprintf(text, sizeof text, "no item with id 0x%08X", *id);
            return Fail(text);
        }
        if (request.verb == "get") {
            std::vector<int32_t> block;
            const ITEM_STATUS s = host.Get(*index, &block);
            EmitItem(host.Info(*index), s, block);
        } else {
            ITEM_STATUS s{};
            // The returned text covers only refusals made on this side. What the item itself
            // answers is in s.status, which is printed below and does not change the exit code.
            const std::string refused = CheckedSet(host, *index, request, &s);
            // The check may have made a get of its own, so its trace lines are shown even when the
            // set is refused.
            traces.Flush();
            if (!refused.empty()) return Fail(refused);
            // The description is asked for again after the set, so the line shows what the item
            // reports now.
            Emit(Describe(host.Info(*index))
                     .Add("operation", request.operation)
                     .Add("status", static_cast<uint32_t>(s.status))
                     .Add("value", s.value)
                     .Str());
        }
        traces.Flush();
    }
    // Asked a second time so that a failure which appeared only during the request ends it before
    // the save.
    if (error = board::SmmVariables::StartFailure(*board); !error.empty()) return Fail(error);
    // Whatever the request changed on the board is seen by the next command.
    if (!board->Save(error)) return Fail(error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Request request;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--board") {
            // The next argument is taken whatever it looks like: "--board --trace" names a
            // directory called "--trace".
            if (++i == args.size()) return Usage("--board needs a directory");
            request.boardOption = args[i];
        } else if (a == "--trace") {
            request.trace = true;
        } else if (a == "--image") {
            if (++i == args.size()) return Usage("--image needs a file");
            request.image = args[i];
        } else if (a == "--store") {
            // The bits are combined, so --store and --apply together give operation 0x3 in either
            // order.
            request.operation |= ITEM_OP_STORE;
        } else if (a == "--apply") {
            request.operation |= ITEM_OP_APPLY;
        } else if (a == "--force") {
            request.force = true;
        } else if (a == "--pair") {
            if (++i == args.size()) return Usage("--pair needs KEY=VALUE");
            // Each --pair adds one entry, and the pairs are sent in the order given.
            request.pairs.push_back(args[i]);
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
            return Usage("unknown option " + a);
        } else if (request.verb.empty()) {
            // The first free word is the verb, so options may stand before or after it.
            request.verb = a;
        } else {
            request.words.push_back(a);
        }
    }
    // The words expected after the verb: "set 0x10 5" has two, "set 0x10 --pair 1=2" has one.
    // SIZE_MAX marks a verb that is not known.
    const size_t wanted = request.verb == "list"  ? 0
                          : request.verb == "get" ? 1
                          : request.verb == "set" ? (request.pairs.empty() ? 2 : 1)
                                                  : SIZE_MAX;
    // Tested first, because an empty verb also ends up with SIZE_MAX and would be reported as
    // unknown.
    if (request.verb.empty()) return Usage("no request given");
    if (wanted == SIZE_MAX) return Usage("unknown request " + request.verb);
    if (request.words.size() != wanted)
        return Usage("wrong number of arguments for " + request.verb);
    // Refused rather than ignored, so a get given --store does not look as if it had stored
    // something.
    if ((request.operation != 0 || request.force || !request.pairs.empty()) &&
        request.verb != "set")
        return Usage("--store, --apply, --force and --pair go with set");
    // Has to come before the first write to stdout, as setvbuf may not be used on a stream already
    // in use.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return Run(request);
}
