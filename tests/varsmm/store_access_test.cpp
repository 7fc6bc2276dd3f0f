// Store list with defaults stores, the name cache, enumeration, failed appends and the tail
// check, free space.
#include "tests/varsmm/store_fixture.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/enumerate.h"
#include "varsmm/store/guids.h"
#include "varsmm/store/name_cache.h"
#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_walk.h"
#include "varsmm/store/store_write.h"

using namespace nvram_test;
using namespace varsmm;

namespace {

struct Var {
    std::string name;
    EFI_GUID guid;
    Bytes data;
};

class StoreAccess : public StoreTest {
  protected:
    void SetUp() override { ASSERT_FALSE(EFI_ERROR(Boot())); }
    // A defaults container image: a headerless store with the given variables.
    Bytes DefaultsImage(const std::vector<Var>& vars, size_t size = 0x800) {
        NVRAM_STORE t;
        EXPECT_EQ(CreateTempStore(Ctx(), size, 0, STORE_NONVOLATILE, &t), EFI_SUCCESS);
        for (const Var& v : vars) {
            std::u16string n = U16(v.name);
            EXPECT_EQ(
                AppendVariable(Ctx(), t,
                               {n.c_str(), v.guid, 0x03, v.data.data(), v.data.size(), nullptr}),
                EFI_SUCCESS);
        }
        Bytes image(t.Image, t.Image + size);
        FreeTempStore(Ctx(), t);
        return image;
    }
    void InstallStdDefaults(const std::vector<Var>& vars, uint32_t mode) {
        ASSERT_EQ(Set("StdDefaults", DEFAULTS_GUID, 0x03, DefaultsImage(vars)), EFI_SUCCESS);
        ASSERT_FALSE(EFI_ERROR(Boot(true, mode)));
    }
};

TEST_F(StoreAccess, NormalModeNonVolatileWinsAndDeleteShowsTheDefault) {
    ASSERT_EQ(Set("Setup", kVendor, 0x03, {2, 2}), EFI_SUCCESS);
    InstallStdDefaults({{"Setup", kVendor, {1, 1}}, {"OnlyDefault", kVendor, {7}}}, 0);
    ASSERT_EQ(Ctx().StoreCount, 3u);
    EXPECT_EQ(Get("Setup", kVendor), (Bytes{2, 2}));
    EXPECT_EQ(Get("OnlyDefault", kVendor), (Bytes{7}));
    auto listed = All();
    EXPECT_EQ(listed.size(), 3u);  // StdDefaults, Setup once (the default is shadowed), OnlyDefault
    ASSERT_EQ(Remove("Setup", kVendor), EFI_SUCCESS);
    EXPECT_EQ(Get("Setup", kVendor), (Bytes{1, 1}));
    // A variable that exists only as a default has no active instance; deleting it is refused.
    EXPECT_EQ(Remove("OnlyDefault", kVendor), EFI_NOT_FOUND);
    // Writing the default's own value creates nothing.
    UINT8* wp = Nv().WritePosition;
    EXPECT_EQ(Set("OnlyDefault", kVendor, 0x03, {7}), EFI_SUCCESS);
    EXPECT_EQ(Nv().WritePosition, wp);
    EXPECT_EQ(Set("OnlyDefault", kVendor, 0x03, {8}), EFI_SUCCESS);
    EXPECT_EQ(Get("OnlyDefault", kVendor), (Bytes{8}));
}

TEST_F(StoreAccess, StdFirstModeReadsTheDefaultAndListsItOnce) {
    ASSERT_EQ(Set("Setup", kVendor, 0x03, {2, 2}), EFI_SUCCESS);
    InstallStdDefaults({{"Setup", kVendor, {1, 1}}}, NVRAM_MODE_STD_FIRST);
    ASSERT_EQ(Ctx().List[0]->Flags, STORE_NONVOLATILE | STORE_DEFAULTS | STORE_HIDE_SHADOWED);
    EXPECT_EQ(Get("Setup", kVendor), (Bytes{1, 1}));
    auto listed = All();
    EXPECT_EQ(listed.size(), 2u);  // Setup and the StdDefaults container
    EXPECT_EQ(listed.count("Setup/" + std::to_string(kVendor.Data1)), 1u);
    // SetVariable changes the active (non-volatile) instance.
    ASSERT_EQ(Set("Setup", kVendor, 0x03, {3, 3}), EFI_SUCCESS);
    VARIABLE_REF first{}, active{};
    ASSERT_EQ(FindVariable(Ctx(), u"Setup", kVendor, &first, &active), EFI_SUCCESS);
    EXPECT_EQ(first.Store, Ctx().List[0]);
    EXPECT_EQ(active.Store, Ctx().NvStore);
    UINTN size = 2;
    Bytes data(2);
    EXPECT_EQ(ReadVariable(active, data.data(), &size, nullptr), EFI_SUCCESS);
    EXPECT_EQ(data, (Bytes{3, 3}));
}

// Enumeration hides shadowed instances through the cache while it is active; the list must be
// the one a search of the stores gives, in every store order, also after writes and a delete.
TEST_F(StoreAccess, EnumerationWithDefaultsIsTheSameWithAndWithoutTheCache) {
    for (uint32_t mode : {0u, NVRAM_MODE_MFG, NVRAM_MODE_STD_FIRST}) {
        SCOPED_TRACE(mode);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        ASSERT_EQ(Set("Both", kVendor, 0x03, {2}), EFI_SUCCESS);
        ASSERT_EQ(Set("Both", GuidNumber(5), 0x03, {3}), EFI_SUCCESS);  // same name, other GUID
        ASSERT_EQ(Set("NvOnly", kVendor, 0x03, {4}), EFI_SUCCESS);
        InstallStdDefaults({{"Both", kVendor, {1}}, {"DefaultOnly", kVendor, {5}}}, mode);
        ASSERT_EQ(Set("DefaultOnly", kVendor, 0x03, {6}), EFI_SUCCESS);
        ASSERT_EQ(Set("Volatile", kVendor, 0x02, {7}), EFI_SUCCESS);
        ASSERT_EQ(Remove("NvOnly", kVendor), EFI_SUCCESS);
        ASSERT_TRUE(Ctx().Cache.Active);
        auto cached = All();
        NameCacheDisable(Ctx());
        EXPECT_EQ(cached, All());
        // StdDefaults, Both twice (two GUIDs), DefaultOnly once, Volatile.
        EXPECT_EQ(cached.size(), 5u);
        flash_.assign(flash_.size(), 0xFF);
    }
}

// A new container takes effect at once: its defaults are read without a restart, a name it
// adds included.
TEST_F(StoreAccess, ReplacedContainerIsReadAtOnce) {
    InstallStdDefaults({{"Def", kVendor, {1}}}, 0);
    ASSERT_EQ(Get("Def", kVendor), Bytes{1});
    ASSERT_EQ(Set("StdDefaults", DEFAULTS_GUID, 0x03,
                  DefaultsImage({{"Def", kVendor, {2}}, {"Added", kVendor, {3}}})),
              EFI_SUCCESS);
    EXPECT_EQ(Get("Def", kVendor), Bytes{2});
    EXPECT_EQ(Get("Added", kVendor), Bytes{3});
}

// An append to a variable that exists only as a default starts from the default's data, also
// when the write has to compact the store first (dirty tail).
TEST_F(StoreAccess, AppendToADefaultStartsFromTheDefault) {
    InstallStdDefaults({{"OnlyDefault", kVendor, {7}}}, 0);
    for (bool dirty : {false, true}) {
        SCOPED_TRACE(dirty ? "dirty tail" : "clean tail");
        if (dirty) *Nv().WritePosition = 0;  // stray bytes at the write position
        ASSERT_EQ(Set("OnlyDefault", kVendor, 0x03 | EFI_VARIABLE_APPEND_WRITE, {8}), EFI_SUCCESS);
        EXPECT_EQ(Get("OnlyDefault", kVendor), (Bytes{7, 8}));
        ASSERT_EQ(Remove("OnlyDefault", kVendor), EFI_SUCCESS);
        EXPECT_EQ(Get("OnlyDefault", kVendor), (Bytes{7}));
    }
}

// Appending no bytes to a variable without an instance of its own writes nothing; an existing
// variable still gets its (unchanged) update record.
TEST_F(StoreAccess, AppendingNothingCreatesNothing) {
    InstallStdDefaults({{"OnlyDefault", kVendor, {7}}}, 0);
    const uint8_t* nvBefore = Nv().WritePosition;
    const uint8_t* volBefore = Ctx().VolatileStore->WritePosition;
    const std::pair<const char*, uint32_t> writes[] = {
        {"Missing", 0x03}, {"Missing", 0x02}, {"OnlyDefault", 0x03}};
    for (const auto& [name, attributes] : writes) {
        SCOPED_TRACE(std::string(name) + " " + std::to_string(attributes));
        EXPECT_EQ(Set(name, kVendor, attributes | EFI_VARIABLE_APPEND_WRITE, {}), EFI_SUCCESS);
    }
    EXPECT_FALSE(Get("Missing", kVendor).has_value());
    EXPECT_EQ(Get("OnlyDefault", kVendor), Bytes{7});
    for (const auto& [id, value] : All()) EXPECT_NE(id.rfind("Missing/", 0), 0u) << id;
    EXPECT_EQ(Nv().WritePosition, nvBefore);
    EXPECT_EQ(Ctx().VolatileStore->WritePosition, volBefore);

    ASSERT_EQ(Set("Here", kVendor, 0x03, {1}), EFI_SUCCESS);
    const uint8_t* here = Nv().WritePosition;
    EXPECT_EQ(Set("Here", kVendor, 0x03 | EFI_VARIABLE_APPEND_WRITE, {}), EFI_SUCCESS);
    EXPECT_GT(Nv().WritePosition, here);
    EXPECT_EQ(Get("Here", kVendor), Bytes{1});
}

// A new non-volatile instance of a variable that had only a default becomes the first instance
// when its store comes before the default's, and the cache must agree with a scan.
TEST_F(StoreAccess, NewInstanceOfADefaultIsFoundLikeAScanFindsIt) {
    struct Case {
        uint32_t mode;
        Bytes expected;
    } cases[] = {{0, {8}}, {NVRAM_MODE_MFG, {8}}, {NVRAM_MODE_STD_FIRST, {7}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        flash_.assign(flash_.size(), 0xFF);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        InstallStdDefaults({{"OnlyDefault", kVendor, {7}}}, c.mode);
        ASSERT_EQ(Set("OnlyDefault", kVendor, 0x03, {8}), EFI_SUCCESS);
        EXPECT_EQ(Get("OnlyDefault", kVendor), c.expected);
        VARIABLE_REF cached{}, scanned{};
        ASSERT_EQ(FindVariable(Ctx(), u"OnlyDefault", kVendor, &cached, nullptr), EFI_SUCCESS);
        ASSERT_EQ(FindVariableByScan(Ctx(), u"OnlyDefault", kVendor, &scanned, nullptr),
                  EFI_SUCCESS);
        EXPECT_EQ(cached.Head, scanned.Head);
    }
}

TEST_F(StoreAccess, CacheAndScanAgreeAndExhaustedBucketsFallBackToScan) {
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(Set("Item" + std::to_string(i), kVendor, 0x03, {uint8_t(i)}), EFI_SUCCESS);
    for (int i = 0; i < 40; ++i) {
        std::u16string n = U16("Item" + std::to_string(i));
        VARIABLE_REF a{}, b{};
        ASSERT_EQ(FindVariable(Ctx(), n.c_str(), kVendor, &a, nullptr), EFI_SUCCESS);
        ASSERT_EQ(FindVariableByScan(Ctx(), n.c_str(), kVendor, &b, nullptr), EFI_SUCCESS);
        EXPECT_EQ(a.Head, b.Head);
        EXPECT_EQ(a.Last, b.Last);
    }
    VARIABLE_REF r{};
    EXPECT_EQ(FindVariable(Ctx(), u"Item99", kVendor, &r, nullptr), EFI_NOT_FOUND);
    // Exhaust the node pool: later inserts only count, and lookups of them scan.
    Ctx().Cache.PoolUsed = Ctx().Cache.PoolSize;
    Ctx().Cache.FreeList = nullptr;
    ASSERT_EQ(Set("Item40", kVendor, 0x03, {40}), EFI_SUCCESS);
    EXPECT_EQ(Get("Item40", kVendor), (Bytes{40}));
    EXPECT_EQ(Get("Item3", kVendor), (Bytes{3}));
    // After a delete the cache no longer answers with the dead record.
    ASSERT_EQ(Remove("Item3", kVendor), EFI_SUCCESS);
    EXPECT_FALSE(Get("Item3", kVendor).has_value());
}

// Deletes keep the cache authoritative: a deleted name is a sure miss, a deleted instance that
// shadowed a default hands its node to the default, and a node a delete frees serves the next
// new name. A delete the flash refuses changes nothing, in the cache either.
TEST_F(StoreAccess, DeletesKeepTheCacheAuthoritative) {
    InstallStdDefaults({{"Setup", kVendor, {1}}}, 0);
    for (const char* name : {"Setup", "Nv", "Refused"})
        ASSERT_EQ(Set(name, kVendor, 0x03, {2}), EFI_SUCCESS) << name;
    ASSERT_EQ(Set("Volatile", kVendor, 0x02, {3}), EFI_SUCCESS);
    chip_.FailProgramAt(1);
    EXPECT_EQ(Remove("Refused", kVendor), EFI_DEVICE_ERROR);
    chip_.ClearFaults();
    EXPECT_EQ(Get("Refused", kVendor), Bytes{2});
    ASSERT_EQ(Remove("Volatile", kVendor), EFI_SUCCESS);
    // Every new node now has to come from the free list.
    Ctx().Cache.PoolUsed = Ctx().Cache.PoolSize;
    Ctx().Cache.FreeList = nullptr;
    for (const char* name : {"Setup", "Nv"}) ASSERT_EQ(Remove(name, kVendor), EFI_SUCCESS) << name;
    ASSERT_EQ(Set("Newcomer", kVendor, 0x03, {4}), EFI_SUCCESS);
    auto lookup = [&](const CHAR16* name, VARIABLE_REF* first) {
        bool present = false;
        return NameCacheLookup(Ctx(), name, kVendor, first, &present);
    };
    VARIABLE_REF first{};
    EXPECT_EQ(lookup(u"Nv", &first), EFI_NOT_FOUND);
    EXPECT_EQ(lookup(u"Volatile", &first), EFI_NOT_FOUND);
    ASSERT_EQ(lookup(u"Setup", &first), EFI_SUCCESS);
    EXPECT_NE(first.Store->Flags & STORE_DEFAULTS, 0u);
    ASSERT_EQ(lookup(u"Newcomer", &first), EFI_SUCCESS);
    EXPECT_EQ(first.Store, &Nv());
    EXPECT_EQ(Get("Setup", kVendor), Bytes{1});
}

// The store's own entry (also the image tools' path) refuses a write without a name or with a
// size but no data, and writes nothing for it.
TEST_F(StoreAccess, WritesWithoutANameOrDataAreRefused) {
    const UINT8 value = 1;
    const struct {
        const CHAR16* name;
        const UINT8* data;
        UINTN size;
    } cases[] = {{nullptr, &value, 1}, {u"", &value, 1}, {u"Named", nullptr, 1}};
    const UINT8* wp = Nv().WritePosition;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(StoreWriteVariable(
                      Ctx(), {cases[i].name, kVendor, 0x03, cases[i].data, cases[i].size, nullptr}, 0),
                  EFI_INVALID_PARAMETER)
            << "case " << i;
    }
    EXPECT_EQ(Nv().WritePosition, wp);
}

// An update whose attributes disagree with the variable's is refused whether it would be
// appended or would have to compact a dirty tail first; nothing changes either way.
TEST_F(StoreAccess, AttributeRuleHoldsWithADirtyTail) {
    ASSERT_EQ(Set("X", kVendor, 0x03, {1}), EFI_SUCCESS);
    for (bool dirty : {false, true}) {
        SCOPED_TRACE(dirty ? "dirty tail" : "clean tail");
        if (dirty) *Nv().WritePosition = 0;  // stray bytes at the write position
        ASSERT_EQ(StoreTailClean(Nv()), !dirty);
        EXPECT_EQ(Set("X", kVendor, kNvBsRt, {2}), EFI_INVALID_PARAMETER);
        uint32_t attributes = 0;
        EXPECT_EQ(Get("X", kVendor, &attributes), Bytes{1});
        EXPECT_EQ(attributes, 0x03u);
    }
}

// Only the two container names under the defaults GUID are containers, not names that merely
// resemble them.
TEST(DefaultsContainer, IsKnownByItsExactNameAndGuid) {
    const struct {
        const CHAR16* name;
        EFI_GUID guid;
        bool container;
    } cases[] = {
        {u"StdDefaults", DEFAULTS_GUID, true}, {u"MfgDefaults", DEFAULTS_GUID, true},
        {u"StdDefaults", kVendor, false},      {u"XtdDefaults", DEFAULTS_GUID, false},
        {u"StdDefaultz", DEFAULTS_GUID, false}, {u"StdDefault", DEFAULTS_GUID, false},
        {u"StdDefaultsX", DEFAULTS_GUID, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(IsDefaultsContainer(cases[i].name, cases[i].guid), cases[i].container)
            << "case " << i;
    }
}

// An enumeration goes on where it was after a write compacted the store between two calls,
// also when the name it stopped at has a shadowed default in a later store.
TEST_F(StoreAccess, EnumerationGoesOnAcrossACompaction) {
    for (const char* name : {"A", "Setup", "Z"}) ASSERT_EQ(Set(name, kVendor, 0x03, {1}), EFI_SUCCESS);
    InstallStdDefaults({{"Setup", kVendor, {2}}}, 0);
    std::vector<std::u16string> names;
    CHAR16 name[64] = {0};
    EFI_GUID guid{};
    for (;;) {
        UINTN size = sizeof name;
        if (NextVariable(Ctx(), &size, name, &guid, false) != EFI_SUCCESS) break;
        names.push_back(name);
        if (names.back() == u"Setup") {
            *Nv().WritePosition = 0;  // a dirty tail: the next write compacts
            ASSERT_EQ(Set("New", kVendor, 0x03, {3}), EFI_SUCCESS);
            ASSERT_TRUE(StoreTailClean(Nv()));
        }
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"Setup", u"Z", u"StdDefaults", u"New"}));
}

