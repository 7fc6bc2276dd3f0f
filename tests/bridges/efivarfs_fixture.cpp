/*
 * Starts a variable mount for each case, then runs shell tools against it and reads variables back
 * through the bsp command.
 */
#include "bridges/efivarfs_fixture.h"

#include <sys/stat.h>

#include <fstream>

namespace bsp_test {

void EfivarfsTest::SetUp() {
    BridgeTest::SetUp();
    // A skip or fatal failure in the base set-up only returns from that call, so it is checked
    // before mounting.
    if (IsSkipped() || HasFatalFailure()) return;
    mount_ = StartMount({"var", "mount"}, MakeDir("efivars"), "fuse.efivarfs");
    ASSERT_GT(mount_.pid, 0);
    const std::filesystem::path shim = MakeDir("shim") / "mount";
    std::ofstream(shim)
        << "#!/bin/sh\necho 'efivarfs on " << mount_.dir.string()
        << " type efivarfs (rw,nosuid,nodev,noexec,relatime)'\nexec /bin/mount \"$@\"\n";
    ::chmod(shim.c_str(), 0755);
}

ToolRun EfivarfsTest::Efi(const std::string& command) {
    // libefivar appends the variable's file name directly to this path, hence the trailing slash.
    return Shell("export EFIVARFS_PATH=" + Quote(mount_.dir.string() + "/") + "; " + command);
}

ToolRun EfivarfsTest::Efitools(const std::string& command) {
    // $PATH stays outside the quoted part so that the shell expands it.
    return Shell("export PATH=" + Quote((Scratch() / "shim").string()) + ":$PATH; " + command);
}

std::string EfivarfsTest::Data(const std::string& id) {
    const ToolRun run = Bsp({"var", "get", id, "--json"});
    // Any failed run gives "", so a missing variable looks like any other error.
    if (run.exitCode != 0) return "";
    return nlohmann::json::parse(run.out).at("data").get<std::string>();
}

std::string EfivarfsTest::Attributes(const std::string& id) {
    const ToolRun run = Bsp({"var", "get", id, "--json"});
    if (run.exitCode != 0) return "";
    const nlohmann::json value = nlohmann::json::parse(run.out);
    std::string list;
    // The comma precedes each name but the first: nv, bs, rt become "nv,bs,rt".
    for (const auto& a : value.at("attributes"))
        list += (list.empty() ? "" : ",") + a.get<std::string>();
    return list;
}

}  // namespace bsp_test
