// Lookup through the name cache against a store scan (also in a full store, with the cache's
// SMRAM), the cache rebuild per variable, enumeration with defaults, append throughput, a full
// reclaim, the compaction copy with and without its index of the destination, and the flash bytes
// programmed and blocks erased per operation against the record bytes written, and the step
// exponents of the operations that must stay linear up to a full store.
// Ratios are counters measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "board/nvram/flash_store.h"
#include "varsmm/store/enumerate.h"
#include "varsmm/store/guids.h"
#include "varsmm/store/name_cache.h"
#include "varsmm/store/reclaim.h"
#include "varsmm/store/scratch.h"
#include "varsmm/store/store_access.h"
#include "varsmm/store/store_commit.h"
#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_write.h"

namespace {

constexpr uint64_t kMain = 0xFF500000, kBackup = 0xFF530000;
constexpr uint32_t kSize = 0x30000;
constexpr EFI_GUID kVendor = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

// A store over a flash chip holding main and backup areas.
struct Bench {
    std::vector<uint8_t> flash = std::vector<uint8_t>(2 * kSize, 0xFF);
    board::nvram::FlashStore store{flash.data(), flash.size(), kMain};
    board::FlashChip& chip = store.Chip();
    varsmm::NVRAM_CONTEXT& ctx = store.Context();

