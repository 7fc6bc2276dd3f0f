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
    UINT8& stateByte(uint64_t area_address) { return area(area_address)[72 + 23]; }
    // Writes a store made elsewhere (e.g. by a flash update tool) into an area.
    // ext_offset != 0 adds an extended volume header of ext_size bytes before the file header.
    void programArea(uint64_t address, UINT8 stored_state,
                     const std::vector<std::pair<std::string, Bytes>>& vars, size_t ext_offset = 0,
                     UINT32 ext_size = 0) {
        UINT8* a = area(address);
        std::fill(a, a + kStoreSize, 0xFF);
        CreateStoreHeader(a, kStoreSize);
        size_t h = 72;
        if (ext_offset != 0) {
            h = (ext_offset + ext_size + 7) & ~size_t(7);
            Bytes file(a + 72, a + 96);
            std::fill(a + 72, a + 96, 0xFF);
            std::copy(file.begin(), file.end(), a + h);
            Write16(a + 52, static_cast<UINT16>(ext_offset));
            Write32(a + ext_offset + 16, ext_size);
            Write24(a + h + 20, static_cast<UINT32>(kStoreSize - h));
        }
        a[h + 23] = stored_state;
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
    EXPECT_TRUE(EFI_ERROR(boot(true, NVRAM_MODE_MEMORY_ONLY)));
    EXPECT_TRUE(AllErased(area(kMainArea), 2 * kStoreSize));
    EXPECT_EQ(boot(), EFI_WARN_WRITE_FAILURE);
    EXPECT_EQ(stateByte(kMainArea), 0xE0);  // header written first, then superseded
    EXPECT_EQ(stateByte(kBackupArea), 0xF0);
    EXPECT_EQ(nv().DataOffset, 96u);
    EXPECT_EQ(boot(), EFI_SUCCESS);
    EXPECT_EQ(ctx().FlashOps.MainArea, kBackupArea);
}

TEST_F(FlashStore, SingleAreaWithoutValidStateComesOutValid) {
    programArea(kMainArea, 0xFF, {{"Old", {1}}});  // header present, State never programmed
    EXPECT_EQ(boot(false), EFI_WARN_WRITE_FAILURE);
    EXPECT_EQ(stateByte(kMainArea), 0xF0);
    ASSERT_EQ(set("New", kVendor, 0x03, {5}), EFI_SUCCESS);
    EXPECT_EQ(boot(false), EFI_SUCCESS) << "the rebuilt area must not be rebuilt again";
    EXPECT_EQ(get("New", kVendor), (Bytes{5}));
}

TEST_F(FlashStore, StateSevenIsTakenOverAndMarkedStoresPreferTheFreshOne) {
    programArea(kMainArea, 0xF8, {{"Main", {1}}});  // state 0x07
    EXPECT_EQ(boot(false), EFI_WARN_STALE_DATA);
    EXPECT_EQ(stateByte(kMainArea), 0xF0);
    EXPECT_EQ(get("Main", kVendor), (Bytes{1}));
    // Main marked for update, backup freshly programmed (0x07): the backup is taken, and the
    // main area is marked superseded before the backup is marked for update.
    programArea(kBackupArea, 0xF8, {{"Backup", {2}}});
    EXPECT_EQ(boot(), EFI_WARN_STALE_DATA);
    EXPECT_EQ(ctx().FlashOps.MainArea, kBackupArea);
    EXPECT_EQ(stateByte(kMainArea), 0xE0);
    EXPECT_EQ(stateByte(kBackupArea), 0xF0);
    EXPECT_EQ(get("Backup", kVendor), (Bytes{2}));
    EXPECT_FALSE(get("Main", kVendor).has_value());
    // The first write lands in the taken-over store, and the next boot keeps it.
    ASSERT_EQ(set("Written", kVendor, 0x03, {3}), EFI_SUCCESS);
    EXPECT_EQ(boot(), EFI_SUCCESS);
    EXPECT_EQ(ctx().FlashOps.MainArea, kBackupArea);
    EXPECT_EQ(get("Written", kVendor), (Bytes{3}));
    EXPECT_FALSE(get("Main", kVendor).has_value());
}

