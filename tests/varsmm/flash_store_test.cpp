// The flash form: choosing the current area, loading, taking over and rebuilding areas, erase
// with neighbour preservation, and detecting that flash changed under the driver.
#include "tests/varsmm/store_fixture.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/guid_table.h"
#include "varsmm/store/guids.h"
#include "varsmm/store/reclaim.h"
#include "varsmm/store/store_commit.h"
#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_header.h"
#include "varsmm/store/store_ops_flash.h"

using namespace nvram_test;
using namespace varsmm;

namespace {

TEST(AreaSelection, MainBackupRule) {
    struct Case {
        UINT8 a, b;
        int expected;
    } cases[] = {
        {0x0F, 0x20, 0}, {0x20, 0x0F, 1}, {0x20, 0x20, -1}, {0x03, 0x0F, 1},  // validity
        {0x0F, 0x1F, 0}, {0x1F, 0x0F, 1},                                     // deleted loses
        {0x0F, 0x0F, 0}, {0x0F, 0x07, 1}, {0x07, 0x0F, 0},  {0x07, 0x07, 0},  // marked for update
        {0x2F, 0x0F, 1},  // 0x20 and above invalid
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelectArea(c.a, c.b), c.expected) << std::hex << int(c.a) << " " << int(c.b);
    }
}

class FlashStore : public StoreTest {
  protected:
    UINT8& StateByte(uint64_t areaAddress) { return GetArea(areaAddress)[72 + 23]; }
    // Writes a store made elsewhere (e.g. by a flash update tool) into an area.
    // ext_offset != 0 adds an extended volume header of ext_size bytes before the file header.
    void ProgramArea(uint64_t address, UINT8 storedState,
                     const std::vector<std::pair<std::string, Bytes>>& vars, size_t extOffset = 0,
                     UINT32 extSize = 0) {
        UINT8* a = GetArea(address);
        std::fill(a, a + kStoreSize, 0xFF);
        CreateStoreHeader(a, kStoreSize);
        size_t h = 72;
        if (extOffset != 0) {
            h = (extOffset + extSize + 7) & ~size_t(7);
            Bytes file(a + 72, a + 96);
            std::fill(a + 72, a + 96, 0xFF);
            std::copy(file.begin(), file.end(), a + h);
            Write16(a + 52, static_cast<UINT16>(extOffset));
            Write32(a + extOffset + 16, extSize);
            Write24(a + h + 20, static_cast<UINT32>(kStoreSize - h));
        }
        a[h + 23] = storedState;
        size_t at = h + 24;
        GuidToBytes(kVendor, a + kStoreSize - 16);
        for (auto& [name, data] : vars) {
            UINT8* r = a + at;
            UINT16 size = static_cast<UINT16>(10 + 1 + name.size() + 1 + data.size());
            Write32(r, NVAR_SIGNATURE);
            Write16(r + 4, size);
            Write24(r + 6, NVAR_NEXT_NONE);
            r[9] = NVAR_VALID | NVAR_ASCII_NAME;
            r[10] = 0;
            std::copy(name.begin(), name.end(), r + 11);
            r[11 + name.size()] = 0;
            std::copy(data.begin(), data.end(), r + 12 + name.size());
            at += size;
        }
    }
};

TEST_F(FlashStore, EmptyFlashIsRebuiltAndNoModifyRefusesIt) {
    EXPECT_TRUE(EFI_ERROR(Boot(true, NVRAM_MODE_MEMORY_ONLY)));
    EXPECT_TRUE(AllErased(GetArea(kMainArea), 2 * kStoreSize));
    EXPECT_EQ(Boot(), EFI_WARN_WRITE_FAILURE);
    EXPECT_EQ(StateByte(kMainArea), 0xE0);  // header written first, then superseded
    EXPECT_EQ(StateByte(kBackupArea), 0xF0);
    EXPECT_EQ(Nv().DataOffset, 96u);
    EXPECT_EQ(Boot(), EFI_SUCCESS);
    EXPECT_EQ(Ctx().FlashOps.MainArea, kBackupArea);
}

TEST_F(FlashStore, SingleAreaWithoutValidStateComesOutValid) {
    ProgramArea(kMainArea, 0xFF, {{"Old", {1}}});  // header present, State never programmed
    EXPECT_EQ(Boot(false), EFI_WARN_WRITE_FAILURE);
    EXPECT_EQ(StateByte(kMainArea), 0xF0);
    ASSERT_EQ(Set("New", kVendor, 0x03, {5}), EFI_SUCCESS);
    EXPECT_EQ(Boot(false), EFI_SUCCESS) << "the rebuilt area must not be rebuilt again";
    EXPECT_EQ(Get("New", kVendor), (Bytes{5}));
}

