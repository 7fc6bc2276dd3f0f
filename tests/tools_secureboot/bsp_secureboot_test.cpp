// Enrolling keys made with openssl and efitools through bsp, end to end on a board state
// directory: the walk from setup to user mode and back, refusals, volatile variables until a
// reset, and the state after a reboot.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "support/secure_boot_keys.h"
#include "tools/tool_runner.h"

namespace {

using bsp_test::RunTool;
using bsp_test::SignOptions;
using bsp_test::ToolRun;

// `time` is the timestamp that goes into the signed payload, and `append` signs it for an append
// write. Both are covered by the signature, so neither can be changed after signing.
SignOptions At(const std::string& time, bool append = false) {
    SignOptions o;
    o.time = time;
    o.append = append;
    return o;
}

// Each test gets a fresh fixture, and so an empty directory and no keys. Within a test the runs of
// the tool share nothing but the board's state directory, so every effect that a later command
// sees has gone through it.
class BspSecureBoot : public ::testing::Test {
  protected:
    // Adds the board directory last, so that the tests spell out only the command itself.
    ToolRun Bsp(std::vector<std::string> args) {
        args.push_back("--board");
        args.push_back((dir_.Path() / "board").string());
        return RunTool(BSP_TOOL_PATH, args, dir_.Path());
    }
    // Signs `payload` for the variable `var` with the key named `signer` and returns the path of
    // the file. The signature covers the variable's name too, so a file made for one variable does
    // not serve another. `name` must differ between payloads still in use, as it alone picks the
    // file.
    std::string Auth(const std::string& name, const std::string& var, const bsp_test::Bytes& payload,
                     const std::string& signer, const SignOptions& o) {
        std::string path = (dir_.Path() / (name + ".auth")).string();
        bsp_test::WriteBinary(path, keys_.Auth(var, payload, signer, o));
        return path;
    }
    // Reads the value after the first "name:", up to the end of its line: "SetupMode: 1" gives
    // "1". A missing field gives an empty string, so a comparison fails instead of throwing. The
    // match is on plain text, so a name that is the tail of an earlier label would find that
    // label.
    std::string GetField(const std::string& status, const std::string& name) {
        size_t at = status.find(name + ":");
        if (at == std::string::npos) return "";
        size_t start = status.find_first_not_of(' ', at + name.size() + 1);
        return status.substr(start, status.find('\n', start) - start);
    }
    bsp_test::TempDir dir_;
    bsp_test::KeyWorkshop keys_;
};

TEST_F(BspSecureBoot, TheKeyWalkThroughTheCommandLine) {
    // The names turn up again as the certificates' subjects, "/CN=PK test key" for PK, which the
    // status checks look for.
    for (const char* k : {"PK", "KEK", "DB1", "DB2", "Stranger"}) keys_.MakeKey(k);
    ToolRun r = Bsp({"secureboot", "status"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(GetField(r.out, "SetupMode"), "1");
    EXPECT_NE(r.out.find("PK: (none)"), std::string::npos);

    // PK signs itself, PK signs KEK, and KEK signs db. The enrolling below must keep that order,
    // since each signer has to be on the board before its signature can count.
    std::string pk = Auth("pk", "PK", keys_.CertList("PK"), "PK", At("2024-01-01 00:00:01"));
    std::string kek = Auth("kek", "KEK", keys_.CertList("KEK"), "PK", At("2024-01-01 00:00:02"));
    std::string db = Auth("db", "db", keys_.CertList("DB1"), "KEK", At("2024-01-01 00:00:03"));
    std::string more = Auth("db2", "db", keys_.CertList("DB2"), "KEK", At("2024-01-01 00:00:04", true));
    // Signed by the right key but dated before the db it would replace, so only its time can
    // refuse it.
    std::string old = Auth("old", "db", keys_.CertList("DB2"), "KEK", At("2023-01-01 00:00:00"));
    // The latest date of all the payloads, so only its signer, which is enrolled nowhere, can
    // refuse it.
    std::string wrong = Auth("wrong", "db", keys_.CertList("DB2"), "Stranger", At("2024-02-01 00:00:00"));
    r = Bsp({"secureboot", "enroll", "PK", pk});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "PK enrolled\n");
    // Setup mode ends at once; secure boot is on from the next boot.
    EXPECT_NE(r.err.find("note: secure boot is enforced from the next boot ('bsp board reset' "
                         "reboots the board)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(GetField(Bsp({"secureboot", "status"}).out, "SecureBoot"), "0");
    EXPECT_EQ(Bsp({"secureboot", "enroll", "KEK", kek}).exitCode, 0);
    // The general variable command takes the same signed file as the enroll command.
    EXPECT_EQ(Bsp({"var", "set", "db", "--auth", db}).exitCode, 0);
    r = Bsp({"secureboot", "enroll", "db", more, "--append"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "appended to db\n");
    // An append need not be newer than what db holds, and a certificate already in the list is not
    // added again. The count of DB2 entries below checks that.
    EXPECT_EQ(Bsp({"var", "append", "db", "--auth", more}).exitCode, 0);  // replayed: no change

    // A payload signed as a replacement does not pass as an append.
    std::string whole = Auth("whole", "db", keys_.CertList("DB2"), "KEK", At("2024-01-01 00:00:06"));
    r = Bsp({"secureboot", "enroll", "db", whole, "--append"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("EFI_SECURITY_VIOLATION); --append needs a payload signed for append "
                         "(sign-efi-sig-list -a)"),
              std::string::npos)
        << r.err;
    r = Bsp({"secureboot", "enroll", "db", old});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("EFI_SECURITY_VIOLATION"), std::string::npos) << r.err;
    r = Bsp({"secureboot", "enroll", "db", wrong});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("EFI_SECURITY_VIOLATION"), std::string::npos) << r.err;

    r = Bsp({"secureboot", "status"});
    EXPECT_EQ(GetField(r.out, "SetupMode"), "0");
    EXPECT_NE(r.out.find("/CN=PK test key"), std::string::npos) << r.out;
    // DB1 still being there shows that the refused replacements, which held DB2 alone, left db as
    // it was.
    EXPECT_NE(r.out.find("/CN=DB1 test key"), std::string::npos);
    size_t first = r.out.find("/CN=DB2 test key");
    ASSERT_NE(first, std::string::npos);
    // The second search starts one character past the first match, so it can only find another
    // entry.
    EXPECT_EQ(r.out.find("/CN=DB2 test key", first + 1), std::string::npos) << "one DB2 entry";

    // A reboot: the keys and the mode come from flash; a new boot shows secure boot on.
    ASSERT_EQ(Bsp({"board", "reset"}).exitCode, 0);
    r = Bsp({"secureboot", "status"});
    EXPECT_EQ(GetField(r.out, "SetupMode"), "0");
    EXPECT_EQ(GetField(r.out, "SecureBoot"), "1");
    EXPECT_NE(r.out.find("/CN=KEK test key"), std::string::npos);

    // PK deleted with a payload PK signed: setup mode again.
    std::string drop = Auth("drop", "PK", {}, "PK", At("2024-01-01 00:00:05"));
    // An empty signed payload is what deletes the variable. Its time only has to be later than
    // PK's own, second 5 against second 1, because timestamps are compared per variable.
    EXPECT_EQ(Bsp({"var", "delete", "PK", "--auth", drop}).exitCode, 0);
    r = Bsp({"secureboot", "status"});
    EXPECT_EQ(GetField(r.out, "SetupMode"), "1");
    EXPECT_NE(r.out.find("PK: (none)"), std::string::npos);
}

TEST_F(BspSecureBoot, SetupModeFromTheFirmwareSetupAndFactoryModes) {
    keys_.MakeKey("PK");
    std::string pk = Auth("pk", "PK", keys_.CertList("PK"), "PK", At("2024-01-01 00:00:01"));
    // A fresh board is in setup mode already, so a key must be enrolled first for the next command
    // to have something to undo.
    ASSERT_EQ(Bsp({"secureboot", "enroll", "PK", pk}).exitCode, 0);
    ToolRun r = Bsp({"secureboot", "setup-mode"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Bsp({"secureboot", "status"});
    EXPECT_EQ(GetField(r.out, "SetupMode"), "1");
    EXPECT_NE(r.out.find("PK: (none)"), std::string::npos);

    ASSERT_EQ(Bsp({"secureboot", "mode", "audit"}).exitCode, 0);
    r = Bsp({"secureboot", "status"});
    EXPECT_EQ(GetField(r.out, "AuditMode"), "1");
    // The same file enrolled PK at the start of this test; in audit mode it is refused with
    // another status than a bad signature gets.
    r = Bsp({"secureboot", "enroll", "PK", pk});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("EFI_INVALID_PARAMETER"), std::string::npos) << r.err;
    // An unknown mode is a usage error, exit code 2, while a refusal by the firmware gives 1.
    EXPECT_EQ(Bsp({"secureboot", "mode", "neither"}).exitCode, 2);
    // Deployed mode without a platform key is allowed to a factory, with a warning.
    r = Bsp({"secureboot", "mode", "deployed"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "the board starts in deployed mode at its next boot (it has been reset)\n");
    EXPECT_NE(r.err.find("bsp secureboot: warning: deployed mode is set with no PK enrolled"),
              std::string::npos)
        << r.err;
    r = Bsp({"secureboot", "status", "--json"});
    // The mode shows without a separate reset, because the mode command has reset the board
    // itself.
    EXPECT_EQ(nlohmann::json::parse(r.out)["modes"]["deployed_mode"], 1) << r.out;
}

TEST_F(BspSecureBoot, VolatileVariablesLiveUntilAReset) {
    const std::string vendor = "5EC0A1B2-1111-4222-8333-445566778899";
    // Leaving nv out of the attributes makes the variable volatile. This must be the first
    // command: the plain read that follows runs as the operating system, after which boot-time
    // requests are turned down.
    ToolRun r = Bsp({"var", "set", "Scratch", "--guid", vendor, "--attrs", "bs,rt", "--data", "0a0b",
                     "--boot-time"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Bsp({"var", "get", "Scratch", "--guid", vendor});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("0a 0b"), std::string::npos) << r.out;
    // The operating system runs now: a boot-time request needs a reboot first.
    r = Bsp({"var", "get", "Scratch", "--guid", vendor, "--boot-time"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("bsp board reset"), std::string::npos);
    ASSERT_EQ(Bsp({"board", "reset"}).exitCode, 0);
    // The vendor and the name can also be given as one argument, GUID first. EFI_NOT_FOUND shows
    // that this form was understood and the variable is gone.
    r = Bsp({"var", "get", vendor + "-Scratch"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("EFI_NOT_FOUND"), std::string::npos) << r.err;
    // After exit boot services a volatile variable cannot be created.
    r = Bsp({"var", "set", "Scratch", "--guid", vendor, "--attrs", "bs,rt", "--data", "01"});
    EXPECT_EQ(r.exitCode, 1);
}

TEST_F(BspSecureBoot, ListInfoAndBadInput) {
    ToolRun r = Bsp({"var", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("97e8965f-c761-4f48-b6e4-9ffa9cb2a2d6-DeploymentModeNv"),
              std::string::npos) << r.out;
    r = Bsp({"var", "info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The leading newline ties the attributes to the start of a line, so the same text further
    // along a line does not count.
    EXPECT_NE(r.out.find("\nnv,bs,rt  "), std::string::npos) << r.out;
    // No data, data that is not hex, a malformed GUID and an unknown subcommand are all usage
    // errors, with exit code 2.
    EXPECT_EQ(Bsp({"var", "set", "X"}).exitCode, 2);
    EXPECT_EQ(Bsp({"var", "set", "X", "--data", "zz"}).exitCode, 2);
    EXPECT_EQ(Bsp({"var", "get", "X", "--guid", "not-a-guid"}).exitCode, 2);
    EXPECT_EQ(Bsp({"var", "frobnicate"}).exitCode, 2);
    // The command line is well formed here and only the file is missing, so the exit code is 1.
    EXPECT_EQ(Bsp({"secureboot", "enroll", "PK", "/nonexistent.auth"}).exitCode, 1);
}

}  // namespace
