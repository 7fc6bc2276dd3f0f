// The board state directory: round trip between separate boards, atomic files, clear errors,
// and where the tools look for it.
#include "board/profile/state_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <utility>

#include "board/firmware/flash_smi/flash_firmware.h"
#include "board/machine/mapped_bytes.h"
#include "board/profile/board.h"
#include "board/profile/firmware_image.h"
#include "support/board_fixture.h"

namespace {

using board::Board;
namespace fs = std::filesystem;

// Saves boards to temporary directories, opens them again and compares, to pin down what a state
// directory keeps and when its files may be touched. The usual path is Board::Open, a change
// through the processor, PCI or flash objects, Save, and a second Open that must see the change. A
// board opened for changes locks its directory until it is destroyed, so the tests close one, by
// scope or reset, before opening the next. Inode numbers tell a replaced file from one left in
// place or written in place, and a recording writer shows the in-place writes themselves.
void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Stream buffer iterators copy the bytes as they are, white space included. A file that cannot be
// opened gives an empty string.
std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StateDirectory, ChangesMadeByOneBoardAreSeenByTheNextOne) {
    bsp_test::TempDir tmp;
    const fs::path dir = tmp.Path() / "board";
    std::string error;
    {
        auto first = Board::Open(dir, error);
        ASSERT_NE(first, nullptr) << error;
        // Opening to change the board makes the directory to lock it, but writes no file.
        EXPECT_TRUE(fs::is_empty(dir)) << "opening alone writes nothing";
        // A shared open of a directory that does not exist still yields a board, with nothing made
        // on disk.
        EXPECT_NE(Board::Open(tmp.Path() / "other", error, board::LockMode::kShared), nullptr);
        EXPECT_FALSE(fs::exists(tmp.Path() / "other")) << "reading creates nothing";
        first->GetMachine().Cpu().SetMsr(0x1AD, 0x2020202020202020);
        first->Pci().Find(0, 0, 0)->Write32(0x54, 0x1);
        ASSERT_TRUE(first->Save(error)) << error;
    }
    // The first board went out of scope above and gave up its lock, so this exclusive open can
    // succeed.
    auto second = Board::Open(dir, error);
    ASSERT_NE(second, nullptr) << error;
    EXPECT_EQ(second->GetMachine().Cpu().Msr(0x1AD), 0x2020202020202020u);
    EXPECT_EQ(second->Pci().Find(0, 0, 0)->Read32(0x54), 0x1u);
    // An MSR the first board never set must still equal the one on a freshly built board.
    EXPECT_EQ(second->GetMachine().Cpu().Msr(0xCE), Board().GetMachine().Cpu().Msr(0xCE));
    for (const auto& entry : fs::directory_iterator(dir)) {
        // The search runs over the whole path, so the temporary directory's own name must not
        // contain ".tmp" either.
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos)
            << "temporary file left behind: " << entry.path();
    }
    EXPECT_TRUE(fs::exists(dir / "board-state"));
    EXPECT_TRUE(fs::exists(dir / "processor.bin"));
}

TEST(StateDirectory, OnlyChangedPartsAreRewritten) {
    bsp_test::TempDir tmp;
    std::string error;
    auto b = Board::Open(tmp.Path(), error);
    ASSERT_NE(b, nullptr) << error;
    ASSERT_TRUE(b->Save(error)) << error;
    auto inode = [&](const char* file) {
        struct stat st {};
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void and
        // this lambda returns the inode number.
        EXPECT_EQ(stat((tmp.Path() / file).c_str(), &st), 0) << file;
        return st.st_ino;
    };
    const auto processor = inode("processor.bin"), pci = inode("pci-config.bin");
    // Touches PCI configuration only, so the processor part has no reason to be saved again.
    b->Pci().Find(0, 2, 0)->Write16(0x04, 0);
    ASSERT_TRUE(b->Save(error)) << error;
    EXPECT_EQ(inode("processor.bin"), processor);
    // A replacement file is written while the old one still exists, so the two cannot share an
    // inode number.
    EXPECT_NE(inode("pci-config.bin"), pci);
}

