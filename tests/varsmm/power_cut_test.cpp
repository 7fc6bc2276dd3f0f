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
        ASSERT_FALSE(EFI_ERROR(boot()));
        for (int i = 0; i < kVariables; ++i)
            ASSERT_EQ(set(name(i), kVendor, 0x03, value(i, 0)), EFI_SUCCESS);
        // Churn one variable through a compaction so both areas have held a store.
        for (int k = 0; nv().WritePosition - nv().Image < 0x2F000 && k < 200; ++k) {
            ASSERT_EQ(set("Churn", kVendor, 0x03, Bytes(3000, uint8_t(k))), EFI_SUCCESS);
        }
        ASSERT_EQ(remove("Churn", kVendor), EFI_SUCCESS);
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(set("Churn", kVendor, 0x03, Bytes(3000, uint8_t(k))), EFI_SUCCESS);
        // One variable with an update chain, so that a change programs the Next field of an
        // update record rather than of a head record; its value is generation 0 again.
        ASSERT_EQ(set(name(9), kVendor, 0x03, value(9, 1)), EFI_SUCCESS);
        ASSERT_EQ(set(name(9), kVendor, 0x03, value(9, 0)), EFI_SUCCESS);
        ASSERT_FALSE(EFI_ERROR(boot()));
        snapshot_ = flash_;
    }
    static std::string name(int i) { return "Var" + std::to_string(i); }
    static Bytes value(int i, int generation) {
        return pattern(20 + i * 13, static_cast<uint8_t>(i + 50 * generation));
    }

    // Runs op once with no cut to count its flash operations, then once per cut point: the
    // power goes between two operations and, in torn mode, also inside every program, with a
    // few prefixes and partial bytes (the first bytes, the middle, the last byte).
    template <class Op, class Check>
    void everyCut(Op op, Check check) {
        flash_ = snapshot_;
        ASSERT_FALSE(EFI_ERROR(boot()));
        chip_.clearLog();
        uint64_t start = chip_.operations();
        op();
        uint64_t total = chip_.operations() - start;
        const std::vector<board::FlashOperation> ops = chip_.log();
        ASSERT_GT(total, 0u);
        ASSERT_EQ(ops.size(), total);
        RecordProperty("flash_operations", static_cast<int>(total));
        int torn = 0;
        for (uint64_t cut = 0; cut <= total; ++cut) {
            SCOPED_TRACE("power cut after " + std::to_string(cut) + " of " + std::to_string(total));
            cutAndCheck(op, check, cut, cut == total, nullptr);
            if (HasFatalFailure() || HasNonfatalFailure()) return;
            if (cut == total || ops[cut].kind != board::FlashOperation::Program) continue;
            for (const board::FlashChip::Tear& tear : tearsOf(ops[cut].length)) {
                SCOPED_TRACE("torn after " + std::to_string(tear.bytes) + " bytes, bits " +
                             std::to_string(tear.bitMask));
                cutAndCheck(op, check, cut, false, &tear);
                ++torn;
                if (HasFatalFailure() || HasNonfatalFailure()) return;
            }
        }
        std::printf("[ figures  ] %llu flash operations, %llu atomic cut points, %d torn "
                    "programs: nothing lost\n",
                    static_cast<unsigned long long>(total),
                    static_cast<unsigned long long>(total + 1), torn);
    }
    static std::vector<board::FlashChip::Tear> tearsOf(uint64_t length) {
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
    void cutAndCheck(Op& op, Check& check, uint64_t cut, bool complete,
                     const board::FlashChip::Tear* tear) {
        flash_ = snapshot_;
        ASSERT_FALSE(EFI_ERROR(boot()));
        chip_.cutPowerAfter(cut);
        if (tear) chip_.tearCutProgram(*tear);
        op();
        chip_.clearFaults();
        EFI_STATUS status = boot();
        ASSERT_FALSE(EFI_ERROR(status)) << status;
        check(complete);
        // The store still takes writes, and they survive another boot.
        ASSERT_EQ(set("AfterCut", kVendor, 0x03, {1, 2, 3}), EFI_SUCCESS);
        ASSERT_FALSE(EFI_ERROR(boot()));
        ASSERT_EQ(get("AfterCut", kVendor), (Bytes{1, 2, 3}));
        check(complete);
        // The variable the operation changed takes a further value.
        ASSERT_EQ(set(name(5), kVendor, 0x03, value(5, 2)), EFI_SUCCESS);
        ASSERT_FALSE(EFI_ERROR(boot()));
        ASSERT_EQ(get(name(5), kVendor), value(5, 2));
    }
    void expectUntouched(int except) {
        for (int i = 0; i < kVariables; ++i) {
            if (i == except) continue;
            EXPECT_EQ(get(name(i), kVendor), value(i, 0)) << name(i);
        }
        EXPECT_EQ(get("Churn", kVendor), Bytes(3000, 2));
    }
    Bytes snapshot_;
};

TEST_F(PowerCut, Update) {
    everyCut([&] { set(name(5), kVendor, 0x03, value(5, 1)); },
             [&](bool complete) {
                 expectUntouched(5);
                 auto v = get(name(5), kVendor);
                 ASSERT_TRUE(v.has_value());
                 EXPECT_TRUE(*v == value(5, 1) || (!complete && *v == value(5, 0)));
             });
}

TEST_F(PowerCut, UpdateOfAnUpdatedVariable) {
    everyCut([&] { set(name(9), kVendor, 0x03, value(9, 3)); },
             [&](bool complete) {
                 expectUntouched(9);
                 auto v = get(name(9), kVendor);
                 ASSERT_TRUE(v.has_value());
                 EXPECT_TRUE(*v == value(9, 3) || (!complete && *v == value(9, 0)));
             });
}

TEST_F(PowerCut, NewVariable) {
    everyCut(
        [&] {
            set("Fresh", kVendor, 0x03, {7, 7});
        },
        [&](bool complete) {
            expectUntouched(-1);
            auto v = get("Fresh", kVendor);
            EXPECT_TRUE(v ? *v == Bytes({7, 7}) : !complete);
        });
}

TEST_F(PowerCut, Delete) {
    everyCut([&] { remove(name(7), kVendor); },
             [&](bool complete) {
                 expectUntouched(7);
                 auto v = get(name(7), kVendor);
                 EXPECT_TRUE(v ? !complete && *v == value(7, 0) : true);
             });
}

TEST_F(PowerCut, ReclaimAndCommit) {
    everyCut(
        [&] {
            std::u16string n = u16(name(3));
            VARIABLE_REF first{}, active{};
            ASSERT_EQ(FindVariable(ctx(), n.c_str(), kVendor, &first, &active), EFI_SUCCESS);
            Bytes v = value(3, 1);
            PENDING_VARIABLE p{n.c_str(), kVendor, 0x03,        v.data(),
                               v.size(),  nullptr, active.Head, active.Last};
            ReclaimAndWrite(ctx(), nv(), p);
        },
        [&](bool complete) {
            expectUntouched(3);
            auto v = get(name(3), kVendor);
            ASSERT_TRUE(v.has_value());
            EXPECT_TRUE(*v == value(3, 1) || (!complete && *v == value(3, 0)));
        });
}

}  // namespace
