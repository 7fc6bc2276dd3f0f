// The provider's trace formatter: conversions, padding, line ends and the buffer limit.
#include "items/platform/trace_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

struct TraceCase {
    const char* format;
    uint32_t a0, a1, a2;
    const char* expected;
};

const TraceCase kTraceCases[] = {
    {"to initialize item %08X\n", 0x000600A0, 0, 0, "to initialize item 000600A0\r\n"},
    {"%X", 0x000600A0, 0, 0, "600A0"},
    {"Reg50 = 0x%x.\n", 0x1A, 0, 0, "Reg50 = 0x1A.\r\n"},
    {"%d", 0xFFFFFFFB, 0, 0, "-5"},
    {"%u", 0xFFFFFFFB, 0, 0, "4294967291"},
    {"%d", 0x80000000, 0, 0, "-2147483648"},
    {"%u %d %x", 0, 0, 0, "0 0 0"},
    {"[%5d]", 7, 0, 0, "[    7]"},
    {"[%05d]", static_cast<uint32_t>(-7), 0, 0, "[-00007]"},
    {"[%5d]", static_cast<uint32_t>(-7), 0, 0, "[-    7]"},
    {"[%03X]", 0xABCDE, 0, 0, "[ABCDE]"},  // width below the digit count
    {"[%012u]", 1, 0, 0, "[000000000001]"},
    {"[%8x]", 0xff, 0, 0, "[      FF]"},
    {"%q%d", 3, 0, 0, "3"},  // unknown conversion uses no argument
    {"%-5d|%d", 9, 0, 0, "5d|9"},
    {"%c%c%5c", 'h', 0x169, '!', "hi!"},  // low byte only; width ignored
    {"100%%", 0, 0, 0, "100%"},
    {"abc%", 1, 0, 0, "abc"},  // a lone percent sign ends the text
    {"abc%05", 1, 0, 0, "abc"},
    {"a\rb\r\n", 0, 0, 0, "ab\r\n"},
    {"", 0, 0, 0, ""},
};

TEST(TraceFormat, ConversionsPaddingAndLineEnds) {
    for (const TraceCase& c : kTraceCases) {
        EXPECT_EQ(std::string(TraceFormat(c.format, c.a0, c.a1, c.a2)), c.expected)
            << "format \"" << c.format << "\"";
    }
}

TEST(TraceFormat, StringArgumentIsCopiedUnchanged) {
    EXPECT_EQ(std::string(TraceFormat("%s=%5s|%d\n", "ab%d", "x", 4)), "ab%d=x|4\r\n");
    // A null text is shown as "Null" and still uses its argument.
    EXPECT_EQ(std::string(TraceFormat("%s|%d", static_cast<const char*>(nullptr), 4)), "Null|4");
}

TEST(TraceFormat, NullFormatLeavesTheBufferAlone) {
    const char* buffer = TraceFormat("kept %u", 42u);
    EXPECT_EQ(std::string(TraceFormat(nullptr)), "Null");
    EXPECT_EQ(std::string(buffer), "kept 42");
}

TEST(TraceFormat, EveryCallReturnsTheSameBuffer) {
    const char* first = TraceFormat("one");
    const char* second = TraceFormat("two");
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::string(first), "two");
}

TEST(TraceFormat, OutputIsCutAt127Characters) {
    const std::string longText(300, 'a');
    EXPECT_EQ(std::string(TraceFormat(longText.c_str())), longText.substr(0, 127));
    EXPECT_EQ(std::string(TraceFormat("%s%s", longText.c_str(), "b")), longText.substr(0, 127));
    // Padding wider than the buffer stops at the buffer's end (and a huge width does not hang).
    EXPECT_EQ(std::string(TraceFormat("%0200u", 5u)), std::string(127, '0'));
    EXPECT_EQ(std::string(TraceFormat("%99999999999999u", 5u)), std::string(127, ' '));
    // A line end that no longer fits is dropped whole, never half.
    const std::string line(126, 'x');
    EXPECT_EQ(std::string(TraceFormat((line + "\n").c_str())), line);
    // The text is cut there: nothing after the dropped line end is added.
    EXPECT_EQ(std::string(TraceFormat((line + "\nX").c_str())), line);
    const std::string shorter(125, 'x');
    EXPECT_EQ(std::string(TraceFormat((shorter + "\n").c_str())), shorter + "\r\n");
}

}  // namespace
