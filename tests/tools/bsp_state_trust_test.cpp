// The board state directory as a trust boundary: another user (nobody) prepares the ground and
// root runs bsp on it. Every attack is refused with the reason, whatever the options, and
// nothing is written: not in the directory, not where its links point. Output files the user
// names are refused when they belong to someone else, with no hint that an option would help.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using bsp_test::RunTool;
using bsp_test::ToolRun;

// Runs the tool as root on directories that uid 65534 has had a hand in, and checks the refusal as
// well as the files afterwards. SetUp builds a sticky shared folder and a private one; a case
// prepares its directory, where needed in a forked child that has given up root, and snapshots
// before and after the commands are compared. The last test turns the roles round: the tool runs
// as nobody on a file of root's. The test process itself has to be root for any of this.
constexpr uid_t kNobody = 65534;

// Everything under a directory: each name with its owner, mode and content (a link's target).
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    // With the error code versions, a directory that cannot be read ends the walk instead of
    // throwing.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // lstat looks at a link itself; stat would describe what it points to.
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string what = std::to_string(st.st_uid) + " " + std::to_string(st.st_mode) + " ";
        if (S_ISLNK(st.st_mode)) {
            what += "-> " + fs::read_symlink(it->path(), ec).string();
        } else if (S_ISREG(st.st_mode)) {
            what += bsp_test::Slurp(it->path());
        }
        out[fs::relative(it->path(), dir).string()] = what;
    }
    return out;
}

void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// The members are public, not protected, because the case lambdas reach them through a StateTrust
// reference, and a derived test class has no protected access that way.
class StateTrust : public ::testing::Test {
  public:
    void SetUp() override {
        // Becoming another user and giving files away need root. In CI a skip would pass
        // unnoticed, so it is a failure there; either way the test body does not run.
        if (::geteuid() != 0) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true")
                FAIL() << "needs root, to prepare directories as another user";
            GTEST_SKIP() << "needs root, to prepare directories as another user";
        }
        fs::permissions(rootDir.Path(), fs::perms(0755));  // so that nobody can reach its folders
        fs::create_directory(Shared());
        fs::permissions(Shared(), fs::perms(01777));  // a shared sticky folder, as /tmp
        fs::create_directory(Secret());
        fs::permissions(Secret(), fs::perms(0700));
        Write(Secret() / "file", "root's own");
        ::chmod((Secret() / "file").c_str(), 0600);
    }
    fs::path Shared() const { return rootDir.Path() / "shared"; }
    fs::path Secret() const { return rootDir.Path() / "secret"; }

    // Runs `prepare` in a child as nobody.
    static void AsNobody(const std::function<void()>& prepare) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first: once setuid has given up root, setgid is no longer allowed.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
            ::umask(022);
            // The umask above keeps modes independent of what the test run inherited. The child
            // must end in _exit; going on would run the rest of the test a second time, clean-up
            // included.
            prepare();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "preparing as nobody failed";
    }
    // A board state directory with its marker, as a user would have it.
    static void MakeBoard(const fs::path& dir, unsigned mode = 0700) {
        // Owned by whoever runs it: nobody inside AsNobody, root otherwise. The chmod sets the
        // mode exactly, because the one given at creation is cut by the umask.
        fs::create_directory(dir);
        ::chmod(dir.c_str(), mode);
        Write(dir / "board-state", "bsp board state 1\n");
    }
    ToolRun Bsp(const std::vector<std::string>& args) {
        return RunTool(BSP_TOOL_PATH, args, outDir.Path());
    }

    // The snapshots cover rootDir; output goes to outDir, so it cannot disturb the comparison.
    bsp_test::TempDir rootDir, outDir;
};

