// One board, one writer at a time: processes that change the same board state directory at
// once take turns, so no acknowledged change is lost; a lock that stays taken is reported with
// the process that holds it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "board/profile/board.h"
#include "support/board_fixture.h"

namespace {

namespace fs = std::filesystem;
using board::Board;
using board::LockMode;

// One 64-bit MSR value holds two 32-bit counters, the low half for child 0 and the high half for
// child 1. Both children rewrite the whole value, so a change made from a stale read would wipe
// out counts of the other child.
constexpr uint32_t kCounterMsr = 0x1AD;  // kept in the board state directory
// The number of acknowledged rounds travels back as an exit status, which keeps only 8 bits, so
// this must not exceed 255.
constexpr int kRounds = 20;

// One round: open the board for a change, add one to this process's half of the MSR, save.
bool CountOnce(const fs::path& dir, int half) {
    std::string error;
    // The exclusive open comes before the MSR is read, and b lives until after the save. Read,
    // change and write-back are therefore one turn that the other process can't enter halfway.
    std::unique_ptr<Board> b = Board::Open(dir, error, LockMode::kExclusive);
    if (!b) return false;
    const uint64_t value = b->GetMachine().Cpu().Msr(kCounterMsr);
    // For half 1 the mask is 0xFFFFFFFF00000000: a value of 0x0000000300000005 gives count 3 + 1 =
    // 4 and is stored as 0x0000000400000005, leaving the 5 of half 0 as it was read.
    const uint64_t mask = 0xFFFFFFFFull << (32 * half);
    const uint64_t count = ((value & mask) >> (32 * half)) + 1;
    b->GetMachine().Cpu().SetMsr(kCounterMsr, (value & ~mask) | (count << (32 * half)));
    return b->Save(error);
}

TEST(StateLock, TwoProcessesChangingOneBoardLoseNothing) {
    bsp_test::TempDir tmp;
    const fs::path dir = tmp.Path() / "board";
    {
        // The block ends this Board before the fork, so neither child inherits an open one.
        std::string error;
        auto b = Board::Open(dir, error);
        ASSERT_NE(b, nullptr) << error;
        b->GetMachine().Cpu().SetMsr(kCounterMsr, 0);
        ASSERT_TRUE(b->Save(error)) << error;
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t children[2];
    for (int half = 0; half < 2; ++half) {
        children[half] = ::fork();
        ASSERT_GE(children[half], 0);
        if (children[half] == 0) {
            // The child must not return into the test runner. It leaves through _exit, which skips
            // the exit handlers and unflushed stdio buffers copied from the parent, and hands over
            // its count as the status.
            int acknowledged = 0;
            // A refused round isn't tried again; it only lowers the count, which the parent then
            // sees as fewer than kRounds.
            for (int i = 0; i < kRounds; ++i) acknowledged += CountOnce(dir, half) ? 1 : 0;
            ::_exit(acknowledged);
        }
    }
    int acknowledged[2] = {};
    for (int half = 0; half < 2; ++half) {
        int status = 0;
        // Both children are reaped before the board is read, so the final value is settled. A
        // child ended by a signal has no valid exit status, hence the WIFEXITED check before the
        // count is taken.
        ASSERT_EQ(::waitpid(children[half], &status, 0), children[half]);
        ASSERT_TRUE(WIFEXITED(status));
        acknowledged[half] = WEXITSTATUS(status);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string error;
    auto b = Board::Open(dir, error, LockMode::kShared);
    ASSERT_NE(b, nullptr) << error;
    const uint64_t value = b->GetMachine().Cpu().Msr(kCounterMsr);
    // With 20 rounds each the value is 0x0000001400000014, which splits into 20 and 20.
    const int present[2] = {static_cast<int>(value & 0xFFFFFFFF), static_cast<int>(value >> 32)};
    std::printf("[ figures  ] 2 processes x %d changes of one board in %.2f s: acknowledged %d + "
                "%d, present %d + %d\n",
                kRounds, seconds, acknowledged[0], acknowledged[1], present[0], present[1]);
    for (int half = 0; half < 2; ++half) {
        // The two checks tell failures apart: the first catches a round whose open or save failed,
        // the second a save that reported success but was overwritten.
        EXPECT_EQ(acknowledged[half], kRounds) << "a change was refused";
        EXPECT_EQ(present[half], acknowledged[half]) << "an acknowledged change was lost";
    }
}

TEST(StateLock, ReadersShareAndAWriterThatWaitsTooLongNamesTheHolder) {
    bsp_test::TempDir tmp;
    const fs::path dir = tmp.Path() / "board";
    fs::create_directory(dir);
    for (LockMode held : {LockMode::kShared, LockMode::kExclusive}) {
        SCOPED_TRACE(held == LockMode::kShared ? "a reader holds it" : "a writer holds it");
        // One pipe for each direction: the child reports on ready that its open is over, and the
        // parent releases it through done.
        int ready[2], done[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string error;
            // Opened after the fork, so the holder is the child and its pid is the one the error
            // text has to name.
            auto b = Board::Open(dir, error, held);
            // A failed open is reported as 'n', so the parent stops at its check instead of
            // testing against a lock nobody holds.
            char c = b ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(done[0], &c, 1);  // hold the board until the parent is done
            ::_exit(0);
        }
        char c = 0;
        // Blocks until the child has tried its open; otherwise the parent could get to the board
        // first.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ASSERT_EQ(c, 'y');
        ::setenv("BSP_LOCK_WAIT", "0.2", 1);
        std::string error;
        auto reader = Board::Open(dir, error, LockMode::kShared);
        // A second reader gets in beside a reader, but not beside a writer.
        EXPECT_EQ(reader != nullptr, held == LockMode::kShared) << error;
        // Drops the parent's own shared hold before the exclusive open, leaving the child as the
        // only holder that can block it.
        reader.reset();
        // Started after the reader's attempt, which may itself have waited. The 0.2 s setting
        // gives the 200 ms lower bound; there is no upper bound, so a slow machine doesn't fail
        // the test.
        const auto start = std::chrono::steady_clock::now();
        auto writer = Board::Open(dir, error, LockMode::kExclusive);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(writer, nullptr);
        EXPECT_GE(waited, std::chrono::milliseconds(200));
        EXPECT_NE(error.find("is in use by process " + std::to_string(child)), std::string::npos)
            << error;
        ::unsetenv("BSP_LOCK_WAIT");
        (void)!::write(done[1], "x", 1);
        ::waitpid(child, nullptr, 0);
        for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    }
    // Free again once the holder is gone.
    std::string error;
    EXPECT_NE(Board::Open(dir, error, LockMode::kExclusive), nullptr) << error;
}

// A writer that waited for a file which the holder replaced (renamed a new file over it)
// locks the new file, not the old one that nothing names any more.
TEST(StateLock, ALockAwaitedOnAReplacedFileIsTakenOnTheNewFile) {
    bsp_test::TempDir tmp;
    const fs::path file = tmp.Path() / "image.bin";
    std::ofstream(file) << "old";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        ::flock(fd, LOCK_EX);
        (void)!::write(ready[1], "y", 1);
        ::usleep(100000);  // the parent is waiting for the lock by now
        std::ofstream(tmp.Path() / "new.bin") << "new";
        ::rename((tmp.Path() / "new.bin").c_str(), file.c_str());
        ::_exit(0);  // the old file's lock goes with the process
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    board::FileLock lock;
    std::string error;
    ASSERT_TRUE(lock.Acquire(file, LockMode::kExclusive, std::chrono::seconds(10), error)) << error;
    ::waitpid(holder, nullptr, 0);
    const int probe = ::open(file.c_str(), O_RDONLY);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the file the path names now is not locked";
    ::close(probe);
    ::close(ready[0]);
    ::close(ready[1]);
}

// BSP_LOCK_WAIT is a plain number of seconds; anything else is refused with a message, by the
// board too, instead of waiting some other time.
TEST(StateLock, TheLockWaitIsAPlainNumberOfSecondsOrAnError) {
    struct Case {
        const char* text;
        long long milliseconds;  // -1: refused
    };
    const Case cases[] = {
        {"", 10000},  {"0", 0},    {"0.25", 250}, {"2", 2000},   {"86400", 86400000},
        {"-1", -1},   {"nan", -1}, {"inf", -1},   {"1e3", -1},   {"0x10", -1},
        {" 1", -1},   {"2s", -1},  {"86401", -1}, {".", -1},     {"-0", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        std::chrono::milliseconds wait{-7};
        std::string error;
        const bool ok = board::ParseLockWait(c.text, wait, error);
        EXPECT_EQ(ok, c.milliseconds >= 0) << error;
        if (ok) {
            EXPECT_EQ(wait.count(), c.milliseconds);
        } else {
            EXPECT_NE(error.find("BSP_LOCK_WAIT is \"" + std::string(c.text) + "\""),
                      std::string::npos)
                << error;
        }
    }
    bsp_test::TempDir tmp;
    ::setenv("BSP_LOCK_WAIT", "-5", 1);
    std::string error;
    EXPECT_EQ(Board::Open(tmp.Path() / "board", error), nullptr);
    ::unsetenv("BSP_LOCK_WAIT");
    EXPECT_NE(error.find("BSP_LOCK_WAIT"), std::string::npos) << error;
}

}  // namespace
