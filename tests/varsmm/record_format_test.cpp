// Record layout, validity, GUID table, chains and the space rule, on the flash-backed store.
#include "tests/varsmm/store_fixture.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/guid_table.h"
#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_walk.h"
#include "varsmm/store/store_write.h"

using namespace nvram_test;
using namespace varsmm;

namespace {

// Writes variables through the store calls, then checks or patches the raw bytes of the image, so
// these tests pin the record format itself and not just what a read returns.
class RecordFormat : public StoreTest {
  protected:
    void SetUp() override { ASSERT_EQ(Boot(), EFI_WARN_WRITE_FAILURE); }  // empty flash: rebuilt
    // Returns the head record, the one that carries the name, or null when none is found. After an
    // update the current value sits in a later record, which ChainLast reaches from here.
    UINT8* Head(const std::string& name, const EFI_GUID& guid) {
        std::u16string n = U16(name);
        return FindInStore(Nv(), n.c_str(), guid);
    }
};

TEST_F(RecordFormat, HeadRecordLayoutWithAsciiAndUtf16Names) {
    ASSERT_EQ(Set("Boot0001", kGlobal, kNvBsRt, {1, 2, 3}), EFI_SUCCESS);
    UINT8* r = Head("Boot0001", kGlobal);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r - Nv().Image, 96);  // after the 72-byte volume header and the file header
    EXPECT_EQ(Read32(r), NVAR_SIGNATURE);
    // 10-byte header (signature 4, size 2, Next 3, attributes 1), GUID index 1, "Boot0001" with
    // its terminator 9, data 3: 23 bytes in all, with the data at offset 20.
    EXPECT_EQ(RecordSize(r), 10 + 1 + 9 + 3);
    EXPECT_EQ(RecordNext(r), NVAR_NEXT_NONE);
    EXPECT_EQ(RecordAttributes(r), NVAR_VALID | NVAR_ASCII_NAME | NVAR_RUNTIME);
    EXPECT_EQ(r[10], 0);  // GUID slot 0
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r + 11)), "Boot0001");
    EXPECT_EQ(Bytes(r + 20, r + 23), (Bytes{1, 2, 3}));
    // GUID slots are counted down from the store end: slot 0 is the last 16 bytes, while records
    // grow up from the front.
    EXPECT_TRUE(GuidMatchesBytes(kGlobal, Nv().Image + kStoreSize - 16));
    // The same bytes are in flash, in the area the store mirrors.
    EXPECT_EQ(Bytes(r, r + RecordSize(r)),
              Bytes(GetArea(kBackupArea) + 96, GetArea(kBackupArea) + 96 + 23));

    std::string wide = "Wide";
    // One character above the 8-bit range forces the whole name to UTF-16. The low byte of 0x0100
    // is 0, so a name cut to single bytes would end early as "Wid".
    std::u16string n = u"Wid\u0100";
    ASSERT_EQ(StoreWriteVariable(Ctx(), {n.c_str(), kVendor, 0x03, "x", 1, nullptr}), EFI_SUCCESS);
    UINT8* w = FindInStore(Nv(), n.c_str(), kVendor);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(RecordAttributes(w) & (NVAR_ASCII_NAME | NVAR_RUNTIME), 0);
    EXPECT_EQ(RecordSize(w), 10 + 1 + 10 + 1);
    EXPECT_EQ(Read16(w + 11 + 6), 0x0100);
    EXPECT_EQ(Read16(w + 11 + 8), 0);
    // kVendor is the second GUID this store has seen, so it gets slot 1.
    EXPECT_EQ(w[10], 1);
}

