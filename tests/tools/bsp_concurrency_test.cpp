// Two commands at once: loops of bsp processes changing one image file, or one board state
// directory through two commands, run side by side. Every change a command acknowledged (exit
// 0) must be there at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/profile/firmware_image.h"
#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using bsp_test::Quote;
using bsp_test::RunTool;
using bsp_test::Slurp;

// All variables share one GUID, so they differ by name alone: the loop's letter and the round
// number.
constexpr const char* kGuid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";
constexpr int kRounds = 15;
constexpr int kItemRounds = 8;  // each round starts the 32-bit companion twice

class BspConcurrency : public ::testing::Test {
  protected:
    // A shell loop of `rounds` bsp runs; each acknowledged run appends its name to `log`.
    std::string Loop(const std::string& name, const std::string& command, int rounds) {
        // "&&" ties the log to exit code 0: only a run that reported success adds its name, such
        // as A7. Error text is collected in NAME.log.err for the failure messages. The parentheses
        // give each loop its own i, and the command is left unquoted so that a $i in it is filled
        // in on every round.
        const std::string log = Quote((dir_.Path() / (name + ".log")).string());
        return "(i=0; while [ $i -lt " + std::to_string(rounds) + " ]; do i=$((i+1)); " +
               Quote(BSP_TOOL_PATH) + " " + command + " >/dev/null 2>>" + log + ".err && echo " +
               name + "$i >>" + log + "; done)";
    }
    std::vector<std::string> Acknowledged(const std::string& name) {
        std::vector<std::string> out;
        // A loop that never succeeded leaves no log file; the stream then fails to open and the
        // list is empty, which the counts in the tests catch.
        std::ifstream in(dir_.Path() / (name + ".log"));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    double RunTogether(const std::string& a, const std::string& b) {
        const auto start = std::chrono::steady_clock::now();
        // Both loops go to the background, and the shell waits for both before the logs are read.
        // A plain "wait" returns 0 whatever the loops returned, so the status checked below says
        // only that the shell ran; failed commands show up in the logs.
        const std::string script = a + " & " + b + " & wait";
        // Quoting the whole script keeps the outer shell from expanding $i too early.
        // BSP_LOCK_WAIT is set on the inner shell, and every bsp in both loops inherits it.
        EXPECT_EQ(std::system(("BSP_LOCK_WAIT=60 sh -c " + Quote(script)).c_str()), 0);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::string List(const fs::path& image) {
        return RunTool(BSP_TOOL_PATH, {"nvram", "list", image.string()}, dir_.Path()).out;
    }
    bsp_test::TempDir dir_;
};

TEST_F(BspConcurrency, TwoNvramSetLoopsOnOneImageLoseNothing) {
    const fs::path image = dir_.Path() / "fw.bin";
    const std::vector<uint8_t> bytes = board::image::DefaultImage();
    // The stream is a temporary, closed at the end of the statement, so the image is complete on
    // disk before the first command opens it.
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The name stands outside the quotes so that the loop's shell expands $i. The data is always
    // two hex digits: round 12 gives 02.
    auto set = [&](const char* name) {
        return "nvram set " + Quote(image.string()) + " " + name + "$i --guid " + kGuid +
               " --attrs 3 --data 0$((i % 10))";
    };
    const double seconds = RunTogether(Loop("A", set("A"), kRounds), Loop("B", set("B"), kRounds));
    const std::string listed = List(image);
    int acknowledged = 0, present = 0;
    for (const char* loop : {"A", "B"}) {
        for (const std::string& name : Acknowledged(loop)) {
            ++acknowledged;
            // The space after the name matters: without it A1 would be found inside A10 to A15,
            // and its loss would go unnoticed.
            if (listed.find(name + " ") != std::string::npos) {
                ++present;
            } else {
                ADD_FAILURE() << name << " was acknowledged but is not in the image";
            }
        }
    }
    std::printf("[ figures  ] 2 x %d nvram set on one image in %.2f s: %d acknowledged, %d "
                "present\n",
                kRounds, seconds, acknowledged, present);
    // Nothing may be lost, but nothing may be refused either: a set that gave up because the other
    // loop held the image would lower the count below 30.
    EXPECT_EQ(acknowledged, 2 * kRounds) << Slurp(dir_.Path() / "A.log.err")
                                         << Slurp(dir_.Path() / "B.log.err");
}

TEST_F(BspConcurrency, AnUpdateAndNvramSetsOnTheBoardsFlashTakeTurns) {
    const fs::path state = dir_.Path() / "state", capsule = dir_.Path() / "d.CAP";
    ASSERT_EQ(RunTool(BSP_TOOL_PATH, {"capsule", "make", "default", "-o", capsule.string()},
                      dir_.Path())
                  .exitCode,
              0);
    // A first update creates the board's flash.bin.
    const std::string update = "flash update " + Quote(capsule.string()) +
                               " --flags partial --board " + Quote(state.string());
    // Must finish before the loops start, because the nvram loop opens flash.bin directly and
    // needs it to exist.
    ASSERT_EQ(std::system((Quote(BSP_TOOL_PATH) + " " + update + " >/dev/null 2>&1").c_str()), 0);
    // Names the same file that the update loop reaches through --board, so the two commands have
    // to keep out of each other's way although they get to it differently.
    const std::string set = "nvram set " + Quote((state / "flash.bin").string()) + " S$i --guid " +
                            kGuid + " --attrs 3 --data 0$((i % 10))";
    const double seconds = RunTogether(Loop("U", update, 4), Loop("S", set, kRounds));
    const std::string listed = List(state / "flash.bin");
    int present = 0;
    // Only the sets leave a name to look for. An update that read the flash, let a set finish and
    // then wrote its older copy back would remove that name.
    for (const std::string& name : Acknowledged("S")) {
        if (listed.find(name + " ") != std::string::npos) {
            ++present;
        } else {
            ADD_FAILURE() << name << " was acknowledged but an update wrote over it";
        }
    }
    std::printf("[ figures  ] 4 flash update + %d nvram set on one board in %.2f s: %zu + %zu "
                "acknowledged, %d sets present\n",
                kRounds, seconds, Acknowledged("U").size(), Acknowledged("S").size(), present);
    EXPECT_EQ(Acknowledged("U").size(), 4u) << Slurp(dir_.Path() / "U.log.err");
    EXPECT_EQ(Acknowledged("S").size(), static_cast<size_t>(kRounds))
        << Slurp(dir_.Path() / "S.log.err");
}

TEST_F(BspConcurrency, TwoItemsSetStoreLoopsOnOneBoardLoseNothing) {
    BSP_NEEDS_COMPANION();
    const fs::path state = dir_.Path() / "state";
    // Each loop flips its own item; before each change it reads the item back, so a value an
    // other command wrote over (a stale board saved again) shows as a mismatch.
    auto loop = [&](const std::string& name, const char* item) {
        const std::string bsp = Quote(BSP_TOOL_PATH) + " items ";
        const std::string board = " --board " + Quote(state.string());
        const std::string log = Quote((dir_.Path() / (name + ".log")).string());
        // "last" is empty in the first round, so nothing is read back then. Round 1 sets 1; round
        // 2 looks for "raw":1, before it sets 0, and writes lost2 if it finds anything else. The
        // comma in the pattern keeps 1 from matching 10. "last" changes only after a successful
        // set, so a failed one leaves the earlier value as the one expected.
        return "(i=0; last=; while [ $i -lt " + std::to_string(kItemRounds) + " ]; do i=$((i+1)); " +
               "if [ -n \"$last\" ]; then " + bsp + "get " + item + " --json" + board +
               " | grep -q \"\\\"raw\\\":$last,\" || echo lost$i >>" + log + ".lost; fi; " +
               bsp + "set " + item + " $((i % 2)) --store --json" + board +
               " >/dev/null 2>>" + log + ".err && last=$((i % 2)) && echo " + name + "$i >>" +
               log + "; done)";
    };
    // The loops use two different items on one board, so neither should ever see its own value
    // change between its rounds.
    const double seconds = RunTogether(loop("A", "0x10080003"), loop("B", "0x10080004"));
    const std::string lostA = Slurp(dir_.Path() / "A.log.lost");
    const std::string lostB = Slurp(dir_.Path() / "B.log.lost");
    std::printf("[ figures  ] 2 x %d items set --store on one board in %.2f s: %zu + %zu "
                "acknowledged, reverted: '%s' '%s'\n",
                kItemRounds, seconds, Acknowledged("A").size(), Acknowledged("B").size(),
                lostA.c_str(), lostB.c_str());
    EXPECT_EQ(Acknowledged("A").size(), static_cast<size_t>(kItemRounds))
        << Slurp(dir_.Path() / "A.log.err");
    EXPECT_EQ(Acknowledged("B").size(), static_cast<size_t>(kItemRounds))
        << Slurp(dir_.Path() / "B.log.err");
    // Each loop adds to its .lost file only on a mismatch, so any text here names the loop's round
    // in which an acknowledged value was gone.
    EXPECT_EQ(lostA + lostB, "") << "an acknowledged value was reverted";
}

}  // namespace
