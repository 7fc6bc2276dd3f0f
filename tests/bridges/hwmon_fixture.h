#pragma once
// A case with `bsp sensors mount` running on the test's board where libsensors and fancontrol
// look for it: a tmpfs over /sys/class (in the case's private mount namespace; /sys itself
// stays the real sysfs) holding hwmon/hwmon0 as a link to the mount, whose `device` link names
// a platform device directory there.
#include <string>

#include "bridges/bridge_fixture.h"

namespace bsp_test {

inline constexpr char kHwmonDevice[] = "/sys/class/bsp-devices/bsp_superio.656";
inline constexpr char kHwmon[] = "/sys/class/hwmon/hwmon0";

// An attribute of hwmon0: its text without the newline; "" when it cannot be read.
std::string HwmonAttribute(const std::string& name);
// One write as `echo VALUE > FILE` makes it: 0 or the errno.
int SetHwmonAttribute(const std::string& name, const std::string& value);

class HwmonTest : public BridgeTest {
  protected:
    void SetUp() override;

    Mount mount_;
};

}  // namespace bsp_test
