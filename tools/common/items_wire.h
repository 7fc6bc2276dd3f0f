#pragma once
// The wire between bsp and its 32-bit companion bsp-items32, which hosts the item provider:
// one JSON object per line in each direction, written and read with nlohmann::json.
//
// The companion loads the board and the provider once, then writes
//   {"kind":"ready","items":[DESCRIPTION, ...]}      the registered items, in the provider's order
// and answers each call line bsp writes on its stdin, in order:
//   {"call":"get","id":N,"value":V}                  V: the value word handed in (usually 0)
//   {"call":"set","id":N,"value":V,"operation":OP}
//   {"call":"set","id":N,"words":[W, ...],"operation":OP}   an item whose value is a block
//     -> {"kind":"answer","status":S,"value":V[,"block":[W, ...]]}
//   {"call":"finish"}  -> the board is saved  -> {"kind":"saved"}
// Any time: {"kind":"trace","text":"..."} (a provider trace line, in the order produced; the
// lines between a call and its answer are that call's) and {"kind":"error","message":"..."},
// after which the companion exits with status 1. At the end of its input without "finish" the
// companion exits without saving the board.
//
// DESCRIPTION: {"id":N,"name":TEXT|null,"flags":N,"default_value":I,"minimum":N,"step":N,
//               "count":N,"option_names":[TEXT|null, ...]|null,"range_low":I,"range_high":I}
// N are unsigned 32-bit numbers, I and S and W signed 32-bit ones.
#include <cstddef>

namespace items_wire {

// What bsp accepts from the companion, at most.
inline constexpr size_t kMaxLineBytes = size_t{1} << 20;
inline constexpr size_t kMaxOutputBytes = size_t{64} << 20;
// Words of a block, either way.
inline constexpr size_t kMaxBlockWords = 256;

}  // namespace items_wire