TEST_F(RecordFormat, ValidityRule) {
    ASSERT_EQ(Set("A", kVendor, 0x03, {9, 9}), EFI_SUCCESS);
    UINT8* r = Head("A", kVendor);
    const Bytes good(r, r + RecordSize(r));
    struct Case {
        const char* what;
        void (*spoil)(UINT8*);
        bool valid;
    } cases[] = {
        {"intact", [](UINT8*) {}, true},
        {"size 10", [](UINT8* p) { Write16(p + 4, 10); }, false},
        {"size 0xFFFF", [](UINT8* p) { Write16(p + 4, 0xFFFF); }, false},
        {"attributes 0xFF", [](UINT8* p) { p[9] = 0xFF; }, false},
        {"no signature", [](UINT8* p) { Write32(p, 0xFFFFFFFF); }, false},
        // No update record follows, so no link cut short explains these (see ReadingRules).
        {"next below size", [](UINT8* p) { Write24(p + 6, 5); }, false},
        {"next past write position", [](UINT8* p) { Write24(p + 6, 0x1000); }, false},
        {"next at the write position", [](UINT8* p) { Write24(p + 6, RecordSize(p)); }, true},
        {"size past write position", [](UINT8* p) { Write16(p + 4, 200); }, false},
    };
    for (const Case& c : cases) {
        std::copy(good.begin(), good.end(), r);
        c.spoil(r);
        EXPECT_EQ(RecordValid(Nv(), r), c.valid) << c.what;
        EXPECT_EQ(LinkedRecord(Nv(), r), nullptr) << c.what;
    }
    std::copy(good.begin(), good.end(), r);
}

TEST_F(RecordFormat, ChecksumAppliesOnlyWhileValid) {
    // A record as another agent writes it: extended header with the checksum flag.
    NVRAM_STORE& s = Nv();
    UINT8* r = s.WritePosition;
    Bytes rec = {'N', 'V',  'A',  'R',  0,
                 0,   0xFF, 0xFF, 0xFF, NVAR_VALID | NVAR_ASCII_NAME | NVAR_EXT_HEADER,
                 0,   'C',  0,    0x42, NVAR_EXT_CHECKSUM,
                 0,   4,    0};
    Write16(rec.data() + 4, static_cast<UINT16>(rec.size()));
    UINT8 sum = 0;
    // The sum covers the size, the attributes and everything from offset 10 on. The signature and
    // Next stay out of it, so linking a later record does not upset the sum.
    for (size_t i = 4; i < 6; ++i) sum += rec[i];
    sum += rec[9];
    for (size_t i = 10; i < rec.size(); ++i) sum += rec[i];
    rec[15] = static_cast<UINT8>(-sum);  // make the sum 0 through the spare byte
    std::copy(rec.begin(), rec.end(), r);
    // The write position has to move past the record first, because a record that ends beyond it
    // is invalid whatever its checksum.
    s.WritePosition = r + rec.size();
    EXPECT_TRUE(RecordValid(s, r));
    r[13] ^= 1;
    EXPECT_FALSE(RecordValid(s, r));
    // The attributes byte is part of the sum, so clearing this bit changes the total as well; a
    // deleted record could not pass if it were still summed.
    r[9] &= static_cast<UINT8>(~NVAR_VALID);
    EXPECT_TRUE(RecordValid(s, r)) << "a deleted record is not summed";
}

TEST_F(RecordFormat, GuidTableOverflowGoesInline) {
    // The GUID index is one byte, so 256 GUIDs fill the table and number 256, the 257th, has to be
    // stored in its own record.
    for (uint32_t i = 0; i < 257; ++i) {
        ASSERT_EQ(Set("V" + std::to_string(i), GuidNumber(i), 0x03, {static_cast<uint8_t>(i)}),
                  EFI_SUCCESS)
            << i;
    }
    EXPECT_EQ(Nv().GuidCount, 256);
    UINT8* r255 = Head("V255", GuidNumber(255));
    UINT8* r256 = Head("V256", GuidNumber(256));
    ASSERT_NE(r255, nullptr);
    ASSERT_NE(r256, nullptr);
    EXPECT_EQ(RecordAttributes(r255) & NVAR_GUID, 0);
    EXPECT_EQ(r255[10], 255);
    EXPECT_NE(RecordAttributes(r256) & NVAR_GUID, 0);
    EXPECT_TRUE(GuidMatchesBytes(GuidNumber(256), r256 + 10));
    // The inline GUID takes 16 bytes where the index took one, which moves the name from offset 11
    // to 26.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r256 + 26)), "V256");
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    EXPECT_EQ(Nv().GuidCount, 256);
    // The value written was 256 cut to a byte, which is 0.
    EXPECT_EQ(Get("V256", GuidNumber(256)), (Bytes{0}));
    EXPECT_EQ(Get("V7", GuidNumber(7)), (Bytes{7}));
}