    Bench() { Boot(); }
    // A fresh driver context loaded from the flash areas (the stores are found anew).
    void Boot() {
        store.Release();
        store.Load(kMain, kBackup, kSize);
    }
    EFI_STATUS Set(const std::u16string& name, const std::vector<uint8_t>& data) {
        return store.Write(name, kVendor, 0x03, data);
    }
};

std::u16string Name(int i) {
    // Spread over the cache buckets like real names do (Setup, Boot0001, PlatformLang...).
    static const char* prefixes[] = {"Setup", "Boot",   "Platform", "Con",
                                     "Key",   "Driver", "Mem",      "Tcg"};
    std::string s = std::string(prefixes[i % 8]) + std::to_string(i);
    return std::u16string(s.begin(), s.end());
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_LookupCacheVsScan(benchmark::State& state) {
    Bench b;
    const int n = static_cast<int>(state.range(0));
    std::vector<std::u16string> names;
    for (int i = 0; i < n; ++i) {
        names.push_back(Name(i));
        b.Set(names.back(), std::vector<uint8_t>(16, static_cast<uint8_t>(i)));
    }
    double cache = 0, scan = 0;
    int64_t lookups = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (const auto& name : names) {
            varsmm::VARIABLE_REF r{};
            benchmark::DoNotOptimize(
                varsmm::FindVariable(b.ctx, name.c_str(), kVendor, &r, nullptr));
        }
        auto t1 = std::chrono::steady_clock::now();
        for (const auto& name : names) {
            varsmm::VARIABLE_REF r{};
            benchmark::DoNotOptimize(
                varsmm::FindVariableByScan(b.ctx, name.c_str(), kVendor, &r, nullptr));
        }
        auto t2 = std::chrono::steady_clock::now();
        cache += Seconds(t1 - t0);
        scan += Seconds(t2 - t1);
        lookups += n;
    }
    state.counters["cache_ns_per_lookup"] = 1e9 * cache / static_cast<double>(lookups);
    state.counters["scan_ns_per_lookup"] = 1e9 * scan / static_cast<double>(lookups);
    state.counters["scan_over_cache"] = scan / cache;
}
BENCHMARK(BM_LookupCacheVsScan)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Fills `b` with 16-byte variables until the store is full; returns their names.
std::vector<std::u16string> FillStore(Bench& b) {
    std::vector<std::u16string> names;
    for (int i = 0;; ++i) {
        std::u16string n = Name(i);
        if (b.Set(n, std::vector<uint8_t>(16, static_cast<uint8_t>(i))) != EFI_SUCCESS) break;
        if (b.ctx.NvStore->WritePosition - b.ctx.NvStore->Image > kSize - 0x400) break;
        names.push_back(n);
    }
    return names;
}

// The name cache of a full store: every name still has its node, lookups cost what they cost
// at 100 variables, and the cache's SMRAM is reported.
void BM_FullStoreLookups(benchmark::State& state) {
    // Each store is written while it is the most recent one (the flash access protocol serves
    // that one); lookups afterwards read only the stores' images.
    Bench full;
    const std::vector<std::u16string> names = FillStore(full);
    Bench small;
    std::vector<std::u16string> few;
    for (int i = 0; i < 100; ++i) {
        few.push_back(Name(i));
        small.Set(few.back(), std::vector<uint8_t>(16, 1));
    }
    auto perLookup = [](Bench& b, const std::vector<std::u16string>& list) {
        auto t0 = std::chrono::steady_clock::now();
        for (int round = 0; round < 10; ++round)
            for (const auto& name : list) {
                varsmm::VARIABLE_REF r{};
                benchmark::DoNotOptimize(
                    varsmm::FindVariable(b.ctx, name.c_str(), kVendor, &r, nullptr));
            }
        return Seconds(std::chrono::steady_clock::now() - t0) / (10.0 * list.size());
    };
    double atFull = 0, atFew = 0;
    for (auto _ : state) {
        atFull += perLookup(full, names);
        atFew += perLookup(small, few);
    }
    const varsmm::NAME_CACHE& c = full.ctx.Cache;
    bool complete = true;
    for (UINTN i = 0; i < c.BucketCount; ++i) {
        UINTN listed = 0;
        for (auto* n = c.Buckets[i].First; n != nullptr; n = n->Next) ++listed;
        complete = complete && listed == c.Buckets[i].Count;
    }
    if (!complete) state.SkipWithError("the cache lost names of a full store");
    state.counters["variables"] = static_cast<double>(names.size());
    state.counters["full_over_100_per_lookup"] = atFull / atFew;  // goal: about 1 (O(1))
    state.counters["cache_smram_bytes"] =
        static_cast<double>(c.BucketCount * sizeof(varsmm::NAME_CACHE_BUCKET) + c.PoolSize);
    state.counters["cache_nodes_used"] =
        static_cast<double>(c.PoolUsed / sizeof(varsmm::NAME_CACHE_NODE));
}
BENCHMARK(BM_FullStoreLookups)->Iterations(3)->Unit(benchmark::kMillisecond);

// The cache rebuild per variable at 100, 1000 and a full store: linear means equal figures.
void BM_NameCacheRebuild(benchmark::State& state) {
    Bench b;
    std::vector<std::u16string> names;
    if (state.range(0) == 0) {
        names = FillStore(b);
    } else {
        for (int i = 0; i < state.range(0); ++i) {
            names.push_back(Name(i));
            b.Set(names.back(), std::vector<uint8_t>(16, 1));
        }
    }
    for (auto _ : state) varsmm::NameCacheRebuild(b.ctx);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
    state.counters["variables"] = static_cast<double>(names.size());
}
BENCHMARK(BM_NameCacheRebuild)->Arg(100)->Arg(1000)->Arg(0)->Unit(benchmark::kMicrosecond);

// Enumeration of 1000 variables with 1000 defaults present (half of them shadowed) against the
// same store without defaults.
void BM_EnumerateWithDefaults(benchmark::State& state) {
    auto build = [](Bench& b, bool defaults) {
        for (int i = 0; i < 1000; ++i) b.Set(Name(i), std::vector<uint8_t>(4, 1));
        if (!defaults) return;
        varsmm::NVRAM_STORE t;
        varsmm::CreateTempStore(b.ctx, 0xC000, 0, varsmm::STORE_NONVOLATILE, &t);
        for (int i = 500; i < 1500; ++i) {
            std::u16string n = Name(i);
            uint8_t v = 2;
            varsmm::AppendVariable(b.ctx, t, {n.c_str(), kVendor, 0x03, &v, 1, nullptr});
        }
        std::vector<uint8_t> image(t.Image, t.WritePosition);
        image.resize(0xC000 - 0x1000, 0xFF);
        std::copy(t.Image + 0xC000 - 0x1000, t.Image + 0xC000, std::back_inserter(image));
        varsmm::FreeTempStore(b.ctx, t);
        varsmm::StoreWriteVariable(b.ctx, {varsmm::STD_DEFAULTS_NAME, varsmm::DEFAULTS_GUID, 0x03,
                                            image.data(), image.size(), nullptr});
        b.Boot();
    };
    // Each is built while it is the most recent store (see BM_FullStoreLookups).
    Bench with;
    build(with, true);
    Bench without;
    build(without, false);
    auto walk = [](Bench& b, size_t* count) {
        CHAR16 name[64] = {0};
        EFI_GUID guid{};
        auto t0 = std::chrono::steady_clock::now();
        for (;;) {
            UINTN size = sizeof name;
            if (varsmm::NextVariable(b.ctx, &size, name, &guid, false) != EFI_SUCCESS) break;
            ++*count;
        }
        return Seconds(std::chrono::steady_clock::now() - t0);
    };
    double tWith = 0, tWithout = 0;
    size_t listedWith = 0, listedWithout = 0;
    for (auto _ : state) {
        listedWith = listedWithout = 0;
        tWith += walk(with, &listedWith);
        tWithout += walk(without, &listedWithout);
    }
    if (with.ctx.StoreCount != 3 || listedWith != 1501) state.SkipWithError("defaults not listed");
    state.counters["listed_with_defaults"] = static_cast<double>(listedWith);
    // Linear: twice the records (1000 + 1000 defaults) cost about twice; goal well below 5.
    state.counters["with_over_without"] = tWith / tWithout;
}
BENCHMARK(BM_EnumerateWithDefaults)->Unit(benchmark::kMillisecond);

// Flash bytes of a SetVariable without reclaim: a new 16-byte variable and its update,
// against the bytes of the record (and the link of the update). Goal 1.00, no erase.
void BM_SetVariableFlashBytes(benchmark::State& state) {
    double fresh = 0, update = 0, erased = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Bench b;
        b.Set(u"Known", {1});  // its GUID slot exists
        const std::u16string name = u"Fresh16";
        const double record = 10 + 1 + (name.size() + 1) + 16;
        b.chip.ResetCounters();
        state.ResumeTiming();
        b.Set(name, std::vector<uint8_t>(16, 1));
        state.PauseTiming();
        fresh += static_cast<double>(b.chip.BytesProgrammed()) / record;
        erased += static_cast<double>(b.chip.BlocksErased());
        b.chip.ResetCounters();
        state.ResumeTiming();
        b.Set(name, std::vector<uint8_t>(16, 2));
        state.PauseTiming();
        update += static_cast<double>(b.chip.BytesProgrammed()) / (10 + 16 + 3);
        erased += static_cast<double>(b.chip.BlocksErased());
        ++rounds;
        state.ResumeTiming();
    }
    state.counters["new_programmed_per_record_byte"] = fresh / static_cast<double>(rounds);
    state.counters["update_programmed_per_record_byte"] = update / static_cast<double>(rounds);
    state.counters["erased_blocks"] = erased;
}
BENCHMARK(BM_SetVariableFlashBytes)->Unit(benchmark::kMicrosecond);