TEST_F(FlashStore, StateSevenIsTakenOverAndMarkedStoresPreferTheFreshOne) {
    ProgramArea(kMainArea, 0xF8, {{"Main", {1}}});  // state 0x07
    EXPECT_EQ(Boot(false), EFI_WARN_STALE_DATA);
    EXPECT_EQ(StateByte(kMainArea), 0xF0);
    EXPECT_EQ(Get("Main", kVendor), (Bytes{1}));
    // Main marked for update, backup freshly programmed (0x07): the backup is taken, and the
    // main area is marked superseded before the backup is marked for update.
    ProgramArea(kBackupArea, 0xF8, {{"Backup", {2}}});
    EXPECT_EQ(Boot(), EFI_WARN_STALE_DATA);
    EXPECT_EQ(Ctx().FlashOps.MainArea, kBackupArea);
    EXPECT_EQ(StateByte(kMainArea), 0xE0);
    EXPECT_EQ(StateByte(kBackupArea), 0xF0);
    EXPECT_EQ(Get("Backup", kVendor), (Bytes{2}));
    EXPECT_FALSE(Get("Main", kVendor).has_value());
    // The first write lands in the taken-over store, and the next boot keeps it.
    ASSERT_EQ(Set("Written", kVendor, 0x03, {3}), EFI_SUCCESS);
    EXPECT_EQ(Boot(), EFI_SUCCESS);
    EXPECT_EQ(Ctx().FlashOps.MainArea, kBackupArea);
    EXPECT_EQ(Get("Written", kVendor), (Bytes{3}));
    EXPECT_FALSE(Get("Main", kVendor).has_value());
}

// A cut after the older store was superseded but before the fresh one was marked leaves the
// fresh one current.
TEST_F(FlashStore, CutDuringTakeOverKeepsTheFreshStore) {
    ProgramArea(kMainArea, 0xF0, {{"Main", {1}}});
    ProgramArea(kBackupArea, 0xF8, {{"Backup", {2}}});
    chip_.CutPowerAfter(1);
    Boot();
    chip_.ClearFaults();
    EXPECT_EQ(StateByte(kMainArea), 0xE0);
    EXPECT_EQ(StateByte(kBackupArea), 0xF8);
    EXPECT_EQ(Boot(), EFI_WARN_STALE_DATA);
    EXPECT_EQ(Ctx().FlashOps.MainArea, kBackupArea);
    EXPECT_EQ(Get("Backup", kVendor), (Bytes{2}));
    EXPECT_FALSE(Get("Main", kVendor).has_value());
}

// Programmed bytes where the next record goes, found at load or appearing under the driver:
// a load that finds them compacts before writing; a write that lands on them does not read
// back and fails, and the next one goes past them. What was acknowledged survives the boot.
TEST_F(FlashStore, ProgrammedBytesInTheFreeSpaceAreNeverWrittenOver) {
    for (bool atLoad : {true, false}) {
        SCOPED_TRACE(atLoad ? "found at load" : "appearing under the driver");
        flash_.assign(flash_.size(), 0xFF);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        ASSERT_EQ(Set("Kept", kVendor, 0x03, {1}), EFI_SUCCESS);
        size_t freeAt = static_cast<size_t>(Nv().WritePosition - Nv().Image);
        GetArea(Ctx().FlashOps.MainArea)[freeAt + 20] = 0x00;  // another agent's stray byte
        if (atLoad) {
            ASSERT_FALSE(EFI_ERROR(Boot()));
            EXPECT_FALSE(StoreTailClean(Nv()));
        }
        Bytes value = Pattern(64, 3);
        if (!atLoad) {
            EXPECT_EQ(Set("New", kVendor, 0x03, value), EFI_DEVICE_ERROR);
        }
        ASSERT_EQ(Set("New", kVendor, 0x03, value), EFI_SUCCESS);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        EXPECT_EQ(Get("New", kVendor), value);
        EXPECT_EQ(Get("Kept", kVendor), (Bytes{1}));
        EXPECT_TRUE(StoreTailClean(Nv()));
    }
}

