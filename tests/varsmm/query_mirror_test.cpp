// QueryVariableInfo figures, and the mirroring of the store images to the boot-time copies.
#include <algorithm>
#include <cstring>

#include "tests/varsmm/driver_fixture.h"

namespace varsmm_test {
namespace {

class QueryTest : public DriverTest {
  protected:
    void SetUp() override { ASSERT_EQ(Start(), EFI_SUCCESS); }
    struct Figures {
        uint64_t maximum = 0, remaining = 0, variable = 0;
    };
    EFI_STATUS Query(uint32_t attributes, Figures* f) {
        return Smi().QueryVariableInfo(attributes, &f->maximum, &f->remaining, &f->variable);
    }
};

TEST_F(QueryTest, FiguresOfBothStores) {
    Figures nv, vol;
    // Empty stores: everything but the headers and the margin of one GUID slot.
    ASSERT_EQ(Query(kNvBsRt, &nv), EFI_SUCCESS);
    EXPECT_EQ(nv.maximum, 0x30000u);
    EXPECT_EQ(nv.remaining, 0x30000u - 96 - 16);
    EXPECT_EQ(nv.variable, 0xFFFFu - 26);
    ASSERT_EQ(Query(kBsRt, &vol), EFI_SUCCESS);
    EXPECT_EQ(vol.maximum, 0x10000u);
    EXPECT_EQ(vol.remaining, 0x10000u - 16);
    // Below 0xFFFF: what a new variable with a new GUID can take of the free space.
    EXPECT_EQ(vol.variable, vol.remaining - 26 - 11);
    // A variable takes its record (10-byte header, GUID index, "Taken" and 1000 bytes) and a
    // GUID slot; other bits do not change the answer.
    ASSERT_EQ(Set("Taken", kVendor, kNvBsRt, Bytes(1000, 1)), EFI_SUCCESS);
    Figures after, same;
    ASSERT_EQ(Query(kNvBsRt, &after), EFI_SUCCESS);
    EXPECT_EQ(after.remaining, nv.remaining - (10 + 1 + 6 + 1000) - 16);
    ASSERT_EQ(Query(0x01 | 0x02 | 0x40, &same), EFI_SUCCESS);
    EXPECT_EQ(same.remaining, after.remaining);
    ASSERT_EQ(Query(0x7F, &same), EFI_SUCCESS);  // every bit there is
    EXPECT_EQ(same.remaining, after.remaining);
    // A deleted variable's space comes back through compaction.
    ASSERT_EQ(Set("Taken", kVendor, 0, {}), EFI_SUCCESS);
    ASSERT_EQ(Query(kNvBsRt, &after), EFI_SUCCESS);
    EXPECT_EQ(after.remaining, nv.remaining);
}

// The maximum variable size is a promise: a new variable of that size (name and data) with a
// new GUID fits; in the volatile store, which is smaller than a record may be, one byte more
// does not.
TEST_F(QueryTest, MaximumVariableSizeCanBeStored) {
    const EFI_GUID fresh = {0x0BADF00D, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    for (uint32_t attributes : {kBsRt, kNvBsRt}) {
        SCOPED_TRACE(attributes);
        Figures f;
        ASSERT_EQ(Query(attributes, &f), EFI_SUCCESS);
        const size_t data = f.variable - 2;  // the name "A" takes 2 bytes
        if (attributes == kBsRt) {
            EXPECT_EQ(Set("A", fresh, attributes, Bytes(data + 1, 0x5A)), EFI_OUT_OF_RESOURCES);
        }
        EXPECT_EQ(Set("A", fresh, attributes, Bytes(data, 0x5A)), EFI_SUCCESS);
        Bytes back;
        ASSERT_EQ(Get("A", fresh, &back), EFI_SUCCESS);
        EXPECT_EQ(back.size(), data);
        ASSERT_EQ(Set("A", fresh, attributes, {}), EFI_SUCCESS);
    }
}

TEST_F(QueryTest, InvalidAttributes) {
    Figures f;
    for (uint32_t a : {0u, 0x80u, 0x04u, 0x05u}) {
        SCOPED_TRACE(a);
        EXPECT_EQ(Query(a, &f), EFI_INVALID_PARAMETER);
    }
    UINT64 m, r;
    EXPECT_EQ(Variables()->SmmQueryVariableInfo(kNvBsRt, &m, &r, nullptr), EFI_INVALID_PARAMETER);
}

class MirrorTest : public DriverTest {
  protected:
    void SetUp() override { ASSERT_EQ(Start(), EFI_SUCCESS); }
    board::BootVariableStack& Boot() { return Env().BootStack(); }
    bool BootCopyHas(const Bytes& image, const std::string& name) {
        return std::search(image.begin(), image.end(), name.begin(), name.end()) != image.end();
    }
};

TEST_F(MirrorTest, EveryWriteCopiesTheChangedStoreOut) {
    ASSERT_EQ(Set("NvOne", kVendor, kNvBsRt, {1}), EFI_SUCCESS);
    EXPECT_EQ(Boot().StatusBlock()[1], 0x01);
    EXPECT_TRUE(BootCopyHas(Boot().NvImage(), "NvOne"));
    ASSERT_EQ(Set("VolOne", kVendor, kBsRt, {2}), EFI_SUCCESS);
    EXPECT_EQ(Boot().StatusBlock()[1], 0x03);
    EXPECT_TRUE(BootCopyHas(Boot().VolatileImage(), "VolOne"));
    EXPECT_FALSE(BootCopyHas(Boot().NvImage(), "VolOne"));
    // A failed write mirrors nothing.
    Boot().StatusBlock()[1] = 0;
    EXPECT_EQ(Set("Bad", kVendor, 0x05, {1}), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Boot().StatusBlock()[1], 0);
    EXPECT_EQ(Set("Missing", kVendor, 0, {}), EFI_NOT_FOUND);  // failed in the store
    EXPECT_EQ(Boot().StatusBlock()[1], 0);
    // A delete may change both stores.
    ASSERT_EQ(Set("NvOne", kVendor, 0, {}), EFI_SUCCESS);
    EXPECT_EQ(Boot().StatusBlock()[1], 0x03);
}

TEST_F(MirrorTest, StopsForGoodWhenTheBootTimeSideAsks) {
    Boot().StatusBlock()[0] = 1;
    ASSERT_EQ(Set("NvOne", kVendor, kNvBsRt, {1}), EFI_SUCCESS);
    Boot().StatusBlock()[0] = 0;
    ASSERT_EQ(Set("NvTwo", kVendor, kNvBsRt, {1}), EFI_SUCCESS);
    EXPECT_EQ(Boot().StatusBlock()[1], 0);
    EXPECT_FALSE(BootCopyHas(Boot().NvImage(), "NvTwo"));
}

TEST_F(MirrorTest, StopsForGoodOnASizeMismatch) {
    Boot().SetDescribedNvSize(0x20000);
    ASSERT_EQ(Set("NvOne", kVendor, kNvBsRt, {1}), EFI_SUCCESS);
    EXPECT_EQ(Boot().StatusBlock()[0], 1);
    EXPECT_EQ(Boot().StatusBlock()[1], 0);
    Boot().SetDescribedNvSize(0x30000);
    Boot().StatusBlock()[0] = 0;
    ASSERT_EQ(Set("NvTwo", kVendor, kNvBsRt, {1}), EFI_SUCCESS);
    EXPECT_FALSE(BootCopyHas(Boot().NvImage(), "NvTwo"));
}

TEST_F(MirrorTest, NeverCopiesIntoSmram) {
    // A boot-time side that points its copy at SMRAM gets nothing written there.
    uint8_t* smram = Env().GetSmram().Base() + Env().GetSmram().Size() - 0x30000;
    Bytes before(smram, smram + 64);
    Boot().RedirectNvImage(smram);
    ASSERT_EQ(Set("NvOne", kVendor, kNvBsRt, {1}), EFI_SUCCESS);
    EXPECT_EQ(Bytes(smram, smram + 64), before);
    EXPECT_EQ(Boot().StatusBlock()[0], 1);
}

}  // namespace
}  // namespace varsmm_test
