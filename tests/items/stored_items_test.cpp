// The stored-value item kinds: the read-once cache, the default mark, masking to the field
// size, CMOS bit fields, the lighting classes and the failure of an unusable mailbox.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "items/families/enter_setup_item.h"
#include "items/framework/bound_variable_items.h"
#include "items/framework/cmos_item.h"
#include "items/framework/item_registration.h"
#include "items/framework/led_items.h"
#include "items/framework/ocmr_item.h"
#include "member_call.h"
#include "platform_firmware_host.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

using board::Access;
using board::AccessKind;

// The cases build single items directly, without running a chain, and call GetItem and SetItem
// through GetFrom and SetInto. Results are compared with the variables and CMOS bytes the firmware
// holds and with the list of mailbox requests, which shows whether a call used the cache or went
// to the store. The order of steps matters: some kinds read while they are constructed, so a
// variable set or a mailbox broken before that point has a different effect from one changed after
// it. This helper zeroes the description apart from the id and the default.
ITEM_INFO Info(uint32_t id, int32_t defaultValue = 0) {
    ITEM_INFO info{};
    info.id = id;
    info.defaultValue = defaultValue;
    return info;
}

class StoredItemTest : public FirmwareItemTest {
  protected:
    // The status starts as INVALID and the value as a known pattern, so a field the item never
    // writes can be told from one it answered.
    ITEM_STATUS GetFrom(C_ITEM& item, uint32_t value = 0x12345678) {
        ITEM_STATUS s = GetRecord(value);
        s.status = ITEM_STATUS_INVALID;
        item.GetItem(&s);
        return s;
    }
    ITEM_STATUS SetInto(C_ITEM& item, uint32_t value, uint32_t operation = ITEM_OP_STORE) {
        ITEM_STATUS s = GetRecord(value, operation);
        s.status = ITEM_STATUS_INVALID;
        item.SetItem(&s);
        return s;
    }
    // SetVariableByte and GetVariable use the firmware's variable interface directly and add
    // nothing to this count, so a difference comes from the items alone.
    size_t Requests() { return MailboxRequests().size(); }
};

// Item objects are byte-packed in the arena: each class is the vtable pointer, the 40-byte
// description and its members, with no padding between or after them.
TEST(StoredItemLayout, ClassesTakeExactlyTheirMembersBytes) {
    // With 4-byte pointers: 4 for the vtable pointer, 40 for the description and 4 for the cached
    // value make 48.
    EXPECT_EQ(sizeof(C_STORED_ITEM), 48u);      // + cached value
    // Three single bytes on top of 48; padding would round this up to 52.
    EXPECT_EQ(sizeof(C_CMOS_ITEM), 51u);        // + index, mask, shift
    // Four 4-byte members on top of 48.
    EXPECT_EQ(sizeof(C_VARIABLE_ITEM), 64u);    // + GUID, name, offset, size
    EXPECT_EQ(sizeof(C_SETUP_ITEM), 64u);       // bound classes add nothing
    EXPECT_EQ(sizeof(C_LED_SETUP_ITEM), 68u);   // + current value
    EXPECT_EQ(sizeof(C_LED_SWITCH_ITEM), 76u);  // + code, companion state, lighting mode
    EXPECT_EQ(sizeof(C_OCMR_ITEM_BCLK), 64u);
}

