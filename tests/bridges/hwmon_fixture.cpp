#include "bridges/hwmon_fixture.h"

#include <fcntl.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace bsp_test {
namespace {

// Built by appending: g++ 12 takes `std::string(kHwmon) + "/" + name` for an overflow.
std::string InHwmon(const std::string& name) {
    std::string path = kHwmon;
    path.append("/").append(name);
    return path;
}

}  // namespace

void HwmonTest::SetUp() {
    BridgeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The sensors view the mount starts from comes through the item provider's companion.
    BSP_NEEDS_COMPANION();
    ASSERT_EQ(::mount("tmpfs", "/sys/class", "tmpfs", 0, "mode=0755"), 0) << std::strerror(errno);
    std::filesystem::create_directories(kHwmonDevice);
    std::filesystem::create_directories("/sys/class/hwmon");
    // libsensors takes a device whose subsystem is the platform bus for an ISA chip.
    std::filesystem::create_directory_symlink("/sys/bus/platform",
                                              std::filesystem::path(kHwmonDevice) / "subsystem");
    mount_ =
        StartMount({"sensors", "mount", "--device", kHwmonDevice}, MakeDir("hwmon"), "fuse.hwmon");
    ASSERT_GT(mount_.pid, 0);
    std::filesystem::create_directory_symlink(mount_.dir, kHwmon);
}

std::string HwmonAttribute(const std::string& name) {
    std::string text = Slurp(InHwmon(name));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

int SetHwmonAttribute(const std::string& name, const std::string& value) {
    const std::string line = value + "\n";
    return WriteOnce(InHwmon(name), std::vector<uint8_t>(line.begin(), line.end()),
                     O_WRONLY | O_TRUNC);
}

}  // namespace bsp_test