// A power cut while an update linked its record leaves A's Next 0x10 as 0x30: on no record,
// but exactly where the next record goes. The store is compacted before that write, or A's
// link would lead into the new record and A would read another variable's value.
TEST_F(FlashStore, TornLinkIsCompactedAwayBeforeTheNextWrite) {
    ASSERT_FALSE(EFI_ERROR(Boot()));
    ASSERT_EQ(Set("A", kVendor, 0x03, {1, 1, 1}), EFI_SUCCESS);     // head: 16 bytes
    ASSERT_EQ(Set("A", kVendor, 0x03, Bytes(22, 2)), EFI_SUCCESS);  // update: 32 bytes
    UINT8* a = GetArea(Ctx().FlashOps.MainArea) + Nv().DataOffset;
    ASSERT_EQ(Read24(a + 6), 0x10u);
    a[6] = 0x30;
    ASSERT_FALSE(EFI_ERROR(Boot()));
    EXPECT_EQ(Get("A", kVendor), (Bytes{1, 1, 1}));
    EXPECT_FALSE(StoreTailClean(Nv()));
    ASSERT_EQ(Set("B", kVendor, 0x03, {7}), EFI_SUCCESS);
    ASSERT_FALSE(EFI_ERROR(Boot()));
    EXPECT_EQ(Get("A", kVendor), (Bytes{1, 1, 1}));
    EXPECT_EQ(Get("B", kVendor), (Bytes{7}));
    EXPECT_TRUE(StoreTailClean(Nv()));
}

