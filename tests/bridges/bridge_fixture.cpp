/*
 * Runs a bridge as a child process and tracks it from fork to reaping. SetUp first checks that the
 * machine can mount and moves the process into its private mount namespace, which must happen
 * before any child is started. StartMount then polls the kernel's mount table until the child's
 * mount appears and records it in mounts_. StopMount signals and reaps the child, and TearDown
 * does the same for each mount a case left running.
 */
#include "bridges/bridge_fixture.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace bsp_test {
namespace fs = std::filesystem;

namespace {

// The mounts of this process and its children stay in a namespace of their own, which ends
// with the test's process: a case that fails or is killed leaves no mount behind.
std::string EnterPrivateMounts() {
    // The static initializer runs once per process, so every later test gets the first answer, a
    // failure included, and no second namespace is made.
    static std::string why = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("cannot make a private mount namespace (unshare: ") +
                   std::strerror(errno) + ")";
        // A new namespace starts with the propagation settings of the old one. Without the
        // recursive private flag, mounts made under a shared mount would still appear outside.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("cannot make the mounts private: ") + std::strerror(errno);
        return std::string();
    }();
    return why;
}

std::string Unescaped(const std::string& field) {  // mountinfo writes ' ' as \040
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // A backslash counts as an escape only with three characters after it. In a\040b the
        // digits 040 are read as octal, giving 32, a space, and the loop goes on at b.
        if (field[i] == '\\' && i + 3 < field.size()) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace

std::string WhyNoBridges() {
    if (::geteuid() != 0) return "the bridge tests run as root (FUSE mounts, mount namespaces)";
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::string("no usable /dev/fuse: ") + std::strerror(errno);
    ::close(fd);
    // Comes last because it changes the process: an empty result means the tests now run in the
    // private namespace.
    return EnterPrivateMounts();
}

std::string NotInstalled(const std::string& program) {
    return program + " is not installed (scripts/setup.sh installs it)";
}

int WriteOnce(const std::string& path, const std::vector<uint8_t>& bytes, int flags, off_t offset) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    // write(2) uses the file position and so follows O_APPEND, while pwrite(2) names its own
    // offset.
    const ssize_t n = offset < 0 ? ::write(fd, bytes.data(), bytes.size())
                                 : ::pwrite(fd, bytes.data(), bytes.size(), offset);
    // Taken before close, which may change errno. A short write counts as EIO, so 0 means that all
    // the bytes went in with one call.
    const int error = n < 0 ? errno : n == static_cast<ssize_t>(bytes.size()) ? 0 : EIO;
    ::close(fd);
    return error;
}

void BridgeTest::SetUp() {
    const std::string why = WhyNoBridges();
    BSP_NEEDS(why.empty(), why);
}

void BridgeTest::TearDown() {
    // The reference matters: StopMount sets the entry's pid to -1. Mounts that a case has already
    // stopped carry -1 and are passed over.
    for (Mount& m : mounts_) {
        if (m.pid > 0) StopMount(m);
    }
}

fs::path BridgeTest::MakeDir(const std::string& name) {
    const fs::path dir = dir_.Path() / name;
    fs::create_directories(dir);
    return dir;
}

ToolRun BridgeTest::Bsp(std::vector<std::string> args) {
    args.insert(args.end(), {"--board", State().string()});
    return RunTool(BSP_TOOL_PATH, args, dir_.Path());
}

ToolRun BridgeTest::Shell(const std::string& command) {
    // Only the directory is quoted; the command stays open to pipes, redirections and variables.
    return RunTool("/bin/sh", {"-c", "cd " + Quote(dir_.Path().string()) + " && " + command},
                   dir_.Path());
}

bool BridgeTest::Mounted(const fs::path& dir, const std::string& fstype) {
    std::ifstream info("/proc/self/mountinfo");
    for (std::string line; std::getline(info, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (Unescaped(point) != dir.string()) continue;
        std::string word;
        // The number of optional fields before the lone "-" varies, so they are skipped up to it;
        // the file system type is the word after it.
        while (fields >> word && word != "-") {
        }
        std::string type;
        fields >> type;
        // A line with another type does not end the search, since several mounts can be stacked on
        // one directory.
        if (fstype.empty() || type == fstype) return true;
    }
    return false;
}

BridgeTest::Mount BridgeTest::StartMount(const std::vector<std::string>& args, const fs::path& dir,
                                         const std::string& fstype) {
    Mount m;
    m.dir = dir;
    m.err = dir_.Path() / (dir.filename().string() + ".err");
    std::vector<std::string> words = {BSP_TOOL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    words.insert(words.end(), {dir.string(), "--board", State().string()});
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(m.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        // execv wants a null-terminated array of writable pointers; these point into words, which
        // the child holds as its own copy.
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Mounted(dir, fstype)) {
            // Set only once the mount is visible, so the failure returns leave -1. The caller gets
            // a copy of what mounts_ keeps.
            m.pid = pid;
            mounts_.push_back(m);
            return m;
        }
        int status = 0;
        // Notices a bridge that exits early, or an exec that failed with 127, without waiting for
        // the deadline. This call also reaps the child.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ADD_FAILURE() << "the bridge ended before it mounted " << dir << ":\n" << Slurp(m.err);
            return m;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ADD_FAILURE() << "the bridge did not mount " << dir << " in time:\n" << Slurp(m.err);
    return m;
}

int BridgeTest::StopMount(Mount& mount, int signal) {
    if (mount.pid <= 0) return -1;
    ::kill(mount.pid, signal);
    int status = 0;
    ::waitpid(mount.pid, &status, 0);
    // The caller usually holds a copy, so the stored entry is marked as well; otherwise TearDown
    // would signal a pid that is already reaped and may belong to another process.
    for (Mount& m : mounts_) {
        if (m.pid == mount.pid) m.pid = -1;
    }
    mount.pid = -1;
    // A bridge killed by SIGKILL cannot unmount itself. The lazy detach removes the directory's
    // mount even while files on it are open.
    if (Mounted(mount.dir)) ::umount2(mount.dir.c_str(), MNT_DETACH);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace bsp_test