// Updates of 64-byte values round-robin over 50 variables; the store compacts itself when full.
void BM_AppendUpdates(benchmark::State& state) {
    Bench b;
    for (int i = 0; i < 50; ++i) b.Set(Name(i), std::vector<uint8_t>(64, 0));
    b.chip.ResetCounters();
    int64_t updates = 0;
    uint8_t generation = 1;
    for (auto _ : state) {
        std::vector<uint8_t> value(64, generation);
        if (b.Set(Name(static_cast<int>(updates % 50)), value) != EFI_SUCCESS)
            state.SkipWithError("write failed");
        if (++updates % 50 == 0) ++generation;
    }
    const double record = 10 + 64;  // a data-only record
    state.SetItemsProcessed(updates);
    state.SetBytesProcessed(static_cast<int64_t>(record) * updates);
    state.counters["programmed_per_record_byte"] =
        static_cast<double>(b.chip.BytesProgrammed()) / (record * static_cast<double>(updates));
    state.counters["erased_blocks_per_update"] =
        static_cast<double>(b.chip.BlocksErased()) / static_cast<double>(updates);
    state.counters["flash_ops_per_update"] =
        static_cast<double>(b.chip.Operations()) / static_cast<double>(updates);
}
BENCHMARK(BM_AppendUpdates)->Unit(benchmark::kMicrosecond);

// One update and one delete each, and what they cost in flash.
void BM_UpdateAndDeleteCost(benchmark::State& state) {
    double programmed = 0, ops = 0, erased = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Bench b;
        b.Set(u"Target", std::vector<uint8_t>(100, 1));
        b.chip.ResetCounters();
        state.ResumeTiming();
        b.Set(u"Target", std::vector<uint8_t>(100, 2));
        b.Set(u"Target", {});
        state.PauseTiming();
        programmed += static_cast<double>(b.chip.BytesProgrammed());
        ops += static_cast<double>(b.chip.Operations());
        erased += static_cast<double>(b.chip.BlocksErased());
        ++rounds;
        state.ResumeTiming();
    }
    // Record bytes: one 110-byte data-only record and the one attribute byte of the delete.
    state.counters["programmed_per_record_byte"] =
        programmed / (111.0 * static_cast<double>(rounds));
    state.counters["flash_ops_per_update_and_delete"] = ops / static_cast<double>(rounds);
    state.counters["erased_blocks"] = erased / static_cast<double>(rounds);
}
BENCHMARK(BM_UpdateAndDeleteCost)->Unit(benchmark::kMicrosecond);