// A cut after the older store was superseded but before the fresh one was marked leaves the
// fresh one current.
TEST_F(FlashStore, CutDuringTakeOverKeepsTheFreshStore) {
    programArea(kMainArea, 0xF0, {{"Main", {1}}});
    programArea(kBackupArea, 0xF8, {{"Backup", {2}}});
    chip_.cutPowerAfter(1);
    boot();
    chip_.clearFaults();
    EXPECT_EQ(stateByte(kMainArea), 0xE0);
    EXPECT_EQ(stateByte(kBackupArea), 0xF8);
    EXPECT_EQ(boot(), EFI_WARN_STALE_DATA);
    EXPECT_EQ(ctx().FlashOps.MainArea, kBackupArea);
    EXPECT_EQ(get("Backup", kVendor), (Bytes{2}));
    EXPECT_FALSE(get("Main", kVendor).has_value());
}

// Programmed bytes where the next record goes, found at load or appearing under the driver:
// a load that finds them compacts before writing; a write that lands on them does not read
// back and fails, and the next one goes past them. What was acknowledged survives the boot.
TEST_F(FlashStore, ProgrammedBytesInTheFreeSpaceAreNeverWrittenOver) {
    for (bool at_load : {true, false}) {
        SCOPED_TRACE(at_load ? "found at load" : "appearing under the driver");
        flash_.assign(flash_.size(), 0xFF);
        ASSERT_FALSE(EFI_ERROR(boot()));
        ASSERT_EQ(set("Kept", kVendor, 0x03, {1}), EFI_SUCCESS);
        size_t free_at = static_cast<size_t>(nv().WritePosition - nv().Image);
        area(ctx().FlashOps.MainArea)[free_at + 20] = 0x00;  // another agent's stray byte
        if (at_load) {
            ASSERT_FALSE(EFI_ERROR(boot()));
            EXPECT_FALSE(StoreTailClean(nv()));
        }
        Bytes value = pattern(64, 3);
        if (!at_load) {
            EXPECT_EQ(set("New", kVendor, 0x03, value), EFI_DEVICE_ERROR);
        }
        ASSERT_EQ(set("New", kVendor, 0x03, value), EFI_SUCCESS);
        ASSERT_FALSE(EFI_ERROR(boot()));
        EXPECT_EQ(get("New", kVendor), value);
        EXPECT_EQ(get("Kept", kVendor), (Bytes{1}));
        EXPECT_TRUE(StoreTailClean(nv()));
    }
}

