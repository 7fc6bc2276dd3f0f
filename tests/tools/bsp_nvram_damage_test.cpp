// bsp nvram on damaged firmware images: check never calls them healthy, and the ones that
// cannot be changed safely are refused by every command that writes and left as they were.
// Exit codes and key words only; the wording is the report's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "board/profile/firmware_image.h"
#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using bsp_test::RunTool;
using bsp_test::ToolRun;
using Bytes = std::vector<uint8_t>;

// Patches a few bytes of an NVRAM image and watches how the tool's commands react. Prepared has
// the tool itself write a known run of records, a case's lambda changes the result, and Write puts
// it back on disk for check and the writing commands. One test expects refusal and an unchanged
// file, the other a compact after which check is content. The patches use fixed offsets, so they
// hold only while Prepared writes the same records in the same order.
constexpr const char* kGuid = "11111111-2222-3333-0102-030405060708";
// The two areas are 0x30000 bytes apart, the size of one area. Records start 96 bytes in, behind a
// 72-byte volume header and a 24-byte file header.
constexpr size_t kMain = 0x500000, kBackup = 0x530000, kRecords = 96;

class BspNvramDamage : public ::testing::Test {
  protected:
    ToolRun Bsp(std::vector<std::string> args) {
        args.insert(args.begin(), "nvram");
        return RunTool(BSP_TOOL_PATH, args, dir_.Path());
    }
    fs::path Write(const Bytes& bytes) {
        fs::path f = dir_.Path() / "image.bin";
        std::ofstream(f, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return f;
    }
    Bytes Read(const fs::path& f) {
        std::string s = bsp_test::Slurp(f);
        return Bytes(s.begin(), s.end());
    }
    // The board's image with, in the current area: A's head (at 96), its update (at 112), B
    // (at 144) and A's second update, the last record; compacted first, so that the backup area
    // is current and the main one superseded.
    Bytes Prepared(bool compacted) {
        fs::path f = Write(board::image::DefaultImage());
        if (compacted) {
            // EXPECT, not ASSERT: a fatal assertion needs a function that returns void.
            EXPECT_EQ(Bsp({"compact", f.string()}).exitCode, 0);
        }
        // The data lengths fix the offsets the cases patch. The head takes 10 header + 1 index + 2
        // name + 3 data = 16 bytes, 96 to 112; the update has no index or name, so 10 + 22 = 32
        // leads to 144. B's 14 bytes put the last record at 158.
        for (const char* data : {"010101", "02020202020202020202020202020202020202020202"}) {
            EXPECT_EQ(Bsp({"set", f.string(), "A", "--guid", kGuid, "--attrs", "3", "--data", data}).exitCode,
                      0);
        }
        EXPECT_EQ(Bsp({"set", f.string(), "B", "--guid", kGuid, "--attrs", "3", "--data", "07"}).exitCode, 0);
        EXPECT_EQ(Bsp({"set", f.string(), "A", "--guid", kGuid, "--attrs", "3", "--data",
                       "03030303030303030303030303030303030303030303"})
                      .exitCode,
                  0);
        return Read(f);
    }
    bsp_test::TempDir dir_;
};

void Put(Bytes& b, size_t at, uint64_t value, int bytes) {
    // Low byte first: 160 over 4 bytes becomes A0 00 00 00.
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST_F(BspNvramDamage, BrokenImagesAreRefusedByEveryWrite) {
    struct Case {
        const char* what;
        bool compacted;
        std::function<void(Bytes&)> damage;
        const char* words;
    } cases[] = {
        {"extended header offset of the current area damaged", true,
         [](Bytes& b) {
             // An extended header at 72 keeps its size 16 bytes in, at 88. With 160 there it would
             // reach to 232, over the file header and into the records.
             Put(b, kBackup + 52, 72, 2);
             Put(b, kBackup + 88, 160, 4);
         },
         "damaged"},
        {"NVRAM file name damaged in both areas", false,
         [](Bytes& b) {
             // The file name begins at 72. With both areas hit, neither can stand in for the
             // other.
             b[kMain + 72] ^= 0xFF;
             b[kBackup + 72] ^= 0xFF;
         },
         "NVRAM file header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = Prepared(c.compacted);
        c.damage(image);
        fs::path f = Write(image);
        ToolRun check = Bsp({"check", f.string()});
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_NE(check.out.find(c.words), std::string::npos) << check.out;
        for (std::vector<std::string> change :
             {std::vector<std::string>{"set", f.string(), "X", "--guid", kGuid, "--attrs", "3", "--data",
                                       "01"},
              std::vector<std::string>{"delete", f.string(), "A", "--guid", kGuid},
              std::vector<std::string>{"compact", f.string()}}) {
            ToolRun r = Bsp(change);
            EXPECT_EQ(r.exitCode, 1) << change[0] << ": " << r.out;
            EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        }
        // Compared after all three commands, and with the damaged bytes, not the ones Prepared
        // returned.
        EXPECT_EQ(Read(f), image);
        EXPECT_EQ(Bsp({"list", f.string()}).exitCode, 0);
    }
}

// Next counts from a record's own start, so 48 in A's head means 96 + 48 = 144, which is B. The
// link from 112 to 158 is 46, or 0x2E; 0xF0002E is that link with its top four bits still erased.
// The length 0x60000 would stretch the main area over the backup one.
TEST_F(BspNvramDamage, RepairableDamageIsReportedAndWritable) {
    struct Case {
        const char* what;
        bool compacted;
        std::function<void(Bytes&)> damage;
        const char* words;
    } cases[] = {
        {"a Next on another variable's head record", false,
         [](Bytes& b) { Put(b, kMain + kRecords + 6, 48, 3); }, "another variable"},
        {"the superseded area claims twice its size", true,
         [](Bytes& b) { Put(b, kMain + 32, 0x60000, 8); }, "volume length"},
        {"a link cut short", false,
         [](Bytes& b) { Put(b, kMain + kRecords + 16 + 6, 0xF0002E, 3); }, "torn link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = Prepared(c.compacted);
        c.damage(image);
        fs::path f = Write(image);
        ToolRun check = Bsp({"check", f.string()});
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_NE(check.out.find(c.words), std::string::npos) << check.out;
        ASSERT_EQ(Bsp({"compact", f.string()}).exitCode, 0);
        check = Bsp({"check", f.string()});
        EXPECT_EQ(check.exitCode, 0) << check.out;
    }
}

}  // namespace
