// The companion's lines are read strictly: anything but the documented objects, numbers in
// their fields' ranges and valid UTF-8 texts without NUL is an error that quotes a short,
// escaped excerpt of the line.
#include <gtest/gtest.h>

#include <string>

#include "tools/core/items/companion_wire.h"

namespace {

using bsp::core::CompanionLine;

TEST(CompanionWire, TheDocumentedLinesAreRead) {
    std::string error;
    const auto ready = bsp::core::ReadCompanionLine(
        R"({"kind":"ready","items":[{"id":393217,"name":"Item flag","flags":1073741824,)"
        R"("default_value":-1,"minimum":4278230080,"step":10,"count":2,)"
        R"("option_names":["Auto",null],"range_low":-5,"range_high":7200}]})",
        error);
    ASSERT_TRUE(ready) << error;
    ASSERT_EQ(ready->items.size(), 1u);
    const bsp::core::ItemInfo& i = ready->items[0];
    EXPECT_EQ(i.id, 0x00060001u);
    EXPECT_EQ(i.name, "Item flag");
    EXPECT_EQ(i.defaultValue, -1);
    EXPECT_EQ(i.minimum, 0xFF009C40u);
    ASSERT_TRUE(i.optionNames);
    EXPECT_EQ((*i.optionNames)[0], "Auto");
    EXPECT_FALSE((*i.optionNames)[1]);
    EXPECT_EQ(i.rangeLow, -5);

    const auto answer = bsp::core::ReadCompanionLine(R"({"kind":"answer","status":-1,"value":4294967295,"block":[0,-1]})", error);
    ASSERT_TRUE(answer) << error;
    EXPECT_EQ(answer->answer.status, -1);
    EXPECT_EQ(answer->answer.value, 0xFFFFFFFFu);
    EXPECT_EQ(answer->answer.block, (std::vector<int32_t>{0, -1}));
    const auto trace = bsp::core::ReadCompanionLine(R"({"kind":"trace","text":"register item 00060001\r\n"})", error);
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->text, "register item 00060001\r\n");
}

TEST(CompanionWire, LinesOutsideTheFormAreErrors) {
    struct Bad {
        std::string line;
        const char* why;
    };
    const Bad cases[] = {
        {"", "not a JSON object"},
        {"[1,2]", "not a JSON object"},
        {R"({"kind":"answer","status":1,"value":4294967296})", "\"value\" is not an unsigned 32-bit number"},
        {R"({"kind":"answer","status":1,"value":-1})", "\"value\" is not an unsigned 32-bit number"},
        {R"({"kind":"answer","status":2147483648,"value":1})", "\"status\" is not a signed 32-bit number"},
        {R"({"kind":"answer","status":1,"value":1.5})", "\"value\" is not"},
        {R"({"kind":"answer","status":1})", "\"value\" is not"},
        {R"({"kind":"answer","status":1,"value":1,"block":[2147483648]})", "\"block\" is not a list of signed"},
        {R"({"kind":"trace","text":"a\u0000b"})", "\"text\" is not a text"},
        {R"({"kind":"trace","text":"\u12"})", "not a JSON object"},
        {R"({"kind":"trace","text":"\ud800"})", "not a JSON object"},
        {"{\"kind\":\"trace\",\"text\":\"\xff\"}", "not a JSON object"},
        {R"({"kind":"trace"})", "\"text\" is not a text"},
        {R"({"kind":"hello"})", "unknown kind"},
        {R"({"kind":"ready","items":[{"id":1}]})", "\"name\" is not a text or null"},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.line);
        std::string error;
        EXPECT_FALSE(bsp::core::ReadCompanionLine(b.line, error));
        EXPECT_NE(error.find(b.why), std::string::npos) << error;
        EXPECT_NE(error.find("a malformed line from the item companion"), std::string::npos) << error;
    }
}

TEST(CompanionWire, TheExcerptIsShortEscapedAndPrintable) {
    const std::string line = "\x1b[31m" + std::string(1000, 'A') + "\xff";
    const std::string e = bsp::core::Excerpt(line);
    EXPECT_LT(e.size(), 80u);
    EXPECT_EQ(e.substr(0, 12), "\"\\u001b[31mA");
    EXPECT_EQ(e.substr(e.size() - 3), "...");
    for (char c : e) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c);
    std::string error;
    EXPECT_FALSE(bsp::core::ReadCompanionLine(line, error));
    EXPECT_LT(error.size(), 200u);
}

}  // namespace
