// bsp nvram end to end on real files: a whole firmware image and a single NVRAM area, bad files,
// and files replaced only as a whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/profile/firmware_image.h"
#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using bsp_test::RunTool;
using bsp_test::Slurp;
using bsp_test::ToolRun;

// Drives the tool through real files: a test writes an image, runs one command after another on
// it, and reads the answers from exit codes, output and the bytes left in the file. Nothing passes
// between two runs but the file, so each later command shows what an earlier one really stored.
// Several tests cut the main area out of the full image, from 0x500000 to 0x530000, and use it as
// an image of its own. Record offsets are worked out by hand from the 96 bytes of headers and the
// size of each record.
constexpr const char* kSetupGuid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";

class BspNvram : public ::testing::Test {
  protected:
    void SetUp() override {
        image_ = dir_.Path() / "firmware.bin";
        Write(image_, board::image::DefaultImage());
    }
    ToolRun Bsp(std::vector<std::string> args) {
        args.insert(args.begin(), "nvram");
        return RunTool(BSP_TOOL_PATH, args, dir_.Path());
    }
    // The stream is a temporary, closed at the end of the statement, so the next run sees the
    // whole file. Opening it drops the old content, so a shorter image leaves no tail.
    static void Write(const fs::path& p, const std::vector<uint8_t>& bytes) {
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    static std::vector<uint8_t> Read(const fs::path& p) {
        std::string s = Slurp(p);
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    bsp_test::TempDir dir_;
    fs::path image_;
};

TEST_F(BspNvram, ChangesInAFirmwareImageAreReadByTheNextRun) {
    ToolRun r = Bsp(
        {"set", image_.string(), "Setup", "--guid", kSetupGuid, "--attrs", "0x7", "--data", "01 02 03 04"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Three equal sets after one with another value: the list below counts 2 records, the head and
    // one update, so setting the value already stored adds none.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(
            Bsp({"set", image_.string(), "Setup", "--guid", kSetupGuid, "--attrs", "7", "--data", "0x0A0B"})
                .exitCode,
            0);
    }
    ASSERT_EQ(
        Bsp({"set", image_.string(), "Gone", "--guid", kSetupGuid, "--attrs", "3", "--data", "ff"}).exitCode,
        0);
    ASSERT_EQ(Bsp({"delete", image_.string(), "Gone", "--guid", kSetupGuid}).exitCode, 0);
    r = Bsp({"get", image_.string(), "Setup", "--guid", kSetupGuid, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"data\":\"0a0b\""), std::string::npos) << r.out;
    r = Bsp({"list", image_.string(), "--json"});
    EXPECT_NE(
        r.out.find(
            "\"id\":\"ec87d643-eba4-4bb5-a1e5-3f3e36b20da9-Setup\",\"guid\":\"ec87d643-eba4-4bb5-"
            "a1e5-3f3e36b20da9\",\"name\":\"Setup\",\"attributes\":[\"nv\",\"bs\",\"rt\"],\"size\":2,"
            "\"records\":2"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Gone"), std::string::npos);
    EXPECT_EQ(Bsp({"get", image_.string(), "Gone", "--guid", kSetupGuid}).exitCode, 1);
    // Only the NVRAM areas changed.
    std::vector<uint8_t> after = Read(image_);
    const std::vector<uint8_t>& before = board::image::DefaultImage();
    ASSERT_EQ(after.size(), before.size());
    // The two areas lie back to back, 0x30000 bytes each from 0x500000 and 0x530000, so they end
    // at 0x560000.
    for (size_t i = 0; i < after.size(); ++i) {
        if (i >= 0x500000 && i < 0x560000) continue;
        ASSERT_EQ(after[i], before[i]) << "offset " << i;
    }
    // Compaction folds the head and its update into one record and drops the deleted variable,
    // hence 1 record, 0 deleted and 0 updates in the check.
    r = Bsp({"compact", image_.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Bsp({"check", image_.string(), "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("\"records\":1,\"live\":1,\"deleted\":0,\"updates\":0"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"current\":true"), std::string::npos);
    // The value is a file too; nothing but the target remains in the directory.
    fs::path out = dir_.Path() / "value.bin";
    ASSERT_EQ(Bsp({"get", image_.string(), "Setup", "--guid", kSetupGuid, "--out", out.string()}).exitCode,
              0);
    EXPECT_EQ(Read(out), (std::vector<uint8_t>{0x0A, 0x0B}));
    for (auto& e : fs::directory_iterator(dir_.Path())) {
        // rfind from position 0 matches only at the start of the name; firmware.bin has no leading
        // dot and passes.
        EXPECT_EQ(e.path().filename().string().rfind(".firmware", 0), std::string::npos)
            << e.path();
    }
}

TEST_F(BspNvram, SingleAreaImageAndValueFromFile) {
    std::vector<uint8_t> full = Read(image_);
    fs::path area = dir_.Path() / "area.bin";
    Write(area, std::vector<uint8_t>(full.begin() + 0x500000, full.begin() + 0x530000));
    fs::path value = dir_.Path() / "blob.bin";
    Write(value, std::vector<uint8_t>(5000, 0x5A));
    ASSERT_EQ(
        Bsp({"set", area.string(), "Blob", "--guid", kSetupGuid, "--attrs", "3", "--file", value.string()})
            .exitCode,
        0);
    ToolRun r = Bsp({"list", area.string()});
    EXPECT_NE(r.out.find("Blob"), std::string::npos);
    EXPECT_NE(r.out.find("5000"), std::string::npos);
    EXPECT_EQ(fs::file_size(area), 0x30000u);
    r = Bsp({"check", area.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // Offsets count from the start of the file given, so the area found at 0x500000 in the whole
    // image is at 0x0 here.
    EXPECT_NE(r.out.find("main   area at 0x0"), std::string::npos) << r.out;
}

TEST_F(BspNvram, BadFilesAreReportedAndNeverChanged) {
    std::vector<uint8_t> full = Read(image_);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Still an undamaged area at this point: it is the base for the last case and, further down,
    // the store that gets a broken record.
    std::vector<uint8_t> corrupt(full.begin() + 0x500000, full.begin() + 0x530000);
    std::vector<uint8_t> noHeader(0x30000, 0xFF);
    std::vector<uint8_t> invalidState = corrupt;
    // Byte 95, the last of the file header, is the file's state. Erased flash reads 0xFF, so this
    // store looks as if no state had ever been set.
    invalidState[72 + 23] = 0xFF;
    std::vector<Case> cases = {
        {"empty", {}, "too short"},
        {"truncated", std::vector<uint8_t>(full.begin() + 0x500000, full.begin() + 0x510000),
         "truncated"},
        {"no header", noHeader, "no NVRAM store"},
        {"no valid state", invalidState, "no area holds a valid store"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path f = dir_.Path() / "bad.bin";
        Write(f, c.bytes);
        ToolRun check = Bsp({"check", f.string()});
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_NE((check.out + check.err).find(c.message), std::string::npos)
            << check.out << check.err;
        ToolRun set = Bsp({"set", f.string(), "X", "--guid", kSetupGuid, "--attrs", "3", "--data", "01"});
        EXPECT_EQ(set.exitCode, 1) << set.out;
        EXPECT_FALSE(set.err.empty());
        EXPECT_EQ(Read(f), c.bytes);
    }
    // Corrupt records: garbage after a valid record is stepped over and reported.
    fs::path f = dir_.Path() / "records.bin";
    Write(f, corrupt);
    ASSERT_EQ(Bsp({"set", f.string(), "A", "--guid", kSetupGuid, "--attrs", "3", "--data", "0102"}).exitCode,
              0);
    std::vector<uint8_t> bytes = Read(f);
    size_t at = 96 + 10 + 1 + 2 + 2;  // after the first record
    for (size_t i = 0; i < 40; ++i) bytes[at + i] = static_cast<uint8_t>(0x30 + i);
    // Bytes 4 and 5 of a record are its size, low byte first. 20 takes the walk from 111 to 131,
    // still inside the garbage, which ends at 151.
    bytes[at + 4] = 20, bytes[at + 5] = 0;  // a size that can be stepped over
    Write(f, bytes);
    ToolRun r = Bsp({"check", f.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("invalid record"), std::string::npos) << r.out;
    // Reading goes on where check fails: list exits 0 and still shows the record in front of the
    // damage.
    r = Bsp({"list", f.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("A "), std::string::npos);
    // Writes go on past the damage; compact drops it.
    ASSERT_EQ(Bsp({"set", f.string(), "B", "--guid", kSetupGuid, "--attrs", "3", "--data", "03"}).exitCode,
              0);
    ASSERT_EQ(Bsp({"compact", f.string()}).exitCode, 0);
    r = Bsp({"check", f.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(Bsp({"get", f.string(), "A", "--guid", kSetupGuid}).out.find("01 02"), std::string::npos);
    EXPECT_NE(Bsp({"get", f.string(), "B", "--guid", kSetupGuid}).out.find(" 03"), std::string::npos);
}

// A defaults container: a headerless store with one record "Setup" = 5A 5A, GUID in slot 0.
std::vector<uint8_t> DefaultsImage() {
    std::vector<uint8_t> image(0x200, 0xFF);
    // 10 header, 1 index, 6 for the name with its terminator and 2 data make the 19 in the size
    // field. The three 0xFF bytes after the size are a Next left erased, so no update follows.
    std::vector<uint8_t> record = {'N', 'V', 'A', 'R', 19,  0,   0xFF, 0xFF, 0xFF, 0x82,
                                   0,   'S', 'e', 't', 'u', 'p', 0,    0x5A, 0x5A};
    std::copy(record.begin(), record.end(), image.begin());
    // kSetupGuid as it is stored: the first three groups have their bytes reversed, EC87D643 as 43
    // D6 87 EC, and the last eight bytes keep their order.
    const uint8_t guid[16] = {0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B,
                              0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9};
    // Slot 0 is the last 16 bytes of the store, here from 0x1F0, so its place depends on the image
    // size. The record's index byte 0 selects it.
    std::copy(guid, guid + 16, image.end() - 16);
    return image;
}

TEST_F(BspNvram, DefaultsStoresAreListedWithTheirOrigin) {
    fs::path defaults = dir_.Path() / "defaults.bin";
    Write(defaults, DefaultsImage());
    // The whole defaults image becomes the value of a variable; the tool then finds the store
    // inside that value.
    for (const char* container : {"StdDefaults", "MfgDefaults"}) {
        ASSERT_EQ(Bsp({"set", image_.string(), container, "--guid", "4599D26F-1A11-49B8-B91F-858745CFF824",
                       "--attrs", "3", "--file", defaults.string()})
                      .exitCode,
                  0);
    }
    // No Setup has been set directly yet, so this answer comes from a container.
    ToolRun r = Bsp({"get", image_.string(), "Setup", "--guid", kSetupGuid, "--json"});
    EXPECT_NE(r.out.find("\"data\":\"5a5a\""), std::string::npos) << r.out;
    ASSERT_EQ(
        Bsp({"set", image_.string(), "Setup", "--guid", kSetupGuid, "--attrs", "3", "--data", "01"}).exitCode,
        0);
    r = Bsp({"list", image_.string(), "--json"});
    for (const char* store : {"\"nvram\"", "\"StdDefaults\"", "\"MfgDefaults\""}) {
        EXPECT_NE(r.out.find(std::string("\"name\":\"Setup\"")), std::string::npos);
        EXPECT_NE(r.out.find(std::string("\"store\":") + store), std::string::npos)
            << store << r.out;
    }
    // Three stores hold a Setup now, and the one set directly wins over both defaults.
    r = Bsp({"get", image_.string(), "Setup", "--guid", kSetupGuid, "--json"});
    EXPECT_NE(r.out.find("\"data\":\"01\""), std::string::npos) << r.out;
}

// Changes to a firmware image land only in its NVRAM areas, whatever state the main one is in.
TEST_F(BspNvram, FirmwareImageAreasAreWhereTheLayoutPutsThem) {
    const std::vector<uint8_t>& original = board::image::DefaultImage();
    struct Case {
        const char* what;
        uint8_t fill;  // over the main area's first bytes
        // 96 covers both headers in front of the first record, the volume's 72 bytes and the
        // file's 24.
        size_t bytes;
    } cases[] = {{"main area erased", 0xFF, 0x30000}, {"main header lost", 0x00, 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = original;
        std::fill(bytes.begin() + 0x500000, bytes.begin() + 0x500000 + c.bytes, c.fill);
        // The areas after the NVRAM areas erased, as an unused event log often is.
        std::fill(bytes.begin() + 0x560000, bytes.begin() + 0x590000, 0xFF);
        // The erased stretch is 0x30000 bytes long and follows the backup area directly, so it has
        // the size and look of an empty area. The comparison below would show a write into it.
        Write(image_, bytes);
        ASSERT_EQ(Bsp({"set", image_.string(), "Kept", "--guid", kSetupGuid, "--attrs", "3", "--data", "42"})
                      .exitCode,
                  0);
        ToolRun r = Bsp({"compact", image_.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<uint8_t> after = Read(image_);
        ASSERT_EQ(after.size(), original.size());
        // Compared with bytes, not original, because the test itself has changed the image.
        for (size_t i = 0; i < after.size(); ++i) {
            if (i >= 0x500000 && i < 0x560000) continue;
            ASSERT_EQ(after[i], bytes[i]) << "offset " << i;
        }
        EXPECT_NE(Bsp({"get", image_.string(), "Kept", "--guid", kSetupGuid}).out.find(" 42"),
                  std::string::npos);
        EXPECT_EQ(Bsp({"check", image_.string()}).exitCode, 0);
    }
}

// Images that must not be changed: check says why, set and compact refuse, the file stays.
TEST_F(BspNvram, BrokenImagesAreNamedAndRefused) {
    // Read before the compaction, so full has its current store in the main area, while damaged
    // has it in the backup.
    std::vector<uint8_t> full = Read(image_);
    // A store superseded by a compaction into the backup area, whose header is then damaged.
    ASSERT_EQ(Bsp({"compact", image_.string()}).exitCode, 0);
    std::vector<uint8_t> damaged = Read(image_);
    // Holds the premise of the damaged case: the compaction has changed the main store's state to
    // 0xE0, superseded. Otherwise the header broken below would not be the current one.
    ASSERT_EQ(damaged[0x500000 + 72 + 23], 0xE0);
    // Clears the volume signature at 40. Falling back to the main area would bring a superseded
    // store to life again, so the writes have to refuse.
    std::fill(damaged.begin() + 0x530000 + 40, damaged.begin() + 0x530000 + 44, 0x00);
    std::vector<uint8_t> shortLength = full;
    // FvLength is 8 bytes from 32, low byte first, so byte 2 counts in steps of 0x10000: 0x02
    // there gives 0x20000.
    shortLength[0x500000 + 32 + 2] = 0x02;  // FvLength 0x20000 in a 0x30000 area
    std::vector<uint8_t> shortArea(full.begin() + 0x500000, full.begin() + 0x530000);
    shortArea[32 + 2] = 0x02;
    // 5505024 is 0x540000, which is 0x10000 bytes into the backup area; the main one is complete.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"cut short in an area", std::vector<uint8_t>(full.begin(), full.begin() + 5505024),
         "cut short"},
        {"current header damaged", damaged, "damaged volume header"},
        {"short volume length", shortLength, "volume length 0x20000"},
        {"short volume length in an area image", shortArea, "volume length 0x20000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path f = dir_.Path() / "broken.bin";
        Write(f, c.bytes);
        ToolRun check = Bsp({"check", f.string()});
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_NE(check.out.find(c.reason), std::string::npos) << check.out;
        for (std::vector<std::string> change :
             {std::vector<std::string>{"set", f.string(), "X", "--guid", kSetupGuid, "--attrs", "3", "--data",
                                       "01"},
              std::vector<std::string>{"compact", f.string()}}) {
            ToolRun r = Bsp(change);
            EXPECT_EQ(r.exitCode, 1) << change[0];
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        }
        EXPECT_EQ(Read(f), c.bytes);
    }
}

// Record damage that check reports: programmed free space, an unterminated name, a GUID index
// past the GUID table. A set over programmed free space stores what get reads back.
TEST_F(BspNvram, CheckReportsDamagedRecordsAndFreeSpace) {
    std::vector<uint8_t> full = Read(image_);
    fs::path f = dir_.Path() / "area.bin";
    std::vector<uint8_t> area(full.begin() + 0x500000, full.begin() + 0x530000);
    Write(f, area);
    for (const char* name : {"A", "B"}) {
        ASSERT_EQ(
            Bsp({"set", f.string(), name, "--guid", kSetupGuid, "--attrs", "3", "--data", "0102"}).exitCode,
            0);
    }
    std::vector<uint8_t> clean = Read(f);
    // A runs from 96 to 111 and B from 111 to 126, where the free space begins.
    constexpr size_t kA = 96, kB = 96 + 15;  // header 10, index 1, name 2, data 2
    // 0x2000 lies well past 126. kA + 12 = 108 is the terminator of "A"; with x there, only the
    // data 01 02 follows up to the record's end at 111, and no zero byte. kB + 10 = 121 is B's
    // GUID index, while A and B share a single GUID.
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        const char* problem;
    } cases[] = {
        {"programmed free space", 0x2000, 0x00, "programmed byte(s) in the free space"},
        {"unterminated name", kA + 12, 'x', "name that is not terminated"},
        {"GUID index past the table", kB + 10, 5, "GUID index past the GUID table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = clean;
        bytes[c.at] = c.value;
        Write(f, bytes);
        ToolRun check = Bsp({"check", f.string()});
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_NE(check.out.find(c.problem), std::string::npos) << check.out;
    }
    std::vector<uint8_t> dirty = clean;
    // C needs 10 + 1 + 2 + 4 = 17 bytes and would lie from 126 to 143, across the zeros that start
    // at 130. Programming flash can only clear bits, so 0a 0b 0c 0d put over them would read back
    // as zeros.
    std::fill(dirty.begin() + 130, dirty.begin() + 200, 0x00);
    Write(f, dirty);
    ASSERT_EQ(
        Bsp({"set", f.string(), "C", "--guid", kSetupGuid, "--attrs", "3", "--data", "0a0b0c0d"}).exitCode,
        0);
    EXPECT_NE(Bsp({"get", f.string(), "C", "--guid", kSetupGuid}).out.find("0a 0b 0c 0d"), std::string::npos);
    // check passes again, so the programmed bytes are gone from the free space too.
    EXPECT_EQ(Bsp({"check", f.string()}).exitCode, 0);
}

// A value too large for one variable names the size limit, not a full store.
TEST_F(BspNvram, OversizedValueNamesTheLimit) {
    fs::path value = dir_.Path() / "value.bin";
    // 0xFFFE - 15 = 65519. One byte more makes a record of 0xFFFF, which is what an erased size
    // field reads; 70000 does not fit in the two bytes at all.
    const size_t limit = 0xFFFE - (10 + 1 + 4);  // record size limit less header, index, "Big"
    for (size_t size : {size_t{70000}, limit + 1}) {
        SCOPED_TRACE(size);
        Write(value, std::vector<uint8_t>(size, 0x11));
        ToolRun r = Bsp(
            {"set", image_.string(), "Big", "--guid", kSetupGuid, "--attrs", "3", "--file", value.string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("size limit of " + std::to_string(limit) + " bytes"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("full"), std::string::npos) << r.err;
    }
    // A value of exactly the limit has to go in, which shows that the number in the message is the
    // real boundary.
    Write(value, std::vector<uint8_t>(limit, 0x11));
    EXPECT_EQ(
        Bsp({"set", image_.string(), "Big", "--guid", kSetupGuid, "--attrs", "3", "--file", value.string()})
            .exitCode,
        0);
}

// Exit code 2 stands for a command line that cannot be used, 1 for a run that fails, as with the
// missing file at the end.
TEST_F(BspNvram, UsageErrors) {
    EXPECT_EQ(Bsp({}).exitCode, 2);
    EXPECT_EQ(Bsp({"frobnicate", image_.string()}).exitCode, 2);
    EXPECT_EQ(Bsp({"set", image_.string(), "X", "--guid", kSetupGuid, "--data", "01"}).exitCode, 2);
    // 2 is boot service access without the non-volatile bit 1, and variables without that bit do
    // not belong in a store that outlasts a reset.
    EXPECT_EQ(
        Bsp({"set", image_.string(), "X", "--guid", kSetupGuid, "--attrs", "2", "--data", "01"}).exitCode, 2);
    EXPECT_EQ(
        Bsp({"set", image_.string(), "X", "--guid", kSetupGuid, "--attrs", "3", "--data", "0g"}).exitCode, 2);
    EXPECT_EQ(Bsp({"get", image_.string(), "X", "--guid", "not-a-guid"}).exitCode, 2);
    EXPECT_EQ(Bsp({"list", (dir_.Path() / "missing.bin").string()}).exitCode, 1);
}

}  // namespace
