// The power is cut after every single flash operation of an update, a delete and a full
// reclaim-and-commit in a store with a backup area. After each cut a fresh boot must find every
// untouched variable intact, the changed variable with its old or its new value, and a store
// that still takes writes.
#include <cstdio>

#include "tests/varsmm/store_fixture.h"
#include "varsmm/store/reclaim.h"
#include "varsmm/store/store_walk.h"

using namespace nvram_test;
using namespace varsmm;

namespace {

constexpr int kVariables = 24;

class PowerCut : public StoreTest {
  protected:
    void SetUp() override {
        ASSERT_FALSE(EFI_ERROR(Boot()));
        for (int i = 0; i < kVariables; ++i)
            ASSERT_EQ(Set(GetName(i), kVendor, 0x03, Value(i, 0)), EFI_SUCCESS);
        // Churn one variable through a compaction so both areas have held a store.
        for (int k = 0; Nv().WritePosition - Nv().Image < 0x2F000 && k < 200; ++k) {
            ASSERT_EQ(Set("Churn", kVendor, 0x03, Bytes(3000, uint8_t(k))), EFI_SUCCESS);
        }
        ASSERT_EQ(Remove("Churn", kVendor), EFI_SUCCESS);
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(Set("Churn", kVendor, 0x03, Bytes(3000, uint8_t(k))), EFI_SUCCESS);
        // One variable with an update chain, so that a change programs the Next field of an
        // update record rather than of a head record; its value is generation 0 again.
        ASSERT_EQ(Set(GetName(9), kVendor, 0x03, Value(9, 1)), EFI_SUCCESS);
        ASSERT_EQ(Set(GetName(9), kVendor, 0x03, Value(9, 0)), EFI_SUCCESS);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        snapshot_ = flash_;
    }
    static std::string GetName(int i) { return "Var" + std::to_string(i); }
    static Bytes Value(int i, int generation) {
        return Pattern(20 + i * 13, static_cast<uint8_t>(i + 50 * generation));
    }

