// Files that are not what they seem, given to bsp as inputs and outputs: directories, FIFOs,
// devices, huge files, symbolic links, read-only and foreign-owned targets, a file-size limit.
// Every case ends in a clear message and a non-zero exit, or in the file the user named being
// the one replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/profile/firmware_image.h"
#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using bsp_test::RunTool;
using bsp_test::ToolRun;

constexpr const char* kGuid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";

class BspFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(At("dir"));
        ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0644), 0);
        // Sparse: 8 GiB of size that costs no disk.
        std::ofstream(At("huge")).close();
        fs::resize_file(At("huge"), 8ull << 30);
        const std::vector<uint8_t> image = board::image::DefaultImage();
        std::ofstream(At("fw.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), image.size());
    }
    std::string At(const char* name) const { return (dir_.Path() / name).string(); }
    // A FIFO that blocked the tool would hang the test: the time-out turns that into a failure.
    ToolRun Bsp(const std::vector<std::string>& args, const std::string& prefix = "timeout 10") {
        return RunTool(BSP_TOOL_PATH, args, out_.Path(), prefix);
    }
    static std::string Bytes(const fs::path& p) { return bsp_test::Slurp(p); }
    bsp_test::TempDir dir_, out_;
};

TEST_F(BspFiles, InputsAreCheckedBeforeTheyAreRead) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::string dir = At("dir"), fifo = At("fifo"), huge = At("huge"), fw = At("fw.bin");
    const std::string out = At("out.bin");
    const Case cases[] = {
        {{"nvram", "list", dir}, "is a directory"},
        {{"nvram", "check", dir}, "is a directory"},
        {{"nvram", "set", dir, "A", "--guid", kGuid, "--attrs", "3", "--data", "01"}, "is a directory"},
        {{"nvram", "compact", dir}, "is a directory"},
        {{"nvram", "set", fw, "A", "--guid", kGuid, "--attrs", "3", "--file", dir}, "is a directory"},
        {{"flash", "check", dir, "--board", At("state")}, "is a directory"},
        {{"capsule", "make", dir, "-o", out}, "is a directory"},
        {{"nvram", "list", fifo}, "is a FIFO"},
        {{"flash", "check", fifo, "--board", At("state")}, "is a FIFO"},
        {{"capsule", "make", fifo, "-o", out}, "is a FIFO"},
        {{"nvram", "list", "/dev/zero"}, "is a character device"},
        {{"capsule", "make", "/dev/zero", "-o", out}, "is a character device"},
        {{"nvram", "list", huge}, "is 8589934592 bytes; at most 16777216"},
        {{"nvram", "set", fw, "A", "--guid", kGuid, "--attrs", "3", "--file", huge}, "at most 16777216"},
        {{"flash", "check", huge, "--board", At("state")}, "at most 16781312"},
        {{"capsule", "make", huge, "-o", out}, "at most 16777216"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const ToolRun r = Bsp(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(BspFiles, BoardStatePartsThatAreNotFiles) {
    for (const char* part : {"flash.bin", "board-state"}) {
        SCOPED_TRACE(part);
        const fs::path state = dir_.Path() / (std::string("state-") + part);
        fs::create_directory(state);
        std::ofstream(state / "board-state") << "bsp board state 1\n";
        fs::remove(state / part);
        fs::create_directory(state / part);
        const ToolRun r = Bsp({"flash", "info", "--board", state.string()});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(std::string(part) + " is a directory"), std::string::npos) << r.err;
    }
}

TEST_F(BspFiles, OutputsAreReplacedOnlyWhenTheyAreRegularFiles) {
    // A symbolic link: the file it names is replaced, the link stays.
    const fs::path target = At("target.bin"), link = At("link.bin");
    std::ofstream(target) << "old";
    fs::create_symlink(target, link);
    ToolRun r = Bsp({"capsule", "image", "-o", link.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::file_size(target), 16u << 20);

    // A FIFO (as a device would be) is refused and left as it is.
    r = Bsp({"capsule", "image", "-o", At("fifo")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is a FIFO, not a regular file; refusing"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_fifo(At("fifo")));
    // A device node of our own, so that a fault cannot replace one the machine uses.
    if (::geteuid() == 0) {
        const std::string device = At("null");
        ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
        r = Bsp({"capsule", "image", "-o", device});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("is a character device"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_character_file(device));
    }

    // A read-only file is refused unless --force; forced, it keeps its mode.
    const fs::path ro = At("ro.bin");
    std::ofstream(ro) << "keep";
    fs::permissions(ro, fs::perms::owner_read | fs::perms::group_read);
    r = Bsp({"capsule", "image", "-o", ro.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is read-only"), std::string::npos) << r.err;
    EXPECT_EQ(Bytes(ro), "keep");
    r = Bsp({"capsule", "image", "-o", ro.string(), "--force"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fs::file_size(ro), 16u << 20);
    EXPECT_EQ(fs::status(ro).permissions(), fs::perms::owner_read | fs::perms::group_read);

    // An image changed in place through a link keeps the link, the owner and the mode.
    const fs::path image = At("fw.bin"), imageLink = At("fw-link.bin");
    fs::create_symlink(image, imageLink);
    ::chmod(image.c_str(), 0640);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(image.c_str(), 65534, 65534), 0);
    }
    r = Bsp({"nvram", "set", imageLink.string(), "Fresh", "--guid", kGuid, "--attrs", "3", "--data", "07"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(imageLink));
    r = Bsp({"nvram", "get", image.string(), "Fresh", "--guid", kGuid});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (::geteuid() == 0) {
        EXPECT_EQ(st.st_uid, 65534u);
    }
}

TEST_F(BspFiles, AWriteOverAFileSizeLimitFailsAndLeavesNoTemporary) {
    const fs::path out = dir_.Path() / "limited" / "fw.cap";
    fs::create_directory(out.parent_path());
    // 1024 blocks of 1 KiB: far less than a capsule.
    const ToolRun r =
        Bsp({"capsule", "make", "default", "-o", out.string()}, "ulimit -f 1024; timeout 10");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(out.parent_path()));
}

}  // namespace
