#pragma once
// A case with `bsp var mount` running on the test's board: the OS's variable tools pointed at
// it with EFIVARFS_PATH, and what they did read back through `bsp var` on the same board.
#include <string>

#include "bridges/bridge_fixture.h"

namespace bsp_test {

inline constexpr char kGlobalGuid[] = "8be4df61-93ca-11d2-aa0d-00e098032b8c";
inline constexpr char kTestVendor[] = "5ec0a1b2-1111-4222-8333-445566778899";

class EfivarfsTest : public BridgeTest {
  protected:
    void SetUp() override;

    // The file of a variable in the mount.
    std::string File(const std::string& name, const std::string& guid = kGlobalGuid) const {
        return (mount_.dir / (name + "-" + guid)).string();
    }
    // The variable as bsp var names it: GUID-Name.
    static std::string VariableId(const std::string& name, const std::string& guid = kGlobalGuid) {
        return guid + "-" + name;
    }
    // A tool run with libefivar pointed at the mount.
    ToolRun Efi(const std::string& command);
    // A tool run with PATH first through a `mount` that lists the mount as efivarfs, as
    // efitools look for it.
    ToolRun Efitools(const std::string& command);
    // `bsp var get ID --json`'s data in hex; empty when the variable is not there.
    std::string Data(const std::string& id);
    std::string Attributes(const std::string& id);

    Mount mount_;
};

}  // namespace bsp_test