TEST_F(StoreAccess, EnumerationCoversEveryStoreAndReportsTheNeededSize) {
    ASSERT_EQ(Set("Alpha", kVendor, 0x03, {1}), EFI_SUCCESS);
    ASSERT_EQ(Set("Volatile", kVendor, 0x02, {2}), EFI_SUCCESS);
    ASSERT_EQ(Set("Beta", kVendor, 0x07, {3}), EFI_SUCCESS);
    auto listed = All();
    EXPECT_EQ(listed.size(), 3u);
    CHAR16 name[4] = {0};
    EFI_GUID guid{};
    UINTN size = sizeof name;
    EXPECT_EQ(NextVariable(Ctx(), &size, name, &guid, false), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(name[0], 0);
    CHAR16 big[16] = {0};
    size = sizeof big;
    EXPECT_EQ(NextVariable(Ctx(), &size, big, &guid, true), EFI_SUCCESS);  // runtime only
    EXPECT_EQ(std::u16string(big), u"Beta");
    size = sizeof big;
    EXPECT_EQ(NextVariable(Ctx(), &size, big, &guid, true), EFI_NOT_FOUND);
}

// Program failures at each step of an append leave the descriptor where the next write starts
// on erased bytes, or a dirty tail that the next write compacts.
TEST_F(StoreAccess, RecoveryAfterFailedAppend) {
    ASSERT_EQ(Set("Keep", kVendor, 0x03, {1, 2, 3}), EFI_SUCCESS);
    ASSERT_EQ(Set("Target", kVendor, 0x03, {1}), EFI_SUCCESS);
    // An update is header, data, signature, link: four programs.
    for (int failing = 1; failing <= 4; ++failing) {
        SCOPED_TRACE(failing);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        VARIABLE_REF first{}, active{};
        ASSERT_EQ(FindVariable(Ctx(), u"Target", kVendor, &first, &active), EFI_SUCCESS);
        Bytes before = Get("Target", kVendor).value();
        UINT8* wp = Nv().WritePosition;
        chip_.FailProgramAt(static_cast<uint64_t>(failing));
        Bytes next = {static_cast<uint8_t>(before[0] + 1)};
        EXPECT_EQ(AppendUpdate(Ctx(), Nv(), active.Head, active.Last,
                               {nullptr, {}, 0x03, next.data(), 1, nullptr}),
                  EFI_DEVICE_ERROR);
        chip_.ClearFaults();
        if (failing == 1) {
            EXPECT_EQ(Nv().WritePosition, wp) << "nothing was programmed";
            EXPECT_TRUE(StoreTailClean(Nv()));
        } else if (failing == 4) {
            EXPECT_EQ(Nv().WritePosition, wp + 11) << "signed but not linked";
            EXPECT_EQ(Nv().LastRecordSize, 11);
            EXPECT_FALSE(StoreTailClean(Nv()));
        } else {
            EXPECT_EQ(Nv().WritePosition, wp + 11);
            EXPECT_EQ(Nv().LastRecordSize, 0);
        }
        EXPECT_EQ(Get("Target", kVendor), before);
        // The next write succeeds, compacting a dirty tail first; nothing else changes.
        ASSERT_EQ(Set("Target", kVendor, 0x03, next), EFI_SUCCESS);
        EXPECT_TRUE(StoreTailClean(Nv()));
        EXPECT_EQ(Get("Keep", kVendor), (Bytes{1, 2, 3}));
        ASSERT_FALSE(EFI_ERROR(Boot()));
        EXPECT_EQ(Get("Target", kVendor), next);
        EXPECT_EQ(Get("Keep", kVendor), (Bytes{1, 2, 3}));
    }
}

// The first record of an empty store fails at each of its programs (GUID slot, header, GUID
// index, name, data, signature). A store whose first record is not valid reads as empty, so the
// driver never appends behind an incomplete first record: the next write compacts instead.
// Whatever was acknowledged survives the boot.
TEST_F(StoreAccess, InterruptedFirstRecordHidesNothingAfterIt) {
    for (uint64_t failing = 1; failing <= 6; ++failing) {
        SCOPED_TRACE("program " + std::to_string(failing) + " fails");
        flash_.assign(flash_.size(), 0xFF);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        ASSERT_EQ(Nv().WritePosition, Nv().Image + Nv().DataOffset);
        chip_.FailProgramAt(failing);
        EFI_STATUS first = Set("First", kVendor, 0x03, {1});
        chip_.ClearFaults();
        ASSERT_EQ(Set("Kept", kVendor, 0x03, {2}), EFI_SUCCESS);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        EXPECT_TRUE(RecordValid(Nv(), Nv().Image + Nv().DataOffset));
        EXPECT_EQ(Get("Kept", kVendor), (Bytes{2}));
        if (first == EFI_SUCCESS) {
            EXPECT_EQ(Get("First", kVendor), (Bytes{1}));
        }
        ASSERT_EQ(Set("Later", kVendor, 0x03, {3}), EFI_SUCCESS);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        EXPECT_EQ(Get("Kept", kVendor), (Bytes{2}));
        EXPECT_EQ(Get("Later", kVendor), (Bytes{3}));
    }
}

TEST_F(StoreAccess, FreeSpaceAndMaximumVariableSize) {
    UINT64 maximum = 0, remaining = 0, variable = 0;
    ASSERT_EQ(StoreSpaceInfo(Ctx(), Nv(), &maximum, &remaining, &variable), EFI_SUCCESS);
    EXPECT_EQ(maximum, kStoreSize);
    EXPECT_EQ(remaining, kStoreSize - 96 - 16);
    EXPECT_EQ(variable, 0xFFE5u);
    // Dead records do not count against free space.
    ASSERT_EQ(Set("Big", kVendor, 0x03, Bytes(0x8000, 1)), EFI_SUCCESS);
    ASSERT_EQ(Remove("Big", kVendor), EFI_SUCCESS);
    ASSERT_EQ(Set("Small", kVendor, 0x03, {1}), EFI_SUCCESS);
    ASSERT_EQ(StoreSpaceInfo(Ctx(), Nv(), &maximum, &remaining, &variable), EFI_SUCCESS);
    EXPECT_EQ(remaining, kStoreSize - 96 - 32 - (10 + 1 + 6 + 1));
    EXPECT_EQ(Ctx().Scratch.InUse, 0);
}

}  // namespace

