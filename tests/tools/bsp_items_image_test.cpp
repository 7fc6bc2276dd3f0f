// bsp items with the provider's Windows image: the companion runs hwitems32.dll through the
// board's PE loader, and everything the shared object shows and leaves behind is the same.

#include <filesystem>
#include <string>

#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

// One list and one set run twice, on board "0" with the default provider and on board "1" with the
// DLL found here, and then the outputs and saved files are compared. The DLL is looked for beside
// the bsp tool, then in the x86 tree two levels up, and the first that exists wins. An empty path
// means neither place has it, which the test hands to BSP_NEEDS before running anything.
fs::path ProviderDll() {
    const fs::path bin = fs::path(BSP_TOOL_PATH).parent_path();
    for (const fs::path& p : {bin / "hwitems32.dll", bin / ".." / ".." / "x86" / "bin" / "hwitems32.dll"}) {
        if (fs::exists(p)) return p;
    }
    return {};
}

TEST(BspItemsImage, TheWindowsDllListsSetsAndStoresExactlyAsTheSharedObject) {
    BSP_NEEDS_COMPANION();
    BSP_NEEDS(!ProviderDll().empty(), "the x86 tree with hwitems32.dll is not built");
    bsp_test::TempDir dir;
    const std::string image = " --image '" + ProviderDll().string() + "'";
    std::string out[2][2];
    for (int i = 0; i < 2; ++i) {
        // Each provider gets its own board directory, so the second run starts as fresh as the
        // first and does not see its Fast Boot set.
        const std::string board = " --board '" + (dir.Path() / std::to_string(i)).string() + "'";
        const std::string chosen = i == 1 ? image : "";
        ASSERT_EQ(bsp_test::RunBspLine("items list --json --trace --quiet" + board + chosen, &out[i][0]), 0)
            << out[i][0];
        ASSERT_EQ(bsp_test::RunBspLine("items set 0x10080003 1 --store --quiet" + board + chosen, &out[i][1]), 0)
            << out[i][1];
    }
    // Two equally empty listings would also compare equal, so one known item name is required
    // first.
    EXPECT_NE(out[1][0].find("\"name\":\"Item flag\""), std::string::npos) << out[1][0];
    EXPECT_EQ(out[1][0], out[0][0]);
    EXPECT_EQ(out[1][1], out[0][1]);
    for (const auto& entry : fs::directory_iterator(dir.Path() / "0")) {
        if (entry.path().filename() == "board-time.bin") continue;  // when each was saved
        const fs::path twin = dir.Path() / "1" / entry.path().filename();
        ASSERT_TRUE(fs::exists(twin)) << twin;
        // Compared inside EXPECT_TRUE so that a mismatch prints the file's name and not its binary
        // contents.
        EXPECT_TRUE(bsp_test::Slurp(entry.path()) == bsp_test::Slurp(twin))
            << entry.path().filename() << " differs";
    }
    std::string wrong;
    EXPECT_EQ(bsp_test::RunBspLine("items list --image '" + (dir.Path() / "none.dll").string() + "'", &wrong), 1);
    EXPECT_NE(wrong.find("the item provider image: cannot load " + (dir.Path() / "none.dll").string() +
                         ": No such file or directory"),
              std::string::npos)
        << wrong;
}

}  // namespace
