// The OS's variable tools, unmodified, against `bsp var mount`: what each shows is what the
// board holds, and what each changes is what `bsp var` then finds on the same board.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <sstream>

#include "bridges/efivarfs_fixture.h"
#include "support/secure_boot_keys.h"

namespace bsp_test {
namespace {

const std::string kGlobal = kGlobalGuid;
const std::string kVendor = kTestVendor;

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

TEST_F(EfivarfsTest, EfivarListsPrintsWritesAndAppendsAndIsRefusedMalformedValues) {
    BSP_NEEDS_PROGRAM("efivar");
    const ToolRun list = Efi("efivar -l");
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(Lines(list.out), Lines(Bsp({"var", "list"}).out));

    const ToolRun order = Efi("efivar -p -n " + kGlobal + "-BootOrder");
    ASSERT_EQ(order.exitCode, 0) << order.err;
    EXPECT_TRUE(Has(order.out, "Name: \"BootOrder\"")) << order.out;
    EXPECT_TRUE(Has(order.out, "00000000  00 00 01 00 ")) << order.out;
    EXPECT_EQ(Data("BootOrder"), "00000100");
    // An odd-length BootOrder is refused before it reaches the board, as efivarfs refuses it.
    ASSERT_EQ(Shell("printf '\\001\\000\\000' > odd.bin").exitCode, 0);
    const ToolRun odd = Efi("efivar -w -n " + kGlobal + "-BootOrder -f odd.bin");
    EXPECT_NE(odd.exitCode, 0);
    EXPECT_TRUE(Has(odd.out + odd.err, "Invalid argument")) << odd.out << odd.err;
    EXPECT_EQ(Data("BootOrder"), "00000100");

    const std::string id = kVendor + "-Greeting";
    ASSERT_EQ(Shell("printf hello > hello.bin && printf ' world' > world.bin").exitCode, 0);
    const ToolRun write = Efi("efivar -w -t 7 -n " + id + " -f hello.bin");
    ASSERT_EQ(write.exitCode, 0) << write.out << write.err;
    EXPECT_EQ(Data(id), "68656c6c6f");
    EXPECT_EQ(Attributes(id), "nv,bs,rt");
    const ToolRun append = Efi("efivar -a -n " + id + " -f world.bin");
    ASSERT_EQ(append.exitCode, 0) << append.out << append.err;
    EXPECT_EQ(Data(id), "68656c6c6f20776f726c64");

    // Another command on the board while it is mounted: it runs, and the mount shows its work.
    ASSERT_EQ(Bsp({"var", "set", "Other", "--guid", kVendor, "--data", "0102"}).exitCode, 0);
    EXPECT_EQ(Slurp(File("Other", kVendor)), std::string("\x07\0\0\0\x01\x02", 6));
}

TEST_F(EfivarfsTest, EfibootmgrShowsAndChangesTheBootManager) {
    BSP_NEEDS_PROGRAM("efibootmgr");
    const ToolRun show = Efi("efibootmgr -v");
    ASSERT_EQ(show.exitCode, 0) << show.err;
    EXPECT_TRUE(Has(show.out, "BootCurrent: 0000\n")) << show.out;
    EXPECT_TRUE(Has(show.out, "BootOrder: 0000,0001\n")) << show.out;
    EXPECT_TRUE(Has(show.out, "Boot0000* UEFI OS\tHD(1,GPT,")) << show.out;
    EXPECT_TRUE(Has(show.out, "/File(\\EFI\\BOOT\\BOOTX64.EFI)")) << show.out;

    struct Step {
        const char* arguments;
        const char* shows;     // in efibootmgr's answer
        const char* variable;  // then in bsp var
        const char* data;      // its data, or a prefix of it ("" when it is gone)
    };
    const Step steps[] = {
        {"-o 0001,0000", "BootOrder: 0001,0000", "BootOrder", "01000000"},
        {"-n 0001", "BootNext: 0001", "BootNext", "0100"},
        // Attributes first: the active bit (0x1) goes and comes back.
        {"-b 0001 -A", "Boot0001  Enter Setup", "Boot0001", "08010000"},
        {"-b 0001 -a", "Boot0001* Enter Setup", "Boot0001", "09010000"},
        {"-b 0001 -B", "BootOrder: 0000", "Boot0001", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.arguments);
        const ToolRun run = Efi(std::string("efibootmgr ") + step.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, step.shows)) << run.out;
        const std::string data = Data(step.variable);
        if (*step.data == 0) {
            EXPECT_EQ(data, "");
        } else {
            EXPECT_EQ(data.substr(0, std::string(step.data).size()), step.data);
        }
    }
    EXPECT_EQ(Data("BootOrder"), "0000");
}

TEST_F(EfivarfsTest, EfibootmgrCreatesAnEntryForALoopDisk) {
    BSP_NEEDS_PROGRAM("efibootmgr");
    BSP_NEEDS_PROGRAM("sfdisk");
    BSP_NEEDS_PROGRAM("losetup");
    const std::string partition = "0c1d2e3f-4a5b-4c6d-8e7f-8091a2b3c4d5";
    ASSERT_EQ(Shell("truncate -s 4M disk.img && printf 'label: gpt\\nstart=2048, size=4096, "
                    "type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, uuid=" +
                    partition + "\\n' | sfdisk -q disk.img")
                  .exitCode,
              0);
    const ToolRun loop = Shell("losetup --show -f disk.img");
    BSP_NEEDS(loop.exitCode == 0, "no loop device: " + loop.err);
    const std::string device = loop.out.substr(0, loop.out.find('\n'));
    struct Detach {
        BridgeTest* test;
        std::string device;
        ~Detach() { (void)!std::system(("losetup -d " + device).c_str()); }
    } detach{this, device};

    const ToolRun create =
        Efi("efibootmgr -c -d " + device + " -p 1 -L 'Test OS' -l '\\EFI\\test\\grubx64.efi'");
    ASSERT_EQ(create.exitCode, 0) << create.out << create.err;
    EXPECT_TRUE(Has(create.out, "Boot0002* Test OS")) << create.out;
    EXPECT_EQ(Data("BootOrder"), "020000000100");
    // The description in UTF-16 after the attributes (active) and the path's length.
    EXPECT_EQ(Data("Boot0002").substr(0, 8), "01000000");
    EXPECT_TRUE(Has(Data("Boot0002"), "540065007300740020004f005300")) << Data("Boot0002");
    const ToolRun show = Efi("efibootmgr -v");
    EXPECT_TRUE(Has(show.out, "Boot0002* Test OS\tHD(1,GPT," + partition +
                                  ",0x800,0x1000)/File(\\EFI\\test\\grubx64.efi)"))
        << show.out;
}

// Keys enrolled with efitools through the mount put the board in user mode; mokutil reads them
// back; an update waits for chattr -i as on a real machine; a tampered or malformed payload
// changes nothing.
TEST_F(EfivarfsTest, EfitoolsEnrolKeysThatMokutilAndBspShow) {
    for (const char* program : {"mokutil", "efi-updatevar", "efi-readvar", "sign-efi-sig-list",
                                "cert-to-efi-sig-list", "openssl", "chattr"}) {
        BSP_NEEDS_PROGRAM(program);
    }
    const ToolRun before = Efi("mokutil --sb-state");
    EXPECT_TRUE(Has(before.out, "SecureBoot disabled")) << before.out << before.err;
    EXPECT_TRUE(Has(before.out + before.err, "Setup Mode")) << before.out << before.err;

    KeyWorkshop keys;
    keys.MakeKey("PK");
    keys.MakeKey("KEK");
    keys.MakeKey("db");
    WriteBinary((Scratch() / "PK.auth").string(), keys.Auth("PK", keys.CertList("PK"), "PK"));
    WriteBinary((Scratch() / "KEK.auth").string(), keys.Auth("KEK", keys.CertList("KEK"), "PK"));
    WriteBinary((Scratch() / "db.auth").string(), keys.Auth("db", keys.CertList("db"), "KEK"));
    for (const char* var : {"PK", "KEK", "db"}) {
        SCOPED_TRACE(var);
        const ToolRun update = Efitools(std::string("efi-updatevar -f ") + var + ".auth " + var);
        ASSERT_EQ(update.exitCode, 0) << update.out << update.err;
    }
    const ToolRun status = Bsp({"secureboot", "status", "--json"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(nlohmann::json::parse(status.out)["modes"]["setup_mode"], 0) << status.out;
    EXPECT_TRUE(Has(Bsp({"secureboot", "status"}).out, "/CN=PK test key")) << status.out;
    EXPECT_TRUE(Has(Efi("mokutil --pk").out, "CN=PK test key"));
    EXPECT_TRUE(Has(Efi("mokutil --db").out, "CN=db test key"));
    EXPECT_FALSE(Has(Efi("mokutil --sb-state").out + Efi("mokutil --sb-state").err, "Setup Mode"));
    const ToolRun read = Efitools("efi-readvar -v db");
    EXPECT_TRUE(Has(read.out, "CN=db test key")) << read.out << read.err;

    // A later db: refused while the file is immutable, taken after chattr -i.
    const std::string db = File("db", "d719b2cb-3d3a-4596-a3bc-dad00e67656f");
    const std::string enrolled = Data("db");
    SignOptions later;
    later.time = "2030-01-01 00:00:00";
    keys.MakeKey("db2");
    const Bytes next = keys.Auth("db", keys.CertList("db2"), "KEK", later);
    WriteBinary((Scratch() / "db2.auth").string(), next);
    const ToolRun refused = Efitools("efi-updatevar -f db2.auth db");
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(Has(refused.out + refused.err, "Operation not permitted"))
        << refused.out << refused.err;
    EXPECT_EQ(Data("db"), enrolled);
    ASSERT_EQ(Shell("chattr -i " + Quote(db)).exitCode, 0);

    // The same payload with one byte of its signature changed, then one cut inside its
    // descriptor: refused as efivarfs refuses a security violation, nothing stored.
    Bytes tampered = next;
    tampered[tampered.size() - 64] ^= 0x01;
    WriteBinary((Scratch() / "bad.auth").string(), tampered);
    EXPECT_NE(Efitools("efi-updatevar -f bad.auth db").exitCode, 0);
    const Bytes attributes = {0x27, 0, 0, 0};  // nv, bs, rt, time
    Bytes write = attributes;
    write.insert(write.end(), tampered.begin(), tampered.end());
    EXPECT_EQ(WriteOnce(db, write, O_WRONLY), EACCES);
    write = attributes;
    write.insert(write.end(), next.begin(), next.begin() + 20);
    EXPECT_EQ(WriteOnce(db, write, O_WRONLY), EACCES);  // it does not pass the check either
    EXPECT_EQ(Data("db"), enrolled);

    const ToolRun taken = Efitools("efi-updatevar -f db2.auth db");
    ASSERT_EQ(taken.exitCode, 0) << taken.out << taken.err;
    EXPECT_TRUE(Has(Efi("mokutil --db").out, "CN=db2 test key"));
    EXPECT_NE(Data("db"), enrolled);
}

}  // namespace
}  // namespace bsp_test
