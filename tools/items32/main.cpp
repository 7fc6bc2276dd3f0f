// bsp-items32: hosts libhwitems32.so (found beside this program) or hwitems32.dll on the board
// model and answers bsp's calls to its items as JSON lines (tools/common/items_wire.h). Every
// rule about the items (units, ranges, the order of calls) is bsp's; this program only makes
// the calls, as the host framework would, in one load of the provider.
// Exit codes: 0 done, 1 failure (unusable board or provider, a malformed call), 2 usage.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "board/firmware/smm/smm_variables.h"
#include "board/profile/board.h"
#include "board/profile/state_directory.h"
#include "contracts/item_types.h"
#include "tools/common/items_wire.h"
#include "tools/items32/provider_host.h"

namespace {

using nlohmann::ordered_json;
using items32::ProviderHost;

constexpr const char* kUsage =
    "usage: bsp-items32 --board DIR [--image FILE] [--write]\n"
    "Loads the item provider on the board in DIR and answers the calls bsp writes on stdin,\n"
    "one JSON object per line. --write: the calls change the board (exclusive lock).\n"
    "  --image FILE   the provider: libhwitems32.so beside this program (default) or\n"
    "                 hwitems32.dll, by its absolute path\n";

// Texts from the provider are 8-bit; what is not UTF-8 is replaced, never passed on raw.
void Emit(const ordered_json& line) {
    std::fputs(line.dump(-1, ' ', false, ordered_json::error_handler_t::replace).c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int Fail(const std::string& message) {
    Emit({{"kind", "error"}, {"message", message}});
    return 1;
}

// Plain text goes to stderr, which keeps stdout to JSON lines when the command line is wrong.
int Usage(const std::string& message) {
    std::fprintf(stderr, "bsp-items32: %s\n%s", message.c_str(), kUsage);
    return 2;
}

struct Request {
    std::string board;
    std::string image;
    bool write = false;
};

class TraceForwarder {
  public:
    explicit TraceForwarder(board::Machine& machine) : machine_(machine) {}
    // Emits the trace lines written since the last call.
    void Flush() {
        const std::vector<std::string>& lines = machine_.DebugOutput();
        for (; next_ < lines.size(); ++next_) Emit({{"kind", "trace"}, {"text", lines[next_]}});
    }

  private:
    board::Machine& machine_;
    size_t next_ = 0;
};

ordered_json Text(const char* text) { return text ? ordered_json(text) : ordered_json(nullptr); }

ordered_json Describe(const ITEM_INFO& info) {
    ordered_json options = nullptr;
    if (const auto names = ProviderHost::OptionNames(info)) {
        options = ordered_json::array();
        for (const char* name : *names) options.push_back(Text(name));
    }
    return {{"id", info.id},
            {"name", Text(info.name)},
            {"flags", info.flags},
            {"default_value", info.defaultValue},
            {"minimum", info.minimum},
            {"step", info.step},
            {"count", info.count},
            {"option_names", options},
            {"range_low", info.rangeLow},
            {"range_high", info.rangeHigh}};
}

ordered_json Answer(const ITEM_STATUS& s, const std::optional<std::vector<int32_t>>& block) {
    ordered_json line = {{"kind", "answer"}, {"status", s.status}, {"value", s.value}};
    if (block) line["block"] = *block;
    return line;
}

// An unsigned 32-bit field of a call; nothing when missing or out of range.
std::optional<uint32_t> Word(const ordered_json& call, const char* key) {
    const auto it = call.find(key);
    if (it == call.end() || !it->is_number_unsigned() || it->get<uint64_t>() > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(it->get<uint64_t>());
}

std::optional<std::vector<int32_t>> Words(const ordered_json& call) {
    const auto it = call.find("words");
    if (it == call.end() || !it->is_array() || it->size() > items_wire::kMaxBlockWords)
        return std::nullopt;
    std::vector<int32_t> words;
    for (const ordered_json& w : *it) {
        if (!w.is_number_integer()) return std::nullopt;
        if (w.is_number_unsigned() ? w.get<uint64_t>() > INT32_MAX
                                   : w.get<int64_t>() < INT32_MIN)
            return std::nullopt;
        words.push_back(static_cast<int32_t>(w.get<int64_t>()));
    }
    return words;
}

// One call; an empty string when it was answered, else why it is malformed.
std::string Serve(const ProviderHost& host, TraceForwarder& traces, const ordered_json& call) {
    const auto what = call.find("call");
    if (what == call.end() || !what->is_string()) return "a call without its name";
    const std::optional<uint32_t> id = Word(call, "id");
    if (!id) return "a call without a 32-bit item id";
    const std::optional<size_t> index = host.Find(*id);
    if (!index) {
        char text[48];
        std::snprintf(text, sizeof text, "no item with id 0x%08X", *id);
        return text;
    }
    if (*what == "get") {
        std::optional<std::vector<int32_t>> block;
        const ITEM_STATUS s = host.Get(*index, Word(call, "value").value_or(0), &block);
        traces.Flush();  // the call's own lines, before its answer
        Emit(Answer(s, block));
        return "";
    }
    if (*what != "set") return "unknown call " + what->dump();
    const std::optional<uint32_t> operation = Word(call, "operation");
    if (!operation) return "a set without its operation";
    if (call.contains("words")) {
        const std::optional<std::vector<int32_t>> words = Words(call);
        if (!words) return "a set with a malformed block";
        const ITEM_STATUS s = host.SetBlock(*index, *words, *operation);
        traces.Flush();
        Emit(Answer(s, std::nullopt));
        return "";
    }
    const std::optional<uint32_t> value = Word(call, "value");
    if (!value) return "a set without a 32-bit value";
    const ITEM_STATUS s = host.Set(*index, *value, *operation);
    traces.Flush();
    Emit(Answer(s, std::nullopt));
    return "";
}

int Run(const Request& request) {
    std::string error;
    const std::filesystem::path dir = board::ResolveStateDirectory(request.board.c_str(), error);
    if (dir.empty()) return Fail(error);
    const board::LockMode lock = request.write ? board::LockMode::kExclusive : board::LockMode::kShared;
    std::unique_ptr<board::Board> board = board::Board::Open(dir, error, lock);
    if (!board) return Fail(error);
    board->Install();
    TraceForwarder traces(board->GetMachine());

    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    ProviderHost host;
    error = host.Load(request.image.empty() ? self.parent_path() / "libhwitems32.so"
                                            : std::filesystem::path(request.image));
    traces.Flush();
    if (!error.empty()) return Fail(error);
    // Items read their settings while they load: values from a board without its variable
    // driver would be made up.
    if (error = board::SmmVariables::StartFailure(*board); !error.empty()) return Fail(error);

    ordered_json items = ordered_json::array();
    for (size_t i = 0; i < host.Count(); ++i) items.push_back(Describe(host.Info(i)));
    Emit({{"kind", "ready"}, {"items", items}});

    for (std::string line; std::getline(std::cin, line);) {
        const ordered_json call = ordered_json::parse(line, nullptr, false);
        if (call.is_discarded() || !call.is_object()) return Fail("a call that is not a JSON object");
        if (call.value("call", "") == "finish") {
            if (error = board::SmmVariables::StartFailure(*board); !error.empty()) return Fail(error);
            // Whatever the calls changed on the board is seen by the next command.
            if (!board->Save(error)) return Fail(error);
            Emit({{"kind", "saved"}});
            return 0;
        }
        const std::string malformed = Serve(host, traces, call);
        traces.Flush();
        if (!malformed.empty()) return Fail(malformed);
    }
    return 0;  // bsp gave up: the board is left as it was
}

}  // namespace

int main(int argc, char** argv) {
    Request request;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--board" || a == "--image") {
            if (++i == args.size()) return Usage(a + " needs a value");
            (a == "--board" ? request.board : request.image) = args[i];
        } else if (a == "--write") {
            request.write = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            return Usage("unknown argument " + a);
        }
    }
    if (request.board.empty()) return Usage("--board is required");
    if (!request.image.empty() && !std::filesystem::path(request.image).is_absolute())
        return Usage("--image takes an absolute path");
    return Run(request);
}
