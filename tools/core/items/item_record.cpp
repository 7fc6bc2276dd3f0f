/*
 * Turns the provider's raw numbers into signed minimums, status verdicts and text. One table
 * serves both the short status names and the words for people; a code missing from it is shown in
 * hexadecimal.
 */
#include "tools/core/items/item_record.h"

#include <cstdio>

#include "contracts/item_types.h"

namespace bsp::core {

int32_t MinimumNumber(uint32_t minimum) {
    const uint32_t number = minimum & 0xFFFFFF;
    // Bit 23 is the sign: 0xFFFFFF gives 16777215 - 16777216 = -1, while 0x7FFFFF stays 8388607.
    return number & 0x800000 ? static_cast<int32_t>(number) - 0x1000000 : static_cast<int32_t>(number);
}

bool StatusOk(int32_t status) {
    return status == ITEM_STATUS_OK || status == (ITEM_STATUS_OK | ITEM_STATUS_IS_DEFAULT);
}

bool ItemAnswer::Ok() const { return StatusOk(status); }
bool ItemAnswer::IsDefault() const { return status == (ITEM_STATUS_OK | ITEM_STATUS_IS_DEFAULT); }

namespace {

struct StatusText {
    int32_t status;
    const char* name;
    const char* words;
};

// Both ok rows share one name, so only the words tell a default apart.
constexpr StatusText kStatuses[] = {
    {ITEM_STATUS_INVALID, "no_answer", "no answer"},
    {ITEM_STATUS_FAILED, "failed", "failed"},
    {ITEM_STATUS_OK, "ok", "ok"},
    {ITEM_STATUS_OK | ITEM_STATUS_IS_DEFAULT, "ok", "ok (default)"},
    {ITEM_STATUS_UNSUPPORTED, "unsupported", "unsupported"},
    {ITEM_STATUS_DATA_TOO_SMALL, "data_too_small", "data too small"},
    {ITEM_STATUS_OUT_OF_RANGE, "out_of_range", "out of range"},
};

}  // namespace

std::string StatusName(int32_t status) {
    for (const StatusText& s : kStatuses) {
        if (s.status == status) return s.name;
    }
    return HexText(static_cast<uint32_t>(status));
}

std::string StatusWords(int32_t status) {
    for (const StatusText& s : kStatuses) {
        if (s.status == status) return s.words;
    }
    return "status " + HexText(static_cast<uint32_t>(status));
}

std::string HexText(uint32_t value, int digits) {
    char text[16];
    // The digit count is a least width: 0x1F with 8 digits gives 0x0000001F, and with 0 nothing is
    // padded or cut.
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string IdText(uint32_t id) { return HexText(id, 8); }

}  // namespace bsp::core