TEST_F(StateTrust, DirectoriesOthersCouldChangeAreRefusedAndNothingIsWritten) {
    struct Case {
        const char* attack;
        std::function<fs::path(const StateTrust&)> prepare;  // the directory root is given
        const char* says;
    };
    // The expected texts hold the account name too, so uid 65534 must be called nobody on the
    // machine.
    const Case cases[] = {
        {"another user's directory in a shared folder, its fault switches linked to a root file",
         [](const StateTrust& t) {
             const fs::path dir = t.Shared() / "board";
             AsNobody([&] {
                 MakeBoard(dir, 0755);
                 // A link stores only a path, so nobody can make one although its target is out of
                 // reach.
                 fs::create_symlink(t.Secret() / "file", dir / "fault-switches.bin");
             });
             return dir;
         },
         "belongs to uid 65534 (nobody), not to you or root; refusing to use it"},
        {"root's directory that others may write",
         [](const StateTrust& t) {
             MakeBoard(t.Shared() / "open", 0777);
             return t.Shared() / "open";
         },
         "may be written by its group or others (mode 0777)"},
        {"root's directory inside another user's",
         [](const StateTrust& t) {
             AsNobody([&] { fs::create_directory(t.Shared() / "nest"); });
             // The board is root's with mode 0700, but the owner of the folder around it can
             // rename it and put another in its place.
             MakeBoard(t.Shared() / "nest" / "board");
             return t.Shared() / "nest" / "board";
         },
         "belongs to uid 65534 (nobody), who could replace it"},
        {"a new directory to be made inside another user's",
         [](const StateTrust& t) {
             AsNobody([&] { fs::create_directory(t.Shared() / "nest2"); });
             // Not created here, so only the folder it would go into can be judged.
             return t.Shared() / "nest2" / "board";
         },
         "belongs to uid 65534 (nobody), who could replace it"},
        {"root's directory in a folder everyone may write that is not sticky",
         [](const StateTrust& t) {
             const fs::path open = t.rootDir.Path() / "open";
             fs::create_directory(open);
             // Without the sticky bit, anyone who may write the folder can also rename or remove
             // root's entries in it; in Shared the bit prevents that.
             fs::permissions(open, fs::perms(0777));
             MakeBoard(open / "board");
             return open / "board";
         },
         "may be written by others and is not sticky (mode 0777)"},
        {"a state file linked to a root file, in root's own directory",
         [](const StateTrust& t) {
             const fs::path dir = t.rootDir.Path() / "linked";
             MakeBoard(dir);
             fs::create_symlink(t.Secret() / "file", dir / "fault-switches.bin");
             return dir;
         },
         "fault-switches.bin is a symbolic link; refusing to follow it"},
        {"a state file of another user in root's own directory",
         [](const StateTrust& t) {
             const fs::path dir = t.rootDir.Path() / "foreign";
             MakeBoard(dir);
             Write(dir / "fault-switches.bin", "x");
             // EXPECT because the lambda returns a path; ASSERT needs a void function.
             EXPECT_EQ(::chown((dir / "fault-switches.bin").c_str(), kNobody, kNobody), 0);
             return dir;
         },
         "fault-switches.bin belongs to uid 65534 (nobody), not to you; refusing to use it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attack);
        const fs::path dir = c.prepare(*this);
        // Taken after prepare and compared after all the commands, so only what they change
        // counts.
        const auto before = Snapshot(rootDir.Path());
        const fs::path out = outDir.Path() / "read.bin";
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"board", "set", "fault.global-lock", "on", "--board",
                                       dir.string()},
              {"flash", "read", out.string(), "--force", "--board", dir.string()},
              {"var", "set", "Attack", "--data", "01", "--board", dir.string()}}) {
            // A command that only reads finds no directory to be made: the built-in board.
            if (args[0] == "flash" && !fs::exists(dir)) continue;
            const ToolRun r = Bsp(args);
            EXPECT_EQ(r.exitCode, 1) << args[0] << ": " << r.out;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << args[0] << ": " << r.err;
        }
        EXPECT_EQ(Snapshot(rootDir.Path()), before) << "something was written";
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(bsp_test::Slurp(Secret() / "file"), "root's own");
    }
}

// A file that belongs to someone else is not replaced by a user who could only take it over,
// and the refusal does not suggest --force, which would not make it right either.
TEST_F(StateTrust, AnOutputFileOfAnotherUserIsRefusedWithoutAHintToForce) {
    const fs::path dir = Shared() / "nobodys";
    AsNobody([&] { fs::create_directory(dir); });
    // Written by root into nobody's folder: through the folder nobody could put another file in
    // its place, without owning this one.
    const fs::path file = dir / "image.cap";
    Write(file, "root's capsule");
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "plain");
        int errors[2];
        ASSERT_EQ(::pipe(errors), 0);
        // Forked by hand and not run through Bsp, which would start the tool as root.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(errors[1], 2);
            // 2 here and 127 after a failed exec differ from the 1 expected below, so a broken
            // set-up does not pass as a refusal.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
            // Without --force, the nullptr in its place ends the list one entry early.
            const char* args[] = {BSP_TOOL_PATH,
                                  "capsule",
                                  "make",
                                  "default",
                                  "-o",
                                  file.c_str(),
                                  force ? "--force" : nullptr,
                                  nullptr};
            ::execv(BSP_TOOL_PATH, const_cast<char* const*>(args));
            ::_exit(127);
        }
        ::close(errors[1]);
        std::string said;
        char buffer[512];
        // read returns 0 only when every write end is closed, hence the close before the loop.
        // Reading comes before waitpid, because a child that fills the pipe would otherwise never
        // exit.
        for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
        ::close(errors[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << said;
        EXPECT_NE(said.find("belongs to another user (uid 0); refusing to replace it"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("--force"), std::string::npos) << said;
        EXPECT_EQ(bsp_test::Slurp(file), "root's capsule");
    }
}

}  // namespace