// The members follow the description in their declared order, and the two store operations
// take the table slots after GetInfo, GetItem and SetItem.
TEST(StoredItemLayout, MembersAndStoreSlotsFollowTheDescription) {
    // Copies the bytes out instead of casting the pointer, since members of a packed object need
    // not be aligned for a direct 32-bit read.
    auto word = [](const void* object, size_t offset) {
        uint32_t w;
        std::memcpy(&w, static_cast<const uint8_t*>(object) + offset, sizeof w);
        return w;
    };
    // The constructor takes index, shift, mask, but the object stores index, mask, shift, so the
    // bytes below appear in another order than the arguments.
    C_CMOS_ITEM cmos(Info(5), 0x85, 4, 0x3);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&cmos);
    // Offset 44 is the first byte after the vtable pointer (4) and the description (40).
    EXPECT_EQ(word(&cmos, 44), 0xFFFFFFFFu);  // not read yet
    EXPECT_EQ((std::vector<uint8_t>{bytes[48], bytes[49], bytes[50]}),
              (std::vector<uint8_t>{0x85, 0x3, 4}));  // index, mask, shift

    // The constructor takes the size before the offset, while the object keeps the offset (0x50 at
    // 56) before the size (1 at 60).
    C_SETUP_ITEM setup(Info(6), 1, 0x50);
    EXPECT_EQ(word(&setup, 48), reinterpret_cast<uintptr_t>(&kSetupVariable.guid));
    EXPECT_EQ(word(&setup, 52), reinterpret_cast<uintptr_t>(kSetupVariable.name));
    EXPECT_EQ(word(&setup, 56), 0x50u);  // offset, then size
    EXPECT_EQ(word(&setup, 60), 1u);

    C_STORED_ITEM stored(Info(7));
    void* const* table;
    // The object's first bytes are its vtable pointer. Slots 0 to 2 are GetInfo, GetItem and
    // SetItem, so the store operations are slots 3 and 4. They are called through plain function
    // pointers, so the calling convention has to match that of the member functions.
    std::memcpy(&table, static_cast<const void*>(&stored), sizeof table);
    // Starts at 0 so that the all-ones result proves the slot wrote it.
    uint32_t result = 0;
    reinterpret_cast<bool(MEMBER_CALL*)(C_STORED_ITEM*, uint32_t*)>(table[3])(&stored, &result);
    EXPECT_EQ(result, 0xFFFFFFFFu);  // ReadValue of the base kind
    EXPECT_TRUE(
        reinterpret_cast<bool(MEMBER_CALL*)(C_STORED_ITEM*, uint32_t)>(table[4])(&stored, 5));
}

TEST_F(StoredItemTest, TheFirstGetReadsTheFieldOnceAndLaterGetsUseTheCache) {
    SetVariableByte(u"Setup", 0x50, 1);
    // The default 0 differs from the stored 1, so the status expected below is a plain OK without
    // the default mark.
    C_SETUP_ITEM item(Info(0x0B070063, 0), 1, 0x50);
    EXPECT_EQ(Requests(), 0u);  // nothing is read while constructing
    ITEM_STATUS s = GetFrom(item);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 1u);
    ASSERT_EQ(Requests(), 1u);
    EXPECT_EQ(MailboxRequests()[0].name, u"Setup");
    EXPECT_EQ(MailboxRequests()[0].offset, 0x50u);
    EXPECT_EQ(MailboxRequests()[0].size, 1u);

    SetVariableByte(u"Setup", 0x50, 0);  // a change made elsewhere is not seen
    s = GetFrom(item);
    EXPECT_EQ(s.value, 1u);
    // Still one request: the second Get was answered without the mailbox.
    EXPECT_EQ(Requests(), 1u);
}

TEST_F(StoredItemTest, AValueEqualToTheDefaultIsMarked) {
    SetVariableByte(u"PchSetup", 0x53, 3, "4570B7F1-ADE8-4943-8DC3-406472842384");
    // Both items read the same stored 3; only the one whose default is 3 gets the mark, which is
    // added to OK and does not replace it.
    C_PCH_SETUP_ITEM isDefault(Info(1, 3), 1, 0x53);
    C_PCH_SETUP_ITEM notDefault(Info(2, 1), 1, 0x53);
    EXPECT_EQ(GetFrom(isDefault).status, ITEM_STATUS_OK | ITEM_STATUS_IS_DEFAULT);
    EXPECT_EQ(GetFrom(notDefault).status, ITEM_STATUS_OK);
}

