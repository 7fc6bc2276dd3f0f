// The file layer where a write can go wrong from outside: a signal or a kill in the middle of
// it, a link to nowhere, the mode of a new file, an input or a state file cut short by another
// program while the tool has it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "board/firmware/flash_smi/flash_firmware.h"
#include "board/profile/board.h"
#include "board/profile/file_io.h"
#include "board/profile/mapped_file.h"
#include "board/profile/temporary_file.h"
#include "support/board_fixture.h"
#include "support/sanitized_build.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
}

bool HasTemporary(const fs::path& dir) {
    for (const std::string& name : Names(dir)) {
        if (board::IsTemporaryName(name)) return true;
    }
    return false;
}

// A child that writes a large file through WriteFileAtomically, stopped by `signal` as soon as
// its temporary shows.
int WriteAndSignal(const fs::path& target, int signal) {
    const pid_t child = ::fork();
    if (child == 0) {
        const Bytes big(size_t{48} << 20, 0x5A);
        board::WriteFileAtomically(target, big);
        ::_exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!HasTemporary(target.parent_path()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(FileSafety, ASignalDuringAWriteRemovesItsTemporaryAndAKilledWritersIsRemovedByTheNext) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        bsp_test::TempDir tmp;
        const fs::path target = tmp.Path() / "image.cap";
        const int status = WriteAndSignal(target, signal);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the write finished before the signal came";
        EXPECT_EQ(WTERMSIG(status), signal) << "the process ends by the signal, as it would have";
        EXPECT_EQ(Names(tmp.Path()), std::vector<std::string>{});
    }
    bsp_test::TempDir tmp;
    const fs::path target = tmp.Path() / "image.cap";
    const int status = WriteAndSignal(target, SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(HasTemporary(tmp.Path())) << "nothing can clean up after SIGKILL";
    std::ofstream(tmp.Path() / ".other.tmp-abcdef") << "another file's, held by nobody";
    EXPECT_EQ(board::WriteFileAtomically(target, Bytes{1, 2, 3}), "");
    EXPECT_EQ(Names(tmp.Path()), (std::vector<std::string>{".other.tmp-abcdef", "image.cap"}))
        << "the next write of the file removes its stale temporary, and only that";
}

TEST(FileSafety, ATemporaryStillHeldByItsWriterIsNotStale) {
    bsp_test::TempDir tmp;
    const int dir = ::open(tmp.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    {
        board::TemporaryFile held;
        ASSERT_TRUE(held.Create(dir, "state.bin", 0600));
        board::RemoveStaleTemporaries(dir, "");
        EXPECT_TRUE(fs::exists(tmp.Path() / held.Name()));
    }
    EXPECT_EQ(Names(tmp.Path()), std::vector<std::string>{}) << "gone with its writer";
    ::close(dir);
}

TEST(FileSafety, ANewOutputGetsTheUmasksModeAndALinkToNothingIsRefused) {
    bsp_test::TempDir tmp;
    const mode_t old = ::umask(027);
    EXPECT_EQ(board::WriteFileAtomically(tmp.Path() / "new.bin", Bytes{1}), "");
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat((tmp.Path() / "new.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    fs::create_symlink(tmp.Path() / "missing" / "x.bin", tmp.Path() / "dangling.bin");
    const std::string error = board::WriteFileAtomically(tmp.Path() / "dangling.bin", Bytes{1});
    EXPECT_NE(error.find("is a symbolic link to a missing file; refusing"), std::string::npos)
        << error;
    EXPECT_FALSE(fs::exists(tmp.Path() / "missing"));
}

// An input is a copy taken when it is opened: cut short or rewritten afterwards, it reads as it
// was (a mapping of the file would fault on the missing pages and crash the tool).
TEST(FileSafety, AnInputCutShortAfterItWasOpenedReadsAsItWas) {
    bsp_test::TempDir tmp;
    const fs::path file = tmp.Path() / "capsule.bin";
    const Bytes bytes(size_t{3} << 20, 0xA5);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    board::MappedFile input;
    std::string error;
    ASSERT_TRUE(input.Open(file, 4u << 20, error)) << error;
    fs::resize_file(file, 4096);
    std::ofstream(file, std::ios::binary | std::ios::in) << "changed";
    EXPECT_EQ(Bytes(input.Data(), input.Data() + input.Size()), bytes);
}

// The flash image of a board state is the one file the tool maps, owned by the user and locked:
// should another program cut it short all the same, the tool stops with a message instead of
// dying of SIGBUS.
TEST(FileSafety, AFlashImageCutShortUnderTheBoardStopsItWithAMessage) {
    if (kSanitizedBuild) GTEST_SKIP() << "the sanitizer's own SIGBUS handler reports the fault";
    bsp_test::TempDir tmp;
    const fs::path dir = tmp.Path() / "board";
    std::string error;
    {
        auto b = board::Board::Open(dir, error);
        ASSERT_NE(b, nullptr) << error;
        ASSERT_TRUE(b->Save(error)) << error;
    }
    int errors[2];
    ASSERT_EQ(::pipe(errors), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(errors[1], 2);
        auto b = board::Board::Open(dir, error, board::LockMode::kShared);
        if (!b) ::_exit(2);
        fs::resize_file(dir / "flash.bin", 0);
        std::vector<uint8_t> image = board::FlashFirmware::Of(*b)->Image();  // reads every page
        ::_exit(image.empty() ? 3 : 4);
    }
    ::close(errors[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::string said(512, '\0');
    said.resize(
        static_cast<size_t>(std::max<ssize_t>(0, ::read(errors[0], said.data(), said.size()))));
    ::close(errors[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(said.find("flash image file was cut short by another program"), std::string::npos)
        << said;
}

}  // namespace