TEST(StateDirectory, AnEmptyDirectoryIsAFreshBoardAndAMissingPartKeepsItsDefault) {
    bsp_test::TempDir tmp;
    std::string error;
    // The opened board is a temporary that dies with this statement, which frees the directory for
    // the save below.
    ASSERT_NE(Board::Open(tmp.Path(), error), nullptr) << error;
    Board b;
    b.GetMachine().Cpu().SetMsr(0x620, 0x0A0A);
    ASSERT_TRUE(b.SaveTo(tmp.Path(), error)) << error;
    // The board-state marker stays, so the directory is still accepted and only the processor
    // falls back to its defaults: MSR 0x620 must not come back as 0x0A0A.
    fs::remove(tmp.Path() / "processor.bin");
    auto reopened = Board::Open(tmp.Path(), error);
    ASSERT_NE(reopened, nullptr) << error;
    EXPECT_EQ(reopened->GetMachine().Cpu().Msr(0x620), Board().GetMachine().Cpu().Msr(0x620));
}

// The flash comes from flash.bin when the directory has one and from the built-in image when
// it has none; an opened board saves it again only when it changed.
TEST(StateDirectory, TheFlashIsTheSavedImageOrTheDefaultAndIsRewrittenOnlyWhenChanged) {
    bsp_test::TempDir tmp;
    std::string error;
    const std::vector<uint8_t>& builtIn = board::image::DefaultImage();
    auto flashOf = [](Board& b) { return board::FlashFirmware::Of(b)->Image(); };
    {
        auto b = Board::Open(tmp.Path(), error);
        ASSERT_NE(b, nullptr) << error;
        EXPECT_EQ(flashOf(*b), builtIn);
        const uint8_t zero = 0;
        // Programming can only clear bits, so a zero byte gives zero whatever the image held at
        // that address.
        ASSERT_TRUE(board::FlashFirmware::Of(*b)->Chip().Program(0x7FFFFF, &zero, 1));
        ASSERT_TRUE(b->Save(error)) << error;
    }
    struct stat before {};
    ASSERT_EQ(stat((tmp.Path() / "flash.bin").c_str(), &before), 0);
    {
        auto b = Board::Open(tmp.Path(), error);
        ASSERT_NE(b, nullptr) << error;
        std::vector<uint8_t> expected = builtIn;
        expected[0x7FFFFF] = 0;
        EXPECT_EQ(flashOf(*b), expected);
        // Nothing has changed since this board loaded the file, so the save must leave flash.bin
        // alone.
        ASSERT_TRUE(b->Save(error)) << error;
        struct stat after {};
        ASSERT_EQ(stat((tmp.Path() / "flash.bin").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged flash is not written again";
        const uint8_t cleared = 0;
        // A change made on top of a loaded image must be saved too, not only one made on the
        // built-in image.
        ASSERT_TRUE(board::FlashFirmware::Of(*b)->Chip().Program(0x7FFFFE, &cleared, 1));
        ASSERT_TRUE(b->Save(error)) << error;
    }
    {
        auto b = Board::Open(tmp.Path(), error);
        ASSERT_NE(b, nullptr) << error;
        EXPECT_EQ(flashOf(*b)[0x7FFFFE], 0);
    }
    // The other state files stay, so this shows the fallback for a missing flash.bin alone and not
    // for an empty directory.
    fs::remove(tmp.Path() / "flash.bin");
    auto fresh = Board::Open(tmp.Path(), error);
    ASSERT_NE(fresh, nullptr) << error;
    EXPECT_EQ(flashOf(*fresh), builtIn);
}

// The writes a save makes to flash.bin in place, as (offset, length).
std::vector<std::pair<uint64_t, size_t>> g_writes;

// Notes the range asked for and then performs the real write, so the file on disk still ends up
// with the right contents. The note is made before the write, so a failed or short write is listed
// with its full length.
int64_t RecordWrite(int fd, const void* bytes, size_t length, uint64_t offset) {
    g_writes.emplace_back(offset, length);
    return ::pwrite(fd, bytes, length, static_cast<off_t>(offset));
}

// Records for as long as the object lives. The destructor puts the normal writer back even when an
// assertion leaves the test early, so later tests do not write through RecordWrite.
class RecordedWrites {
  public:
    RecordedWrites() {
        g_writes.clear();
        board::MappedBytes::SetFileWriterForTesting(RecordWrite);
    }
    ~RecordedWrites() { board::MappedBytes::SetFileWriterForTesting(nullptr); }
};

// A save brings flash.bin up to date in place with what the chip did, in its order: nothing
// for a write that changed no byte, the range of a program, an erase and the program after
// it. A change the chip did not make (an image loaded over it) replaces the file whole.
TEST(StateDirectory, TheFlashFileGetsTheChipsOwnChangesInPlace) {
    bsp_test::TempDir tmp;
    std::string error;
    const fs::path file = tmp.Path() / "flash.bin";
    auto inode = [&] {
        struct stat st {};
        EXPECT_EQ(stat(file.c_str(), &st), 0);
        return st.st_ino;
    };
    {
        auto b = Board::Open(tmp.Path(), error);
        ASSERT_NE(b, nullptr) << error;
        // This save creates flash.bin, so the board opened next has a loaded file to update in
        // place.
        ASSERT_TRUE(b->Save(error)) << error;
    }
    const std::vector<uint8_t>& builtIn = board::image::DefaultImage();
    // The start of a 4096-byte block, as erasing works on whole blocks: 0x7FF000 is 0x7FF times
    // 0x1000.
    constexpr uint32_t kBlock = 0x7FF000;
    auto b = Board::Open(tmp.Path(), error);
    ASSERT_NE(b, nullptr) << error;
    board::FlashChip& chip = board::FlashFirmware::Of(*b)->Chip();
    const ino_t first = inode();
    // Installed only after the first save, so the list starts without the writes that created the
    // file.
    RecordedWrites writes;
    using Writes = std::vector<std::pair<uint64_t, size_t>>;

    const std::vector<uint8_t> ones(16, 0xFF);
    ASSERT_TRUE(chip.Program(kBlock, ones.data(), ones.size()));  // clears no bit
    ASSERT_TRUE(b->Save(error)) << error;
    EXPECT_EQ(g_writes, Writes{}) << "a write that changed no byte is no change";

    const uint8_t zero = 0;
    ASSERT_TRUE(chip.Program(kBlock + 0x123, &zero, 1));
    ASSERT_TRUE(b->Save(error)) << error;
    // The earlier 16-byte program appears here as well: its own save wrote nothing, and its range
    // now goes out ahead of the single byte at 0x7FF123.
    EXPECT_EQ(g_writes, (Writes{{kBlock, 16}, {kBlock + 0x123, 1}}));
    g_writes.clear();
    ASSERT_TRUE(b->Save(error)) << error;
    EXPECT_EQ(g_writes, Writes{}) << "saved once, then unchanged";

    // The erase sets the block back to ones. Without it the byte cleared at 0x7FF123 could not
    // regain its built-in value, since programming never sets a bit.
    ASSERT_TRUE(chip.EraseBlock(kBlock));
    ASSERT_TRUE(chip.Program(kBlock, builtIn.data() + kBlock, board::FlashChip::kBlockSize));
    ASSERT_TRUE(b->Save(error)) << error;
    // Both ranges are the same 4096 bytes, yet they are kept as two writes in the chip's order and
    // not merged into one.
    EXPECT_EQ(g_writes, (Writes{{kBlock, 4096}, {kBlock, 4096}})) << "the erase, then the program";
    EXPECT_EQ(inode(), first) << "written in place";

    g_writes.clear();
    std::vector<uint8_t> other = builtIn;
    // Flipping all bits makes the byte differ from the built-in image whatever its value there.
    other[0x100] ^= 0xFF;
    board::FlashFirmware::Of(*b)->LoadImage(other);
    ASSERT_TRUE(b->Save(error)) << error;
    EXPECT_EQ(g_writes, Writes{});
    EXPECT_NE(inode(), first) << "an image the chip did not program replaces the file";
    // Releases the lock on the directory, without which the next open would have to wait for this
    // same test.
    b.reset();
    auto reopened = Board::Open(tmp.Path(), error);
    ASSERT_NE(reopened, nullptr) << error;
    EXPECT_EQ(board::FlashFirmware::Of(*reopened)->Image(), other);
}

// A new state directory (with the parents it needs) is private to the user, and so is every
// state file, whatever the umask.
TEST(StateDirectory, NewDirectoriesAndStateFilesArePrivate) {
    bsp_test::TempDir tmp;
    const fs::path dir = tmp.Path() / "state" / "bsp" / "board";
    // With a umask of zero the system takes no permission bits away, so the private modes checked
    // below must come from the board code itself. The umask belongs to the whole process and is
    // put back afterwards.
    const mode_t old = ::umask(0);
    std::string error;
    {
        auto b = Board::Open(dir, error);
        ASSERT_NE(b, nullptr) << error;
        ASSERT_TRUE(b->Save(error)) << error;
    }
    ::umask(old);
    auto mode = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        // The mask drops the file type and keeps the permission, set-id and sticky bits, so a
        // stray special bit would fail the comparison as well.
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(tmp.Path() / "state"), 0700u);
    EXPECT_EQ(mode(dir), 0700u);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(mode(entry.path()), 0600u) << entry.path();
}

// What a save killed outright left behind (a temporary nobody holds) is removed by the next
// command that changes the board; one that only reads it leaves the directory as it is.
TEST(StateDirectory, TheNextChangeRemovesTemporariesLeftByAKilledSave) {
    bsp_test::TempDir tmp;
    std::string error;
    // Makes a valid state directory first, so that the stray temporary is the only thing out of
    // the ordinary in it.
    ASSERT_TRUE(Board().SaveTo(tmp.Path(), error)) << error;
    WriteFile(tmp.Path() / ".flash.bin.tmp-Ab12Cd", std::string(4096, 'x'));
    EXPECT_NE(Board::Open(tmp.Path(), error, board::LockMode::kShared), nullptr) << error;
    EXPECT_TRUE(fs::exists(tmp.Path() / ".flash.bin.tmp-Ab12Cd"));
    // Opening for a change is enough to clear the temporary; no save is made here.
    EXPECT_NE(Board::Open(tmp.Path(), error), nullptr) << error;
    EXPECT_FALSE(fs::exists(tmp.Path() / ".flash.bin.tmp-Ab12Cd"));
}

// What a board saves goes over the files it loaded and nothing else: a state file that another
// program replaced while the command worked (a link to somewhere else, another file) is left
// as it is, and the save fails saying so.
TEST(StateDirectory, AFileReplacedWhileTheBoardWasOpenIsNotWrittenOver) {
    for (const char* part : {"flash.bin", "processor.bin"}) {
        SCOPED_TRACE(part);
        bsp_test::TempDir tmp;
        const fs::path dir = tmp.Path() / "board";
        std::string error;
        ASSERT_TRUE(Board().SaveTo(dir, error)) << error;
        auto b = Board::Open(dir, error);
        ASSERT_NE(b, nullptr) << error;
        // Replaced as programs replace files: a new one renamed over the name. (The loaded file
        // is kept alive, so that its inode number is not handed to the new one.)
        fs::create_hard_link(dir / part, tmp.Path() / "loaded");
        // The link's target lies outside the state directory, so a save that followed the link
        // would be seen in its contents.
        const fs::path elsewhere = tmp.Path() / "elsewhere.bin";
        WriteFile(elsewhere, "not the board's");
        fs::create_symlink(elsewhere, dir / "link");
        fs::rename(dir / "link", dir / part);
        const uint8_t zero = 0;
        // Both the flash and the processor are changed, so whichever file this round replaced is
        // due to be written.
        ASSERT_TRUE(board::FlashFirmware::Of(*b)->Chip().Program(0x7FFFFF, &zero, 1));
        b->GetMachine().Cpu().SetMsr(0x1AD, 0x1111);
        EXPECT_FALSE(b->Save(error));
        EXPECT_NE(error.find(std::string(part) + " is a symbolic link"), std::string::npos)
            << error;
        EXPECT_TRUE(fs::is_symlink(dir / part));
        EXPECT_EQ(ReadText(elsewhere), "not the board's");

        WriteFile(dir / "other", "another file");
        fs::rename(dir / "other", dir / part);
        // The failed save did not drop the changes: the same board tries again, and this time
        // meets an ordinary file that is not the one it loaded.
        EXPECT_FALSE(b->Save(error));
        EXPECT_NE(error.find("was replaced by another program"), std::string::npos) << error;
        EXPECT_EQ(ReadText(dir / part), "another file");
    }
}

TEST(StateDirectory, DamagedDirectoriesAreRefusedWithAMessageSayingWhy) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*damage)(const fs::path&);
        const char* message;
    };
    const Case cases[] = {
        {"no marker", [](const fs::path& d) { fs::remove(d / "board-state"); },
         "not a board state directory"},
        {"other version",
         [](const fs::path& d) { WriteFile(d / "board-state", "bsp board state 9\n"); },
         "unsupported or damaged"},
        {"truncated part", [](const fs::path& d) { fs::resize_file(d / "processor.bin", 7); },
         "part \"processor\""},
        {"truncated pci", [](const fs::path& d) { fs::resize_file(d / "pci-config.bin", 4100); },
         "part \"pci-config\""},
    };
    for (const Case& c : cases) {
        bsp_test::TempDir tmp;
        std::string error;
        // Each case starts from a complete, valid directory, so the refusal can come only from the
        // damage done next.
        ASSERT_TRUE(Board().SaveTo(tmp.Path(), error)) << error;
        c.damage(tmp.Path());
        EXPECT_EQ(Board::Open(tmp.Path(), error), nullptr) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        // The message must also name the directory, so that the user can tell which one was
        // refused.
        EXPECT_NE(error.find(tmp.Path().string()), std::string::npos) << c.what << ": " << error;
    }
    bsp_test::TempDir tmp;
    WriteFile(tmp.Path() / "file", "x");
    std::string error;
    EXPECT_EQ(Board::Open(tmp.Path() / "file", error), nullptr);
    EXPECT_NE(error.find("not a directory"), std::string::npos) << error;
}

