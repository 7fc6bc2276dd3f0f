// bsp var: the firmware's variables through the running driver, as an operating system reaches
// them (the SMI buffer, every rule of the services applied).
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/profile/file_io.h"
#include "tools/bsp/cli/command.h"
#include "tools/bsp/nvram_image.h"
#include "tools/bsp/running_board.h"

namespace bsp {
namespace {

const char kUsage[] =
    "usage: bsp var list [OPTIONS]\n"
    "       bsp var get NAME [OPTIONS]\n"
    "       bsp var set NAME (--data HEX | --file FILE | --auth FILE.auth) [OPTIONS]\n"
    "       bsp var append NAME (--data HEX | --file FILE | --auth FILE.auth) [OPTIONS]\n"
    "       bsp var delete NAME [--auth FILE.auth] [OPTIONS]\n"
    "       bsp var info [--attrs ATTRS] [OPTIONS]\n"
    "\n"
    "NAME is GUID-Name as `efivar -l` lists it, or a name with --guid (default: the global\n"
    "GUID, the image-security GUID for db, dbx, dbt and dbr).\n"
    "\n"
    "options:\n"
    "  --guid GUID     the vendor GUID\n"
    "  --attrs ATTRS   a number or names joined by ',': nv, bs, rt, hw, auth, time, append\n"
    "                  (default nv,bs,rt; with --auth nv,bs,rt,time)\n"
    "  --data HEX      the value as hexadecimal bytes\n"
    "  --file FILE     the value from a file\n"
    "  --auth FILE     a signed payload (EFI_VARIABLE_AUTHENTICATION_2 and data), e.g. from\n"
    "                  sign-efi-sig-list\n"
    "  --boot-time     act before exit boot services (after the end of pre-boot)\n"
    "  --pre-boot      act during pre-boot\n"
    "  --board DIR     board state directory (default: $BSP_BOARD, else\n"
    "                  $XDG_STATE_HOME/bsp/board, else ~/.local/state/bsp/board)\n"
    "\n"
    "The board keeps running between commands: volatile variables stay until `bsp board\n"
    "reset` reboots it. By default a command acts as the operating system does, after exit\n"
    "boot services; a board that has got that far answers --boot-time only after a reset.\n";

struct Args {
    std::string action;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::set<std::string> flags;
};

int UsageError(const std::string& message) {
    std::fprintf(stderr, "bsp var: %s\n\n%s", message.c_str(), kUsage);
    return 2;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "bsp var: %s\n", message.c_str());
    return 1;
}

bool Parse(const std::vector<std::string>& raw, Args& a, std::string& error) {
    static const std::set<std::string> kValued = {"--guid", "--attrs", "--data",
                                                  "--file", "--auth",  "--board"};
    static const std::set<std::string> kFlags = {"--boot-time", "--pre-boot"};
    for (size_t i = 0; i < raw.size(); ++i) {
        const std::string& s = raw[i];
        if (kValued.count(s)) {
            if (i + 1 >= raw.size()) {
                error = s + " needs a value";
                return false;
            }
            a.options[s] = raw[++i];
        } else if (kFlags.count(s)) {
            a.flags.insert(s);
        } else if (s.size() > 1 && s[0] == '-') {
            error = "unknown option '" + s + "'";
            return false;
        } else if (a.action.empty()) {
            a.action = s;
        } else {
            a.positional.push_back(s);
        }
    }
    return true;
}

std::optional<std::vector<uint8_t>> ParseHex(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
        } else if (c != ' ' && c != ':') {
            return std::nullopt;
        }
    }
    if (digits.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string LowerGuid(const EFI_GUID& g) {
    std::string s = nvram::GuidText(g);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void HexDump(const std::vector<uint8_t>& data) {
    for (size_t at = 0; at < data.size(); at += 16) {
        std::printf("%08zx  ", at);
        std::string text;
        for (size_t i = 0; i < 16; ++i) {
            if (at + i < data.size()) {
                uint8_t b = data[at + i];
                std::printf("%02x ", b);
                text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
            } else {
                std::printf("   ");
            }
            if (i == 7) std::printf(" ");
        }
        std::printf(" |%s|\n", text.c_str());
    }
}

int List(RunningBoard& rb) {
    std::u16string name;
    EFI_GUID guid{};
    EFI_STATUS s;
    while ((s = rb.Client().GetNextVariableName(&name, &guid)) == EFI_SUCCESS) {
        std::printf("%s-%s\n", LowerGuid(guid).c_str(), nvram::Utf16ToUtf8(name).c_str());
    }
    return s == EFI_NOT_FOUND ? 0 : Failure("listing stopped: " + StatusWords(s));
}

int Get(RunningBoard& rb, const std::u16string& name, const EFI_GUID& guid) {
    std::vector<uint8_t> data;
    uint32_t attributes = 0;
    EFI_STATUS s = rb.Client().GetVariable(name, guid, &attributes, &data, 0);
    if (s == EFI_BUFFER_TOO_SMALL) {
        s = rb.Client().GetVariable(name, guid, &attributes, &data, data.size());
    }
    if (s != EFI_SUCCESS) return Failure(nvram::Utf16ToUtf8(name) + ": " + StatusWords(s));
    std::printf("GUID: %s\nName: \"%s\"\nAttributes:\n%sValue:\n", LowerGuid(guid).c_str(),
                nvram::Utf16ToUtf8(name).c_str(), AttributeNames(attributes).c_str());
    HexDump(data);
    return 0;
}

int Info(RunningBoard& rb, const Args& a) {
    std::vector<uint32_t> sets = {0x07, 0x03, 0x06, 0x02, 0x0F, 0x27};
    if (a.options.count("--attrs")) {
        uint32_t attributes = 0;
        if (!ParseAttributes(a.options.at("--attrs"), &attributes))
            return UsageError("--attrs is neither a number nor attribute names");
        sets = {attributes};
    }
    std::printf("%-26s %14s %14s %14s\n", "attributes", "storage", "remaining", "max variable");
    for (uint32_t attributes : sets) {
        uint64_t storage = 0, remaining = 0, largest = 0;
        EFI_STATUS s = rb.Client().QueryVariableInfo(attributes, &storage, &remaining, &largest);
        std::string label = "0x" + std::to_string(attributes);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%02X", attributes);
        if (s != EFI_SUCCESS) {
            std::printf("%-26s %s\n", hex, StatusWords(s).c_str());
        } else {
            std::printf("%-26s %14llu %14llu %14llu\n", hex,
                        static_cast<unsigned long long>(storage),
                        static_cast<unsigned long long>(remaining),
                        static_cast<unsigned long long>(largest));
        }
    }
    return 0;
}

int Write(RunningBoard& rb, const Args& a, const std::u16string& name, const EFI_GUID& guid) {
    const bool auth = a.options.count("--auth") != 0;
    const int sources = static_cast<int>(a.options.count("--data") + a.options.count("--file")) +
                        (auth ? 1 : 0);
    std::vector<uint8_t> data;
    uint32_t attributes = auth ? 0x27 : 0x07;
    if (a.action == "delete") {
        if (a.options.count("--data") || a.options.count("--file"))
            return UsageError("delete takes no --data or --file");
        if (!auth) attributes = 0;
    } else if (sources != 1) {
        return UsageError(a.action + " needs exactly one of --data, --file, --auth");
    }
    if (a.options.count("--attrs") && !ParseAttributes(a.options.at("--attrs"), &attributes))
        return UsageError("--attrs is neither a number nor attribute names");
    if (a.action == "append") attributes |= 0x40;
    if (a.options.count("--data")) {
        auto hex = ParseHex(a.options.at("--data"));
        if (!hex) return UsageError("--data is not a sequence of hexadecimal bytes");
        data = *hex;
    } else if (a.options.count("--file") || auth) {
        const std::string& path = auth ? a.options.at("--auth") : a.options.at("--file");
        if (!board::ReadWholeFile(path, data)) return Failure("cannot read " + path);
    }
    if (a.action == "set" && data.empty()) {
        return UsageError("an empty value would delete the variable; use delete");
    }
    EFI_STATUS s = rb.Client().SetVariable(name, guid, attributes, data);
    if (!rb.Save()) return Failure(rb.Error());
    if (s != EFI_SUCCESS) {
        return Failure("cannot " + a.action + " " + nvram::Utf16ToUtf8(name) + ": " +
                       StatusWords(s));
    }
    return 0;
}

int Run(const std::vector<std::string>& raw) {
    Args a;
    std::string error;
    if (!Parse(raw, a, error)) return UsageError(error);
    if (a.action.empty()) return UsageError("no action given");
    static const std::set<std::string> kNamed = {"get", "set", "append", "delete"};
    const bool named = kNamed.count(a.action) != 0;
    if (!named && a.action != "list" && a.action != "info")
        return UsageError("unknown action '" + a.action + "'");
    if (a.positional.size() != (named ? 1u : 0u))
        return UsageError(named ? a.action + " needs one NAME" : a.action + " takes no NAME");
    std::u16string name;
    EFI_GUID guid{};
    if (named && !ParseVariableName(a.positional[0], a.options.count("--guid") ? a.options.at("--guid") : "",
                                    &name, &guid)) {
        return UsageError("'" + a.positional[0] + "' is not a variable name (or --guid is malformed)");
    }
    RunningBoard::Phase phase = a.flags.count("--pre-boot")    ? RunningBoard::Phase::kPreBoot
                                : a.flags.count("--boot-time") ? RunningBoard::Phase::kBootTime
                                                               : RunningBoard::Phase::kRuntime;
    RunningBoard rb(a.options.count("--board") ? a.options.at("--board") : "", phase);
    if (!rb.Ok()) return Failure(rb.Error());
    int rc = 0;
    if (a.action == "list") {
        rc = List(rb);
    } else if (a.action == "get") {
        rc = Get(rb, name, guid);
    } else if (a.action == "info") {
        rc = Info(rb, a);
    } else {
        return Write(rb, a, name, guid);
    }
    if (!rb.Save()) return Failure(rb.Error());
    return rc;
}

}  // namespace

BSP_COMMAND("var", "read and write variables through the running variable driver", [](::bsp::cli::Command& c) {
    ::bsp::cli::DeclarePassthrough(c, kUsage, Run);
});

}  // namespace bsp