// A full compaction and commit of a store with 500 live variables behind dead records.
void BM_FullReclaim(benchmark::State& state) {
    double programmed = 0, erased = 0, liveBytes = 0, dirtyBlocks = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Bench b;
        for (int i = 0; i < 500; ++i)
            b.Set(Name(i), std::vector<uint8_t>(100, static_cast<uint8_t>(i)));
        for (int i = 0; i < 500; i += 2) b.Set(Name(i), std::vector<uint8_t>(100, 0xEE));
        varsmm::NVRAM_STORE& nv = *b.ctx.NvStore;
        varsmm::NVRAM_STORE temp;
        varsmm::CreateTempStore(b.ctx, nv.Size, nv.DataOffset, nv.Flags, &temp);
        varsmm::CopyStore(b.ctx, nv, temp, nullptr, nullptr, nullptr);
        liveBytes += static_cast<double>(temp.WritePosition - temp.Image - temp.DataOffset);
        varsmm::FreeTempStore(b.ctx, temp);
        const uint8_t* other = b.flash.data() + (b.ctx.FlashOps.BackupArea - kMain);
        for (uint32_t o = 0; o < kSize; o += 4096) {
            bool dirty = false;
            for (uint32_t k = 0; k < 4096 && !dirty; ++k) dirty = other[o + k] != 0xFF;
            dirtyBlocks += dirty ? 1 : 0;
        }
        b.chip.ResetCounters();
        state.ResumeTiming();
        std::vector<uint8_t> value(100, 0x77);
        varsmm::VARIABLE_REF first{}, active{};
        varsmm::FindVariable(b.ctx, u"Setup0", kVendor, &first, &active);
        varsmm::PENDING_VARIABLE p{{u"Setup0", kVendor, 0x03, value.data(), value.size(), nullptr},
                                   active.Head,
                                   active.Last};
        if (varsmm::ReclaimAndWrite(b.ctx, nv, p) != EFI_SUCCESS)
            state.SkipWithError("reclaim failed");
        state.PauseTiming();
        programmed += static_cast<double>(b.chip.BytesProgrammed());
        erased += static_cast<double>(b.chip.BlocksErased());
        ++rounds;
        state.ResumeTiming();
    }
    state.counters["programmed_per_live_record_byte"] = programmed / liveBytes;
    state.counters["erased_blocks_per_reclaim"] = erased / static_cast<double>(rounds);
    // Goal: only the blocks of the other area that held programmed bytes.
    state.counters["erased_over_dirty_blocks"] = erased / dirtyBlocks;
}
BENCHMARK(BM_FullReclaim)->Unit(benchmark::kMillisecond);

// Compaction copies of 500 variables into an empty store: with the index of the destination, and
// with a scratch slot held so that every variable is searched for in the destination.
void BM_CompactionCopy(benchmark::State& state) {
    Bench b;
    for (int i = 0; i < 500; ++i)
        b.Set(Name(i), std::vector<uint8_t>(100, static_cast<uint8_t>(i)));
    varsmm::NVRAM_STORE& nv = *b.ctx.NvStore;
    auto copy = [&](bool hold) {
        uint8_t* held = hold ? varsmm::ScratchAlloc(b.ctx, 16) : nullptr;
        varsmm::NVRAM_STORE temp;
        auto t0 = std::chrono::steady_clock::now();
        varsmm::CreateTempStore(b.ctx, nv.Size, nv.DataOffset, nv.Flags, &temp);
        if (varsmm::CopyStore(b.ctx, nv, temp, nullptr, nullptr, nullptr) != EFI_SUCCESS)
            state.SkipWithError("copy failed");
        varsmm::FreeTempStore(b.ctx, temp);
        auto t1 = std::chrono::steady_clock::now();
        if (held != nullptr) varsmm::ScratchFree(b.ctx, held);
        return Seconds(t1 - t0);
    };
    double linear = 0, searched = 0;
    for (auto _ : state) {
        linear += copy(false);
        searched += copy(true);
    }
    state.counters["index_us"] = 1e6 * linear / static_cast<double>(state.iterations());
    state.counters["search_each_us"] = 1e6 * searched / static_cast<double>(state.iterations());
    state.counters["search_over_index"] = searched / linear;
}
BENCHMARK(BM_CompactionCopy)->Unit(benchmark::kMillisecond);