    // Runs op once with no cut to count its flash operations, then once per cut point: the
    // power goes between two operations and, in torn mode, also inside every program, with a
    // few prefixes and partial bytes (the first bytes, the middle, the last byte).
    template <class Op, class Check>
    void EveryCut(Op op, Check check) {
        flash_ = snapshot_;
        ASSERT_FALSE(EFI_ERROR(Boot()));
        chip_.ClearLog();
        uint64_t start = chip_.Operations();
        op();
        uint64_t total = chip_.Operations() - start;
        const std::vector<board::FlashOperation> ops = chip_.GetLog();
        ASSERT_GT(total, 0u);
        ASSERT_EQ(ops.size(), total);
        RecordProperty("flash_operations", static_cast<int>(total));
        int torn = 0;
        for (uint64_t cut = 0; cut <= total; ++cut) {
            SCOPED_TRACE("power cut after " + std::to_string(cut) + " of " + std::to_string(total));
            CutAndCheck(op, check, cut, cut == total, nullptr);
            if (HasFatalFailure() || HasNonfatalFailure()) return;
            if (cut == total || ops[cut].kind != board::FlashOperation::kProgram) continue;
            for (const board::FlashChip::Tear& tear : TearsOf(ops[cut].length)) {
                SCOPED_TRACE("torn after " + std::to_string(tear.bytes) + " bytes, bits " +
                             std::to_string(tear.bitMask));
                CutAndCheck(op, check, cut, false, &tear);
                ++torn;
                if (HasFatalFailure() || HasNonfatalFailure()) return;
            }
        }
        std::printf("[ figures  ] %llu flash operations, %llu atomic cut points, %d torn "
                    "programs: nothing lost\n",
                    static_cast<unsigned long long>(total),
                    static_cast<unsigned long long>(total + 1), torn);
    }
    static std::vector<board::FlashChip::Tear> TearsOf(uint64_t length) {
        std::vector<uint64_t> prefixes = {0, 1, 2, length / 2, length - 1};
        std::vector<board::FlashChip::Tear> tears;
        for (uint64_t p : prefixes) {
            if (p >= length) continue;
            bool seen = false;
            for (const auto& t : tears) seen = seen || t.bytes == p;
            if (seen) continue;
            for (uint8_t mask : {uint8_t{0x0F}, uint8_t{0xF0}, uint8_t{0x5A}})
                tears.push_back({p, mask});
        }
        return tears;
    }
    template <class Op, class Check>
    void CutAndCheck(Op& op, Check& check, uint64_t cut, bool complete,
                     const board::FlashChip::Tear* tear) {
        flash_ = snapshot_;
        ASSERT_FALSE(EFI_ERROR(Boot()));
        chip_.CutPowerAfter(cut);
        if (tear) chip_.TearCutProgram(*tear);
        op();
        chip_.ClearFaults();
        EFI_STATUS status = Boot();
        ASSERT_FALSE(EFI_ERROR(status)) << status;
        check(complete);
        // The store still takes writes, and they survive another boot.
        ASSERT_EQ(Set("AfterCut", kVendor, 0x03, {1, 2, 3}), EFI_SUCCESS);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        ASSERT_EQ(Get("AfterCut", kVendor), (Bytes{1, 2, 3}));
        check(complete);
        // The variable the operation changed takes a further value.
        ASSERT_EQ(Set(GetName(5), kVendor, 0x03, Value(5, 2)), EFI_SUCCESS);
        ASSERT_FALSE(EFI_ERROR(Boot()));
        ASSERT_EQ(Get(GetName(5), kVendor), Value(5, 2));
    }
    void ExpectUntouched(int except) {
        for (int i = 0; i < kVariables; ++i) {
            if (i == except) continue;
            EXPECT_EQ(Get(GetName(i), kVendor), Value(i, 0)) << GetName(i);
        }
        EXPECT_EQ(Get("Churn", kVendor), Bytes(3000, 2));
    }
    Bytes snapshot_;
};

TEST_F(PowerCut, Update) {
    EveryCut([&] { Set(GetName(5), kVendor, 0x03, Value(5, 1)); },
             [&](bool complete) {
                 ExpectUntouched(5);
                 auto v = Get(GetName(5), kVendor);
                 ASSERT_TRUE(v.has_value());
                 EXPECT_TRUE(*v == Value(5, 1) || (!complete && *v == Value(5, 0)));
             });
}

TEST_F(PowerCut, UpdateOfAnUpdatedVariable) {
    EveryCut([&] { Set(GetName(9), kVendor, 0x03, Value(9, 3)); },
             [&](bool complete) {
                 ExpectUntouched(9);
                 auto v = Get(GetName(9), kVendor);
                 ASSERT_TRUE(v.has_value());
                 EXPECT_TRUE(*v == Value(9, 3) || (!complete && *v == Value(9, 0)));
             });
}

TEST_F(PowerCut, NewVariable) {
    EveryCut(
        [&] {
            Set("Fresh", kVendor, 0x03, {7, 7});
        },
        [&](bool complete) {
            ExpectUntouched(-1);
            auto v = Get("Fresh", kVendor);
            EXPECT_TRUE(v ? *v == Bytes({7, 7}) : !complete);
        });
}

TEST_F(PowerCut, Delete) {
    EveryCut([&] { Remove(GetName(7), kVendor); },
             [&](bool complete) {
                 ExpectUntouched(7);
                 auto v = Get(GetName(7), kVendor);
                 EXPECT_TRUE(v ? !complete && *v == Value(7, 0) : true);
             });
}

TEST_F(PowerCut, ReclaimAndCommit) {
    EveryCut(
        [&] {
            std::u16string n = U16(GetName(3));
            VARIABLE_REF first{}, active{};
            ASSERT_EQ(FindVariable(Ctx(), n.c_str(), kVendor, &first, &active), EFI_SUCCESS);
            Bytes v = Value(3, 1);
            PENDING_VARIABLE p{
                {n.c_str(), kVendor, 0x03, v.data(), v.size(), nullptr}, active.Head, active.Last};
            ReclaimAndWrite(Ctx(), Nv(), p);
        },
        [&](bool complete) {
            ExpectUntouched(3);
            auto v = Get(GetName(3), kVendor);
            ASSERT_TRUE(v.has_value());
            EXPECT_TRUE(*v == Value(3, 1) || (!complete && *v == Value(3, 0)));
        });
}

}  // namespace
