// bsp items: the provider's items on the board model, through the 32-bit companion.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "board/profile/state_directory.h"
#include "tools/common/cli_numbers.h"
#include "tools/bsp/cli/command.h"
#include "tools/bsp/items_companion.h"
#include "tools/bsp/json_line.h"

namespace bsp {
namespace {

constexpr const char* kItemsUsage =
    "usage: bsp items [OPTIONS] list\n"
    "       bsp items [OPTIONS] get ID\n"
    "       bsp items [OPTIONS] set ID VALUE [--store] [--apply] [--force]\n"
    "       bsp items [OPTIONS] set ID --pair KEY=VALUE [--pair KEY=VALUE]... [--force]\n"
    "\n"
    "Loads the item provider on the board model and lists, reads or changes its items.\n"
    "ID and VALUE are decimal or 0x-prefixed hexadecimal 32-bit numbers.\n"
    "Items whose value is a block (the internal voltages) show one line per key below\n"
    "their row: the key, its value, what the value stands for and its range. Set them\n"
    "with --pair; keys a set does not name keep their value.\n"
    "\n"
    "  --store       set: write the value to the item's stored setting (operation 0x1)\n"
    "  --apply       set: apply the value to the hardware now (operation 0x2)\n"
    "                without either, set asks for both\n"
    "  --pair K=V    set: send key K with value V (repeat for more keys)\n"
    "  --force       set: send a value outside the item's range or options anyway\n"
    "  --json        one JSON object per line instead of the table (\"kind\":\"item\"; a\n"
    "                block item adds one \"kind\":\"pair\" object per key after it)\n"
    "  --trace       also print the provider's trace lines\n"
    "  --board DIR   board state directory (default: $BSP_BOARD, else\n"
    "                $XDG_STATE_HOME/bsp/board, else ~/.local/state/bsp/board)\n"
    "  --image FILE  the item provider image to run: libhwitems32.so (the default, beside\n"
    "                the companion) or the Windows DLL hwitems32.dll\n"
    "\n"
    "Exit status: 0 done; 1 failure (unknown item, value refused, companion missing,\n"
    "board unusable);\n"
    "2 wrong usage; 3 get or set done but the item did not answer ok.\n";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "bsp items: %s\n\n%s", message.c_str(), kItemsUsage);
    return 2;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "bsp items: %s\n", message.c_str());
    return 1;
}

std::string Hex(uint32_t v, int digits = 0) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, v);
    return text;
}

uint32_t Word(const JsonObject& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() ? 0 : static_cast<uint32_t>(it->second.number);
}

const char* StatusWords(uint32_t status) {
    switch (status) {
        case 0xFFFFFFFF:
            return "no answer";
        case 0x00:
            return "failed";
        case 0x01:
            return "ok";
        case 0x02:
            return "unsupported";
        case 0x21:
            return "ok (default)";
        case 0x40:
            return "data too small";
        case 0x80:
            return "out of range";
        default:
            return nullptr;
    }
}

bool StatusOk(uint32_t status) { return status == 0x01 || status == 0x21; }

std::string StatusText(uint32_t status) {
    const char* words = StatusWords(status);
    return words ? words : "unknown status " + Hex(status);
}

const std::vector<std::optional<std::string>>* Options(const JsonObject& o) {
    auto it = o.find("optionNames");
    if (it == o.end() || it->second.type != JsonValue::Type::kArray) return nullptr;
    return &it->second.items;
}

std::string NameText(const JsonObject& o) {
    auto it = o.find("name");
    if (it != o.end() && it->second.type == JsonValue::Type::kString) return it->second.text;
    const uint32_t id = Word(o, "id");
    if ((id & 0xFFFFFF) == 0x0600A0) return "(group " + Hex(id >> 24, 2) + " root)";
    return "-";
}

std::string ValueText(const JsonObject& o) {
    const uint32_t status = Word(o, "status");
    if (!StatusOk(status)) return "-";
    const uint32_t value = Word(o, "value");
    std::string text = Hex(value);
    if (const auto* options = Options(o); options && value < options->size() && (*options)[value]) {
        text += " (" + *(*options)[value] + ")";
    }
    return text;
}

