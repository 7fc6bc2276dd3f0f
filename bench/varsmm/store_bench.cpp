// Lookup through the name cache against a store scan, append throughput, a full reclaim, the
// compaction copy with and without its presence bits, and the flash bytes programmed and blocks
// erased per operation against the record bytes written.
// Ratios are counters measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "board/nvram/flash_store.h"
#include "varsmm/store/reclaim.h"
#include "varsmm/store/scratch.h"
#include "varsmm/store/store_access.h"
#include "varsmm/store/store_commit.h"
#include "varsmm/store/store_copy.h"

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

    Bench() { store.Load(kMain, kBackup, kSize); }
    EFI_STATUS set(const std::u16string& name, const std::vector<uint8_t>& data) {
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
        b.set(names.back(), std::vector<uint8_t>(16, static_cast<uint8_t>(i)));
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

// Updates of 64-byte values round-robin over 50 variables; the store compacts itself when full.
void BM_AppendUpdates(benchmark::State& state) {
    Bench b;
    for (int i = 0; i < 50; ++i) b.set(Name(i), std::vector<uint8_t>(64, 0));
    b.chip.resetCounters();
    int64_t updates = 0;
    uint8_t generation = 1;
    for (auto _ : state) {
        std::vector<uint8_t> value(64, generation);
        if (b.set(Name(static_cast<int>(updates % 50)), value) != EFI_SUCCESS)
            state.SkipWithError("write failed");
        if (++updates % 50 == 0) ++generation;
    }
    const double record = 10 + 64;  // a data-only record
    state.SetItemsProcessed(updates);
    state.SetBytesProcessed(static_cast<int64_t>(record) * updates);
    state.counters["programmed_per_record_byte"] =
        static_cast<double>(b.chip.bytesProgrammed()) / (record * static_cast<double>(updates));
    state.counters["erased_blocks_per_update"] =
        static_cast<double>(b.chip.blocksErased()) / static_cast<double>(updates);
    state.counters["flash_ops_per_update"] =
        static_cast<double>(b.chip.operations()) / static_cast<double>(updates);
}
BENCHMARK(BM_AppendUpdates)->Unit(benchmark::kMicrosecond);

// One update and one delete each, and what they cost in flash.
void BM_UpdateAndDeleteCost(benchmark::State& state) {
    double programmed = 0, ops = 0, erased = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Bench b;
        b.set(u"Target", std::vector<uint8_t>(100, 1));
        b.chip.resetCounters();
        state.ResumeTiming();
        b.set(u"Target", std::vector<uint8_t>(100, 2));
        b.set(u"Target", {});
        state.PauseTiming();
        programmed += static_cast<double>(b.chip.bytesProgrammed());
        ops += static_cast<double>(b.chip.operations());
        erased += static_cast<double>(b.chip.blocksErased());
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
    double programmed = 0, erased = 0, live_bytes = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Bench b;
        for (int i = 0; i < 500; ++i)
            b.set(Name(i), std::vector<uint8_t>(100, static_cast<uint8_t>(i)));
        for (int i = 0; i < 500; i += 2) b.set(Name(i), std::vector<uint8_t>(100, 0xEE));
        varsmm::NVRAM_STORE& nv = *b.ctx.NvStore;
        varsmm::NVRAM_STORE temp;
        varsmm::CreateTempStore(b.ctx, nv.Size, nv.DataOffset, nv.Flags, &temp);
        varsmm::CopyStore(b.ctx, nv, temp, nullptr, nullptr, nullptr);
        live_bytes += static_cast<double>(temp.WritePosition - temp.Image - temp.DataOffset);
        varsmm::FreeTempStore(b.ctx, temp);
        b.chip.resetCounters();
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
        programmed += static_cast<double>(b.chip.bytesProgrammed());
        erased += static_cast<double>(b.chip.blocksErased());
        ++rounds;
        state.ResumeTiming();
    }
    state.counters["programmed_per_live_record_byte"] = programmed / live_bytes;
    state.counters["erased_blocks_per_reclaim"] = erased / static_cast<double>(rounds);
}
BENCHMARK(BM_FullReclaim)->Unit(benchmark::kMillisecond);

// Compaction copies of 500 variables into an empty store: with the presence bits, and with a
// scratch slot held so that every variable is searched for in the destination.
void BM_CompactionCopy(benchmark::State& state) {
    Bench b;
    for (int i = 0; i < 500; ++i)
        b.set(Name(i), std::vector<uint8_t>(100, static_cast<uint8_t>(i)));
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
    state.counters["presence_bits_us"] = 1e6 * linear / static_cast<double>(state.iterations());
    state.counters["search_each_us"] = 1e6 * searched / static_cast<double>(state.iterations());
    state.counters["search_over_bits"] = searched / linear;
}
BENCHMARK(BM_CompactionCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
