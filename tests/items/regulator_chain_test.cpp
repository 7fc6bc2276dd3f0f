// Chain 8: the regulator's load-line and power-phase items, programmed over the board's
// SMBus under the global lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/devices/voltage_regulators.h"
#include "board/profile/smbus_part.h"
#include "items/families/cpu_tuning_state.h"
#include "items/families/item_chains.h"
#include "items/framework/item_chain.h"
#include "one_refusal_slave.h"
#include "platform_firmware_host.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

// The cases run chain 8 on the board, drive its load-line and phase items through Get and Set, and
// compare the outcome with the regulator's registers, which Vrm() reaches without going through an
// item. Whatever shapes registration, such as a stored variable byte or the graphics flag, is set
// before Load(). Load() also fills ids_, so it must come before IndexOf(), whose result is the
// index Get and Set take. Bus faults and a held lock come after Load(), so that only the item
// calls meet them.
class RegulatorChain : public FirmwareItemTest {
  protected:
    void SetUp() override {
        FirmwareItemTest::SetUp();
        // With 0 here the graphics load line would not be registered.
        cpu_tuning::State().graphicsEnabled = 1;
    }
    board::SmbusPart& Smbus() { return *board::SmbusPart::Of(GetBoard()); }
    board::SmbusRegisterSlave& Vrm() { return Smbus().Vrm(); }
    void Load() {
        RunItemChain(kItemChain08);
        ids_ = RegisteredIds();
    }
    // An id that was not registered gives ids_.size(), one past the last item; before Load() that
    // is 0.
    size_t IndexOf(uint32_t id) {
        return static_cast<size_t>(std::find(ids_.begin(), ids_.end(), id) - ids_.begin());
    }
    bool Traced(const std::string& line) {
        return std::find(GetTraces().begin(), GetTraces().end(), line) != GetTraces().end();
    }
    std::vector<uint32_t> ids_;
};

constexpr uint32_t kLoadLine = 0x0E080020;
constexpr uint32_t kPhase = 0x0E080026;
constexpr uint32_t kGraphicsLoadLine = 0x0E08002A;

// The step down stops at zero: byte 0x4B3 = 5 gives load-line value 4, while byte 0x4BC = 0 gives
// phase 0 and does not wrap.
TEST_F(RegulatorChain, StoredByteIsOneAboveTheValue) {
    SetVariableByte(u"VARSTORE_OCMR_SETTINGS_NAME", 0x4BC, 0, board::kOcmrGuidText);
    SetVariableByte(u"VARSTORE_OCMR_SETTINGS_NAME", 0x4B3, 5, board::kOcmrGuidText);
    Vrm().SetReg(13, 0x12);  // matches no level: the current value stands
    Load();
    EXPECT_EQ(ids_, (std::vector<uint32_t>{0x0E0600A0, kLoadLine, kPhase, kGraphicsLoadLine}));
    EXPECT_EQ(Get(IndexOf(kLoadLine)).value, 4u);  // stored 5: "Level 5"
    EXPECT_EQ(Get(IndexOf(kPhase)).value, 0u);     // stored 0 stays 0
}

// Each item reads its own one byte.
TEST_F(RegulatorChain, EachItemReadsItsOwnStoredByte) {
    struct Case {
        uint32_t id, offset;
        uint8_t stored;
    };
    const Case cases[] = {{kLoadLine, 0x4B3, 3}, {kPhase, 0x4BC, 2}, {kGraphicsLoadLine, 0x4C0, 6}};
    for (const Case& c : cases) {
        SetVariableByte(u"VARSTORE_OCMR_SETTINGS_NAME", c.offset, c.stored, board::kOcmrGuidText);
        SetVariableByte(u"VARSTORE_OCMR_SETTINGS_NAME", c.offset + 1, 0x5A, board::kOcmrGuidText);
    }
    Vrm().SetReg(13, 0x12);  // neither register matches a level
    Vrm().SetReg(46, 0x12);
    Load();
    for (const Case& c : cases) {
        EXPECT_EQ(Get(IndexOf(c.id)).value, c.stored - 1u) << std::hex << c.id;
    }
}

