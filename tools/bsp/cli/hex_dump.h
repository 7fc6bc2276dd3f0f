#pragma once
// Bytes as `hexdump -C` shows them: offset, sixteen bytes in two groups of eight, the printable
// characters between bars; a run of lines equal to the one before is one '*' line, and the
// last line is the length.
#include <cstdint>
#include <span>
#include <string>

namespace bsp::cli {

std::string HexDump(std::span<const uint8_t> bytes);

}  // namespace bsp::cli
