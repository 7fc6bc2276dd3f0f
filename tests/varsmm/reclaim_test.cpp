// Compaction passes and the lists that decide what survives, boot options, reset to defaults.
#include "varsmm/store/reclaim.h"

#include "tests/varsmm/store_fixture.h"
#include "varsmm/store/defaults.h"
#include "varsmm/store/guids.h"
#include "varsmm/store/name_cache.h"
#include "varsmm/store/preserve.h"
#include "varsmm/store/scratch.h"
#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_list.h"
#include "varsmm/store/store_walk.h"
#include "varsmm/store/store_write.h"

using namespace nvram_test;
using namespace varsmm;

namespace {

class Reclaim : public StoreTest {
  protected:
    void SetUp() override { ASSERT_FALSE(EFI_ERROR(Boot())); }
    // Appends unlisted filler variables until not even 32 bytes of data fit.
    void Fill() {
        int i = 0;
        for (UINTN size : {4096, 1024, 256, 64, 32}) {
            Bytes data(size, 0x4A);
            for (;;) {
                std::u16string n = U16("Junk" + std::to_string(i));
                if (AppendVariable(Ctx(), Nv(),
                                   {n.c_str(), kVendor, 0x03, data.data(), size, nullptr}) !=
                    EFI_SUCCESS) {
                    break;
                }
                ++i;
            }
        }
        junk_ = i;
        NameCacheRebuild(Ctx());
    }
    Bytes DefaultsImage(const std::string& name, const EFI_GUID& guid, const Bytes& data) {
        NVRAM_STORE t;
        EXPECT_EQ(CreateTempStore(Ctx(), 0x400, 0, STORE_NONVOLATILE, &t), EFI_SUCCESS);
        std::u16string n = U16(name);
        EXPECT_EQ(
            AppendVariable(Ctx(), t, {n.c_str(), guid, 0x03, data.data(), data.size(), nullptr}),
            EFI_SUCCESS);
        Bytes image(t.Image, t.Image + t.Size);
        FreeTempStore(Ctx(), t);
        return image;
    }
    int junk_ = 0;
};

// In either order of the stores a variable with a default keeps its own value in pass 1.
TEST_F(Reclaim, SecondPassKeepsListedVariablesAndDefaultsOnly) {
    auto ownValue = [&](const char16_t* name) {
        VARIABLE_REF first{}, active{};
        Bytes data(16);
        UINTN size = data.size();
        if (FindVariable(Ctx(), name, kVendor, &first, &active) != EFI_SUCCESS ||
            active.Store == nullptr || ReadVariable(active, data.data(), &size, nullptr) != EFI_SUCCESS)
            return Bytes{};
        data.resize(size);
        return data;
    };
    for (uint32_t mode : {0u, NVRAM_MODE_STD_FIRST}) {
        SCOPED_TRACE(mode);
        flash_.assign(flash_.size(), 0xFF);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        // Dropped in pass 1, so that the container moves.
        ASSERT_EQ(Set("Early", kVendor, 0x03, Bytes(64, 5)), EFI_SUCCESS);
        ASSERT_EQ(Set("StdDefaults", DEFAULTS_GUID, 0x03, DefaultsImage("Setup", kVendor, {1})),
                  EFI_SUCCESS);
        ASSERT_FALSE(EFI_ERROR(Boot(true, mode)));
        ASSERT_EQ(Set("Setup", kVendor, 0x03, {2}), EFI_SUCCESS);               // has a default
        ASSERT_EQ(Set("PK", kGlobal, 0x07, {3}), EFI_SUCCESS);                  // preserved
        ASSERT_EQ(Set("Anything", kGlobal, 0x07, {4}), EFI_SUCCESS);            // kept by GUID
        ASSERT_EQ(Set("Target", kVendor, 0x03, Pattern(200, 1)), EFI_SUCCESS);  // unlisted
        Fill();
        // A new 2 KiB variable outside all lists: only pass 0 is tried and nothing changes.
        Bytes before = flash_;
        EXPECT_EQ(Set("Huge", kVendor, 0x03, Bytes(2048, 7)), EFI_OUT_OF_RESOURCES);
        EXPECT_EQ(flash_, before);
        EXPECT_EQ(Get("Junk0", kVendor), Bytes(4096, 0x4A));
        // A 300-byte update of the 200-byte variable: growth below 0x200, so pass 1 runs.
        ASSERT_EQ(Set("Target", kVendor, 0x03, Pattern(300, 2)), EFI_SUCCESS);
        EXPECT_EQ(Get("Target", kVendor), Pattern(300, 2));
        EXPECT_EQ(ownValue(u"Setup"), (Bytes{2}));
        EXPECT_EQ(Get("PK", kGlobal), (Bytes{3}));
        EXPECT_EQ(Get("Anything", kGlobal), (Bytes{4}));
        EXPECT_TRUE(Get("StdDefaults", DEFAULTS_GUID).has_value());
        EXPECT_FALSE(Get("Junk0", kVendor).has_value());
        EXPECT_FALSE(Get("Junk" + std::to_string(junk_ - 1), kVendor).has_value());
        EXPECT_FALSE(Get("Early", kVendor).has_value());
        // The defaults store follows its container to where the compaction moved it.
        const NVRAM_STORE& defaults = *Ctx().List[mode == 0 ? 1 : 0];
        ASSERT_NE(defaults.Flags & STORE_DEFAULTS, 0);
        UINT8* setupDefault = FindInStore(defaults, u"Setup", kVendor);
        ASSERT_NE(setupDefault, nullptr);
        const UINT8* data = nullptr;
        UINTN size = 0;
        ASSERT_TRUE(RecordData(ChainLast(defaults, setupDefault), &data, &size));
        EXPECT_EQ(Bytes(data, data + size), Bytes{1});
        EXPECT_EQ(Ctx().Scratch.InUse, 0);
        ASSERT_FALSE(EFI_ERROR(Boot(true, mode)));
        EXPECT_EQ(Get("Target", kVendor), Pattern(300, 2));
        EXPECT_EQ(ownValue(u"Setup"), (Bytes{2}));
    }
}

// Pass 1, which drops the unlisted variables, is tried only for a write below 1 KiB, an update
// that grows by less than 0x200 bytes, or a listed variable. A write that fits in neither pass
// changes nothing and its old value stays readable. Either way the image ends equal to flash
// and the scratch slots are free again.
TEST_F(Reclaim, SecondPassIsTriedOnlyWhereItPays) {
    constexpr EFI_GUID kImageSecurity = {
        0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};
    const UINT32 kAppend = 0x03 | EFI_VARIABLE_APPEND_WRITE;
    struct Case {
        const char* what;
        const char* name;
        EFI_GUID guid;
        size_t oldSize, size;
        UINT32 attributes;
        bool fits;
    } cases[] = {
        {"new, just below 1 KiB", "Fresh", kVendor, 0, 0x3FF, 0x03, true},
        {"new, 1 KiB", "Fresh", kVendor, 0, 0x400, 0x03, false},
        {"grows by 0x1FF", "Grown", kVendor, 0x400, 0x5FF, 0x03, true},
        {"grows by 0x200", "Grown", kVendor, 0x400, 0x600, 0x03, false},
        {"appended to", "Grown", kVendor, 0x400, 0x10, kAppend, true},
        {"new, kept by its GUID", "Anything", kGlobal, 0, 0x800, 0x03, true},
        {"new, preserved by its name", "db", kImageSecurity, 0, 0x800, 0x03, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        flash_.assign(flash_.size(), 0xFF);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        // A dead record first, so that the old head's place holds new data after compaction.
        ASSERT_EQ(Set("Dead", kVendor, 0x03, Bytes(0x40, 1)), EFI_SUCCESS);
        ASSERT_EQ(Remove("Dead", kVendor), EFI_SUCCESS);
        Bytes old = Pattern(c.oldSize, 1);
        if (c.oldSize != 0) {
            ASSERT_EQ(Set(c.name, c.guid, 0x03, old), EFI_SUCCESS);
        }
        Fill();
        Bytes before = flash_;
        Bytes value(c.size, 0x11);  // no byte with the valid bit's bit set
        EFI_STATUS status = Set(c.name, c.guid, c.attributes, value);
        EXPECT_EQ(Ctx().Scratch.InUse, 0);
        if (c.fits) {
            EXPECT_EQ(status, EFI_SUCCESS);
            Bytes expected = c.attributes == kAppend ? old : Bytes{};
            expected.insert(expected.end(), value.begin(), value.end());
            EXPECT_EQ(Get(c.name, c.guid), expected);
        } else {
            EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
            EXPECT_EQ(flash_, before);
            EXPECT_EQ(Get(c.name, c.guid), c.oldSize != 0 ? std::optional<Bytes>(old) : std::nullopt);
        }
        const UINT8* area = GetArea(Ctx().FlashOps.MainArea);
        EXPECT_EQ(Bytes(Nv().Image, Nv().Image + kStoreSize), Bytes(area, area + kStoreSize));
        EXPECT_EQ(Nv().GuidCount, 1);  // the GUID table holds only what the records use
    }
}

// Without scratch room for the copy, an update that needs compaction fails and its old value
// stays readable.
TEST_F(Reclaim, NoScratchForTheCopyKeepsTheOldValue) {
    ASSERT_EQ(Set("Target", kVendor, 0x03, {1}), EFI_SUCCESS);
    Fill();
    UINT8* held[SCRATCH_SLOTS];
    for (UINT8*& slot : held) ASSERT_NE(slot = ScratchAlloc(Ctx(), 16), nullptr);
    EXPECT_EQ(Set("Target", kVendor, 0x03, Bytes(64, 2)), EFI_OUT_OF_RESOURCES);
    for (UINT8* slot : held) ScratchFree(Ctx(), slot);
    EXPECT_EQ(Get("Target", kVendor), Bytes{1});
}

// The lists a write is judged by before the second pass: names match whole, "*" any name.
TEST(ReclaimLists, PreservedNamesMatchWholeAndGuidsMatchExactly) {
    const EFI_GUID tls = Guid("FD2340D0-3DAB-4349-A6C7-3B4F12B48EAE");
    const EFI_GUID security = Guid("D719B2CB-3D3A-4596-A3BC-DAD00E67656F");
    const struct {
        const CHAR16* name;
        EFI_GUID guid;
        bool preserved;
    } rows[] = {
        {u"TlsCaCertificate", tls, true},   {u"XlsCaCertificate", tls, false},
        {u"TlsCaCertificatX", tls, false},  {u"TlsCaCertificat", tls, false},
        {u"TlsCaCertificateX", tls, false}, {u"db", security, true},
        {u"PK", kGlobal, true},             {u"PK", kVendor, false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::u16string name = rows[i].name;  // not the list's own copy of a literal
        EXPECT_EQ(InPreservedVariables(name.c_str(), rows[i].guid), rows[i].preserved) << "row " << i;
    }
    EXPECT_TRUE(InKeepByGuidList(kGlobal));
    EXPECT_TRUE(InKeepByGuidList(Guid("01368881-C4AD-4B1D-B631-D57A8EC8DB6B")));
    EXPECT_FALSE(InKeepByGuidList(kVendor));
}

TEST_F(Reclaim, FirstPassKeepsEverythingWhenRoomIsMadeByDeadRecords) {
    ASSERT_EQ(Set("Keep", kVendor, 0x03, {1}), EFI_SUCCESS);
    codes_.Clear();
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(Set("Churn", kVendor, 0x03, Bytes(4000, uint8_t(i))), EFI_SUCCESS);
    EXPECT_EQ(Get("Churn", kVendor), Bytes(4000, 59));
    EXPECT_EQ(Get("Keep", kVendor), (Bytes{1}));
    size_t rewrites = 0;
    for (auto& r : codes_.Reports()) rewrites += r.value == 0x03108001u;
    EXPECT_EQ(rewrites, 1u) << "60 values of 4000 bytes need exactly one compaction";
}

// A headerless store is rewritten from its first byte, whatever the data of its first record
// holds at the places where a flash store keeps its volume header.
TEST_F(Reclaim, HeaderlessStoreIsCompactedFromItsFirstByte) {
    Bytes data = Pattern(200, 1);
    // The record starts at 0; its data at 13 (header, GUID index, "V" and terminator).
    const char signature[] = "_FVH";
    std::copy(signature, signature + 4, data.begin() + 40 - 13);
    data[48 - 13] = 72, data[49 - 13] = 0, data[52 - 13] = 0, data[53 - 13] = 0;
    ASSERT_EQ(Set("V", kVendor, 0x02, data), EFI_SUCCESS);
    ASSERT_EQ(Set("W", kVendor, 0x02, {1}), EFI_SUCCESS);
    NVRAM_STORE& vs = *Ctx().VolatileStore;
    ASSERT_EQ(vs.Image[40], '_');
    VARIABLE_REF first{}, active{};
    ASSERT_EQ(FindVariable(Ctx(), u"W", kVendor, &first, &active), EFI_SUCCESS);
    Bytes w = {2};
    ASSERT_EQ(
        ReclaimAndWrite(Ctx(), vs,
                        PENDING_VARIABLE{
                            {u"W", kVendor, 0x02, w.data(), 1, nullptr}, active.Head, active.Last}),
        EFI_SUCCESS);
    EXPECT_EQ(Get("V", kVendor), data);
    EXPECT_EQ(Get("W", kVendor), w);
    // Nothing of the old image is left behind as a record of its own.
    EXPECT_EQ(All().size(), 2u);
    EXPECT_EQ(vs.WritePosition - vs.Image, 213 + 14);
}

// A copy never adds a variable the destination already has: its own value wins, and of two live
// heads of one variable in the source only the first is copied. The same with a slot to spare
// for the index of the destination and without one.
TEST_F(Reclaim, CopyStoreSkipsVariablesTheDestinationHas) {
    ASSERT_EQ(Set("A", kVendor, 0x03, {1}), EFI_SUCCESS);
    ASSERT_EQ(Set("B", kVendor, 0x03, {2}), EFI_SUCCESS);
    Bytes three = {3};
    ASSERT_EQ(AppendVariable(Ctx(), Nv(), {u"A", kVendor, 0x03, three.data(), 1, nullptr}),
              EFI_SUCCESS);  // a second live head, as a foreign writer may leave
    for (bool spare : {true, false}) {
        SCOPED_TRACE(spare ? "slot to spare" : "no slot to spare");
        NVRAM_STORE t;
        ASSERT_EQ(CreateTempStore(Ctx(), kStoreSize, 0, STORE_NONVOLATILE, &t), EFI_SUCCESS);
        Bytes nine = {9};
        ASSERT_EQ(AppendVariable(Ctx(), t, {u"B", kVendor, 0x03, nine.data(), 1, nullptr}),
                  EFI_SUCCESS);
        UINT8* held = spare ? nullptr : ScratchAlloc(Ctx(), 16);
        ASSERT_EQ(CopyStore(Ctx(), Nv(), t, nullptr, nullptr, nullptr), EFI_SUCCESS);
        if (held != nullptr) ScratchFree(Ctx(), held);
        UINT8* a = FindInStore(t, u"A", kVendor);
        UINT8* b = FindInStore(t, u"B", kVendor);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(*(ChainLast(t, a) + RecordSize(a) - 1), 1);
        EXPECT_EQ(*(ChainLast(t, b) + RecordSize(b) - 1), 9);
        EXPECT_EQ(t.WritePosition - t.Image, 2 * 14);  // nothing else was appended
        FreeTempStore(Ctx(), t);
        EXPECT_EQ(Ctx().Scratch.InUse, 0);
    }
}

// Wide (UTF-16) names are compared unit by unit: a copy adds a wide-named variable the
// destination lacks (once, though the source holds two heads of it) and skips one it has (its
// own value wins), with the index of the destination and without it.
TEST_F(Reclaim, CopyComparesWideNames) {
    const std::u16string have = u"\u03A9AZ", lack = u"\u03A9BZ";
    for (const std::u16string& name : {have, lack}) {
        const UINT8 value = 1;
        ASSERT_EQ(StoreWriteVariable(Ctx(), {name.c_str(), kVendor, 0x03, &value, 1, nullptr}),
                  EFI_SUCCESS);
        UINT8* head = FindInStore(Nv(), name.c_str(), kVendor);
        ASSERT_NE(head, nullptr);
        ASSERT_EQ(RecordAttributes(head) & NVAR_ASCII_NAME, 0) << "stored wide";
    }
    // A second live head right behind the first, as a foreign writer may leave: not copied.
    const UINT8 second = 2;
    ASSERT_EQ(AppendVariable(Ctx(), Nv(), {lack.c_str(), kVendor, 0x03, &second, 1, nullptr}),
              EFI_SUCCESS);
    for (bool spare : {true, false}) {
        SCOPED_TRACE(spare ? "with the index" : "without it");
        NVRAM_STORE t;
        ASSERT_EQ(CreateTempStore(Ctx(), kStoreSize, 0, STORE_NONVOLATILE, &t), EFI_SUCCESS);
        const UINT8 own = 9;
        ASSERT_EQ(AppendVariable(Ctx(), t, {have.c_str(), kVendor, 0x03, &own, 1, nullptr}),
                  EFI_SUCCESS);
        UINT8* held = spare ? nullptr : ScratchAlloc(Ctx(), 16);
        EXPECT_EQ(CopyStore(Ctx(), Nv(), t, nullptr, nullptr, nullptr), EFI_SUCCESS);
        if (held != nullptr) ScratchFree(Ctx(), held);
        size_t heads = 0;
        for (UINT8* r = LiveHeadFrom(t, t.FirstRecord); r != nullptr; r = NextLiveHead(t, r)) ++heads;
        EXPECT_EQ(heads, 2u);
        for (const auto& [name, value] : {std::pair{have, own}, std::pair{lack, UINT8{1}}}) {
            UINT8* head = FindInStore(t, name.c_str(), kVendor);
            ASSERT_NE(head, nullptr);
            EXPECT_EQ(*(ChainLast(t, head) + RecordSize(head) - 1), value);
        }
        FreeTempStore(Ctx(), t);
    }
}

// A copy that finds no scratch room to take a record out fails: it never skips the record.
TEST_F(Reclaim, CopyWithoutScratchForARecordFails) {
    ASSERT_EQ(Set("A", kVendor, 0x03, {1}), EFI_SUCCESS);
    NVRAM_STORE t;
    ASSERT_EQ(CreateTempStore(Ctx(), kStoreSize, 0, STORE_NONVOLATILE, &t), EFI_SUCCESS);
    UINT8* held[SCRATCH_SLOTS - 1];
    for (UINT8*& slot : held) ASSERT_NE(slot = ScratchAlloc(Ctx(), 16), nullptr);
    EXPECT_EQ(CopyStore(Ctx(), Nv(), t, nullptr, nullptr, nullptr), EFI_OUT_OF_RESOURCES);
    for (UINT8* slot : held) ScratchFree(Ctx(), slot);
    FreeTempStore(Ctx(), t);
}

// The boot options named by BootOrder (at most 50 entries) are copied, also when the
// destination has a BootOrder of its own; a destination without room for them is an error.
TEST_F(Reclaim, PreserveBootOptions) {
    struct Result {
        EFI_STATUS status;
        std::vector<std::string> names;
    };
    auto preserved = [&](size_t entries, bool ownOrder = false, UINT64 size = kStoreSize) {
        Bytes order;
        for (size_t i = 0; i < entries; ++i)
            order.push_back(static_cast<uint8_t>(i + 1)), order.push_back(0);
        EXPECT_EQ(Set("BootOrder", kGlobal, 0x07, order), EFI_SUCCESS);
        EXPECT_EQ(Set("Boot0001", kGlobal, 0x07, {0xB1}), EFI_SUCCESS);
        EXPECT_EQ(Set("Boot0002", kGlobal, 0x07, {0xB2}), EFI_SUCCESS);
        EXPECT_EQ(Set("Boot0003", kGlobal, 0x07, {0xB3}), EFI_SUCCESS);
        NVRAM_STORE t;
        EXPECT_EQ(CreateTempStore(Ctx(), size, 0, STORE_NONVOLATILE, &t), EFI_SUCCESS);
        if (ownOrder) {
            Bytes own = {2, 0};
            EXPECT_EQ(AppendVariable(Ctx(), t, {u"BootOrder", kGlobal, 0x07, own.data(), 2, nullptr}),
                      EFI_SUCCESS);
        }
        auto none = [](NVRAM_CONTEXT&, const NVRAM_STORE&, const UINT8*, const VOID*) {
            return false;
        };
        Result result{CopyStore(Ctx(), Nv(), t, none, nullptr, PreserveBootOptions), {}};
        for (const char* n : {"BootOrder", "Boot0001", "Boot0002", "Boot0003"}) {
            std::u16string w = U16(n);
            if (FindInStore(t, w.c_str(), kGlobal) != nullptr) result.names.push_back(n);
        }
        FreeTempStore(Ctx(), t);
        return result;
    };
    const std::vector<std::string> firstTwo = {"BootOrder", "Boot0001", "Boot0002"};
    EXPECT_EQ(preserved(2).names, firstTwo);
    EXPECT_EQ(preserved(2, true).names, firstTwo);
    EXPECT_EQ(preserved(2, true).status, EFI_SUCCESS);
    EXPECT_EQ(preserved(50).names.size(), 4u);
    EXPECT_TRUE(preserved(51).names.empty());
    // No room for BootOrder (the options alone would fit), or for the options after it.
    EXPECT_EQ(preserved(50, false, 0x70).status, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(preserved(2, false, 0x48).status, EFI_OUT_OF_RESOURCES);
}

TEST_F(Reclaim, ResetToDefaultsFromTheDefaultsFile) {
    // The defaults file: a headerless store holding the StdDefaults container.
    Bytes stdImage = DefaultsImage("Setup", kVendor, {1});
    NVRAM_STORE file;
    ASSERT_EQ(CreateTempStore(Ctx(), 0x1000, 0, STORE_NONVOLATILE, &file), EFI_SUCCESS);
    ASSERT_EQ(AppendVariable(Ctx(), file,
                             {u"StdDefaults", DEFAULTS_GUID, 0x03, stdImage.data(),
                              stdImage.size(), nullptr}),
              EFI_SUCCESS);
    volumes_.AddVolume();
    size_t fv = volumes_.AddVolume();
    volumes_.AddRawSection(fv, DEFAULTS_FILE_GUID, Bytes(file.Image, file.Image + file.Size));
    FreeTempStore(Ctx(), file);

    ASSERT_EQ(Set("Setup", kVendor, 0x03, {9}), EFI_SUCCESS);  // has a default
    ASSERT_EQ(Set("Other", kVendor, 0x03, {5}), EFI_SUCCESS);  // has none
    ASSERT_EQ(Set("PK", kGlobal, 0x07, {6}), EFI_SUCCESS);
    codes_.Clear();
    ASSERT_EQ(ResetToDefaults(Ctx(), Nv(), true, 3), EFI_SUCCESS);
    EXPECT_EQ(volumes_.LiveBuffers(), 0u);
    ASSERT_FALSE(codes_.Reports().empty());
    EXPECT_EQ(codes_.Reports()[0].value, 0x03108002u);
    ASSERT_FALSE(EFI_ERROR(Boot()));
    ASSERT_EQ(Ctx().StoreCount, 3u);
    EXPECT_EQ(Get("Setup", kVendor), (Bytes{1}));
    EXPECT_EQ(Get("Other", kVendor), (Bytes{5}));
    EXPECT_EQ(Get("PK", kGlobal), (Bytes{6}));
    // Without the file the store's own container is the source; nothing differs, nothing is
    // written.
    Bytes before = flash_;
    ASSERT_EQ(ResetToDefaults(Ctx(), Nv(), false, 3), EFI_SUCCESS);
    EXPECT_EQ(flash_, before);
}

}  // namespace
