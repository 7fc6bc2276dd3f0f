// Chains 9 (boot) and 11 (lighting) as the host sees them after loading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/profile/super_io_part.h"
#include "items/families/item_chains.h"
#include "items/framework/item_chain.h"
#include "platform_firmware_host.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

using BootLightingChains = FirmwareItemTest;

// Copies the option names into strings that can be compared by content. An item without a name
// table gives an empty list, whatever its count.
std::vector<std::string> Options(const ITEM_INFO& info) {
    std::vector<std::string> names;
    for (uint32_t i = 0; info.optionNames && i < info.count; ++i)
        names.push_back(info.optionNames[i]);
    return names;
}

TEST_F(BootLightingChains, ChainNineOffersTheBootOptionsWithTheirNames) {
    RunItemChain(kItemChain09);
    ASSERT_EQ(RegisteredIds(),
              (std::vector<uint32_t>{0x100600A0, 0x10070002, 0x10080003, 0x10080004}));
    EXPECT_STREQ(InfoById(1).name, "Enter Bios Setting");
    EXPECT_EQ(InfoById(1).step, 1u);
    EXPECT_EQ(Options(InfoById(2)), (std::vector<std::string>{"Disabled", "Auto"}));
    EXPECT_EQ(Options(InfoById(3)), (std::vector<std::string>{"Normal Boot", "Fast Boot"}));
    EXPECT_EQ(MailboxRequests().size(), 0u);  // nothing is read while loading

    // "Boot mode afer G3": one read of Setup at 0xD16, size 1.
    SetVariableByte(u"Setup", 0xD16, 1);
    ITEM_STATUS s = Get(3);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 1u);
    ASSERT_EQ(MailboxRequests().size(), 1u);
    EXPECT_EQ(MailboxRequests()[0].name, u"Setup");
    EXPECT_EQ(MailboxRequests()[0].offset, 0xD16u);
    EXPECT_EQ(MailboxRequests()[0].size, 1u);

    // "Fast Boot" set through the host callback lands in byte 0x02 of Setup, and there alone.
    SetVariableByte(u"Setup", 0x03, 0x5A);
    EXPECT_EQ(Set(2, 1, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    EXPECT_EQ(GetVariable(u"Setup")[0x02], 1);
    EXPECT_EQ(GetVariable(u"Setup")[0x03], 0x5A);
    EXPECT_EQ(Get(2).value, 1u);
    EXPECT_EQ(MailboxRequests().size(), 2u);
    EXPECT_EQ(Get(1).status, ITEM_STATUS_UNSUPPORTED);
}

TEST_F(BootLightingChains, ChainElevenHasNoRootAndItsSwitchesConsultTheLightingMode) {
    // The mode byte has to be stored before the chain is loaded, because the items read their
    // bytes only while loading.
    SetVariableByte(u"SetupLedData", 3, 1);  // lighting mode 1: the S0 switch is held
    RunItemChain(kItemChain11);
    ASSERT_EQ(RegisteredIds(), (std::vector<uint32_t>{0x13060056, 0x13060040, 0x13060044}));
    EXPECT_EQ(MailboxRequests().size(), 3u);  // each reads its byte while loading
    EXPECT_STREQ(InfoById(0).name, "VYRA WDL");
    EXPECT_EQ(InfoById(1).defaultValue, 1);
    EXPECT_EQ(Get(0).value, 1u);

    EXPECT_EQ(Set(1, 0, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    // The call answers OK although the value is dropped, so the unchanged request count is what
    // shows that the switch was held.
    EXPECT_EQ(MailboxRequests().size(), 3u);  // S0 wrote nothing
    Get(2);                                   // code 0: companion 1
    EXPECT_EQ(Set(2, 0, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    // The host set 0, yet the byte becomes 3: the variable holds a code and not the host's value
    // itself. The get before it matters, because it picks up the companion.
    EXPECT_EQ(GetVariable(u"SetupLedData")[5], 3);
}

// With lighting mode 0 both switches write: each its own byte, the code of its new state with
// the companion state its last read found.
TEST_F(BootLightingChains, EachSwitchWritesItsOwnByte) {
    SetVariableByte(u"SetupLedData", 3, 0);
    SetVariableByte(u"SetupLedData", 4, 2);  // S0: on, companion off
    SetVariableByte(u"SetupLedData", 5, 1);  // S5: off, companion off
    SetVariableByte(u"SetupLedData", 6, 0x5A);
    RunItemChain(kItemChain11);
    EXPECT_EQ(Get(0).value, 0u);  // the lighting mode is its one byte
    EXPECT_EQ(Get(1).value, 1u);
    EXPECT_EQ(Set(1, 0, ITEM_OP_STORE).status, ITEM_STATUS_OK);  // off, off: code 1
    EXPECT_EQ(Get(2).value, 0u);
    EXPECT_EQ(Set(2, 1, ITEM_OP_STORE).status, ITEM_STATUS_OK);  // on, off: code 2
    const std::vector<uint8_t> led = GetVariable(u"SetupLedData");
    EXPECT_EQ(std::vector<uint8_t>(led.begin() + 3, led.begin() + 7),
              (std::vector<uint8_t>{0, 1, 2, 0x5A}));
    EXPECT_EQ(Get(1).value, 0u);
    EXPECT_EQ(Get(2).value, 1u);
}

// Bytes the mailbox could not read while loading are read again by the next get; until then
// the items fail rather than report a guess.
TEST_F(BootLightingChains, LightingBytesUnreadAtLoadAreReadAgain) {
    SetVariableByte(u"SetupLedData", 3, 0);
    SetVariableByte(u"SetupLedData", 5, 2);  // S5: on
    BreakMailbox(MailboxBreakage::kBufferUnmappable);
    RunItemChain(kItemChain11);
    EXPECT_EQ(Get(0).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Get(2).status, ITEM_STATUS_FAILED);
    RepairMailbox();
    const ITEM_STATUS mode = Get(0);
    EXPECT_EQ(mode.status, ITEM_STATUS_OK);
    EXPECT_EQ(mode.value, 0u);
    const ITEM_STATUS s5 = Get(2);
    EXPECT_EQ(s5.status, ITEM_STATUS_OK);
    EXPECT_EQ(s5.value, 1u);
    // A code outside the table is a setting the switch cannot show.
    plimo::ClearRegistrations();
    SetVariableByte(u"SetupLedData", 5, 7);
    RunItemChain(kItemChain11);
    EXPECT_EQ(Get(2).status, ITEM_STATUS_OUT_OF_RANGE);
}

}  // namespace

namespace {

using WatchdogChain = FirmwareItemTest;

TEST_F(WatchdogChain, TheTimerIsSwitchedInTheSuperIoAndCannotBeRead) {
    board::SuperIo& chip = *board::SuperIoPart::Of(GetBoard());
    RunItemChain(kItemChain10);
    ASSERT_EQ(RegisteredIds(), (std::vector<uint32_t>{0x110600A0, 0x11060007}));
    EXPECT_EQ(InfoById(1).flags, 0x08000000u);
    struct Case {
        uint32_t value;
        uint8_t control, activation, count;
    };
    chip.SetReg(0x0D, 0xF0, 0xFF);
    chip.SetReg(0x08, 0x30, 0x01);
    for (const Case& c : {Case{5, 0xEF, 0x11, 5}, Case{0, 0xE7, 0x01, 0}, Case{0x105, 0xEF, 0x11, 5}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Set(1, c.value, ITEM_OP_STORE).status, ITEM_STATUS_OK);
        EXPECT_EQ(chip.Reg(0x0D, 0xF0), c.control);
        EXPECT_EQ(chip.Reg(0x08, 0x30), c.activation);
        EXPECT_EQ(chip.Reg(0x08, 0xF9), c.count);
    }
    // From a clear control register the enable bit alone is set.
    chip.SetReg(0x0D, 0xF0, 0x00);
    EXPECT_EQ(Set(1, 5, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    EXPECT_EQ(chip.Reg(0x0D, 0xF0), 0x08);
    GetAccessLog().Clear();
    EXPECT_EQ(Get(1).status, ITEM_STATUS_UNSUPPORTED);
    EXPECT_TRUE(GetAccessLog().Entries().empty());
}

}  // namespace
