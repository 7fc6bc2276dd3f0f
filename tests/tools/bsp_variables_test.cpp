// A variable is named, given attributes and shown the same way in `bsp nvram` (an image) and
// `bsp var` (the running driver): efivar's GUID-Name or a name with --guid, the same default
// GUIDs, the same attribute names, names checked as UTF-8 and shown escaped on a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/profile/firmware_image.h"
#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using bsp_test::Has;
using bsp_test::RunTool;
using bsp_test::Slurp;
using bsp_test::ToolRun;

constexpr const char* kVendor = "5ec0a1b2-1111-4222-8333-445566778899";
constexpr const char* kGlobal = "8be4df61-93ca-11d2-aa0d-00e098032b8c";

class BspVariables : public ::testing::Test {
  protected:
    void SetUp() override {
        image_ = (dir_.Path() / "fw.bin").string();
        const std::vector<uint8_t>& bytes = board::image::DefaultImage();
        std::ofstream(image_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    bsp_test::ToolRunner Runner() {
        return [this](const std::vector<std::string>& args) {
            std::vector<std::string> all = args;
            all.insert(all.end(), {"--board", (dir_.Path() / "board").string()});
            return RunTool(BSP_TOOL_PATH, all, dir_.Path());
        };
    }
    bsp_test::TempDir dir_;
    std::string image_;
};

TEST_F(BspVariables, OneNameFormInNvramAndVar) {
    const std::string id = std::string(kVendor) + "-Pick";
    const std::string upper = "5EC0A1B2-1111-4222-8333-445566778899-Pick";
    const std::string dump =
        "00000000  0a 0b                                             |..|\n00000002\n";
    const std::string value =
        std::string("GUID: ") + kVendor +
        "\nName: \"Pick\"\nAttributes:\n"
        "\tNon-Volatile\n\tBoot Service Access\n\tRuntime Service Access\nValue:\n" +
        dump;
    bsp_test::CheckInvocations(
        Runner(),
        {
            // The same request to an image and to the running driver.
            {{"nvram", "set", image_, "Pick", "--guid", kVendor, "--attrs", "nv,bs,rt", "--data",
              "0a0b"},
             0,
             {"set " + id + "\n"}},
            {{"var", "set", "Pick", "--guid", kVendor, "--attrs", "0x7", "--data", "0a:0b"},
             0,
             {"set " + id + "\n"}},
            {{"nvram", "get", image_, upper}, 0, {value}},
            {{"var", "get", upper}, 0, {value}},
            {{"nvram", "get", image_, id, "--json"},
             0,
             {},
             {},
             {},
             {{"/id", id},
              {"/guid", kVendor},
              {"/name", "Pick"},
              {"/attributes", {"nv", "bs", "rt"}},
              {"/size", 2},
              {"/data", "0a0b"}}},
            {{"var", "get", id, "--json"},
             0,
             {},
             {},
             {},
             {{"/id", id}, {"/attributes", {"nv", "bs", "rt"}}, {"/data", "0a0b"}}},
            // Without a GUID: the global one, the image-security one for db.
            {{"nvram", "set", image_, "Plain", "--attrs", "nv,bs", "--data", "01"},
             0,
             {"set " + std::string(kGlobal) + "-Plain\n"}},
            {{"nvram", "set", image_, "db", "--attrs", "nv,bs", "--data", "01"},
             0,
             {"set d719b2cb-3d3a-4596-a3bc-dad00e67656f-db\n"}},
            {{"nvram", "list", image_},
             0,
             {"Pick   5ec0a1b2-1111-4222-8333-445566778899  nv,bs,rt       2        1  nvram\n",
              "Plain  " + std::string(kGlobal) + "  nv,bs"}},
            {{"var", "list"}, 0, {id + "\n", std::string(kGlobal) + "-SetupMode\n"}},
            {{"var", "delete", id}, 0, {"deleted " + id + "\n"}},
            {{"nvram", "delete", image_, "Pick", "--guid", kVendor}, 0, {"deleted " + id + "\n"}},
            // The same refusals, the same words.
            {{"var", "get", id},
             1,
             {},
             {"bsp var: " + id + ": No such variable (EFI_NOT_FOUND)\n"}},
            {{"nvram", "get", image_, id},
             1,
             {},
             {"bsp nvram: " + id + ": No such variable (EFI_NOT_FOUND)\n"}},
            // Repeated lines of a value are one '*', as hexdump -C shows them.
            {{"nvram", "set", image_, "Zeros", "--attrs", "nv,bs", "--data",
              std::string(96, '0') + "41"},
             0},
            {{"nvram", "get", image_, "Zeros"},
             0,
             {"Value:\n00000000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  "
              "|................|\n*\n"
              "00000030  41                                                |A|\n00000031\n"}},
            {{"var", "info", "--attrs", "bs,rt", "--json"},
             0,
             {},
             {},
             {},
             {{"/storage/0/attributes", {"bs", "rt"}}, {"/storage/0/status", "EFI_SUCCESS"}}},
        });
}

TEST_F(BspVariables, NamesAndAttributesAreCheckedNotChanged) {
    const std::string before = Slurp(image_);
    for (const char* command : {"nvram", "var"}) {
        auto set = [&](const std::string& name, const std::string& attrs) {
            std::vector<std::string> args = {command, "set"};
            if (std::string(command) == "nvram") args.push_back(image_);
            args.insert(args.end(), {name, "--attrs", attrs, "--data", "01"});
            return args;
        };
        const std::string prefix = std::string("bsp ") + command + ": ";
        bsp_test::CheckInvocations(
            Runner(),
            {
                {set("A\xff"
                     "B",
                     "nv,bs"),
                 2,
                 {},
                 {prefix + "the variable name is not valid UTF-8 at byte 2\n"}},
                {set("A\xc0\x81", "nv,bs"), 2, {}, {"not valid UTF-8"}},
                {set("A\xed\xa0\x80", "nv,bs"), 2, {}, {"not valid UTF-8"}},
                // Beyond what a UCS-2 name holds: not stored as a surrogate pair.
                {set("A\xf0\x9f\x98\x80", "nv,bs"),
                 2,
                 {},
                 {prefix + "the variable name is not UCS-2: U+1F600 at byte 2 lies beyond U+FFFF\n"}},
                {set("X", "0xFF"),
                 2,
                 {},
                 {prefix +
                  "--attrs: attributes 0xFF hold bits no attribute defines (at most 0x7F)\n"}},
                {set("X", "0x80"), 2, {}, {"hold bits no attribute defines"}},
                {set("X", "4294967296"),
                 2,
                 {},
                 {prefix +
                  "--attrs: '4294967296' is not an attribute value (a number up to 0x7F)\n"}},
                {set("X", "nv,bx"),
                 2,
                 {},
                 {prefix + "--attrs: 'bx' is not an attribute (nv, bs, rt, hw, auth, time, append, "
                           "or a number)\n"}},
                // A GUID a digit short is no name of the global GUID.
                {set(std::string(kVendor).substr(0, 35) + "-X", "nv,bs"),
                 2,
                 {},
                 {prefix + "'5ec0a1b2-1111-4222-8333-44556677889' is not a GUID (8-4-4-4-12 "
                           "hexadecimal digits)\n"}},
                {set(std::string(kVendor).substr(0, 35) + "g-X", "nv,bs"),
                 2,
                 {},
                 {prefix + "'5ec0a1b2-1111-4222-8333-44556677889g' is not a GUID (8-4-4-4-12 "
                           "hexadecimal digits)\n"}},
            });
    }
    EXPECT_TRUE(Slurp(image_) == before) << "nothing refused reached the image";
    bsp_test::CheckInvocations(
        Runner(),
        {
            {{"nvram", "set", image_, "X", "--attrs", "bs", "--data", "01"},
             2,
             {},
             {"needs the attributes nv and bs"}},
            {{"nvram", "set", image_, "X", "--attrs", "nv,bs", "--data", "0g"},
             2,
             {},
             {"--data: 'g' at position 2 is not a hexadecimal digit"}},
            {{"nvram", "set", image_, "X", "--attrs", "nv,bs", "--data", "012"},
             2,
             {},
             {"--data: a byte is two hexadecimal digits (an odd number of digits)"}},
            {{"var", "get", "X", "--guid", "not-a-guid"}, 2, {}, {"'not-a-guid' is not a GUID"}},
        });
}

// A name read from an image is shown escaped on a terminal and kept exact in JSON.
TEST_F(BspVariables, NamesFromAnImageAreEscapedInText) {
    const std::string name = "Red\x1b[31mAlert\x07";
    bsp_test::CheckInvocations(
        Runner(), {
                      {{"nvram", "set", image_, name, "--attrs", "nv,bs", "--data", "01"},
                       0,
                       {"set " + std::string(kGlobal) + "-Red\\x1b[31mAlert\\x07\n"},
                       {},
                       {"\x1b", "\x07"}},
                      {{"nvram", "list", image_}, 0, {"Red\\x1b[31mAlert\\x07  "}, {}, {"\x1b"}},
                      {{"nvram", "list", image_, "--json"},
                       0,
                       {"\"name\":\"Red\\u001b[31mAlert\\u0007\""},
                       {},
                       {},
                       {{"/variables/0/name", name}}},
                      {{"nvram", "get", image_, name},
                       0,
                       {"Name: \"Red\\x1b[31mAlert\\x07\"\n"},
                       {},
                       {"\x1b"}},
                      {{"nvram", "get", image_, name + "x"},
                       1,
                       {},
                       {"-Red\\x1b[31mAlert\\x07x: No such variable"},
                       {"\x1b"}},
                  });
}

}  // namespace