struct MaskCase {
    uint32_t size;
    uint32_t expected;
};
// Found by GoogleTest through argument-dependent lookup, so a failing case is listed in words and
// not as raw bytes.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.size << "-byte field"; }
class FieldSizeTest : public StoredItemTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(FieldSizeTest, TheFirmwareAnswerIsMaskedToTheFieldSize) {
    // The firmware answers 0x00001234 for two bytes; a 1-byte field keeps only 0x34.
    SetVariableByte(u"VARSTORE_OCMR_SETTINGS_NAME", 0x198, 0x34, board::kOcmrGuidText);
    // The field is little-endian: 0x34 at 0x198 and 0x12 at 0x199 read as 0x1234.
    SetVariableByte(u"VARSTORE_OCMR_SETTINGS_NAME", 0x199, 0x12, board::kOcmrGuidText);
    C_OCMR_SETTINGS_ITEM item(Info(3), GetParam().size, 0x198);
    EXPECT_EQ(GetFrom(item).value, GetParam().expected);
    // The request itself carries the item's field size, so masking comes on top of asking for the
    // right length.
    EXPECT_EQ(MailboxRequests().back().size, GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FieldSizeTest,
                         ::testing::Values(MaskCase{1, 0x34}, MaskCase{2, 0x1234},
                                           MaskCase{4, 0x1234}));

TEST_F(StoredItemTest, ApplyAloneIsAcknowledgedAndStoreWritesOnceAndUpdatesTheCache) {
    C_SETUP_ITEM item(Info(0x10080003), 1, 0x02);
    // APPLY without STORE must report success yet leave both the mailbox and the variable alone.
    EXPECT_EQ(SetInto(item, 1, ITEM_OP_APPLY).status, ITEM_STATUS_OK);
    EXPECT_EQ(Requests(), 0u);
    EXPECT_EQ(GetVariable(u"Setup")[0x02], 0);

    // The cache keeps the value as given; the firmware keeps the field's low byte.
    EXPECT_EQ(SetInto(item, 0x101, ITEM_OP_STORE | ITEM_OP_APPLY).status, ITEM_STATUS_OK);
    // One request for the write and none for a read before it, although the item had never been
    // read.
    EXPECT_EQ(Requests(), 1u);
    EXPECT_EQ(MailboxRequests()[0].command, 0x80000007u);
    EXPECT_EQ(GetVariable(u"Setup")[0x02], 0x01);
    EXPECT_EQ(GetVariable(u"Setup")[0x03], 0x00);
    // The write filled the cache, so this Get sends no request and returns all of 0x101, not the
    // stored 0x01.
    EXPECT_EQ(GetFrom(item).value, 0x101u);
    EXPECT_EQ(Requests(), 1u);
}

class StoredFailureTest : public StoredItemTest,
                          public ::testing::WithParamInterface<MailboxBreakage> {};

// The stored 1 differs from both the item's default and the refused write, which are 0. A failure
// that slipped into the cache would therefore show up as 0 after the repair.
TEST_P(StoredFailureTest, AMailboxThatCannotCarryTheRequestIsAFailureAndCachesNothing) {
    SetVariableByte(u"Setup", 0x50, 1);
    C_SETUP_ITEM item(Info(0x0B070063, 0), 1, 0x50);
    // The item is built first, which is harmless here because this kind reads nothing until its
    // first Get.
    BreakMailbox(GetParam());
    EXPECT_EQ(GetFrom(item).status, ITEM_STATUS_FAILED);  // not a cached 0 marked as default
    EXPECT_EQ(SetInto(item, 0, ITEM_OP_STORE).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(GetVariable(u"Setup")[0x50], 1);

    RepairMailbox();
    const ITEM_STATUS s = GetFrom(item);  // the lost write left no value behind
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 1u);

    // Once found, the mailbox address is kept; a buffer that cannot be mapped still fails, and
    // after the failed write the cache holds what the store holds.
    BreakMailbox(MailboxBreakage::kBufferUnmappable);
    EXPECT_EQ(SetInto(item, 0, ITEM_OP_STORE).status, ITEM_STATUS_FAILED);
    // The cache held 1 from the Get after the repair; a failed write of 0 must not replace it.
    EXPECT_EQ(GetFrom(item).value, 1u);
}

// Shared by the stored-item and the enter-setup failure suites, so both meet the same set of
// breakages.
const auto kMailboxBreakages =
    ::testing::Values(MailboxBreakage::kNoRsdp, MailboxBreakage::kNoRamb, MailboxBreakage::kNoSmiPort,
                      MailboxBreakage::kBufferUnmappable);

INSTANTIATE_TEST_SUITE_P(Breakages, StoredFailureTest, kMailboxBreakages);

// The base kind reads as 0xFFFFFFFF, which is also the mark for "not read yet", so that answer
// never counts as cached. Setting 5 does fill the cache, and the next Get returns it.
TEST_F(StoredItemTest, TheBaseKindHasNoStoreAndReadsAgainEveryTime) {
    C_STORED_ITEM item(Info(4));
    const ITEM_STATUS s = GetFrom(item);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 0xFFFFFFFFu);
    EXPECT_EQ(SetInto(item, 5, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    EXPECT_EQ(GetFrom(item).value, 5u);
}

TEST_F(StoredItemTest, CmosItemsReadAndWriteTheirBitFieldInEitherBank) {
    // 0xAD shifted right by 4 is 1010, and the mask 0x3 keeps 10.
    Fw().GetCmos().SetByte(0x85, 0b1010'1101);
    C_CMOS_ITEM upper(Info(5), 0x85, 4, 0x3);
    GetAccessLog().Clear();
    EXPECT_EQ(GetFrom(upper).value, 0b10u);  // bits 5 and 4
    // The whole log is compared, so one index write and one data read are all the read may do.
    // Index 0x85 lies in the upper bank, reached through ports 0x72 and 0x73.
    const std::vector<Access> expected = {{AccessKind::kPortWrite, 0x72, 0x85, 1},
                                          {AccessKind::kPortRead, 0x73, 0xAD, 1}};
    EXPECT_EQ(GetAccessLog().Entries(), expected);

    // 0x7 is cut to 0x3 and placed in bits 5 and 4; the other six bits keep their state, turning
    // 0xAD into 0xBD.
    EXPECT_EQ(SetInto(upper, 0x7, ITEM_OP_STORE).status, ITEM_STATUS_OK);  // masked to 0b11
    EXPECT_EQ(Fw().GetCmos().Byte(0x85), 0b1011'1101);

    Fw().GetCmos().SetByte(0x0E, 0xF0);
    C_CMOS_ITEM lower(Info(6), 0x0E, 0, 0x0F);
    SetInto(lower, 0x5, ITEM_OP_STORE);
    EXPECT_EQ(Fw().GetCmos().Byte(0x0E), 0xF5);
    // Index 0x0E is in the lower bank, whose data port is 0x71.
    EXPECT_EQ(GetAccessLog().Only(AccessKind::kPortWrite).back().address, 0x71u);
}

TEST_F(StoredItemTest, TheLightingModeItemReadsWhileCreatedAndIgnoresWrites) {
    // Must be stored before the item exists, because the constructor does the reading.
    SetVariableByte(u"SetupLedData", 3, 1);
    C_LED_SETUP_ITEM mode(Info(kLedModeItemId, 1), 1, 0x03);
    EXPECT_EQ(Requests(), 1u);
    SetVariableByte(u"SetupLedData", 3, 0);
    // The value 1 equals the default, so an ordinary stored item would carry the default mark
    // here.
    const ITEM_STATUS s = GetFrom(mode);
    EXPECT_EQ(s.value, 1u);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);  // no default mark for the lighting classes
    GetAccessLog().Clear();
    // Success is reported although nothing is stored, so a caller cannot tell from the status that
    // the write was ignored.
    EXPECT_EQ(SetInto(mode, 0, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    EXPECT_EQ(Requests(), 1u);
    EXPECT_TRUE(GetAccessLog().Entries().empty());  // not even the lock
}

struct DecodeCase {
    uint8_t code;
    uint32_t value;  // 0x77 = left as the host passed it
    int32_t status = ITEM_STATUS_OK;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << "code " << int(c.code); }
class LedSwitchDecodeTest : public StoredItemTest,
                            public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(LedSwitchDecodeTest, TheStoredCodeDecodesToTheItemsState) {
    SetVariableByte(u"SetupLedData", 5, GetParam().code);
    C_LED_SWITCH_ITEM sw(Info(0x13060044, 1), 1, 0x05);
    const ITEM_STATUS s = GetFrom(sw, 0x77);
    EXPECT_EQ(s.status, GetParam().status);
    EXPECT_EQ(s.value, GetParam().value);
}

// A code the table does not have is a setting the item cannot show, not a value.
INSTANTIATE_TEST_SUITE_P(Codes, LedSwitchDecodeTest,
                         ::testing::Values(DecodeCase{0, 1}, DecodeCase{1, 0}, DecodeCase{2, 1},
                                           DecodeCase{3, 0},
                                           DecodeCase{4, 0x77, ITEM_STATUS_OUT_OF_RANGE},
                                           DecodeCase{0xFF, 0x77, ITEM_STATUS_OUT_OF_RANGE}));

// The code combines the item's state with a companion state. State 1 with companion 1 is 0, state
// 0 with companion 0 is 1, state 1 with companion 0 is 2, and the remaining case is 3. The value
// 0x101 counts as 1, while 5 is neither 0 nor 1 and ends up as 3.
struct EncodeCase {
    uint8_t storedCode;  // decoded by a GetItem first, giving the companion state
    uint32_t value;
    uint8_t written;
};
void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << "code " << int(c.storedCode) << ", value " << c.value;
}
class LedSwitchEncodeTest : public StoredItemTest,
                            public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(LedSwitchEncodeTest, SetEncodesWithTheCompanionStateUnderTheLock) {
    const EncodeCase c = GetParam();
    SetVariableByte(u"SetupLedData", 5, c.storedCode);
    C_LED_SWITCH_ITEM sw(Info(0x13060044, 1), 1, 0x05);
    // Needed for its side effect: decoding the stored code sets the companion state that SetItem
    // combines with the new value.
    GetFrom(sw);
    std::vector<uint32_t> lockAtSmi;
    // Added after the Get, so it records the lock word only for the write. The comparison with a
    // one-element list also proves that the write raised a single SMI.
    Fw().Smi().AddEntryHook([&](uint8_t) { lockAtSmi.push_back(Fw().Acpi().LockWord()); });
    EXPECT_EQ(SetInto(sw, c.value).status, ITEM_STATUS_OK);
    EXPECT_EQ(GetVariable(u"SetupLedData")[5], c.written);
    // In the ACPI global lock bit 1 means owned and bit 0 pending, so 2 is a lock held with nobody
    // waiting.
    EXPECT_EQ(lockAtSmi, std::vector<uint32_t>{2});  // written while we held the lock
    EXPECT_EQ(Fw().Acpi().LockWord(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Codes, LedSwitchEncodeTest,
                         ::testing::Values(EncodeCase{0, 1, 0},                       // companion 1
                                           EncodeCase{0, 0, 3}, EncodeCase{1, 0, 1},  // companion 0
                                           EncodeCase{1, 1, 2}, EncodeCase{1, 0x101, 2},
                                           EncodeCase{1, 5, 3}));

TEST_F(StoredItemTest, TheS0SwitchStaysAsItIsWhileTheLightingModeIsOne) {
    SetVariableByte(u"SetupLedData", 3, 1);
    C_LED_SETUP_ITEM mode(Info(kLedModeItemId, 1), 1, 0x03);
    // The S0 switch finds the lighting mode through this slot, so it must be filled before the
    // write.
    ItemSlot<kLedModeItemId>::object = &mode;
    // The slot must not outlive the object on this stack frame.
    struct SlotReset {
        // Declared after the mode item and so destroyed before it, which clears the slot while the
        // object still exists.
        ~SlotReset() { ItemSlot<kLedModeItemId>::object = nullptr; }
    } slotReset;
    C_LED_SWITCH_ITEM s0(Info(kLedS0SwitchItemId, 1), 1, 0x04);
    C_LED_SWITCH_ITEM s5(Info(0x13060044, 1), 1, 0x05);
    EXPECT_EQ(SetInto(s0, 0).status, ITEM_STATUS_OK);
    // Without the exception, state 0 with companion 0 would have stored code 1, as it does for S5
    // below.
    EXPECT_EQ(GetVariable(u"SetupLedData")[4], 0);
    EXPECT_EQ(SetInto(s5, 0).status, ITEM_STATUS_OK);  // no such exception for S5
    EXPECT_EQ(GetVariable(u"SetupLedData")[5], 1);    // companion still 0: never decoded
}

TEST_F(StoredItemTest, ASwitchWithoutTheLockGivesNoAnswerAndWritesNothing) {
    C_LED_SWITCH_ITEM sw(Info(0x13060044, 1), 1, 0x05);
    Fw().LockParty().HoldForever();
    // Counted after construction, because the lighting classes already send a request while they
    // are created.
    const size_t before = Requests();
    EXPECT_EQ(SetInto(sw, 0).status, ITEM_STATUS_INVALID);
    EXPECT_EQ(Requests(), before);
    // Owned (2) plus pending (1): the other party still holds the lock, and the waiter's mark
    // stays set.
    EXPECT_EQ(Fw().Acpi().LockWord(), 3u);
}

TEST_F(StoredItemTest, ALightingWriteTheMailboxCannotCarryFailsAndKeepsTheOldCode) {
    SetVariableByte(u"SetupLedData", 5, 2);
    C_LED_SWITCH_ITEM sw(Info(0x13060044, 1), 1, 0x05);
    // Broken after construction, so the item has already read code 2, which decodes to 1.
    BreakMailbox(MailboxBreakage::kBufferUnmappable);
    EXPECT_EQ(SetInto(sw, 0).status, ITEM_STATUS_FAILED);
    EXPECT_EQ(Fw().Acpi().LockWord(), 0u);  // released all the same
    EXPECT_EQ(GetFrom(sw).value, 1u);           // code 2 still
}

TEST_F(StoredItemTest, ALightingByteUnreadableWhileLoadingIsReadOnTheFirstGet) {
    // Broken before construction, so the read in the constructor fails. The item must not keep
    // that result: the first Get tries again and reports the failure, and the Get after the repair
    // finds code 1, which decodes to 0.
    BreakMailbox(MailboxBreakage::kNoRamb);
    SetVariableByte(u"SetupLedData", 4, 1);
    C_LED_SWITCH_ITEM sw(Info(kLedS0SwitchItemId, 1), 1, 0x04);
    EXPECT_EQ(GetFrom(sw).status, ITEM_STATUS_FAILED);
    RepairMailbox();
    const ITEM_STATUS s = GetFrom(sw);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    EXPECT_EQ(s.value, 0u);
}

TEST_F(StoredItemTest, TheBaseClockItemOffersItsDescriptionOnly) {
    C_OCMR_ITEM_BCLK bclk(Info(0x03010011), 4, 1);
    EXPECT_EQ(GetTraces().back(), "C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK");
    ITEM_STATUS s = GetFrom(bclk, 0xCAFE);
    EXPECT_EQ(s.status, ITEM_STATUS_OK);
    // OK is answered without touching the value, so the caller gets back what it passed in.
    EXPECT_EQ(s.value, 0xCAFEu);
    EXPECT_EQ(SetInto(bclk, 9, ITEM_OP_STORE).status, ITEM_STATUS_OK);
    EXPECT_EQ(Requests(), 0u);
}

struct IndicationsCase {
    uint8_t before, after;
};
void PrintTo(const IndicationsCase& c, std::ostream* os) { *os << "byte " << int(c.before); }
class EnterSetupTest : public StoredItemTest,
                       public ::testing::WithParamInterface<IndicationsCase> {};

// Bit 0 is added to the byte and the rest is kept: 0x04 becomes 0x05, and 0x01 stays as it is.
// Neither the value nor the operation matters, which is why both are 0 here.
TEST_P(EnterSetupTest, AnyWriteSetsBootToSetupInOsIndications) {
    SetVariableByte(u"OsIndications", 0, GetParam().before, board::kGlobalVariableGuidText);
    C_ENTER_SETUP_ITEM item(Info(0x10070002));
    EXPECT_EQ(SetInto(item, 0, 0).status, ITEM_STATUS_OK);
    EXPECT_EQ(GetVariable(u"OsIndications", board::kGlobalVariableGuidText)[0], GetParam().after);
    GetAccessLog().Clear();
    // The item can only be written; a Get is refused without reaching for a port or the lock.
    EXPECT_EQ(GetFrom(item).status, ITEM_STATUS_UNSUPPORTED);
    EXPECT_TRUE(GetAccessLog().Entries().empty());
}

class EnterSetupFailureTest : public StoredItemTest,
                              public ::testing::WithParamInterface<MailboxBreakage> {};

TEST_P(EnterSetupFailureTest, AMailboxThatCannotCarryTheRequestIsAFailure) {
    SetVariableByte(u"OsIndications", 0, 0x04, board::kGlobalVariableGuidText);
    C_ENTER_SETUP_ITEM item(Info(0x10070002));
    BreakMailbox(GetParam());
    EXPECT_EQ(SetInto(item, 1, ITEM_OP_STORE).status, ITEM_STATUS_FAILED);
    // Bit 0 must still be clear, since a reported failure may not leave the request half made.
    EXPECT_EQ(GetVariable(u"OsIndications", board::kGlobalVariableGuidText)[0], 0x04);
}

INSTANTIATE_TEST_SUITE_P(Bytes, EnterSetupTest,
                         ::testing::Values(IndicationsCase{0x04, 0x05}, IndicationsCase{0x01, 0x01},
                                           IndicationsCase{0x00, 0x01}));

INSTANTIATE_TEST_SUITE_P(Breakages, EnterSetupFailureTest, kMailboxBreakages);

}  // namespace
