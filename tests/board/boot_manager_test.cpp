// The boot manager's variables of the built-in board as the operating system reads them after
// exit boot services: decoded here from the UEFI specification's layout, and by efibootmgr
// (libefivar) from an efivarfs-style directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "board/firmware/smm/smm_variables.h"
#include "board/firmware/smm/variable_smi_client.h"
#include "support/board_fixture.h"
#include "support/secure_boot_keys.h"

namespace {

constexpr EFI_GUID kGlobal = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
    return v;
}

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

std::string GuidText(const std::vector<uint8_t>& b, size_t at) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  Le(b, at, 4), Le(b, at + 4, 2), Le(b, at + 6, 2), b[at + 8], b[at + 9],
                  b[at + 10], b[at + 11], b[at + 12], b[at + 13], b[at + 14], b[at + 15]);
    return text;
}

// A device path in the text form of the UEFI specification, from its bytes alone; a malformed
// node ends the text with "!".
std::string DevicePathText(const std::vector<uint8_t>& b, size_t at, size_t end) {
    std::string text;
    while (at + 4 <= end) {
        const uint8_t type = b[at], sub = b[at + 1];
        const size_t length = Le(b, at + 2, 2);
        if (length < 4 || at + length > end) return text + "!";
        const size_t d = at + 4;
        std::string node;
        if (type == 0x7F && sub == 0xFF && length == 4) {
            return at + 4 == end ? text : text + "!";  // the end node closes the list
        } else if (type == 0x02 && sub == 0x01 && length == 12 && Le(b, d, 4) == 0x0A0341D0) {
            node = "PciRoot(" + Hex(Le(b, d + 4, 4)) + ")";
        } else if (type == 0x01 && sub == 0x01 && length == 6) {
            node = "Pci(" + Hex(b[d + 1]) + "," + Hex(b[d]) + ")";
        } else if (type == 0x02 && sub == 0x03 && length == 8) {
            node = "AcpiAdr(" + Hex(Le(b, d, 4)) + ")";
        } else if (type == 0x03 && sub == 0x0F && length == 11) {
            node = "UsbClass(" + Hex(Le(b, d, 2)) + "," + Hex(Le(b, d + 2, 2)) + "," +
                   Hex(b[d + 4]) + "," + Hex(b[d + 5]) + "," + Hex(b[d + 6]) + ")";
        } else if (type == 0x04 && sub == 0x01 && length == 42 && b[d + 36] == 2 &&
                   b[d + 37] == 2) {
            node = "HD(" + std::to_string(Le(b, d, 4)) + ",GPT," + GuidText(b, d + 20) + "," +
                   Hex(Le(b, d + 4, 4) | uint64_t{Le(b, d + 8, 4)} << 32) + "," +
                   Hex(Le(b, d + 12, 4) | uint64_t{Le(b, d + 16, 4)} << 32) + ")";
        } else if (type == 0x04 && sub == 0x04 && length % 2 == 0 &&
                   Le(b, at + length - 2, 2) == 0) {
            node = "File(";
            for (size_t c = d; c + 2 < at + length; c += 2) node += static_cast<char>(b[c]);
            node += ")";
        } else if (type == 0x04 && (sub == 0x06 || sub == 0x07) && length == 20) {
            node = std::string(sub == 0x07 ? "FvVol(" : "FvFile(") + GuidText(b, d) + ")";
        } else {
            return text + "!";
        }
        text += (text.empty() ? "" : "/") + node;
        at += length;
    }
    return text + "!";  // no end node
}

struct LoadOption {
    uint32_t attributes = 0;
    std::string description;
    std::string path;
    size_t optionalData = 0;
};

LoadOption DecodeLoadOption(const std::vector<uint8_t>& b) {
    LoadOption o;
    o.attributes = Le(b, 0, 4);
    const size_t pathLength = Le(b, 4, 2);
    size_t at = 6;
    for (; Le(b, at, 2) != 0; at += 2) o.description += static_cast<char>(b[at]);
    at += 2;
    o.path = DevicePathText(b, at, at + pathLength);
    o.optionalData = b.size() - (at + pathLength);
    return o;
}

class BootManagerTest : public bsp_test::BoardTest {
  protected:
    void SetUp() override {
        smm_ = board::SmmVariables::Of(GetBoard());
        ASSERT_TRUE(smm_->BootTo(board::SmmVariables::Phase::kRuntime)) << smm_->Error();
    }
    // A new boot from the same flash, run on to the operating system.
    void Reboot() {
        smm_->Reset();
        ASSERT_TRUE(smm_->BootTo(board::SmmVariables::Phase::kRuntime)) << smm_->Error();
    }
    board::VariableSmiClient Client() { return board::VariableSmiClient(*smm_->Environment()); }
    std::vector<uint8_t> Get(const std::u16string& name, uint32_t* attributes = nullptr) {
        std::vector<uint8_t> data;
        uint32_t a = 0;
        const EFI_STATUS s = Client().GetVariable(name, kGlobal, &a, &data, 4096);
        if (attributes != nullptr) *attributes = s == EFI_SUCCESS ? a : 0;
        return s == EFI_SUCCESS ? data : std::vector<uint8_t>{};
    }
    EFI_STATUS Set(const std::u16string& name, const std::vector<uint8_t>& data) {
        return Client().SetVariable(name, kGlobal, 0x07, data);
    }
    board::SmmVariables* smm_ = nullptr;
};