// A damaged Size field ends the walk at that record; the write position must not be carried
// by the bytes behind it onto programmed bytes.
TEST_F(FlashStore, DamagedRecordSizeDoesNotMoveTheWritePositionOntoRecords) {
    // Data that a walk stepping 10 bytes at a time would read as sizes 0x000A, then 0xFFFF
    // over a short run of erased bytes, followed by programmed bytes.
    Bytes tricky = {1, 0x0A, 0x00, 1, 1, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    tricky.resize(tricky.size() + 40, 0x00);
    programArea(kMainArea, 0xF0, {{"A", {1}}, {"B", tricky}, {"C", {3}}});
    programArea(kBackupArea, 0xFF, {});
    std::fill(area(kBackupArea), area(kBackupArea) + kStoreSize, 0xFF);
    UINT8* b = area(kMainArea) + 96 + (10 + 1 + 2 + 1);
    Write16(b + 4, 0x000A);
    ASSERT_FALSE(EFI_ERROR(boot()));
    const UINT8* wp = nv().WritePosition;
    const UINT8* end = NextGuidSlot(nv());
    EXPECT_TRUE(!StoreTailClean(nv()) || AllErased(wp, static_cast<size_t>(end - wp)));
    Bytes value = pattern(32, 9);
    ASSERT_EQ(set("New", kVendor, 0x03, value), EFI_SUCCESS);
    ASSERT_FALSE(EFI_ERROR(boot()));
    EXPECT_EQ(get("New", kVendor), value);
    EXPECT_EQ(get("A", kVendor), (Bytes{1}));
}

// The State byte lies wherever the header area ends, which an extended header can put past the
// first 0x100 bytes of the area.
TEST_F(FlashStore, ExtendedVolumeHeadersAreLoadedAndKept) {
    struct Case {
        size_t ext_offset;
        UINT32 ext_size;
        UINT32 data_offset;
    } cases[] = {{0, 0, 96}, {72, 20, 120}, {200, 160, 384}};
    for (const Case& c : cases) {
        for (bool backup : {false, true}) {
            SCOPED_TRACE(std::to_string(c.ext_offset) + (backup ? " with backup" : ""));
            flash_.assign(flash_.size(), 0xFF);
            programArea(kMainArea, 0xF0, {{"Ext", {5}}}, c.ext_offset, c.ext_size);
            EXPECT_EQ(boot(backup), EFI_SUCCESS);
            EXPECT_EQ(nv().DataOffset, c.data_offset);
            EXPECT_EQ(get("Ext", kVendor), (Bytes{5}));
            ASSERT_EQ(set("New", kVendor, 0x03, {6}), EFI_SUCCESS);
            EXPECT_EQ(boot(backup), EFI_SUCCESS);
            EXPECT_EQ(get("Ext", kVendor), (Bytes{5}));
            EXPECT_EQ(get("New", kVendor), (Bytes{6}));
        }
    }
}

TEST_F(FlashStore, EraseKeepsTheRestOfTheBlock) {
    ASSERT_FALSE(EFI_ERROR(boot()));
    ASSERT_EQ(set("Data", kVendor, 0x03, pattern(6000, 3)), EFI_SUCCESS);
    uint64_t current = ctx().FlashOps.MainArea;
    Bytes before(area(current), area(current) + 3 * 4096);
    NVRAM_STORE_OPS* ops = FlashStoreOps(ctx());
    UINT8* at = nv().Image + 4096 + 1000;
    chip_.clearLog();
    ops->BeginWrite(ops, at, 10);
    EXPECT_TRUE(ops->Erase(ops, at, 10));
    ops->EndWrite(ops, at, 10);
    Bytes after(area(current), area(current) + 3 * 4096);
    for (size_t i = 0; i < before.size(); ++i) {
        bool erased = i >= 4096 + 1000 && i < 4096 + 1010;
        ASSERT_EQ(after[i], erased ? 0xFF : before[i]) << i;
    }
    EXPECT_TRUE(AllErased(at, 10));
    size_t erases = 0;
    for (auto& op : chip_.log()) erases += op.kind == board::FlashOperation::Erase;
    EXPECT_EQ(erases, 1u);
    EXPECT_EQ(access_.unbracketedWrites(), 0u);
    // An erased range is not erased again.
    chip_.clearLog();
    EXPECT_TRUE(ops->Erase(ops, at, 10));
    EXPECT_TRUE(chip_.log().empty());
}

// A record's bytes are programmed once each: the header without its still erased signature
// field, the rest, the signature last, then the three link bytes of an update.
TEST_F(FlashStore, ProgramLogOfANewVariableAndAnUpdate) {
    ASSERT_FALSE(EFI_ERROR(boot()));
    ASSERT_EQ(set("Known", kVendor, 0x03, {1}), EFI_SUCCESS);  // the GUID slot exists
    auto programs = [&]() {
        std::vector<std::pair<uint64_t, uint64_t>> out;
        for (auto& op : chip_.log())
            if (op.kind == board::FlashOperation::Program) out.push_back({op.offset, op.length});
        return out;
    };
    const uint64_t base = ctx().FlashOps.MainArea - kMainArea;
    const uint64_t r = base + static_cast<uint64_t>(nv().WritePosition - nv().Image);
    chip_.clearLog();
    ASSERT_EQ(set("Fresh", kVendor, 0x03, pattern(16, 1)), EFI_SUCCESS);
    // 10 header + 1 GUID index + 6 name + 16 data = 33 bytes.
    using Log = std::vector<std::pair<uint64_t, uint64_t>>;
    EXPECT_EQ(programs(), (Log{{r + 4, 6}, {r + 10, 1}, {r + 11, 6}, {r + 17, 16}, {r, 4}}));
    const uint64_t u = r + 33;
    chip_.clearLog();
    ASSERT_EQ(set("Fresh", kVendor, 0x03, pattern(16, 2)), EFI_SUCCESS);
    EXPECT_EQ(programs(), (Log{{u + 4, 6}, {u + 10, 16}, {u, 4}, {r + 6, 3}}));
    EXPECT_EQ(get("Fresh", kVendor), pattern(16, 2));
    ASSERT_FALSE(EFI_ERROR(boot()));
    EXPECT_EQ(get("Fresh", kVendor), pattern(16, 2));
}

// A commit erases only the blocks of the other area that hold programmed bytes.
TEST_F(FlashStore, CommitErasesOnlyProgrammedBlocks) {
    ASSERT_FALSE(EFI_ERROR(boot()));
    ASSERT_EQ(set("Keep", kVendor, 0x03, {1}), EFI_SUCCESS);
    uint64_t other = ctx().FlashOps.BackupArea;
    area(other)[5 * 4096 + 7] = 0x00;   // stray bytes in two blocks of the other area
    area(other)[40 * 4096 + 4095] = 0x12;
    chip_.clearLog();
    NVRAM_STORE temp;
    ASSERT_EQ(CreateTempStore(ctx(), nv().Size, nv().DataOffset, nv().Flags, &temp), EFI_SUCCESS);
    ASSERT_EQ(CopyStore(ctx(), nv(), temp, nullptr, nullptr, nullptr), EFI_SUCCESS);
    ASSERT_EQ(StoreCommit(ctx(), nv(), temp), EFI_SUCCESS);
    FreeTempStore(ctx(), temp);
    std::vector<uint64_t> erased;
    for (auto& op : chip_.log())
        if (op.kind == board::FlashOperation::Erase) erased.push_back(op.offset);
    const uint64_t o = other - kMainArea;
    // Block 0 held the old header of that area.
    EXPECT_EQ(erased, (std::vector<uint64_t>{o, o + 5 * 4096, o + 40 * 4096}));
    EXPECT_TRUE(AllErased(area(other) + 40 * 4096, 4096));
    EXPECT_EQ(get("Keep", kVendor), (Bytes{1}));
    ASSERT_FALSE(EFI_ERROR(boot()));
    EXPECT_EQ(get("Keep", kVendor), (Bytes{1}));
}

TEST_F(FlashStore, FailedProgramReportsAndRereadsTheImage) {
    ASSERT_FALSE(EFI_ERROR(boot()));
    ASSERT_EQ(set("Data", kVendor, 0x03, {1}), EFI_SUCCESS);
    codes_.clear();
    chip_.failProgramAt(1);
    UINT8 b = 0;
    NVRAM_STORE_OPS* ops = FlashStoreOps(ctx());
    UINT8* at = nv().WritePosition;
    ops->BeginWrite(ops, at, 1);
    EXPECT_FALSE(ops->Write(ops, at, 1, &b));
    ops->EndWrite(ops, at, 1);
    EXPECT_EQ(*at, 0xFF);
    ASSERT_EQ(codes_.reports().size(), 1u);
    EXPECT_EQ(codes_.reports()[0].type, 0x80000002u);
    EXPECT_EQ(codes_.reports()[0].value, 0x00051008u);
}

TEST_F(FlashStore, FlashReplacedUnderTheDriverKeepsOnlyPreservedVariables) {
    ASSERT_FALSE(EFI_ERROR(boot()));
    ASSERT_EQ(set("BootOrder", kGlobal, 0x07, {1, 0}), EFI_SUCCESS);
    ASSERT_EQ(set("Boot0001", kGlobal, 0x07, {0xB1}), EFI_SUCCESS);
    ASSERT_EQ(set("PK", kGlobal, 0x07, {0x99}), EFI_SUCCESS);
    ASSERT_EQ(set("Lost", kVendor, 0x03, {4}), EFI_SUCCESS);
    // An update tool programs a fresh store (state 0x07) over the current area.
    programArea(ctx().FlashOps.MainArea, 0xF8, {{"Fresh", {6}}});
    EXPECT_EQ(FlashStoreOps(ctx())->StoreCheck(FlashStoreOps(ctx()), nv().Image),
              EFI_MEDIA_CHANGED);
    ASSERT_EQ(set("After", kVendor, 0x03, {7}), EFI_SUCCESS);
    EXPECT_EQ(get("Fresh", kVendor), (Bytes{6}));
    EXPECT_EQ(get("After", kVendor), (Bytes{7}));
    EXPECT_EQ(get("PK", kGlobal), (Bytes{0x99}));
    EXPECT_EQ(get("BootOrder", kGlobal), (Bytes{1, 0}));
    EXPECT_EQ(get("Boot0001", kGlobal), (Bytes{0xB1}));
    EXPECT_FALSE(get("Lost", kVendor).has_value());
    EXPECT_EQ(StoreState(nv().Image, kStoreSize), 0x0F);
    ASSERT_FALSE(EFI_ERROR(boot()));
    EXPECT_EQ(get("After", kVendor), (Bytes{7}));
    EXPECT_EQ(get("PK", kGlobal), (Bytes{0x99}));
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
        ASSERT_FALSE(EFI_ERROR(boot()));
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(set("V" + std::to_string(i), kVendor, 0x03, {uint8_t(i)}), EFI_SUCCESS);
        uint64_t current = ctx().FlashOps.MainArea;
        // Count the programs of a complete commit to aim at its finishing step.
        uint64_t programs = 0;
        if (!c.erase && c.nth == 0) {
            Bytes saved = flash_;
            VARIABLE_REF first{}, active{};
            FindVariable(ctx(), u"V3", kVendor, &first, &active);
            Bytes v = {0x33};
            size_t before = chip_.log().size();
            ReclaimAndWrite(
                ctx(), nv(),
                PENDING_VARIABLE{
                    {u"V3", kVendor, 0x03, v.data(), 1, nullptr}, active.Head, active.Last});
            for (size_t i = before; i < chip_.log().size(); ++i)
                programs += chip_.log()[i].kind == board::FlashOperation::Program;
            flash_ = saved;
            ASSERT_FALSE(EFI_ERROR(boot()));
        }
        if (c.erase) {
            chip_.failEraseAt(c.nth);
        } else {
            chip_.failProgramAt(c.nth != 0 ? c.nth : programs - 1);
        }
        VARIABLE_REF first{}, active{};
        ASSERT_EQ(FindVariable(ctx(), u"V3", kVendor, &first, &active), EFI_SUCCESS);
        Bytes v = {0x33};
        EXPECT_EQ(ReclaimAndWrite(
                      ctx(), nv(),
                      PENDING_VARIABLE{
                          {u"V3", kVendor, 0x03, v.data(), 1, nullptr}, active.Head, active.Last}),
                  EFI_DEVICE_ERROR);
        chip_.clearFaults();
        EXPECT_EQ(ctx().FlashOps.MainArea, current);
        EXPECT_EQ(Bytes(nv().Image, nv().Image + kStoreSize),
                  Bytes(area(current), area(current) + kStoreSize));
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(get("V" + std::to_string(i), kVendor), (Bytes{uint8_t(i)}));
        ASSERT_EQ(set("V3", kVendor, 0x03, {0x44}), EFI_SUCCESS);
        ASSERT_FALSE(EFI_ERROR(boot()));
        EXPECT_EQ(get("V3", kVendor), (Bytes{0x44}));
        EXPECT_EQ(get("V9", kVendor), (Bytes{9}));
    }
}

