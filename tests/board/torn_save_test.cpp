// A save brings flash.bin up to date in place, one write per program or erase of the chip and
// in their order. A process killed between two of those writes, or inside one, leaves the file
// as a power cut leaves a flash chip: some operations done, the next one cut short. The store
// survives that by design: every change a save acknowledged is there at the next start, the
// change being saved is either there or not, and the next change is stored as usual.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "board/firmware/smm/smm_variables.h"
#include "board/firmware/smm/variable_smi_client.h"
#include "board/machine/mapped_bytes.h"
#include "board/profile/board.h"
#include "support/board_fixture.h"

namespace {

namespace fs = std::filesystem;
using board::Board;

constexpr EFI_GUID kGuid = {
    0x6B3A1F20, 0x0C4D, 0x4E8A, {0x9B, 0x11, 0x42, 0x7E, 0x5A, 0x01, 0x33, 0xC2}};
constexpr uint32_t kAttributes = 0x07;  // non-volatile, boot and runtime access
constexpr size_t kValueBytes = 700;     // a record that spans more than one write

std::vector<uint8_t> Value(uint8_t n) { return std::vector<uint8_t>(kValueBytes, n); }

// The running board of a directory, as the variable commands use it.
struct Running {
    std::unique_ptr<Board> board;
    std::unique_ptr<board::VariableSmiClient> client;
    std::string error;

    explicit Running(const fs::path& dir) {
        board = Board::Open(dir, error);
        if (!board) return;
        board->Install();
        board::SmmVariables* v = board::SmmVariables::Of(*board);
        if (v == nullptr || !v->BootTo(board::SmmVariables::Phase::kRuntime)) {
            error = v ? v->Error() : "no variable driver";
            board.reset();
            return;
        }
        client = std::make_unique<board::VariableSmiClient>(*v->Environment());
    }
    bool Set(const char16_t* name, const std::vector<uint8_t>& data) {
        return client->SetVariable(name, kGuid, kAttributes, data) == EFI_SUCCESS &&
               board->Save(error);
    }
    std::vector<uint8_t> Get(const char16_t* name) {
        std::vector<uint8_t> data;
        uint32_t attributes = 0;
        return client->GetVariable(name, kGuid, &attributes, &data, 4096) == EFI_SUCCESS
                   ? data
                   : std::vector<uint8_t>{};
    }
};

// The write the process dies at, and whether it dies before it or halfway through it.
int64_t g_writes = 0;
int64_t g_dieAt = -1;
bool g_dieInside = false;

int64_t DyingWriter(int fd, const void* bytes, size_t length, uint64_t offset) {
    if (g_writes++ == g_dieAt) {
        if (g_dieInside) (void)!::pwrite(fd, bytes, length / 2, static_cast<off_t>(offset));
        ::kill(::getpid(), SIGKILL);
    }
    return ::pwrite(fd, bytes, length, static_cast<off_t>(offset));
}

int64_t CountingWriter(int fd, const void* bytes, size_t length, uint64_t offset) {
    ++g_writes;
    return ::pwrite(fd, bytes, length, static_cast<off_t>(offset));
}

TEST(TornSave, AProcessKilledBetweenOrInsideTheWritesOfASaveLosesNothingAcknowledged) {
    bsp_test::TempDir tmp;
    const fs::path dir = tmp.Path() / "board";
    {
        Running r(dir);
        ASSERT_TRUE(r.board) << r.error;
        ASSERT_TRUE(r.Set(u"Keep", {0x4B})) << r.error;
        ASSERT_TRUE(r.Set(u"Counter", Value(1))) << r.error;
    }
    // How many writes one change of the counter takes.
    int64_t writesPerSave = 0;
    {
        Running r(dir);
        ASSERT_TRUE(r.board) << r.error;
        g_writes = 0;
        board::MappedBytes::SetFileWriterForTesting(CountingWriter);
        ASSERT_TRUE(r.Set(u"Counter", Value(2))) << r.error;
        board::MappedBytes::SetFileWriterForTesting(nullptr);
        writesPerSave = g_writes;
    }
    ASSERT_GE(writesPerSave, 2) << "a change of a record is written in more than one piece";
    uint8_t acknowledged = 2;
    int trials = 0;
    for (int64_t n = 0; n < writesPerSave; ++n) {
        for (bool inside : {false, true}) {
            SCOPED_TRACE("killed " + std::string(inside ? "inside" : "before") + " write " +
                         std::to_string(n));
            const uint8_t next = static_cast<uint8_t>(acknowledged + 1);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                Running r(dir);
                if (!r.board) ::_exit(2);
                g_writes = 0;
                g_dieAt = n;
                g_dieInside = inside;
                board::MappedBytes::SetFileWriterForTesting(DyingWriter);
                r.Set(u"Counter", Value(next));
                ::_exit(3);  // the writer should have ended the process
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
            ++trials;

            Running after(dir);
            ASSERT_TRUE(after.board) << "the image no longer starts: " << after.error;
            EXPECT_EQ(after.Get(u"Keep"), std::vector<uint8_t>{0x4B});
            const std::vector<uint8_t> counter = after.Get(u"Counter");
            EXPECT_TRUE(counter == Value(acknowledged) || counter == Value(next))
                << "the counter holds " << counter.size() << " bytes of "
                << (counter.empty() ? -1 : counter[0]) << ", neither the acknowledged "
                << int(acknowledged) << " nor the next";
            // The next change is stored as usual over what the killed one left.
            ASSERT_TRUE(after.Set(u"Counter", Value(static_cast<uint8_t>(next + 1))))
                << after.error;
            acknowledged = static_cast<uint8_t>(next + 1);
        }
    }
    Running last(dir);
    ASSERT_TRUE(last.board) << last.error;
    EXPECT_EQ(last.Get(u"Counter"), Value(acknowledged));
    std::printf("[ figures  ] %lld writes per save of a %zu-byte value, %d processes killed\n",
                static_cast<long long>(writesPerSave), kValueBytes, trials);
}

}  // namespace
