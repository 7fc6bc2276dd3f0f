// The mount's files answer system calls as efivarfs does: names and modes, immutable flags,
// one write one SetVariable with the errno efivarfs gives for each refusal, and each answer
// checked against `bsp var` on the same board.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "bridges/efivarfs_fixture.h"

namespace bsp_test {
namespace {

using Bytes = std::vector<uint8_t>;

// FS_IOC_GETFLAGS, as lsattr asks; -1 when it fails.
int Flags(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = -1;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
    if (fd >= 0) ::close(fd);
    return flags;
}

int SetFlags(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int error = fd < 0 || ::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
    return error;
}

TEST_F(EfivarfsTest, DirectoryListsEveryVariableAsARegularFile) {
    std::istringstream listed(Bsp({"var", "list"}).out);
    size_t variables = 0;
    for (std::string line; std::getline(listed, line);) ++variables;
    DIR* dir = ::opendir(mount_.dir.c_str());
    ASSERT_NE(dir, nullptr);
    size_t files = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        SCOPED_TRACE(name);
        ++files;
        EXPECT_EQ(entry->d_type, DT_REG);  // the mode comes with the listing
        struct stat st;
        ASSERT_EQ(::stat((mount_.dir / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode, S_IFREG | 0644u);
        EXPECT_EQ(name.substr(name.size() - 37, 1), "-");  // Name-GUID
    }
    ::closedir(dir);
    EXPECT_EQ(files, variables);
    // The GUID in either case names the same file.
    EXPECT_EQ(
        Slurp(mount_.dir / ("BootOrder-" + std::string("8BE4DF61-93CA-11D2-AA0D-00E098032B8C"))),
        std::string("\x07\0\0\0\0\0\x01\0", 8));
}

TEST_F(EfivarfsTest, ImmutableFilesRefuseWritesAndUnlinkUntilTheFlagIsCleared) {
    // The boot manager's variables start writable, all others immutable.
    EXPECT_EQ(Flags(File("BootOrder")), 0);
    EXPECT_EQ(Flags(File("SetupMode")), FS_IMMUTABLE_FL);
    EXPECT_EQ(WriteOnce(File("SetupMode"), {6, 0, 0, 0, 0}, O_WRONLY), EPERM);
    EXPECT_EQ(::unlink(File("SetupMode").c_str()) == 0 ? 0 : errno, EPERM);
    // chattr clears the flag with the extended-flags query first, then FS_IOC_SETFLAGS.
    ASSERT_EQ(Shell("chattr -i " + Quote(File("SetupMode"))).exitCode, 0);
    EXPECT_EQ(Flags(File("SetupMode")), 0);
    // Past the flag, the driver refuses as it refuses bsp var set: EFI_INVALID_PARAMETER.
    EXPECT_EQ(WriteOnce(File("SetupMode"), {6, 0, 0, 0, 0}, O_WRONLY), EINVAL);
    EXPECT_EQ(SetFlags(File("SetupMode"), FS_APPEND_FL), EOPNOTSUPP);
    EXPECT_EQ(SetFlags(File("SetupMode"), FS_IMMUTABLE_FL), 0);
    EXPECT_EQ(Shell("lsattr " + Quote(File("SetupMode"))).out.substr(0, 5), "----i");
}

TEST_F(EfivarfsTest, EachWriteIsOneSetVariableOrTheErrnoEfivarfsGives) {
    const std::string probe = File("Probe", kTestVendor);
    const std::string id = VariableId("Probe", kTestVendor);
    EXPECT_EQ(WriteOnce(File("Probe/x", kTestVendor), {7, 0, 0, 0, 1}, O_WRONLY | O_CREAT), ENOENT);
    EXPECT_EQ(
        WriteOnce((mount_.dir / "NotAVariable").string(), {7, 0, 0, 0, 1}, O_WRONLY | O_CREAT),
        EINVAL);
    ASSERT_EQ(WriteOnce(probe, {7, 0, 0, 0, 'a', 'b', 'c'}, O_WRONLY | O_CREAT), 0);
    EXPECT_EQ(Data(id), "616263");
    EXPECT_EQ(Attributes(id), "nv,bs,rt");
    // A new file is immutable once created, as in efivarfs; the creating write was allowed.
    EXPECT_EQ(Flags(probe), FS_IMMUTABLE_FL);
    EXPECT_EQ(WriteOnce(probe, {7, 0, 0, 0, 'x'}, O_WRONLY), EPERM);
    ASSERT_EQ(SetFlags(probe, 0), 0);

    struct Case {
        const char* what;
        Bytes bytes;
        int flags;
        off_t offset;
        int error;
        const char* data;  // bsp var's data afterwards; "" when the variable is gone
    };
    Bytes huge = {7, 0, 0, 0};
    huge.resize(200 * 1024, 0x5A);
    const Case cases[] = {
        {"fewer than 4 bytes", {7, 0}, O_WRONLY, -1, EINVAL, "616263"},
        {"an attribute bit no attribute defines",
         {0x87, 0, 0, 0, 'x'},
         O_WRONLY,
         -1,
         EINVAL,
         "616263"},
        {"at an offset", {7, 0, 0, 0, 'z'}, O_WRONLY, 5, EINVAL, "616263"},
        {"at the end without the append bit",
         {7, 0, 0, 0, 'z'},
         O_WRONLY | O_APPEND,
         7,
         EINVAL,
         "616263"},
        {"larger than any variable (the kernel would split it)", huge, O_WRONLY, -1, ENOSPC,
         "616263"},
        {"appended with O_APPEND", {0x47, 0, 0, 0, 'd'}, O_WRONLY | O_APPEND, -1, 0, "61626364"},
        {"after O_TRUNC", {7, 0, 0, 0, 'n'}, O_WRONLY | O_TRUNC, -1, 0, "6e"},
        {"attributes the store refuses", {0x18, 0, 0, 0, 'h'}, O_WRONLY, -1, EINVAL, "6e"},
        {"the attributes alone", {7, 0, 0, 0}, O_WRONLY, -1, 0, ""},
        {"the attributes alone, nothing to delete", {7, 0, 0, 0}, O_WRONLY | O_CREAT, -1, EIO, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WriteOnce(probe, c.bytes, c.flags, c.offset), c.error);
        EXPECT_EQ(Data(id), c.data);
    }
    EXPECT_FALSE(std::filesystem::exists(probe));

    // Truncation changes nothing; unlink deletes.
    ASSERT_EQ(WriteOnce(probe, {7, 0, 0, 0, 'k'}, O_WRONLY | O_CREAT), 0);
    ASSERT_EQ(SetFlags(probe, 0), 0);
    EXPECT_EQ(::truncate(probe.c_str(), 0), 0);
    EXPECT_EQ(Data(id), "6b");
    EXPECT_EQ(::unlink(probe.c_str()), 0);
    EXPECT_EQ(Data(id), "");
    EXPECT_EQ(::unlink(probe.c_str()) == 0 ? 0 : errno, ENOENT);
}

// The boot manager's variables take only values of their shape; any other write is EINVAL
// and the variable stays as it was.
TEST_F(EfivarfsTest, MalformedBootManagerValuesNeverReachTheDriver) {
    const auto contentOf = [&](const char* name) {
        const std::string content = Slurp(File(name));
        return Bytes(content.begin(), content.end());
    };
    const auto cut = [](Bytes bytes, size_t fromEnd) {
        bytes.resize(bytes.size() - fromEnd);
        return bytes;
    };
    ASSERT_EQ(WriteOnce(File("BootNext"), {7, 0, 0, 0, 1, 0}, O_WRONLY | O_CREAT), 0);

    struct Case {
        const char* what;
        const char* name;
        Bytes bytes;
        int flags;
    };
    const Case cases[] = {
        {"an odd BootOrder", "BootOrder", {7, 0, 0, 0, 1, 0, 0}, O_WRONLY},
        {"a Timeout of three bytes", "Timeout", {7, 0, 0, 0, 5, 0, 0}, O_WRONLY},
        {"BootNext deleted by its attributes alone", "BootNext", {7, 0, 0, 0}, O_WRONLY},
        {"a load option cut inside its device path", "Boot0000", cut(contentOf("Boot0000"), 60),
         O_WRONLY},
        {"optional data appended alone to a load option",
         "Boot0000",
         {0x47, 0, 0, 0, 0xAA, 0xBB},
         O_WRONLY | O_APPEND},
        {"a console path without its end node", "ConOut", cut(contentOf("ConOut"), 4), O_WRONLY},
        {"a new PlatformLang without its NUL",
         "PlatformLang",
         {7, 0, 0, 0, 'e', 'n'},
         O_WRONLY | O_CREAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = Data(c.name);
        EXPECT_EQ(WriteOnce(File(c.name), c.bytes, c.flags), EINVAL);
        EXPECT_EQ(Data(c.name), before);
    }
    EXPECT_FALSE(std::filesystem::exists(File("PlatformLang")));

    // Well-formed values go through; BootNext goes by unlink.
    EXPECT_EQ(WriteOnce(File("Timeout"), {7, 0, 0, 0, 5, 0}, O_WRONLY), 0);
    EXPECT_EQ(Data("Timeout"), "0500");
    EXPECT_EQ(::unlink(File("BootNext").c_str()), 0);
    EXPECT_EQ(Data("BootNext"), "");
}

}  // namespace
}  // namespace bsp_test