TEST_F(RecordFormat, UpdateChainAndDelete) {
    ASSERT_EQ(Set("Chain", kVendor, 0x03, {0}), EFI_SUCCESS);
    for (uint8_t v = 1; v <= 3; ++v) ASSERT_EQ(Set("Chain", kVendor, 0x03, {v, v}), EFI_SUCCESS);
    UINT8* h = Head("Chain", kVendor);
    EXPECT_EQ(ChainLength(Nv(), h), 4u);
    UINT8* last = ChainLast(Nv(), h);
    EXPECT_EQ(RecordAttributes(last), NVAR_VALID | NVAR_DATA_ONLY);
    EXPECT_EQ(RecordSize(last), 12);
    EXPECT_EQ(Get("Chain", kVendor), (Bytes{3, 3}));
    // Identical data writes nothing; an empty append still writes a record.
    UINT8* wp = Nv().WritePosition;
    EXPECT_EQ(Set("Chain", kVendor, 0x03, {3, 3}), EFI_SUCCESS);
    EXPECT_EQ(Nv().WritePosition, wp);
    EXPECT_EQ(Set("Chain", kVendor, 0x03 | EFI_VARIABLE_APPEND_WRITE, {}), EFI_SUCCESS);
    EXPECT_EQ(Nv().WritePosition, wp + 12);
    // A data-only record whose Next points past the write position is invalid: the chain ends
    // at the record before it. One whose Next points at bytes that are no record ends the
    // chain at itself.
    const UINT32 linked = RecordNext(last);
    Write24(last + 6, static_cast<UINT32>(Nv().WritePosition - last + 1));  // 25: not 12's bits
    EXPECT_EQ(ChainLength(Nv(), h), 3u);
    EXPECT_EQ(Get("Chain", kVendor), (Bytes{2, 2}));
    Write24(last + 6, static_cast<UINT32>(RecordSize(last) + 1));
    EXPECT_EQ(ChainLast(Nv(), h), last);
    EXPECT_EQ(ChainLength(Nv(), h), 4u);
    Write24(last + 6, linked);

    ASSERT_EQ(Remove("Chain", kVendor), EFI_SUCCESS);
    EXPECT_FALSE(Get("Chain", kVendor).has_value());
    EXPECT_EQ(RecordAttributes(h), NVAR_ASCII_NAME);
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    EXPECT_FALSE(Get("Chain", kVendor).has_value());
    EXPECT_EQ(Remove("Chain", kVendor), EFI_NOT_FOUND);
}

TEST_F(RecordFormat, EmptyStoreAndSpaceRule) {
    EXPECT_EQ(Nv().GuidCount, 0);
    EXPECT_EQ(Nv().WritePosition - Nv().Image, 96);
    // A small headerless store: records end 16 * (count + 1) + 10 bytes before the store end,
    // and a new GUID needs its slot too.
    NVRAM_STORE t;
    ASSERT_EQ(CreateTempStore(Ctx(), 0x400, 0, STORE_NONVOLATILE, &t), EFI_SUCCESS);
    EXPECT_EQ(t.WritePosition, t.Image);
    // 1024 - 26 for the end margin with no GUIDs yet - 16 for the new slot - 13 for header, index
    // and "B" with its terminator leaves 969 data bytes.
    UINTN fits = 0x400 - 16 - 10 - 16 - (10 + 1 + 2);
    Bytes data(fits + 1, 0x5A);
    EXPECT_EQ(AppendVariable(Ctx(), t, {u"B", kVendor, 0x03, data.data(), data.size(), nullptr}),
              EFI_OUT_OF_RESOURCES);
    // A refused append must leave no trace, neither part of a record nor a GUID slot.
    EXPECT_TRUE(AllErased(t.Image, 0x400));
    EXPECT_EQ(AppendVariable(Ctx(), t, {u"B", kVendor, 0x03, data.data(), fits, nullptr}),
              EFI_SUCCESS);
    EXPECT_EQ(t.GuidCount, 1);
    // Reopening derives the write position and GUID count from the bytes alone; they must match
    // what the append left, 969 + 13 = 982 and one GUID, even with the store full.
    OpenStore(t);
    EXPECT_EQ(t.WritePosition - t.Image, static_cast<INTN>(fits + 13));
    EXPECT_EQ(t.GuidCount, 1);
    FreeTempStore(Ctx(), t);
}

}  // namespace