TEST_F(RegulatorChain, LoadLineLevelsAreWrittenToBothCoreRegistersAndReadBack) {
    Load();
    ASSERT_EQ(Set(IndexOf(kLoadLine), 2, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    EXPECT_EQ(Vrm().Reg(13), 0x99);
    EXPECT_EQ(Vrm().Reg(14), 0x99);
    EXPECT_EQ(Set(IndexOf(kLoadLine), 8, ITEM_OP_STORE).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Vrm().Reg(13), 0x99);
    // Changing the registers behind the item shows that Get decodes them and does not repeat the
    // last Set: 0x44 reads as 5.
    Vrm().SetReg(13, 0x44);
    Vrm().SetReg(14, 0x44);
    EXPECT_EQ(Get(IndexOf(kLoadLine)).value, 5u);

    ASSERT_EQ(Set(IndexOf(kGraphicsLoadLine), 6, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    EXPECT_EQ(Vrm().Reg(46), 0x22);
    EXPECT_EQ(Vrm().Reg(13), 0x44);
}

TEST_F(RegulatorChain, PhaseRowsReplaceOnlyTheirBits) {
    Load();
    // 0x5F is 0101 1111; the row sets bit 5 alone, giving 0x7F. Writing a whole byte would lose
    // the seeded bits.
    Vrm().SetReg(0x1D, 0x5F);
    Vrm().SetReg(0x05, 0x8F);
    ASSERT_EQ(Set(IndexOf(kPhase), 1, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    EXPECT_EQ(Vrm().Reg(0x01), 0x33);
    EXPECT_EQ(Vrm().Reg(0x02), 0x33);
    EXPECT_EQ(Vrm().Reg(0x03), 0x19);
    EXPECT_EQ(Vrm().Reg(0x1D), 0x7F);
    EXPECT_EQ(Vrm().Reg(0x1E) & 0x10, 0x10);
    EXPECT_EQ(Vrm().Reg(0x05), 0x8F);  // bits 4-6 were already clear in the row
    EXPECT_EQ(Get(IndexOf(kPhase)).value, 1u);

    const uint8_t before = Vrm().Reg(0x01);
    // Value 3 is accepted with register 0x01 unchanged, and Get still returns it afterwards.
    EXPECT_EQ(Set(IndexOf(kPhase), 3, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    EXPECT_EQ(Vrm().Reg(0x01), before);
    EXPECT_EQ(Get(IndexOf(kPhase)).value, 3u);
    for (const uint32_t refused : {2u, 4u}) {
        EXPECT_EQ(Set(IndexOf(kPhase), refused, ITEM_OP_STORE).status, ITEM_STATUS_FAILED);
    }
    EXPECT_EQ(Get(IndexOf(kPhase)).value, 3u);
}

// One case per phase row: every one of its ten registers, the three whose named bits alone
// are replaced keeping their other bits.
TEST_F(RegulatorChain, EachPhaseRowWritesEveryPhaseRegister) {
    Load();
    const uint8_t kRegisters[] = {0x1D, 0x1E, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0B, 0x0C};
    struct Case {
        uint32_t value;
        uint8_t expected[10];
    };
    const Case cases[] = {
        {0, {0xDF, 0xEF, 0x00, 0x00, 0x00, 0x00, 0x8F, 0x00, 0x33, 0x33}},  // Standard
        {1, {0xFF, 0xFF, 0x33, 0x33, 0x19, 0x00, 0x8F, 0x00, 0x33, 0x33}},  // Extreme
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        for (uint8_t reg : kRegisters) Vrm().SetReg(reg, 0xFF);
        ASSERT_EQ(Set(IndexOf(kPhase), c.value, ITEM_OP_STORE).status, ITEM_STATUS_OK);
        for (size_t i = 0; i < std::size(kRegisters); ++i) {
            EXPECT_EQ(Vrm().Reg(kRegisters[i]), c.expected[i]) << std::hex << int{kRegisters[i]};
        }
    }
}

// A register that cannot be read is neither guessed at nor rewritten, and a write the
// regulator never took is not reported as set.
TEST_F(RegulatorChain, BusFailuresAreReportedAndClobberNothing) {
    Load();
    Vrm().SetReg(0x1D, 0x5F);
    Smbus().Controller().SetFault(board::SmbusFault::kNack);
    EXPECT_EQ(Set(IndexOf(kPhase), 1, ITEM_OP_STORE).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Set(IndexOf(kLoadLine), 1, ITEM_OP_STORE).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Get(IndexOf(kLoadLine)).status, ITEM_STATUS_FAILED);
    Smbus().Controller().SetFault(board::SmbusFault::kNone);
    // A phase set that got through would have made this 0x7F.
    EXPECT_EQ(Vrm().Reg(0x1D), 0x5F);
    EXPECT_EQ(Get(IndexOf(kPhase)).value, 0u);  // the failed set left the current value
}

// Each regulator transaction of a set can fail it, wherever it falls: the set is refused and
// the current value stays.
TEST_F(RegulatorChain, EachTransactionOfASetCanFailIt) {
    Load();
    for (const uint32_t id : {kPhase, kLoadLine}) {
        SCOPED_TRACE(testing::Message() << std::hex << id);
        OneRefusalSlave slave;
        slave.Regs() = Vrm().Regs();
        Smbus().Controller().AttachSlave(0x20, &slave);
        ASSERT_EQ(Set(IndexOf(id), 0, ITEM_OP_STORE).status, ITEM_STATUS_OK);
        const int transactions = slave.seen;
        for (int failAt = 0; failAt < transactions; ++failAt) {
            SCOPED_TRACE(failAt);
            slave.seen = 0;
            slave.failAt = failAt;
            EXPECT_EQ(Set(IndexOf(id), 1, ITEM_OP_STORE).status, ITEM_STATUS_FAILED);
        }
        slave.failAt = -1;
        const ITEM_STATUS got = Get(IndexOf(id));
        EXPECT_EQ(got.status, ITEM_STATUS_OK);
        EXPECT_EQ(got.value, 0u);
        Smbus().Controller().AttachSlave(0x20, &Vrm());
    }
}

// Level 0 is read back like any other; bytes that are no level leave the current value.
TEST_F(RegulatorChain, LoadLineReadsFollowTheTable) {
    Load();
    ASSERT_EQ(Set(IndexOf(kLoadLine), 0, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    const uint8_t level0 = Vrm().Reg(13);
    ASSERT_EQ(Set(IndexOf(kLoadLine), 2, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    Vrm().SetReg(13, level0);
    Vrm().SetReg(14, level0);
    ITEM_STATUS got = Get(IndexOf(kLoadLine));
    EXPECT_EQ(got.status, ITEM_STATUS_OK);
    EXPECT_EQ(got.value, 0u);
    ASSERT_EQ(Set(IndexOf(kLoadLine), 2, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    Vrm().SetReg(14, 0xEE);  // the two registers disagree
    got = Get(IndexOf(kLoadLine));
    EXPECT_EQ(got.status, ITEM_STATUS_OK);
    EXPECT_EQ(got.value, 2u);
}

TEST_F(RegulatorChain, WithoutTheGlobalLockTheItemGivesNoAnswer) {
    Load();
    ASSERT_EQ(Set(IndexOf(kPhase), 1, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    Fw().LockParty().HoldForever();
    EXPECT_EQ(Set(IndexOf(kLoadLine), 1, ITEM_OP_STORE).status, ITEM_STATUS_INVALID);
    EXPECT_EQ(Vrm().Reg(13), 0x88);
    // A get without the lock still hands the current value, but no answer.
    const ITEM_STATUS got = Get(IndexOf(kPhase));
    EXPECT_EQ(got.status, ITEM_STATUS_INVALID);
    EXPECT_EQ(got.value, 1u);
}

TEST_F(RegulatorChain, WithoutIntegratedGraphicsTheGraphicsLoadLineIsInternal) {
    cpu_tuning::State().graphicsEnabled = 0;
    Load();
    EXPECT_EQ(ids_, (std::vector<uint32_t>{0x0E0600A0, kLoadLine, kPhase}));
    EXPECT_EQ(std::count(GetTraces().begin(), GetTraces().end(), "IGD_OR_OGD = 0 \r\n"), 3);
    EXPECT_TRUE(Traced("register internal item 0E08002A\r\n"));
}

}  // namespace
