// bsp nvram: lists, reads, changes, checks and compacts the variable store of an NVRAM area
// image or a whole firmware image, through the variable driver's own store code with the
// file as the flash.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/devices/flash_chip.h"
#include "board/profile/mapped_file.h"
#include "tools/bsp/cli/command.h"
#include "tools/bsp/nvram_image.h"
#include "tools/bsp/nvram_report.h"

namespace bsp::nvram {
namespace {

constexpr const char* kUsage =
    "usage: bsp nvram list FILE [--json]\n"
    "       bsp nvram get FILE NAME GUID [--out OUTFILE] [--json]\n"
    "       bsp nvram set FILE NAME GUID --attrs A (--data HEX | --file DATAFILE) [--json]\n"
    "       bsp nvram delete FILE NAME GUID [--json]\n"
    "       bsp nvram check FILE [--json]\n"
    "       bsp nvram compact FILE [--json]\n"
    "\n"
    "Works on an NVRAM area image or a whole 16 MiB firmware image. In a firmware image the\n"
    "NVRAM areas are where its layout puts them (0x500000 and its backup at 0x530000) and\n"
    "nowhere else; a file of one area, or of two areas of the same size, holds them at its\n"
    "start (and middle). The current area is chosen as the firmware does. Changes go through\n"
    "the variable driver's store code with the file as the flash, so the result is what a\n"
    "later boot reads; the file is replaced atomically. An image that check finds broken (cut\n"
    "short, a damaged or short volume header, no valid area) is never changed.\n"
    "\n"
    "  NAME          variable name (UTF-8; stored as UTF-16)\n"
    "  GUID          vendor GUID, registry form: 8BE4DF61-93CA-11D2-AA0D-00E098032B8C\n"
    "  --attrs A     UEFI attributes, decimal or 0x-hex; must include NON_VOLATILE (0x1) and\n"
    "                BOOTSERVICE_ACCESS (0x2); RUNTIME_ACCESS is 0x4, APPEND_WRITE 0x40\n"
    "  --data HEX    the value as hexadecimal bytes (spaces allowed)\n"
    "  --file F      the value from a file\n"
    "  --out F       get: write the value to a file instead of a hex dump\n"
    "  --force       replace a read-only FILE or OUTFILE\n"
    "  --json        JSON output\n"
    "\n"
    "list shows every live variable of the store and of the defaults stores (StdDefaults,\n"
    "MfgDefaults) with its attributes, data size and the records of its update chain.\n"
    "check reports the headers and states of both areas, invalid and stray records, a dirty\n"
    "tail, free space and GUID slots. compact rewrites the store without dead records.\n"
    "\n"
    "Exit status: 0 done (check: store healthy); 1 failure or, for check, problems found;\n"
    "2 wrong usage.\n";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "bsp nvram: %s\n\n%s", message.c_str(), kUsage);
    return 2;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "bsp nvram: %s\n", message.c_str());
    return 1;
}

struct Args {
    std::string command, file;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool json = false;
};

std::optional<Args> Parse(const std::vector<std::string>& in, std::string& error) {
    Args a;
    for (size_t i = 0; i < in.size(); ++i) {
        const std::string& s = in[i];
        if (s == "--json") {
            a.json = true;
        } else if (s == "--force") {
            a.options[s] = "";
        } else if (s == "--attrs" || s == "--data" || s == "--file" || s == "--out") {
            if (i + 1 >= in.size()) {
                error = s + " needs a value";
                return std::nullopt;
            }
            a.options[s] = in[++i];
        } else if (s.size() > 2 && s.rfind("--", 0) == 0) {
            error = "unknown option " + s;
            return std::nullopt;
        } else {
            a.positional.push_back(s);
        }
    }
    if (a.positional.size() < 2) {
        error = a.positional.empty() ? "missing command" : "missing FILE";
        return std::nullopt;
    }
    a.command = a.positional[0];
    a.file = a.positional[1];
    a.positional.erase(a.positional.begin(), a.positional.begin() + 2);
    return a;
}