// The operations whose cost must stay linear up to a full store: the compaction copy, the
// free-space figure of QueryVariableInfo, a reclaim and commit, and the image inspection of
// `nvram check` and `nvram list`. Each is timed (best of 15 runs) over stores of 1,000 to
// all the 16-byte variables that fit (5,404); the counters give the time per variable at each size
// and the step exponent log(t2/t1) / log(n2/n1) between neighbouring sizes (1 = linear).
enum LinearCase { kCopy, kFreeSpace, kReclaim, kInspect, kList };

double TimeOnce(Bench& b, LinearCase which) {
    varsmm::NVRAM_STORE& nv = *b.ctx.NvStore;
    auto t0 = std::chrono::steady_clock::now();
    switch (which) {
        case kCopy: {
            varsmm::NVRAM_STORE temp;
            varsmm::CreateTempStore(b.ctx, nv.Size, nv.DataOffset, nv.Flags, &temp);
            benchmark::DoNotOptimize(varsmm::CopyStore(b.ctx, nv, temp, nullptr, nullptr, nullptr));
            varsmm::FreeTempStore(b.ctx, temp);
            break;
        }
        case kFreeSpace: {
            UINT64 max = 0, remaining = 0, variable = 0;
            benchmark::DoNotOptimize(
                varsmm::StoreSpaceInfo(b.ctx, nv, &max, &remaining, &variable));
            break;
        }
        case kReclaim: {
            std::vector<uint8_t> value(16, 0x77);
            varsmm::VARIABLE_REF first{}, active{};
            varsmm::FindVariable(b.ctx, u"Setup0", kVendor, &first, &active);
            varsmm::PENDING_VARIABLE p{
                {u"Setup0", kVendor, 0x03, value.data(), value.size(), nullptr},
                active.Head,
                active.Last};
            benchmark::DoNotOptimize(varsmm::ReclaimAndWrite(b.ctx, nv, p));
            break;
        }
        case kInspect:
            benchmark::DoNotOptimize(board::nvram::InspectImage(b.flash).healthy);
            break;
        case kList: {
            board::nvram::ImageListing listing = board::nvram::ListImage(b.flash);
            benchmark::DoNotOptimize(listing.variables.size());
            break;
        }
    }
    return Seconds(std::chrono::steady_clock::now() - t0);
}

void BM_LinearToFull(benchmark::State& state) {
    const auto which = static_cast<LinearCase>(state.range(0));
    const std::vector<int> sizes = {1000, 2000, 3000, 4000, 0};  // 0: full
    std::vector<double> perVariable;
    std::vector<double> counts;
    for (auto _ : state) {
        perVariable.clear();
        counts.clear();
        for (int n : sizes) {
            std::vector<double> runs;
            size_t variables = 0;
            {
                Bench b;
                if (n == 0) {
                    variables = FillStore(b).size();
                } else {
                    for (int i = 0; i < n; ++i)
                        b.Set(Name(i), std::vector<uint8_t>(16, static_cast<uint8_t>(i)));
                    variables = static_cast<size_t>(n);
                }
                for (int k = 0; k < 15; ++k) runs.push_back(TimeOnce(b, which));
            }
            std::sort(runs.begin(), runs.end());
            counts.push_back(static_cast<double>(variables));
            perVariable.push_back(runs.front() / static_cast<double>(variables));
        }
    }
    double worst = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        const std::string at = std::to_string(static_cast<int>(counts[i]));
        state.counters["ns_per_var@" + at] = 1e9 * perVariable[i];
        if (i == 0) continue;
        double t1 = perVariable[i - 1] * counts[i - 1], t2 = perVariable[i] * counts[i];
        double exponent = std::log(t2 / t1) / std::log(counts[i] / counts[i - 1]);
        state.counters["exp@" + at] = exponent;
        worst = std::max(worst, exponent);
    }
    state.counters["variables_full"] = counts.back();
    state.counters["worst_step_exponent"] = worst;  // goal <= 1.1
}
BENCHMARK(BM_LinearToFull)
    ->ArgName("case")
    ->Arg(kCopy)
    ->Arg(kFreeSpace)
    ->Arg(kReclaim)
    ->Arg(kInspect)
    ->Arg(kList)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
