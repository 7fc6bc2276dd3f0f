// The item descriptions the host receives from the overclocking-mode, sensor, regulator, boot
// and lighting chains, word by word, on the default board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "items/families/cpu_tuning_state.h"
#include "items/families/item_chains.h"
#include "items/framework/item_chain.h"
#include "platform_firmware_host.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

struct Described {
    uint32_t id;
    const char* name;  // null: nameless
    uint32_t flags;
    int32_t defaultValue;
    uint32_t minimum, step, count, rangeLow, rangeHigh;
    std::vector<std::string> options;
};

class ItemCatalogue : public FirmwareItemTest {
  protected:
    void Expect(ItemStep chain, const std::vector<Described>& rows) {
        RunItemChain(chain);
        ASSERT_EQ(plimo::RegistrationCount(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const Described& d = rows[i];
            SCOPED_TRACE(testing::Message() << std::hex << d.id);
            const ITEM_INFO info = InfoById(i);
            EXPECT_EQ(info.id, d.id);
            if (d.name == nullptr) {
                EXPECT_EQ(info.name, nullptr);
            } else {
                EXPECT_STREQ(info.name, d.name);
            }
            EXPECT_EQ(info.flags, d.flags);
            EXPECT_EQ(info.defaultValue, d.defaultValue);
            EXPECT_EQ(info.minimum, d.minimum);
            EXPECT_EQ(info.step, d.step);
            EXPECT_EQ(info.count, d.count);
            EXPECT_EQ(info.rangeLow, d.rangeLow);
            EXPECT_EQ(info.rangeHigh, d.rangeHigh);
            std::vector<std::string> options;
            for (uint32_t k = 0; info.optionNames != nullptr && k < info.count; ++k)
                options.push_back(info.optionNames[k] ? info.optionNames[k] : "(none)");
            EXPECT_EQ(options, d.options);
        }
    }
};

constexpr uint32_t kReading = 0x20000000;
constexpr uint32_t kRoot = 0x40000000;

TEST_F(ItemCatalogue, OverclockingMode) {
    GetMachine().Cpu().SetMsr(0xCE, 1ull << 28);  // programmable ratio limits
    Expect(kItemChain06, {{0x090600A0, nullptr, kRoot, 1, 0, 0, 0, 0, 0, {}},
                          {0x09060001, "Customized ratio setting", kRoot, 0, 0, 0, 4, 0, 0, {}},
                          {0x09080000,
                           "NX Overclocking",
                           0,
                           0,
                           0,
                           0,
                           6,
                           0,
                           0,
                           {"Auto", "Manual", "(none)", "Profile", "(none)", "Memory EPP"}}});
}

TEST_F(ItemCatalogue, Boot) {
    Expect(kItemChain09,
           {{0x100600A0, nullptr, kRoot, 0, 0, 0, 0, 0, 0, {}},
            {0x10070002, "Enter Bios Setting", 0, 0, 0, 1, 2, 0, 0, {}},
            {0x10080003, "Fast Boot", 0, 0, 0, 0, 2, 0, 0, {"Disabled", "Auto"}},
            {0x10080004, "Boot mode afer G3", 0, 0, 0, 0, 2, 0, 0, {"Normal Boot", "Fast Boot"}}});
}

TEST_F(ItemCatalogue, Sensors) {
    // The fans' minimum is their stored low-speed limit; these are the board's defaults.
    SetVariableByte(u"OrvoZFanSetupData", 7, 1);       // CPU fan: 200 rpm
    SetVariableByte(u"OrvoZFanSetupData", 24 + 7, 1);  // chassis fans 1 ... 3: 200 rpm
    SetVariableByte(u"OrvoZFanSetupData", 48 + 7, 1);
    SetVariableByte(u"OrvoZFanSetupData", 72 + 7, 1);
    SetVariableByte(u"OrvoZFanSetupData", 96 + 7, 0);  // the pump: no limit
    Expect(kItemChain05,
           {{0x060600A0, nullptr, kRoot, 3, 0, 0, 0, 0, 0, {}},
            {0x06030012, "CPU", kReading, 750, 350, 1, 701, 350, 1050, {}},
            {0x06030015, "CPU Package", kReading, 1500, 350, 1, 1451, 350, 1800, {}},
            {0x06030014, "MotherBoard", kReading, 600, 350, 1, 551, 350, 900, {}},
            {0x06040013, "CPU Fan", kReading, 0, 200, 1, 7001, 200, 7200, {}},
            {0x06040073, "Chassis Fan 1", kReading, 0, 200, 1, 7001, 200, 7200, {}},
            {0x06040083, "Chassis Fan 2", kReading, 0, 200, 1, 7001, 200, 7200, {}},
            {0x06040093, "Chassis Fan 3", kReading, 0, 200, 1, 7001, 200, 7200, {}},
            {0x060400A3, "AIO Pump", kReading, 0, 0, 1, 7201, 0, 7200, {}},
            {0x06020011, "CPU Core Voltage", kReading, 0, 0, 1, 1701, 0, 1700, {}},
            {0x06020061, "+12V", kReading, 0, 10800, 1, 2401, 10800, 13200, {}},
            {0x06020062, "+5V", kReading, 0, 4500, 1, 1001, 4500, 5500, {}},
            {0x06020063, "+3.3V", kReading, 0, 2970, 1, 661, 2970, 3630, {}},
            {0x06020064, "DRAM Voltage", kReading, 0, 1000, 1, 1001, 1000, 2000, {}}});
}

TEST_F(ItemCatalogue, Regulator) {
    const uint8_t graphicsBefore = cpu_tuning::State().graphicsEnabled;
    cpu_tuning::State().graphicsEnabled = 1;  // as chain 2 finds it on this board
    const std::vector<std::string> levels = {"Level 1", "Level 2", "Level 3", "Level 4",
                                             "Level 5", "Level 6", "Level 7"};
    Expect(kItemChain08,
           {{0x0E0600A0, nullptr, kRoot, 3, 0, 0, 0, 0, 0, {}},
            {0x0E080020, "CPU Load-line Calibration", 0, 0, 0, 0, 7, 0, 0, levels},
            {0x0E080026, "CPU Power Phase Control", 0, 0, 0, 0, 2, 0, 0, {"Standard", "Extreme"}},
            {0x0E08002A, "CPU Graphics Load-line Calibration", 0, 0, 0, 0, 7, 0, 0, levels}});
    cpu_tuning::State().graphicsEnabled = graphicsBefore;
}

TEST_F(ItemCatalogue, Lighting) {
    Expect(kItemChain11, {{0x13060056, "VYRA WDL", 0, 1, 0, 1, 2, 0, 0, {}},
                          {0x13060040, "RGB LED S0 Switch", 0, 1, 0, 1, 2, 0, 0, {}},
                          {0x13060044, "RGB LED S5 Switch", 0, 1, 0, 1, 2, 0, 0, {}}});
}

}  // namespace
