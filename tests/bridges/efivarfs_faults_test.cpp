// A mount killed in the middle of writes, a second mount of the same board, and the end of a
// mount on SIGTERM: nothing acknowledged is lost, the board stays usable, and the refusal says
// who holds the board.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "bridges/efivarfs_fixture.h"

namespace bsp_test {
namespace {

size_t LineCount(const std::filesystem::path& file) {
    std::ifstream in(file);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

std::string KillName(size_t i) {
    std::string name = "Kill";
    name += std::to_string(i);
    return name;
}

TEST_F(EfivarfsTest, KillingTheMountMidWritesLosesNoAcknowledgedWrite) {
    BSP_NEEDS_PROGRAM("efivar");
    BSP_NEEDS_PROGRAM("mountpoint");
    ASSERT_EQ(Shell("printf 'value' > value.bin").exitCode, 0);
    // efivar writes Kill0, Kill1, ... and notes each one it got acknowledged, until the mount
    // is gone under it. A write counts only when the mount is still there after it: once the
    // killed mount is detached, the next efivar would write a plain file into the directory.
    std::thread writer([this] {
        Efi("i=0; while efivar -w -t 7 -n " + VariableId("Kill$i", kTestVendor) +
            " -f value.bin 2>/dev/null && mountpoint -q " + Quote(mount_.dir.string()) +
            "; do echo $i >> acknowledged; i=$((i + 1)); done");
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (LineCount(Scratch() / "acknowledged") < 8 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(StopMount(mount_, SIGKILL), 128 + SIGKILL);
    writer.join();
    const size_t acknowledged = LineCount(Scratch() / "acknowledged");
    ASSERT_GE(acknowledged, 8u);
    for (size_t i = 0; i < acknowledged; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Data(VariableId(KillName(i), kTestVendor)), "76616c7565");
    }
    // The board is usable: by bsp, and by a new mount.
    EXPECT_EQ(Bsp({"var", "list"}).exitCode, 0);
    Mount again = StartMount({"var", "mount"}, MakeDir("again"), "fuse.efivarfs");
    ASSERT_GT(again.pid, 0);
    mount_ = again;  // File() names its files now
    EXPECT_EQ(Slurp(File(KillName(0), kTestVendor)), std::string("\x07\0\0\0value", 9));
}

TEST_F(EfivarfsTest, ASecondMountOfTheBoardIsRefusedWithTheReason) {
    const std::filesystem::path second = MakeDir("second");
    const ToolRun refused = RunTool(
        BSP_TOOL_PATH, {"var", "mount", second.string(), "--board", State().string()}, Scratch());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(Has(refused.err, "is already mounted by process " + std::to_string(mount_.pid) +
                                     " (bsp var mount)"))
        << refused.err;
    EXPECT_FALSE(Mounted(second));
    // SIGTERM ends the first cleanly: unmounted, exit status 0.
    EXPECT_EQ(StopMount(mount_, SIGTERM), 0) << Slurp(mount_.err);
    EXPECT_FALSE(Mounted(mount_.dir));
    EXPECT_TRUE(Has(Slurp(mount_.err), "EFIVARFS_PATH=" + mount_.dir.string() + "/"))
        << Slurp(mount_.err);
}

}  // namespace
}  // namespace bsp_test