std::string RangeText(const JsonObject& o) {
    if (const auto* options = Options(o)) {
        std::string text;
        for (size_t i = 0; i < options->size(); ++i) {
            if (!(*options)[i]) continue;  // not offered
            if (!text.empty()) text += ", ";
            text += std::to_string(i) + "=" + *(*options)[i];
        }
        return text.empty() ? "-" : text;
    }
    const int32_t low = static_cast<int32_t>(Word(o, "rangeLow"));
    const int32_t high = static_cast<int32_t>(Word(o, "rangeHigh"));
    if (low != 0 || high != 0)
        return "reading " + std::to_string(low) + ".." + std::to_string(high);
    const uint32_t count = Word(o, "count");
    if (count == 0) return "-";
    std::string text = "0.." + std::to_string(count - 1);
    const uint32_t minimum = Word(o, "minimum");
    const uint32_t step = Word(o, "step");
    if ((minimum & 0xFFFFFF) != 0 || step != 1) {
        text += " (minimum " + std::to_string(minimum & 0xFFFFFF) + ", step " +
                std::to_string(step) + ")";
    }
    if (minimum >> 24) text += " code " + Hex(minimum >> 24, 2);
    return text;
}

int32_t Signed(const JsonObject& o, const char* key) { return static_cast<int32_t>(Word(o, key)); }

// The number a 24-bit minimum field holds (its top byte is a code for the host).
int64_t MinimumNumber(uint32_t minimum) {
    const int64_t number = minimum & 0xFFFFFF;
    return number & 0x800000 ? number - 0x1000000 : number;
}

// What a sub-record's value stands for: key 0 a voltage offset, key 1 a voltage target
// (0 = none), key 2 the target mode.
std::string PairMeaning(const JsonObject& p) {
    const int32_t key = Signed(p, "key"), value = Signed(p, "value");
    const int64_t millivolts =
        MinimumNumber(Word(p, "minimum")) + int64_t{value} * Signed(p, "step");
    switch (key) {
        case 0:
            return "offset " + std::string(millivolts > 0 ? "+" : "") + std::to_string(millivolts) +
                   " mV";
        case 1:
            return value == 0 ? "no target" : "target " + std::to_string(millivolts) + " mV";
        case 2:
            return "target mode " + std::to_string(value);
        default:
            return "-";
    }
}

std::vector<std::string> PairRow(const JsonObject& p) {
    const int32_t count = Signed(p, "count");
    return {"", "  key " + std::to_string(Signed(p, "key")), std::to_string(Signed(p, "value")),
            PairMeaning(p), count > 0 ? "0.." + std::to_string(count - 1) : "-",
            Hex(Word(p, "flags"), 8)};
}

// items: item and pair lines in the order the companion wrote them.
void PrintTable(const std::vector<JsonObject>& items) {
    std::vector<std::vector<std::string>> rows = {
        {"ID", "NAME", "VALUE", "STATUS", "RANGE / OPTIONS", "FLAGS"}};
    for (size_t i = 0; i < items.size(); ++i) {
        const JsonObject& o = items[i];
        if (o.at("kind").text == "pair") {
            rows.push_back(PairRow(o));
            continue;
        }
        // A block item's value is its pairs, shown on the lines below.
        const bool block = i + 1 < items.size() && items[i + 1].at("kind").text == "pair";
        rows.push_back({Hex(Word(o, "id"), 8), NameText(o), block ? "(block)" : ValueText(o),
                        StatusText(Word(o, "status")), RangeText(o), Hex(Word(o, "flags"), 8)});
    }
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
}

std::string TrimLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

