/*
 * Brings a saved board up to a chosen phase so that commands can talk to its variable driver, and
 * translates between command-line text and variable names, attributes and statuses. The
 * constructor does the opening and booting, Save writes the state back, and Reset works on a
 * separate board object of its own. The parsing helpers share one attribute table and keep no
 * state.
 */
#include "tools/bsp/running_board.h"

#include <cstdlib>

#include "board/profile/state_directory.h"
#include "tools/bsp/nvram_image.h"

namespace bsp {

namespace {

// {D719B2CB-3D3A-4596-A3BC-DAD00E67656F}
constexpr EFI_GUID kImageSecurity = {
    0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};
constexpr EFI_GUID kGlobal = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

// One attribute bit with its two spellings: the short one is accepted by ParseAttributes, the long
// one printed by AttributeNames.
struct AttributeName {
    const char* shortName;
    const char* longName;
    uint32_t bit;
};
constexpr AttributeName kAttributes[] = {
    {"nv", "Non-Volatile", 0x01},
    {"bs", "Boot Service Access", 0x02},
    {"rt", "Runtime Service Access", 0x04},
    {"hw", "Hardware Error Record", 0x08},
    {"auth", "Authenticated Write Access", 0x10},
    {"time", "Time-Based Authenticated Write Access", 0x20},
    {"append", "Append Write", 0x40},
};

}  // namespace

// Each failing step returns at once with error_ set. The client is created last, so Ok() is true
// only when all the steps have succeeded.
RunningBoard::RunningBoard(const std::string& boardOption, Phase phase) {
    std::filesystem::path dir =
        board::ResolveStateDirectory(boardOption.empty() ? nullptr : boardOption.c_str(), error_);
    if (dir.empty()) return;
    board_ = board::Board::Open(dir, error_);
    if (!board_) return;
    board_->Install();
    variables_ = board::SmmVariables::Of(*board_);
    if (variables_ == nullptr) {
        error_ = "this board has no variable driver";
        return;
    }
    if (!variables_->BootTo(phase)) {
        error_ = variables_->Error();
        return;
    }
    client_ = std::make_unique<board::VariableSmiClient>(*variables_->Environment());
}

// If no board was opened, this returns false and leaves the constructor's error in place.
bool RunningBoard::Save() { return board_ != nullptr && board_->Save(error_); }

// A board without a variable driver is not an error here: it is saved as it is, and the result is
// empty.
std::string RunningBoard::Reset(const std::string& boardOption) {
    std::string error;
    std::filesystem::path dir =
        board::ResolveStateDirectory(boardOption.empty() ? nullptr : boardOption.c_str(), error);
    if (dir.empty()) return error;
    std::unique_ptr<board::Board> b = board::Board::Open(dir, error);
    if (!b) return error;
    if (board::SmmVariables* v = board::SmmVariables::Of(*b)) v->Reset();
    return b->Save(error) ? std::string() : error;
}

std::string StatusWords(EFI_STATUS status) {
    struct Words {
        EFI_STATUS status;
        const char* words;
        const char* name;
    };
    static const Words kWords[] = {
        {EFI_SUCCESS, "Success", "EFI_SUCCESS"},
        {EFI_INVALID_PARAMETER, "Invalid argument", "EFI_INVALID_PARAMETER"},
        {EFI_UNSUPPORTED, "Operation not supported", "EFI_UNSUPPORTED"},
        {EFI_BUFFER_TOO_SMALL, "Buffer too small", "EFI_BUFFER_TOO_SMALL"},
        {EFI_DEVICE_ERROR, "Input/output error", "EFI_DEVICE_ERROR"},
        {EFI_WRITE_PROTECTED, "Read-only variable", "EFI_WRITE_PROTECTED"},
        {EFI_OUT_OF_RESOURCES, "No space left on device", "EFI_OUT_OF_RESOURCES"},
        {EFI_NOT_FOUND, "No such variable", "EFI_NOT_FOUND"},
        {EFI_ACCESS_DENIED, "Permission denied", "EFI_ACCESS_DENIED"},
        {EFI_SECURITY_VIOLATION, "Permission denied (signature or time stamp refused)",
         "EFI_SECURITY_VIOLATION"},
    };
    // A status outside the table falls back to the name from StatusName.
    for (const Words& w : kWords) {
        if (w.status == status) return std::string(w.words) + " (" + w.name + ")";
    }
    return nvram::StatusName(status);
}

bool ParseVariableName(const std::string& text, const std::string& guidOption,
                       std::u16string* name, EFI_GUID* guid) {
    // An explicit guidOption takes precedence, and then the whole text is the name. Otherwise the
    // prefix is split off only if it parses as a GUID and at least one character follows the dash,
    // hence a size above 37.
    std::string plain = text;
    std::string guidText = guidOption;
    // efivar's form: 36 characters of GUID, a dash, the name.
    if (guidText.empty() && text.size() > 37 && text[36] == '-' &&
        nvram::ParseGuid(text.substr(0, 36))) {
        guidText = text.substr(0, 36);
        plain = text.substr(37);
    }
    if (plain.empty()) return false;
    if (!guidText.empty()) {
        auto g = nvram::ParseGuid(guidText);
        if (!g) return false;
        *guid = *g;
    } else {
        // The match is exact and case-sensitive, so "DB" gets the global GUID.
        bool database = plain == "db" || plain == "dbx" || plain == "dbt" || plain == "dbr";
        *guid = database ? kImageSecurity : kGlobal;
    }
    *name = nvram::Utf8ToUtf16(plain);
    return true;
}

bool ParseAttributes(const std::string& text, uint32_t* attributes) {
    if (text.empty()) return false;
    char* end = nullptr;
    // Base 0 accepts 0x7 and 7 alike, and reads a leading 0 as octal, so 010 is 8. Text that is
    // not consumed to its end is taken as names instead.
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (end != nullptr && *end == 0) {
        if (v > 0xFFFFFFFFul) return false;
        *attributes = static_cast<uint32_t>(v);
        return true;
    }
    uint32_t out = 0;
    size_t at = 0;
    // The bound includes the end of the text so that a trailing separator yields an empty word,
    // which is refused: "nv," fails, while "nv|bs" gives 0x01 | 0x02 = 0x03.
    while (at <= text.size()) {
        size_t stop = text.find_first_of(",|", at);
        std::string word = text.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
        bool known = false;
        for (const AttributeName& a : kAttributes) {
            if (word == a.shortName) {
                out |= a.bit;
                known = true;
            }
        }
        if (!known) return false;
        if (stop == std::string::npos) break;
        at = stop + 1;
    }
    *attributes = out;
    return true;
}

// One tab-indented line per known bit, in table order, so 0x07 gives three lines. Bits without a
// table entry are left out, and 0 gives an empty string.
std::string AttributeNames(uint32_t attributes) {
    std::string out;
    for (const AttributeName& a : kAttributes) {
        if (attributes & a.bit) out += std::string("\t") + a.longName + "\n";
    }
    return out;
}

}  // namespace bsp
