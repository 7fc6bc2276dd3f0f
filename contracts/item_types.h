#pragma once
// The two records exchanged with the host framework and their constants. Both are laid out
// exactly as the 32-bit provider and its host see them.
#include <cstddef>
#include <cstdint>

// The 40-byte description of one item: ten 32-bit words in the 32-bit build. Words not
// given are 0, so tables name only the words an item uses.
struct ITEM_INFO {
    uint32_t id = 0;             // item identifier; the top byte is the group
    const char* name = nullptr;  // display name, or null
    uint32_t flags = 0;          // ITEM_FLAG_* and bits carried to the host unchanged
    int32_t defaultValue = 0;    // value of a constant item; "is default" mark of stored items
    uint32_t minimum = 0;        // low 24 bits: the number; top byte: a code for the host
    uint32_t step = 0;           // distance between adjacent values
    uint32_t count = 0;          // number of values, or of options when optionNames is set
    // count option texts indexed by value (a null entry is not offered), or null.
    const char* const* optionNames = nullptr;
    int32_t rangeLow = 0;  // range of a monitored reading
    int32_t rangeHigh = 0;
};

// The host's record of one get or set call. The provider uses words 0, 2, 3, 6 and 7 only.
struct ITEM_STATUS {
    int32_t status;       // ITEM_STATUS_*; preset by the callback
    uint32_t reserved1;   // not touched by the provider
    uint32_t value;       // get: value read; set: value to set
    uint32_t operation;   // set: ITEM_OP_STORE and/or ITEM_OP_APPLY
    uint32_t reserved4;   // not touched
    uint32_t reserved5;   // not touched
    uint32_t dataLength;  // block items: in, capacity of data; out, bytes written
    void* data;           // block buffer owned by the host
};

static_assert(sizeof(void*) != 4 || sizeof(ITEM_INFO) == 40, "ITEM_INFO is ten 32-bit words");
static_assert(sizeof(void*) != 4 || sizeof(ITEM_STATUS) == 32, "ITEM_STATUS is eight words");
static_assert(offsetof(ITEM_STATUS, value) == 2 * sizeof(uint32_t));

// The only flag the provider itself acts on: created and kept, never passed to Register.
inline constexpr uint32_t ITEM_FLAG_INTERNAL = 0x04000000;

inline constexpr uint32_t ITEM_OP_STORE = 0x1;
inline constexpr uint32_t ITEM_OP_APPLY = 0x2;

inline constexpr int32_t ITEM_STATUS_INVALID = -1;  // 0xFFFFFFFF: the item gave no answer
inline constexpr int32_t ITEM_STATUS_FAILED = 0;
inline constexpr int32_t ITEM_STATUS_OK = 1;
inline constexpr int32_t ITEM_STATUS_UNSUPPORTED = 2;
inline constexpr int32_t ITEM_STATUS_IS_DEFAULT = 0x20;  // added to ITEM_STATUS_OK
inline constexpr int32_t ITEM_STATUS_DATA_TOO_SMALL = 0x40;
inline constexpr int32_t ITEM_STATUS_OUT_OF_RANGE = 0x80;

// Group roots: the group byte on top of 0x0600A0.
constexpr uint32_t GroupRootId(uint32_t group) { return group << 24 | 0x0600A0; }