std::optional<std::vector<uint8_t>> ParseHex(const std::string& text) {
    std::vector<uint8_t> out;
    std::string digits;
    size_t start = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 2 : 0;
    for (char c : text.substr(start)) {
        if (c == ' ' || c == ':' || c == ',') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits += c;
    }
    if (digits.size() % 2 != 0) return std::nullopt;
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// The file, its areas and a store over its bytes; the exit code on failure.
struct Opened {
    ImageLock lock;
    board::MappedFile mapped;    // the file, for a command that only reads it
    std::vector<uint8_t> bytes;  // the file, for one that may change it
    std::vector<uint8_t> original;
    std::span<uint8_t> image;  // whichever of the two holds the file
    std::unique_ptr<board::nvram::FlashStore> store;
};

int Open(const Args& a, bool readOnly, Opened& o) {
    std::string error;
    const board::LockMode mode = readOnly ? board::LockMode::kShared : board::LockMode::kExclusive;
    if (!LockImage(a.file, mode, o.lock, error)) return Failure(error);
    if (readOnly) {
        if (!o.mapped.Open(a.file, board::FlashChip::kDefaultSize, error)) return Failure(error);
        o.image = {o.mapped.Data(), o.mapped.Size()};
    } else {
        if (!ReadFile(a.file, o.bytes, error)) return Failure(error);
        o.image = o.bytes;
    }
    auto layout = board::nvram::LocateAreas(o.image, error);
    if (!layout) return Failure(a.file + ": " + error);
    board::nvram::StoreReport report = board::nvram::InspectImage(o.image);
    if (report.broken) {
        std::string reason = report.problems.empty() ? "broken store" : report.problems.front();
        if (!readOnly) {
            return Failure(a.file + ": " + reason +
                           "; refusing to change the file (`bsp nvram check` shows more)");
        }
        std::fprintf(stderr, "bsp nvram: warning: %s: %s\n", a.file.c_str(), reason.c_str());
    }
    // Only a command that may change the image needs its first state to compare against.
    if (!readOnly) o.original = o.bytes;
    o.store = std::make_unique<board::nvram::FlashStore>(o.image.data(), o.image.size());
    EFI_STATUS s = o.store->Load(*layout, readOnly);
    if (EFI_ERROR(s)) {
        return Failure(a.file + ": no usable NVRAM area (" + StatusName(s) +
                       "); `bsp nvram check` shows why");
    }
    return 0;
}

int Save(const Args& a, Opened& o) {
    if (o.original.empty() || o.bytes == o.original) return 0;  // read-only, or unchanged
    std::string error;
    if (!WriteFileAtomically(a.file, o.bytes, error, a.options.count("--force"))) return Failure(error);
    return 0;
}

int NameAndGuid(const Args& a, size_t extra, std::u16string& name, EFI_GUID& guid) {
    if (a.positional.size() != 2 + extra) return UsageError(a.command + " needs NAME and GUID");
    name = Utf8ToUtf16(a.positional[0]);
    if (name.empty()) return UsageError("empty variable name");
    auto g = ParseGuid(a.positional[1]);
    if (!g)
        return UsageError("bad GUID '" + a.positional[1] +
                          "' (want 8-4-4-4-12 hexadecimal digits)");
    guid = *g;
    return 0;
}

int RunList(const Args& a) {
    if (!a.positional.empty()) return UsageError("list takes only FILE");
    Opened o;
    if (int rc = Open(a, true, o)) return rc;
    PrintVariables(o.store->Variables(), a.json);
    return 0;
}

int RunGet(const Args& a) {
    std::u16string name;
    EFI_GUID guid;
    if (int rc = NameAndGuid(a, 0, name, guid)) return rc;
    Opened o;
    if (int rc = Open(a, true, o)) return rc;
    std::vector<uint8_t> data;
    uint32_t attributes = 0;
    EFI_STATUS s = o.store->Read(name, guid, data, attributes);
    if (s == EFI_NOT_FOUND) {
        return Failure("variable " + a.positional[0] + " " + GuidText(guid) + " not found");
    }
    if (EFI_ERROR(s)) {
        return Failure("variable " + a.positional[0] + " cannot be read (corrupt record)");
    }
    auto out = a.options.find("--out");
    if (out != a.options.end()) {
        std::string error;
        if (!WriteFileAtomically(out->second, data, error, a.options.count("--force")))
            return Failure(error);
    }
    PrintValue(a.positional[0], guid, attributes, data, out == a.options.end(), a.json);
    return 0;
}

// The value of set: --data or --file; the exit code on failure.
int ReadValue(const Args& a, std::vector<uint8_t>& data) {
    bool hasData = a.options.count("--data"), hasFile = a.options.count("--file");
    if (hasData == hasFile) return UsageError("set needs exactly one of --data and --file");
    if (hasData) {
        auto hex = ParseHex(a.options.at("--data"));
        if (!hex) return UsageError("--data is not a sequence of hexadecimal bytes");
        data = *hex;
        return 0;
    }
    std::string error;
    return ReadFile(a.options.at("--file"), data, error) ? 0 : Failure(error);
}

int RunSet(const Args& a) {
    std::u16string name;
    EFI_GUID guid;
    if (int rc = NameAndGuid(a, 0, name, guid)) return rc;
    auto attrs = a.options.find("--attrs");
    if (attrs == a.options.end()) return UsageError("set needs --attrs");
    char* end = nullptr;
    unsigned long value = std::strtoul(attrs->second.c_str(), &end, 0);
    if (end == attrs->second.c_str() || *end != 0 || value > 0x7F)
        return UsageError("bad --attrs '" + attrs->second + "'");
    UINT32 attributes = static_cast<UINT32>(value);
    if ((attributes & 0x03) != 0x03)
        return UsageError("--attrs must include NON_VOLATILE (0x1) and BOOTSERVICE_ACCESS (0x2)");
    if (attributes & 0x30)
        return Failure("authenticated variables need signed data; the tool does not write them");
    std::vector<uint8_t> data;
    if (int rc = ReadValue(a, data)) return rc;
    if (data.empty() && !(attributes & 0x40))
        return UsageError("an empty value would delete the variable; use delete");
    uint64_t limit = board::nvram::FlashStore::MaximumDataSize(name);
    if (data.size() > limit) {
        return Failure("set " + a.positional[0] + ": a value of " + std::to_string(data.size()) +
                       " bytes is over the size limit of " + std::to_string(limit) +
                       " bytes for one variable of this name");
    }
    Opened o;
    if (int rc = Open(a, false, o)) return rc;
    EFI_STATUS s = o.store->Write(name, guid, attributes, data);
    if (EFI_ERROR(s)) {
        Save(a, o);  // what reached the flash before the failure, as a boot would see it
        return Failure("set " + a.positional[0] + ": " + StatusName(s));
    }
    if (int rc = Save(a, o)) return rc;
    PrintDone("set", a.positional[0], guid, a.json);
    return 0;
}

int RunDelete(const Args& a) {
    std::u16string name;
    EFI_GUID guid;
    if (int rc = NameAndGuid(a, 0, name, guid)) return rc;
    Opened o;
    if (int rc = Open(a, false, o)) return rc;
    EFI_STATUS s = o.store->Delete(name, guid);
    if (s == EFI_NOT_FOUND)
        return Failure("variable " + a.positional[0] + " " + GuidText(guid) + " not found");
    if (EFI_ERROR(s)) return Failure("delete " + a.positional[0] + ": " + StatusName(s));
    if (int rc = Save(a, o)) return rc;
    PrintDone("delete", a.positional[0], guid, a.json);
    return 0;
}

int RunCompact(const Args& a) {
    if (!a.positional.empty()) return UsageError("compact takes only FILE");
    Opened o;
    if (int rc = Open(a, false, o)) return rc;
    uint64_t before = o.store->UsedBytes();
    EFI_STATUS s = o.store->Compact();
    if (EFI_ERROR(s)) {
        Save(a, o);
        return Failure("compact: " + StatusName(s));
    }
    if (int rc = Save(a, o)) return rc;
    PrintCompacted(before, o.store->UsedBytes(), a.json);
    return 0;
}

int RunCheck(const Args& a) {
    if (!a.positional.empty()) return UsageError("check takes only FILE");
    board::MappedFile file;
    std::string error;
    ImageLock lock;
    if (!LockImage(a.file, board::LockMode::kShared, lock, error)) return Failure(error);
    if (!file.Open(a.file, board::FlashChip::kDefaultSize, error)) return Failure(error);
    board::nvram::StoreReport report = board::nvram::InspectImage({file.Data(), file.Size()});
    PrintCheck(report, a.json);
    return report.healthy ? 0 : 1;
}

int Run(const std::vector<std::string>& args) {
    std::string error;
    auto a = Parse(args, error);
    if (!a) return UsageError(error);
    if (a->command == "list") return RunList(*a);
    if (a->command == "get") return RunGet(*a);
    if (a->command == "set") return RunSet(*a);
    if (a->command == "delete") return RunDelete(*a);
    if (a->command == "check") return RunCheck(*a);
    if (a->command == "compact") return RunCompact(*a);
    return UsageError("unknown nvram command '" + a->command + "'");
}

}  // namespace
}  // namespace bsp::nvram

BSP_COMMAND("nvram", "list, read, change, check and compact an NVRAM store image", [](::bsp::cli::Command& c) {
    ::bsp::cli::DeclarePassthrough(c, bsp::nvram::kUsage, bsp::nvram::Run);
});