// A damaged Size field ends the walk at that record; the write position must not be carried
// by the bytes behind it onto programmed bytes.
TEST_F(FlashStore, DamagedRecordSizeDoesNotMoveTheWritePositionOntoRecords) {
    // Data that a walk stepping 10 bytes at a time would read as sizes 0x000A, then 0xFFFF
    // over a short run of erased bytes, followed by programmed bytes.
    Bytes tricky = {1, 0x0A, 0x00, 1, 1, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    tricky.resize(tricky.size() + 40, 0x00);
    ProgramArea(kMainArea, 0xF0, {{"A", {1}}, {"B", tricky}, {"C", {3}}});
    ProgramArea(kBackupArea, 0xFF, {});
    std::fill(GetArea(kBackupArea), GetArea(kBackupArea) + kStoreSize, 0xFF);
    UINT8* b = GetArea(kMainArea) + 96 + (10 + 1 + 2 + 1);
    Write16(b + 4, 0x000A);
    ASSERT_FALSE(EFI_ERROR(Boot()));
    const UINT8* wp = Nv().WritePosition;
    const UINT8* end = NextGuidSlot(Nv());
    EXPECT_TRUE(!StoreTailClean(Nv()) || AllErased(wp, static_cast<size_t>(end - wp)));
    Bytes value = Pattern(32, 9);
    ASSERT_EQ(Set("New", kVendor, 0x03, value), EFI_SUCCESS);
    ASSERT_FALSE(EFI_ERROR(Boot()));
    EXPECT_EQ(Get("New", kVendor), value);
    EXPECT_EQ(Get("A", kVendor), (Bytes{1}));
}

// A record whose signature is damaged is stepped over by its size when the size is one a record
// may have (up to 0xFFFE bytes); a smaller or larger size ends the walk there. Either way the
// load ends and the store stays writable.
TEST_F(FlashStore, DamagedRecordIsSteppedOverOnlyByAPlausibleSize) {
    const UINT16 gapSize = 0xFFFE;
    const struct {
        UINT16 size;
        bool stepped;
    } cases[] = {{gapSize, true}, {10, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        flash_.assign(flash_.size(), 0xFF);
        ProgramArea(kMainArea, 0xF0,
                    {{"A", {1}}, {"Gap", Bytes(gapSize - (10 + 1 + 3 + 1), 0x5A)}, {"B", {2}}});
        UINT8* gap = GetArea(kMainArea) + 96 + (10 + 1 + 1 + 1 + 1);
        ASSERT_EQ(RecordSize(gap), gapSize);
        Write32(gap, 0);  // the signature
        Write16(gap + 4, c.size);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        EXPECT_EQ(Get("A", kVendor), Bytes{1});
        EXPECT_EQ(Get("B", kVendor).has_value(), c.stepped);
        EXPECT_FALSE(Get("Gap", kVendor).has_value());
        ASSERT_EQ(Set("New", kVendor, 0x03, {3}), EFI_SUCCESS);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        EXPECT_EQ(Get("A", kVendor), Bytes{1});
        EXPECT_EQ(Get("New", kVendor), Bytes{3});
    }
}

// In a store that holds no record yet, programmed bytes past where the first record goes make
// the tail dirty at load too.
TEST_F(FlashStore, ProgrammedBytesInAnEmptyStoreMakeItsTailDirty) {
    ASSERT_FALSE(EFI_ERROR(Boot()));
    size_t first = Nv().DataOffset;
    GetArea(Ctx().FlashOps.MainArea)[first + 20] = 0x00;
    ASSERT_FALSE(EFI_ERROR(Boot()));
    EXPECT_FALSE(StoreTailClean(Nv()));
    ASSERT_EQ(Set("New", kVendor, 0x03, Pattern(40, 1)), EFI_SUCCESS);
    ASSERT_FALSE(EFI_ERROR(Boot()));
    EXPECT_EQ(Get("New", kVendor), Pattern(40, 1));
    EXPECT_TRUE(StoreTailClean(Nv()));
}

// Programmed bytes anywhere in the GUID slot a new GUID would take make the tail dirty at load,
// so that a write with a new GUID compacts instead of programming over them. The load finds
// that slot from the GUID indices of head records alone (an update's first data byte is none).
TEST_F(FlashStore, ProgrammedBytesInTheNextGuidSlotMakeTheTailDirty) {
    ASSERT_FALSE(EFI_ERROR(Boot()));
    ASSERT_EQ(Set("Kept", kVendor, 0x03, {1}), EFI_SUCCESS);
    ASSERT_EQ(Set("Kept", kVendor, 0x03, {9}), EFI_SUCCESS);
    ASSERT_FALSE(EFI_ERROR(Boot()));
    EXPECT_EQ(Nv().GuidCount, 1);
    size_t slot = static_cast<size_t>(NextGuidSlot(Nv()) - Nv().Image);
    GetArea(Ctx().FlashOps.MainArea)[slot + 15] = 0x00;
    ASSERT_FALSE(EFI_ERROR(Boot()));
    EXPECT_FALSE(StoreTailClean(Nv()));
    ASSERT_EQ(Set("New", GuidNumber(7), 0x03, {2}), EFI_SUCCESS);
    EXPECT_TRUE(StoreTailClean(Nv()));
    ASSERT_FALSE(EFI_ERROR(Boot()));
    EXPECT_EQ(Get("Kept", kVendor), Bytes{9});
    EXPECT_EQ(Get("New", GuidNumber(7)), Bytes{2});
}

// The State byte lies wherever the header area ends, which an extended header can put past the
// first 0x100 bytes of the area.
TEST_F(FlashStore, ExtendedVolumeHeadersAreLoadedAndKept) {
    struct Case {
        size_t extOffset;
        UINT32 extSize;
        UINT32 dataOffset;
    } cases[] = {{0, 0, 96}, {72, 20, 120}, {200, 160, 384}};
    for (const Case& c : cases) {
        for (bool backup : {false, true}) {
            SCOPED_TRACE(std::to_string(c.extOffset) + (backup ? " with backup" : ""));
            flash_.assign(flash_.size(), 0xFF);
            ProgramArea(kMainArea, 0xF0, {{"Ext", {5}}}, c.extOffset, c.extSize);
            EXPECT_EQ(Boot(backup), EFI_SUCCESS);
            EXPECT_EQ(Nv().DataOffset, c.dataOffset);
            EXPECT_EQ(Get("Ext", kVendor), (Bytes{5}));
            ASSERT_EQ(Set("New", kVendor, 0x03, {6}), EFI_SUCCESS);
            EXPECT_EQ(Boot(backup), EFI_SUCCESS);
            EXPECT_EQ(Get("Ext", kVendor), (Bytes{5}));
            EXPECT_EQ(Get("New", kVendor), (Bytes{6}));
        }
    }
}

TEST_F(FlashStore, EraseKeepsTheRestOfTheBlock) {
    ASSERT_FALSE(EFI_ERROR(Boot()));
    ASSERT_EQ(Set("Data", kVendor, 0x03, Pattern(6000, 3)), EFI_SUCCESS);
    uint64_t current = Ctx().FlashOps.MainArea;
    Bytes before(GetArea(current), GetArea(current) + 3 * 4096);
    NVRAM_STORE_OPS* ops = FlashStoreOps(Ctx());
    UINT8* at = Nv().Image + 4096 + 1000;
    chip_.ClearLog();
    ops->BeginWrite(ops, at, 10);
    EXPECT_TRUE(ops->Erase(ops, at, 10));
    ops->EndWrite(ops, at, 10);
    Bytes after(GetArea(current), GetArea(current) + 3 * 4096);
    for (size_t i = 0; i < before.size(); ++i) {
        bool erased = i >= 4096 + 1000 && i < 4096 + 1010;
        ASSERT_EQ(after[i], erased ? 0xFF : before[i]) << i;
    }
    EXPECT_TRUE(AllErased(at, 10));
    size_t erases = 0;
    for (auto& op : chip_.GetLog()) erases += op.kind == board::FlashOperation::kErase;
    EXPECT_EQ(erases, 1u);
    EXPECT_EQ(access_.UnbracketedWrites(), 0u);
    // An erased range is not erased again.
    chip_.ClearLog();
    EXPECT_TRUE(ops->Erase(ops, at, 10));
    EXPECT_TRUE(chip_.GetLog().empty());
}

// A record's bytes are programmed once each: the header without its still erased signature
// field, the rest, the signature last, then the three link bytes of an update.
TEST_F(FlashStore, ProgramLogOfANewVariableAndAnUpdate) {
    ASSERT_FALSE(EFI_ERROR(Boot()));
    ASSERT_EQ(Set("Known", kVendor, 0x03, {1}), EFI_SUCCESS);  // the GUID slot exists
    auto programs = [&]() {
        std::vector<std::pair<uint64_t, uint64_t>> out;
        for (auto& op : chip_.GetLog())
            if (op.kind == board::FlashOperation::kProgram) out.push_back({op.offset, op.length});
        return out;
    };
    const uint64_t base = Ctx().FlashOps.MainArea - kMainArea;
    const uint64_t r = base + static_cast<uint64_t>(Nv().WritePosition - Nv().Image);
    chip_.ClearLog();
    ASSERT_EQ(Set("Fresh", kVendor, 0x03, Pattern(16, 1)), EFI_SUCCESS);
    // 10 header + 1 GUID index + 6 name + 16 data = 33 bytes.
    using Log = std::vector<std::pair<uint64_t, uint64_t>>;
    EXPECT_EQ(programs(), (Log{{r + 4, 6}, {r + 10, 1}, {r + 11, 6}, {r + 17, 16}, {r, 4}}));
    const uint64_t u = r + 33;
    chip_.ClearLog();
    ASSERT_EQ(Set("Fresh", kVendor, 0x03, Pattern(16, 2)), EFI_SUCCESS);
    EXPECT_EQ(programs(), (Log{{u + 4, 6}, {u + 10, 16}, {u, 4}, {r + 6, 3}}));
    EXPECT_EQ(Get("Fresh", kVendor), Pattern(16, 2));
    ASSERT_FALSE(EFI_ERROR(Boot()));
    EXPECT_EQ(Get("Fresh", kVendor), Pattern(16, 2));
}

// A commit erases only the blocks of the other area that hold programmed bytes.
TEST_F(FlashStore, CommitErasesOnlyProgrammedBlocks) {
    ASSERT_FALSE(EFI_ERROR(Boot()));
    ASSERT_EQ(Set("Keep", kVendor, 0x03, {1}), EFI_SUCCESS);
    uint64_t other = Ctx().FlashOps.BackupArea;
    GetArea(other)[5 * 4096 + 7] = 0x00;   // stray bytes in two blocks of the other area
    GetArea(other)[40 * 4096 + 4095] = 0x12;
    chip_.ClearLog();
    NVRAM_STORE temp;
    ASSERT_EQ(CreateTempStore(Ctx(), Nv().Size, Nv().DataOffset, Nv().Flags, &temp), EFI_SUCCESS);
    ASSERT_EQ(CopyStore(Ctx(), Nv(), temp, nullptr, nullptr, nullptr), EFI_SUCCESS);
    ASSERT_EQ(StoreCommit(Ctx(), Nv(), temp), EFI_SUCCESS);
    FreeTempStore(Ctx(), temp);
    std::vector<uint64_t> erased;
    for (auto& op : chip_.GetLog())
        if (op.kind == board::FlashOperation::kErase) erased.push_back(op.offset);
    const uint64_t o = other - kMainArea;
    // Block 0 held the old header of that area.
    EXPECT_EQ(erased, (std::vector<uint64_t>{o, o + 5 * 4096, o + 40 * 4096}));
    EXPECT_TRUE(AllErased(GetArea(other) + 40 * 4096, 4096));
    EXPECT_EQ(Get("Keep", kVendor), (Bytes{1}));
    ASSERT_FALSE(EFI_ERROR(Boot()));
    EXPECT_EQ(Get("Keep", kVendor), (Bytes{1}));
}

TEST_F(FlashStore, FailedProgramReportsAndRereadsTheImage) {
    ASSERT_FALSE(EFI_ERROR(Boot()));
    ASSERT_EQ(Set("Data", kVendor, 0x03, {1}), EFI_SUCCESS);
    codes_.Clear();
    chip_.FailProgramAt(1);
    UINT8 b = 0;
    NVRAM_STORE_OPS* ops = FlashStoreOps(Ctx());
    UINT8* at = Nv().WritePosition;
    ops->BeginWrite(ops, at, 1);
    EXPECT_FALSE(ops->Write(ops, at, 1, &b));
    ops->EndWrite(ops, at, 1);
    EXPECT_EQ(*at, 0xFF);
    ASSERT_EQ(codes_.Reports().size(), 1u);
    EXPECT_EQ(codes_.Reports()[0].type, 0x80000002u);
    EXPECT_EQ(codes_.Reports()[0].value, 0x00051008u);
}

TEST_F(FlashStore, FlashReplacedUnderTheDriverKeepsOnlyPreservedVariables) {
    ASSERT_FALSE(EFI_ERROR(Boot()));
    ASSERT_EQ(Set("BootOrder", kGlobal, 0x07, {1, 0}), EFI_SUCCESS);
    ASSERT_EQ(Set("Boot0001", kGlobal, 0x07, {0xB1}), EFI_SUCCESS);
    ASSERT_EQ(Set("PK", kGlobal, 0x07, {0x99}), EFI_SUCCESS);
    ASSERT_EQ(Set("Lost", kVendor, 0x03, {4}), EFI_SUCCESS);
    // An update tool programs a fresh store (state 0x07) over the current area.
    ProgramArea(Ctx().FlashOps.MainArea, 0xF8, {{"Fresh", {6}}});
    EXPECT_EQ(FlashStoreOps(Ctx())->StoreCheck(FlashStoreOps(Ctx()), Nv().Image),
              EFI_MEDIA_CHANGED);
    ASSERT_EQ(Set("After", kVendor, 0x03, {7}), EFI_SUCCESS);
    EXPECT_EQ(Get("Fresh", kVendor), (Bytes{6}));
    EXPECT_EQ(Get("After", kVendor), (Bytes{7}));
    EXPECT_EQ(Get("PK", kGlobal), (Bytes{0x99}));
    EXPECT_EQ(Get("BootOrder", kGlobal), (Bytes{1, 0}));
    EXPECT_EQ(Get("Boot0001", kGlobal), (Bytes{0xB1}));
    EXPECT_FALSE(Get("Lost", kVendor).has_value());
    EXPECT_EQ(StoreState(Nv().Image, kStoreSize), 0x0F);
    ASSERT_FALSE(EFI_ERROR(Boot()));
    EXPECT_EQ(Get("After", kVendor), (Bytes{7}));
    EXPECT_EQ(Get("PK", kGlobal), (Bytes{0x99}));
}

// The first write after flash changed under the driver reloads first and is aimed by the
// records the reload brings. A fresh store programmed over the current area replaces the image
// (only preserved variables carry over; when even they do not fit, the old image is written
// back whole). Any other change (a finished store with an extended header written over it, a
// damaged State byte or signature) loses nothing: every variable of the image carries over
// into the area the reload takes.
TEST_F(FlashStore, WriteAfterFlashChangedUnderTheDriver) {
    enum Change { kProgrammed, kStateLost, kSignatureLost };
    // Three records that leave 32 bytes of the area free.
    const Bytes big(0xFFC0, 0x5A);
    const std::vector<std::pair<std::string, Bytes>> full = {
        {"Big1", big}, {"Big2", big}, {"Big3", big}, {"Shared", {6}}};
    struct Case {
        const char* what;
        Change change;
        UINT8 state;
        size_t extOffset;
        UINT32 extSize;
        bool keepsImage;
        bool full;
    } cases[] = {
        {"fresh store", kProgrammed, 0xF8, 0, 0, false, false},
        {"fresh store without room for the preserved", kProgrammed, 0xF8, 0, 0, true, true},
        {"finished store with an extended header", kProgrammed, 0xF0, 72, 20, true, false},
        {"State destroyed", kStateLost, 0, 0, 0, true, false},
        {"signature destroyed", kSignatureLost, 0, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flash_.assign(flash_.size(), 0xFF);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        ASSERT_EQ(Set("Before", kVendor, 0x03, Bytes(40, 1)), EFI_SUCCESS);
        ASSERT_EQ(Set("Shared", kVendor, 0x03, {1}), EFI_SUCCESS);
        ASSERT_EQ(Set("PK", kGlobal, 0x03, Bytes(40, 2)), EFI_SUCCESS);  // preserved
        uint64_t current = Ctx().FlashOps.MainArea;
        if (c.change == kProgrammed) {  // Shared now at another offset
            ProgramArea(current, c.state,
                        c.full ? full : std::vector<std::pair<std::string, Bytes>>{{"Shared", {6}}},
                        c.extOffset, c.extSize);
        } else if (c.change == kStateLost) {
            StateByte(current) = 0;
        } else {
            GetArea(current)[40] = 0;
        }
        ASSERT_EQ(Set("Shared", kVendor, 0x03, {8}), EFI_SUCCESS);
        EXPECT_EQ(Ctx().Scratch.InUse, 0);
        for (int boot = 0; boot < 2; ++boot) {
            EXPECT_EQ(Get("Shared", kVendor), Bytes{8});
            EXPECT_EQ(Get("Before", kVendor).has_value(), c.keepsImage);
            EXPECT_EQ(Get("PK", kGlobal), Bytes(40, 2));
            EXPECT_EQ(All().size(), c.keepsImage ? 3u : 2u);
            ASSERT_FALSE(EFI_ERROR(Boot()));
        }
    }
}

// A fresh store programmed over the current area keeps what the preserved list names, by name
// and GUID or by GUID alone, and nothing that merely resembles it.
TEST_F(FlashStore, FreshStoreKeepsExactlyThePreservedVariables) {
    const EFI_GUID security = Guid("D719B2CB-3D3A-4596-A3BC-DAD00E67656F");
    const EFI_GUID mor = Guid("E20939BE-32D4-41BE-A150-897F85D49829");
    const EFI_GUID tls = Guid("FD2340D0-3DAB-4349-A6C7-3B4F12B48EAE");
    const struct {
        const char* name;
        EFI_GUID guid;
        bool kept;
    } rows[] = {
        {"KEK", kGlobal, true},
        {"PK", kGlobal, true},
        {"ConIn", kGlobal, true},
        {"ConOut", kGlobal, true},
        {"db", security, true},
        {"Anything", security, true},
        {"Any", Guid("77FA9ABD-0359-4D32-BD60-28F4E78F784B"), true},
        {"Any", Guid("2FE2CBFC-B9AA-4A93-AB5B-40173B581C42"), true},
        {"Any", Guid("86A885EE-D71E-2ED6-0FC1-9D6CCC9677EB"), true},
        {"MemoryOverwriteRequestControl", mor, true},
        {"TlsCaCertificate", tls, true},
        {"DeploymentModeNv", Guid("97E8965F-C761-4F48-B6E4-9FFA9CB2A2D6"), true},
        {"VendorKeysNv", Guid("550E42E1-B6FA-4E99-BBD9-1A901F001D7A"), true},
        {"OrvoSecureVerifyKey", Guid("E9ED4E6B-279B-4FBF-82E6-BDFCCAC54FF9"), true},
        {"SaveKVLTSESetup", Guid("7517573A-796D-4856-9E1C-86F033B506FA"), true},
        {"PKX", kGlobal, false},
        {"Timeout", kGlobal, false},
        {"MemoryOverwrite", mor, false},
        {"TlsCaCertificateX", tls, false},
        {"PK", kVendor, false},
    };
    ASSERT_FALSE(EFI_ERROR(Boot()));
    for (const auto& r : rows) ASSERT_EQ(Set(r.name, r.guid, 0x03, {1}), EFI_SUCCESS) << r.name;
    ProgramArea(Ctx().FlashOps.MainArea, 0xF8, {{"Fresh", {6}}});
    ASSERT_EQ(Set("After", kVendor, 0x03, {2}), EFI_SUCCESS);
    for (const auto& r : rows) {
        EXPECT_EQ(Get(r.name, r.guid).has_value(), r.kept) << r.name << " " << std::hex << r.guid.Data1;
    }
}

// A commit that fails at its erase, in the middle of copying, or while finishing leaves the old
// area current, the image equal to it, and the store writable.
TEST_F(FlashStore, FailedCommitKeepsTheCurrentArea) {
    struct Case {
        const char* what;
        bool erase;
        uint64_t nth;
    } cases[] = {
        {"first erase", true, 1}, {"a record of the copy", false, 20}, {"finishing", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flash_.assign(flash_.size(), 0xFF);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(Set("V" + std::to_string(i), kVendor, 0x03, {uint8_t(i)}), EFI_SUCCESS);
        uint64_t current = Ctx().FlashOps.MainArea;
        // Count the programs of a complete commit to aim at its finishing step.
        uint64_t programs = 0;
        if (!c.erase && c.nth == 0) {
            Bytes saved = flash_;
            VARIABLE_REF first{}, active{};
            FindVariable(Ctx(), u"V3", kVendor, &first, &active);
            Bytes v = {0x33};
            size_t before = chip_.GetLog().size();
            ReclaimAndWrite(
                Ctx(), Nv(),
                PENDING_VARIABLE{
                    {u"V3", kVendor, 0x03, v.data(), 1, nullptr}, active.Head, active.Last});
            for (size_t i = before; i < chip_.GetLog().size(); ++i)
                programs += chip_.GetLog()[i].kind == board::FlashOperation::kProgram;
            flash_ = saved;
            ASSERT_FALSE(EFI_ERROR(Boot()));
        }
        if (c.erase) {
            chip_.FailEraseAt(c.nth);
        } else {
            chip_.FailProgramAt(c.nth != 0 ? c.nth : programs - 1);
        }
        VARIABLE_REF first{}, active{};
        ASSERT_EQ(FindVariable(Ctx(), u"V3", kVendor, &first, &active), EFI_SUCCESS);
        Bytes v = {0x33};
        EXPECT_EQ(ReclaimAndWrite(
                      Ctx(), Nv(),
                      PENDING_VARIABLE{
                          {u"V3", kVendor, 0x03, v.data(), 1, nullptr}, active.Head, active.Last}),
                  EFI_DEVICE_ERROR);
        chip_.ClearFaults();
        EXPECT_EQ(Ctx().FlashOps.MainArea, current);
        EXPECT_EQ(Bytes(Nv().Image, Nv().Image + kStoreSize),
                  Bytes(GetArea(current), GetArea(current) + kStoreSize));
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(Get("V" + std::to_string(i), kVendor), (Bytes{uint8_t(i)}));
        ASSERT_EQ(Set("V3", kVendor, 0x03, {0x44}), EFI_SUCCESS);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        EXPECT_EQ(Get("V3", kVendor), (Bytes{0x44}));
        EXPECT_EQ(Get("V9", kVendor), (Bytes{9}));
    }
}

// A commit that fails while copying leaves the image equal to the old area at once, before any
// later write reloads it, so that readers see every variable.
TEST_F(FlashStore, FailedCommitRereadsTheCurrentArea) {
    ASSERT_FALSE(EFI_ERROR(Boot()));
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Set("V" + std::to_string(i), kVendor, 0x03, {uint8_t(i)}), EFI_SUCCESS);
    uint64_t current = Ctx().FlashOps.MainArea;
    NVRAM_STORE temp;
    ASSERT_EQ(CreateTempStore(Ctx(), Nv().Size, Nv().DataOffset, Nv().Flags, &temp), EFI_SUCCESS);
    ASSERT_EQ(CopyStore(Ctx(), Nv(), temp, nullptr, nullptr, nullptr), EFI_SUCCESS);
    chip_.FailProgramAt(20);
    EXPECT_EQ(StoreCommit(Ctx(), Nv(), temp), EFI_DEVICE_ERROR);
    chip_.ClearFaults();
    FreeTempStore(Ctx(), temp);
    EXPECT_EQ(Ctx().FlashOps.MainArea, current);
    EXPECT_EQ(Bytes(Nv().Image, Nv().Image + kStoreSize),
              Bytes(GetArea(current), GetArea(current) + kStoreSize));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Get("V" + std::to_string(i), kVendor), (Bytes{uint8_t(i)}));
}

}  // namespace
