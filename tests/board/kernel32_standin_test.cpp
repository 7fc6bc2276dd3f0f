// The kernel32 stand-in: debug output, time on the virtual clock, the firmware-table query.
#include <gtest/gtest.h>

#include <cstring>

#include "board/machine/system_services.h"
#include "contracts/kernel32_api.h"
#include "support/board_fixture.h"

namespace {

class Kernel32StandIn : public bsp_test::BoardTest {
  protected:
    // The name is looked up again on every call, so a test can change what the board offers and
    // see the effect at once. Null means that either the module or the function was not found.
    GetSystemFirmwareTableFn LookUpFirmwareTable() {
        ModuleHandle k32 = LoadLibraryA("kernel32.dll");
        return k32 ? reinterpret_cast<GetSystemFirmwareTableFn>(
                         GetProcAddress(k32, "GetSystemFirmwareTable"))
                   : nullptr;
    }
};

TEST_F(Kernel32StandIn, DebugOutputGoesToTheTraceAndTheEcho) {
    std::vector<std::string> echoed;
    GetMachine().SetDebugEcho([&](const std::string& line) { echoed.push_back(line); });
    OutputDebugStringA("Reg50 = 0x1C0.\r\n");
    OutputDebugStringA(nullptr);
    // The text is kept unaltered, line ending included, and a null pointer is recorded as an empty
    // string instead of being dropped.
    EXPECT_EQ(GetMachine().DebugOutput(), (std::vector<std::string>{"Reg50 = 0x1C0.\r\n", ""}));
    EXPECT_EQ(echoed, GetMachine().DebugOutput());
}

TEST_F(Kernel32StandIn, SleepAndTickCountRunOnTheVirtualClockAndWrap) {
    GetMachine().Clock().SetTickStart(0xFFFFFFF0);
    const uint32_t before = GetTickCount();
    Sleep(10000);
    const uint32_t after = GetTickCount();
    // Reading the counter itself costs time: after is before plus the 10000 ms of sleep plus the
    // cost of the second read. Unsigned subtraction gives the right distance even though the
    // counter passes 2^32 on the way, having started just 16 ms short of it.
    EXPECT_EQ(after - before, 10000u + GetMachine().Clock().ReadCostMs());
    EXPECT_LT(after, before) << "the 32-bit counter wraps";
}

TEST_F(Kernel32StandIn, OnlyKernel32LoadsWhateverTheCase) {
    EXPECT_NE(LoadLibraryA("kernel32.dll"), nullptr);
    // Different spellings must yield the same handle, not merely some valid one.
    EXPECT_EQ(LoadLibraryA("KERNEL32.DLL"), LoadLibraryA("kernel32.dll"));
    EXPECT_EQ(LoadLibraryA("user32.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    ModuleHandle k32 = LoadLibraryA("Kernel32.dll");
    EXPECT_EQ(GetProcAddress(k32, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "GetSystemFirmwareTable"), nullptr);
}

TEST_F(Kernel32StandIn, TheBoardCanWithholdGetSystemFirmwareTable) {
    EXPECT_NE(LookUpFirmwareTable(), nullptr);
    // Withholding the function makes the lookup by name fail while the module still loads, the
    // situation a caller has to be ready for when it uses GetProcAddress.
    GetMachine().System().SetFirmwareTableFunctionOffered(false);
    EXPECT_EQ(LookUpFirmwareTable(), nullptr);
}

TEST_F(Kernel32StandIn, FirmwareTableQueryHasWindowsSizeSemantics) {
    const std::vector<uint8_t> facp = {'F', 'A', 'C', 'P', 8, 0, 0, 0};
    // The four signature characters read as a little-endian number: 'F' is 0x46 and lands in the
    // lowest byte, 'P' is 0x50 and lands in the highest.
    const uint32_t facpId = 0x50434146;
    GetMachine().System().SetTableSource([&](uint32_t provider, uint32_t id) {
        return provider == board::kFirmwareTableAcpi && id == facpId ? facp
                                                                     : std::vector<uint8_t>{};
    });
    GetSystemFirmwareTableFn query = LookUpFirmwareTable();
    ASSERT_NE(query, nullptr);

    uint8_t buffer[16];
    std::memset(buffer, 0xCC, sizeof buffer);
    // The table is 8 bytes long. A call with too little room returns that needed size and copies
    // nothing, not even the 4 bytes that would fit, so callers must compare the result with their
    // buffer size.
    EXPECT_EQ(query(board::kFirmwareTableAcpi, facpId, buffer, 4), 8u);  // too small: size only
    EXPECT_EQ(buffer[0], 0xCC);
    EXPECT_EQ(query(board::kFirmwareTableAcpi, facpId, nullptr, 0), 8u);
    EXPECT_EQ(query(board::kFirmwareTableAcpi, facpId, buffer, 8), 8u);
    EXPECT_EQ(std::memcmp(buffer, facp.data(), 8), 0);
    // The fill byte right after the table is intact, so the copy stops at the table's length.
    EXPECT_EQ(buffer[8], 0xCC);
    EXPECT_EQ(query(board::kFirmwareTableAcpi, 0x54445344, buffer, 16), 0u);  // no such table
    // The identifier is valid here but the provider is not. The source answers with an empty
    // vector, which the caller sees as 0.
    EXPECT_EQ(query(0x52534D42, facpId, buffer, 16), 0u);                     // other provider
}

}  // namespace