int RunItems(const std::vector<std::string>& args) {
    bool json = false;
    bool trace = false;
    bool store = false;
    bool apply = false;
    bool force = false;
    std::vector<std::string> pairs;
    std::optional<std::string> boardOption;
    std::optional<std::string> image;
    std::vector<std::string> words;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--trace") {
            trace = true;
        } else if (a == "--store") {
            store = true;
        } else if (a == "--apply") {
            apply = true;
        } else if (a == "--force") {
            force = true;
        } else if (a == "--pair") {
            if (++i == args.size()) return UsageError("--pair needs KEY=VALUE");
            pairs.push_back(args[i]);
        } else if (a == "--board") {
            if (++i == args.size()) return UsageError("--board needs a directory");
            boardOption = args[i];
        } else if (a == "--image") {
            if (++i == args.size()) return UsageError("--image needs a file");
            image = std::filesystem::absolute(args[i]).string();
        } else if (a == "--help" || a == "-h") {
            std::fputs(kItemsUsage, stdout);
            return 0;
        } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
            return UsageError("unknown option '" + a + "'");
        } else {
            words.push_back(a);
        }
    }
    if (words.empty()) return UsageError("say list, get or set");
    const std::string& verb = words[0];
    const size_t wanted = verb == "list"  ? 1
                          : verb == "get" ? 2
                          : verb == "set" ? (pairs.empty() ? 3 : 2)
                                          : 0;
    if (wanted == 0) return UsageError("unknown request '" + verb + "'");
    if (words.size() != wanted) {
        return UsageError(verb == "list"  ? "list takes no arguments"
                          : verb == "get" ? "get takes one item id"
                          : pairs.empty() ? "set takes an item id and a value"
                                          : "set with --pair takes an item id and no value");
    }
    if ((store || apply) && verb != "set") return UsageError("--store and --apply go with set");
    if ((force || !pairs.empty()) && verb != "set")
        return UsageError("--force and --pair go with set");
    if (wanted >= 2 && !ParseWord(words[1])) {
        return UsageError("'" + words[1] +
                          "' is not an item id (a 32-bit number, e.g. 0x00060001)");
    }
    if (wanted == 3 && !ParseWord(words[2])) {
        return UsageError("'" + words[2] + "' is not a value (a 32-bit number, decimal or 0x...)");
    }

    std::string error;
    const std::filesystem::path boardDir =
        board::ResolveStateDirectory(boardOption ? boardOption->c_str() : nullptr, error);
    if (boardDir.empty()) return Failure(error);
    const std::filesystem::path companion = FindItemsCompanion(error);
    if (companion.empty()) return Failure(error);

    std::vector<std::string> request = {"--board", boardDir.string()};
    if (trace) request.push_back("--trace");
    if (image) request.insert(request.end(), {"--image", *image});
    request.insert(request.end(), words.begin(), words.end());
    if (verb == "set") {
        // A person who sets a value means it: without a choice, store it and apply it.
        if (store || !apply) request.push_back("--store");
        if (apply || !store) request.push_back("--apply");
        if (force) request.push_back("--force");
        for (const std::string& p : pairs) request.insert(request.end(), {"--pair", p});
    }

    const CompanionResult result = RunItemsCompanion(companion, request);
    if (!result.error.empty()) return Failure(result.error);

    std::vector<JsonObject> items;
    std::vector<std::string> errors;
    for (const std::string& line : result.lines) {
        if (line.empty()) continue;
        const std::optional<JsonObject> o = ParseJsonLine(line);
        if (!o || !o->count("kind"))
            return Failure("unreadable answer from the companion: " + line);
        const std::string& kind = o->at("kind").text;
        if (json) std::printf("%s\n", line.c_str());
        if (kind == "item" || kind == "pair") {
            items.push_back(*o);
        } else if (kind == "trace") {
            if (!json)
                std::printf("trace: %s\n",
                            TrimLineEnd(o->count("text") ? o->at("text").text : "").c_str());
        } else if (kind == "error") {
            errors.push_back(o->count("message") ? o->at("message").text : "unknown error");
        }
    }
    for (const std::string& e : errors) std::fprintf(stderr, "bsp items: %s\n", e.c_str());
    if (result.exitCode != 0) {
        if (errors.empty()) {
            return Failure("the item companion failed (exit code " +
                           std::to_string(result.exitCode) + ")");
        }
        return 1;
    }
    if (!json && !items.empty()) PrintTable(items);
    if (verb != "list") {
        if (items.empty() || items[0].at("kind").text != "item")
            return Failure("the companion answered without the item");
        if (!StatusOk(Word(items[0], "status"))) return 3;
    }
    return 0;
}

BSP_COMMAND("items", "list, read and change the item provider's items on the board model", [](::bsp::cli::Command& c) {
    ::bsp::cli::DeclarePassthrough(c, kItemsUsage, &RunItems);
});

}  // namespace
}  // namespace bsp