TEST(StateDirectory, SavingNeedsADirectory) {
    std::string error;
    // A board built directly, without Open, has no directory to save to; SaveTo is the call that
    // supplies one.
    EXPECT_FALSE(Board().Save(error));
    EXPECT_FALSE(error.empty());
    bsp_test::TempDir tmp;
    WriteFile(tmp.Path() / "file", "x");
    EXPECT_FALSE(Board().SaveTo(tmp.Path() / "file", error));
    EXPECT_FALSE(error.empty());
}

// Sets or unsets one environment variable for the length of a scope and then restores it. The name
// is kept as a pointer and must outlive the object, as the string literals used below do.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied because setenv may invalidate the pointer from getenv. had_
        // tells a variable that was unset from one that was set to an empty string.
        if (const char* old = getenv(name)) old_ = old, had_ = true;
        // A null value means the variable must be absent, which the cases below need to tell apart
        // from empty.
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(StateDirectory, ResolutionPrefersOptionThenEnvironmentThenHome) {
    struct Case {
        const char* option;
        const char* bspBoard;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // An empty option or an empty BSP_BOARD counts as not given, and a relative XDG_STATE_HOME is
    // passed over for the home directory. The first row sets all four sources, so only the order
    // of preference decides it.
    const Case cases[] = {
        {"/opt/b", "/env/b", "/xdg", "/home/u", "/opt/b"},
        {"", "/env/b", "/xdg", "/home/u", "/env/b"},
        {nullptr, "", "/xdg", "/home/u", "/xdg/bsp/board"},
        {nullptr, nullptr, "relative", "/home/u", "/home/u/.local/state/bsp/board"},
        {nullptr, nullptr, nullptr, "/home/u", "/home/u/.local/state/bsp/board"},
    };
    for (const Case& c : cases) {
        // All three variables are set or removed in each round, so the user's own environment
        // cannot affect the result.
        ScopedEnv a("BSP_BOARD", c.bspBoard), b("XDG_STATE_HOME", c.xdg), h("HOME", c.home);
        std::string error;
        EXPECT_EQ(board::ResolveStateDirectory(c.option, error), fs::path(c.expected));
        EXPECT_TRUE(error.empty());
    }
}

}  // namespace