namespace {

// In runtime-only mode the store itself refuses to change a variable whose head record lacks
// NVAR_RUNTIME, so the rule also holds for the instance a reload brings.
TEST_F(StoreAccess, RuntimeOnlyWritesNeedARuntimeHeadRecord) {
    ASSERT_EQ(Set("BootOnly", kVendor, 0x03, {1}), EFI_SUCCESS);
    ASSERT_EQ(Set("Runtime", kVendor, kNvBsRt, {2}), EFI_SUCCESS);
    const uint8_t value = 3;
    EXPECT_EQ(StoreWriteVariable(Ctx(), {u"BootOnly", kVendor, kNvBsRt, &value, 1, nullptr}, 1),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(StoreWriteVariable(Ctx(), {u"BootOnly", kVendor, 0, nullptr, 0, nullptr}, 1),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(Get("BootOnly", kVendor), Bytes{1});
    EXPECT_EQ(StoreWriteVariable(Ctx(), {u"Runtime", kVendor, kNvBsRt, &value, 1, nullptr}, 1),
              EFI_SUCCESS);
    EXPECT_EQ(Get("Runtime", kVendor), Bytes{3});
    // Outside runtime-only mode the boot-time variable changes as before.
    EXPECT_EQ(StoreWriteVariable(Ctx(), {u"BootOnly", kVendor, 0x03, &value, 1, nullptr}, 0),
              EFI_SUCCESS);
}

}  // namespace