// A commit that fails while copying leaves the image equal to the old area at once, before any
// later write reloads it, so that readers see every variable.
TEST_F(FlashStore, FailedCommitRereadsTheCurrentArea) {
    ASSERT_FALSE(EFI_ERROR(boot()));
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(set("V" + std::to_string(i), kVendor, 0x03, {uint8_t(i)}), EFI_SUCCESS);
    uint64_t current = ctx().FlashOps.MainArea;
    NVRAM_STORE temp;
    ASSERT_EQ(CreateTempStore(ctx(), nv().Size, nv().DataOffset, nv().Flags, &temp), EFI_SUCCESS);
    ASSERT_EQ(CopyStore(ctx(), nv(), temp, nullptr, nullptr, nullptr), EFI_SUCCESS);
    chip_.failProgramAt(20);
    EXPECT_EQ(StoreCommit(ctx(), nv(), temp), EFI_DEVICE_ERROR);
    chip_.clearFaults();
    FreeTempStore(ctx(), temp);
    EXPECT_EQ(ctx().FlashOps.MainArea, current);
    EXPECT_EQ(Bytes(nv().Image, nv().Image + kStoreSize),
              Bytes(area(current), area(current) + kStoreSize));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(get("V" + std::to_string(i), kVendor), (Bytes{uint8_t(i)}));
}

}  // namespace