TEST_F(BootManagerTest, TheLoadOptionsAndConsolesAreWhatTheSpecificationLaysOut) {
    struct Variable {
        const char16_t* name;
        uint32_t attributes;
    };
    for (const Variable& v : {Variable{u"Boot0000", 7},
                              {u"Boot0001", 7},
                              {u"BootOrder", 7},
                              {u"Timeout", 7},
                              {u"ConIn", 7},
                              {u"ConOut", 7},
                              {u"ErrOut", 7},
                              {u"BootCurrent", 6}}) {
        uint32_t attributes = 0;
        EXPECT_FALSE(Get(v.name, &attributes).empty());
        EXPECT_EQ(attributes, v.attributes) << std::string(v.name, v.name + 8);
    }
    const LoadOption os = DecodeLoadOption(Get(u"Boot0000"));
    EXPECT_EQ(os.attributes, 0x1u);
    EXPECT_EQ(os.description, "UEFI OS");
    EXPECT_EQ(os.path,
              "HD(1,GPT,6e3a1c52-9b47-4d08-8f2e-5a1d3c7b9e04,0x800,0x100000)/"
              "File(\\EFI\\BOOT\\BOOTX64.EFI)");
    EXPECT_EQ(os.optionalData, 0u);
    const LoadOption setup = DecodeLoadOption(Get(u"Boot0001"));
    EXPECT_EQ(setup.attributes, 0x109u);  // active, hidden, an application
    EXPECT_EQ(setup.description, "Enter Setup");
    EXPECT_EQ(
        setup.path,
        "FvVol(8c3f5b21-6d4e-4a97-b0c8-1e2f3a4b5c6d)/FvFile(d1e2f3a4-b5c6-4d7e-8f90-a1b2c3d4e5f6)");
    EXPECT_EQ(Get(u"BootOrder"), (std::vector<uint8_t>{0, 0, 1, 0}));
    EXPECT_EQ(Get(u"BootCurrent"), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(Get(u"Timeout"), (std::vector<uint8_t>{1, 0}));
    const std::vector<uint8_t> conOut = Get(u"ConOut");
    EXPECT_EQ(DevicePathText(conOut, 0, conOut.size()),
              "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010100)");
    EXPECT_EQ(Get(u"ErrOut"), conOut);
    const std::vector<uint8_t> conIn = Get(u"ConIn");
    EXPECT_EQ(DevicePathText(conIn, 0, conIn.size()),
              "PciRoot(0x0)/Pci(0x14,0x0)/UsbClass(0xffff,0xffff,0x3,0x1,0x1)");
}

// BootNext is a one-time choice; the options the OS deleted stay deleted until BootOrder goes
// too, when the firmware makes its own again.
TEST_F(BootManagerTest, EachBootTakesBootNextOnceAndKeepsWhatTheOsChanged) {
    ASSERT_EQ(Set(u"BootNext", {1, 0}), EFI_SUCCESS);
    Reboot();
    EXPECT_EQ(Get(u"BootCurrent"), (std::vector<uint8_t>{1, 0}));
    EXPECT_TRUE(Get(u"BootNext").empty());
    Reboot();
    EXPECT_EQ(Get(u"BootCurrent"), (std::vector<uint8_t>{0, 0}));  // the application is skipped

    ASSERT_EQ(Set(u"Boot0001", {}), EFI_SUCCESS);
    ASSERT_EQ(Set(u"BootOrder", {0, 0}), EFI_SUCCESS);
    ASSERT_EQ(Set(u"Timeout", {5, 0}), EFI_SUCCESS);
    Reboot();
    EXPECT_TRUE(Get(u"Boot0001").empty());
    EXPECT_EQ(Get(u"Timeout"), (std::vector<uint8_t>{5, 0}));

    ASSERT_EQ(Set(u"Boot0000", {}), EFI_SUCCESS);
    ASSERT_EQ(Set(u"BootOrder", {}), EFI_SUCCESS);
    Reboot();
    EXPECT_EQ(Get(u"BootOrder"), (std::vector<uint8_t>{0, 0, 1, 0}));
    EXPECT_EQ(DecodeLoadOption(Get(u"Boot0001")).description, "Enter Setup");
}

// efibootmgr reads the variables through libefivar from a directory in efivarfs' file format
// (attributes, then data, in a file named Name-guid).
TEST_F(BootManagerTest, EfibootmgrReadsTheBootEntries) {
    if (std::system("command -v efibootmgr >/dev/null 2>&1") != 0) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") FAIL() << "efibootmgr is not installed";
        GTEST_SKIP() << "efibootmgr is not installed";
    }
    bsp_test::TempDir dir;
    for (const char16_t* name :
         {u"Boot0000", u"Boot0001", u"BootOrder", u"BootCurrent", u"Timeout"}) {
        uint32_t attributes = 0;
        const std::vector<uint8_t> data = Get(name, &attributes);
        std::ofstream file(
            dir.Path() / (std::string(name, name + std::char_traits<char16_t>::length(name)) +
                          "-8be4df61-93ca-11d2-aa0d-00e098032b8c"),
            std::ios::binary);
        for (int i = 0; i < 4; ++i) file.put(static_cast<char>(attributes >> (8 * i)));
        file.write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
    }
    std::string out;
    ASSERT_TRUE(
        bsp_test::RunCommand("EFIVARFS_PATH=" + dir.Path().string() + "/ efibootmgr -v", &out))
        << out;
    for (const char* line :
         {"BootCurrent: 0000\n", "Timeout: 1 seconds\n", "BootOrder: 0000,0001\n",
          "Boot0000* UEFI OS\tHD(1,GPT,6e3a1c52-9b47-4d08-8f2e-5a1d3c7b9e04,0x800,0x100000)/"
          "File(\\EFI\\BOOT\\BOOTX64.EFI)\n",
          "Boot0001* Enter Setup\tFvVol(8c3f5b21-6d4e-4a97-b0c8-1e2f3a4b5c6d)/"
          "FvFile(d1e2f3a4-b5c6-4d7e-8f90-a1b2c3d4e5f6)\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "in:\n" << out;
    }
}

}  // namespace
