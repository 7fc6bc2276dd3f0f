// The cost of an update in the firmware's currency: SMIs, and bytes compared against the
// flash window, erased and written, for an unchanged capsule, a one-block change and a full
// change. Each is reported beside the least the case needs: one SMI to begin and one to end,
// and an erase and a write of every 4 KiB block whose contents differ (bytes compared: every
// byte of the areas the update may write, once). A comparison counts the bytes it looked at,
// up to the first difference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "board/firmware/capsule.h"
#include "board/firmware/flash_smi/flash_firmware.h"
#include "board/firmware/platform_firmware.h"
#include "board/profile/board.h"
#include "board/profile/firmware_image.h"
#include "romwriter/exports.h"
#include "romwriter/flash_stats.h"

namespace {

// One board for the process: the plug-in keeps its secure-flash buffers for the process.
board::Board& TheBoard() {
    static std::unique_ptr<board::Board> b = [] {
        auto made = std::make_unique<board::Board>();
        made->Install();
        return made;
    }();
    return *b;
}

bool WrittenByUpdate(const std::string& name) {
    return name != "ME" && name != "FV_EVENT_LOG" && name != "IGD" && name != "FV_BACKUP";
}

struct Minimum {
    uint64_t blocks = 0;
    uint64_t bytesConsidered = 0;
};

Minimum MinimumFor(const std::vector<uint8_t>& running, const std::vector<uint8_t>& image) {
    Minimum m;
    for (const auto& area : board::image::GetAreas()) {
        if (!WrittenByUpdate(area.name)) continue;
        m.bytesConsidered += area.size;
        for (uint32_t o = 0; o < area.size; o += board::image::kBlockSize) {
            if (std::memcmp(&running[area.offset + o], &image[area.offset + o],
                            board::image::kBlockSize) != 0)
                ++m.blocks;
        }
    }
    m.bytesConsidered += board::image::kRecordBlockSize;
    return m;
}

// A memcmp over the bytes the update must compare: every area it may write, once. It goes in
// 64 KiB pieces: one memcmp over a whole area would stop at the area's first difference, while
// the update looks at every byte of it.
double MemcmpOver(const std::vector<uint8_t>& running, const std::vector<uint8_t>& image) {
    constexpr uint32_t kPiece = 0x10000;
    const auto t0 = std::chrono::steady_clock::now();
    int sum = 0;
    auto compare = [&](uint32_t offset, uint32_t size) {
        for (uint32_t o = 0; o < size; o += kPiece)
            sum += std::memcmp(&running[offset + o], &image[offset + o],
                               std::min(kPiece, size - o)) != 0;
    };
    for (const auto& area : board::image::GetAreas())
        if (WrittenByUpdate(area.name)) compare(area.offset, area.size);
    compare(board::image::kRecordBlockOffset, board::image::kRecordBlockSize);
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Both the pass and the memcmp start with caches that hold none of their bytes: each is
// timed after this reads more memory than the caches hold. Reads, so that the lines it
// leaves are clean and the timed part pays for no write-back of them.
void EvictCaches() {
    static const std::vector<uint64_t> kScratch(8u << 20, 1);  // 64 MiB
    uint64_t sum = 0;
    for (size_t i = 0; i < kScratch.size(); i += 8) sum += kScratch[i];  // a word of each line
    benchmark::DoNotOptimize(sum);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The pass against the memcmp, per case (the median of the iterations' ratios), printed with
// its goal after the run: the whole pass as the host times it, and the plug-in's own part of
// it (the pass less the time the board's firmware spends answering its SMIs: the check value
// over the uploaded capsule, the erases and writes).
struct PassRatio {
    const char* label;
    double ratio;
    double ownRatio;
};
std::vector<PassRatio>& PassRatios() {
    static std::vector<PassRatio> ratios;
    return ratios;
}
constexpr double kPassGoal = 3.0;

// The least the update procedure itself needs for `image` (the capsule's image after the pass,
// with its merged record block) over `running`: begin and end; the erase of both NVRAM areas;
// then, area by area in the procedure's order, an erase and a write of every block that
// differs from what the flash holds by then and of the last block of every area that differs at
// all (FV_US_MAIN is first written without its signature); and the signature write.
struct ProcedureMinimum {
    uint64_t smis = 2;
    uint64_t erasedBlocks = 0;
};

ProcedureMinimum GetProcedureMinimum(std::vector<uint8_t> flash, std::vector<uint8_t> image) {
    namespace im = board::image;
    ProcedureMinimum m;
    for (const char* nv : {"NVRAM", "NVRAM_BACKUP"}) {
        const im::Area& a = im::GetArea(nv);
        std::fill(&flash[a.offset], &flash[a.offset] + a.size, 0xFF);
        m.smis += a.size / im::kBlockSize;
        m.erasedBlocks += a.size / im::kBlockSize;
    }
    auto range = [&](uint32_t offset, uint32_t length) {
        for (uint32_t o = 0; o < length; o += im::kBlockSize) {
            const bool last = o + im::kBlockSize >= length;
            if (!last && std::memcmp(&flash[offset + o], &image[offset + o], im::kBlockSize) == 0)
                continue;
            m.smis += 2;
            ++m.erasedBlocks;
            std::memcpy(&flash[offset + o], &image[offset + o], im::kBlockSize);
        }
    };
    auto area = [&](const char* name) {
        const im::Area& a = im::GetArea(name);
        if (std::memcmp(&flash[a.offset], &image[a.offset], a.size) != 0) range(a.offset, a.size);
    };
    const uint32_t signature = im::GetArea("FV_US_MAIN").offset + 40;
    std::fill(&image[signature], &image[signature] + 4, 0xFF);
    area("FV_US_MAIN");
    for (const char* name : {"FV_BB", "FV_FSP_S", "FV_FSP_M", "FV_FSP_T",
                             "FV_BB_AFTER_MEMORY_WRAPPER", "FV_DATA", "FV_US_MR_ROM", "FV_MAIN"})
        area(name);
    range(im::kRecordBlockOffset, im::kRecordBlockSize);
    area("NVRAM_BACKUP");
    area("NVRAM");
    m.smis += 1;  // the signature, written alone
    return m;
}

void RunUpdate(benchmark::State& state, const char* label, const std::vector<uint8_t>& image,
               bool assertMinimum) {
    board::Board& b = TheBoard();
    auto* flash = board::FlashFirmware::Of(b);
    auto* platform = board::PlatformFirmware::Of(b);
    const std::vector<uint8_t> running = board::image::DefaultImage();
    const Minimum minimum = MinimumFor(running, image);
    QUOR_caller_id = 0x0102;
    uint64_t smis = 0, flashSmis = 0, compared = 0, erased = 0, written = 0;
    std::vector<double> ratios, ownRatios;
    ProcedureMinimum procedure;
    for (auto _ : state) {
        state.PauseTiming();
        flash->LoadImage(running);
        std::vector<uint8_t> capsule = board::capsule::Make(image);
        const size_t raisedBefore = platform->Smi().Raised().size();
        flash->Flash().ResetStats();
        romwriter::g_flashStats = {};
        EvictCaches();
        const auto firmwareBefore = platform->Smi().HandlerTime();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const uint32_t checked = QUOR_check_bios_image(capsule.data(), 0, 0);
        const uint32_t updated = QUOR_update_bios_firmware(capsule.data(), 0, 0);
        const auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        procedure = GetProcedureMinimum(
            running,
            std::vector<uint8_t>(capsule.begin() + board::capsule::kHeaderSize, capsule.end()));
        const auto firmware = platform->Smi().HandlerTime() - firmwareBefore;
        EvictCaches();
        const double memcmpSeconds = MemcmpOver(running, image);
        ratios.push_back(std::chrono::duration<double>(t1 - t0).count() / memcmpSeconds);
        ownRatios.push_back(std::chrono::duration<double>(t1 - t0 - firmware).count() /
                            memcmpSeconds);
        if (checked != 0 || updated != 0) state.SkipWithError("update failed");
        smis = platform->Smi().Raised().size() - raisedBefore;
        flashSmis = flash->Flash().Stats().smis;
        compared = romwriter::g_flashStats.bytesCompared;
        erased = flash->Flash().Stats().bytesErased;
        written = flash->Flash().Stats().bytesWritten;
        state.ResumeTiming();
    }
    // What the procedure does beyond the least the case needs, measured in this run. SMIs and
    // erases of an unchanged and a one-block capsule must stay at that least.
    if (assertMinimum && (flashSmis != procedure.smis ||
                          erased != procedure.erasedBlocks * board::image::kBlockSize))
        state.SkipWithError("more flash SMIs or erases than the procedure needs");
    state.counters["procedure_min_flash_smis"] = static_cast<double>(procedure.smis);
    state.counters["procedure_min_bytes_erased"] =
        static_cast<double>(procedure.erasedBlocks * board::image::kBlockSize);
    state.counters["pass_over_memcmp"] = Median(ratios);
    state.counters["plugin_part_over_memcmp"] = Median(ownRatios);
    if (assertMinimum) PassRatios().push_back({label, Median(ratios), Median(ownRatios)});
    const uint64_t minBytes = minimum.blocks * board::image::kBlockSize;
    state.counters["excess_flash_smis"] = static_cast<double>(flashSmis - (2 + 2 * minimum.blocks));
    state.counters["excess_bytes_erased"] = static_cast<double>(erased - minBytes);
    state.counters["excess_bytes_written"] = static_cast<double>(written - minBytes);
    state.counters["compare_ratio"] =
        static_cast<double>(compared) / static_cast<double>(minimum.bytesConsidered);
    state.counters["smis"] = static_cast<double>(smis);
    state.counters["flash_smis"] = static_cast<double>(flashSmis);
    state.counters["min_flash_smis"] = static_cast<double>(2 + 2 * minimum.blocks);
    state.counters["bytes_compared"] = static_cast<double>(compared);
    state.counters["min_bytes_compared"] = static_cast<double>(minimum.bytesConsidered);
    state.counters["bytes_erased"] = static_cast<double>(erased);
    state.counters["bytes_written"] = static_cast<double>(written);
    state.counters["min_bytes_erased"] =
        static_cast<double>(minimum.blocks * board::image::kBlockSize);
    state.counters["min_bytes_written"] =
        static_cast<double>(minimum.blocks * board::image::kBlockSize);
}

void BM_UpdateUnchanged(benchmark::State& state) {
    RunUpdate(state, "unchanged capsule", board::image::DefaultImage(), true);
}

void BM_UpdateOneBlock(benchmark::State& state) {
    std::vector<uint8_t> image = board::image::DefaultImage();
    image[board::image::GetArea("FV_MAIN").offset + 0x100000 + 5] ^= 0xFF;
    RunUpdate(state, "one-block change", image, true);
}

void BM_UpdateFullChange(benchmark::State& state) {
    board::image::ImageOptions options;
    options.seed = 99;
    RunUpdate(state, "full change", board::image::BuildImage(options), false);
}

BENCHMARK(BM_UpdateUnchanged)->Iterations(25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateOneBlock)->Iterations(25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateFullChange)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const PassRatio& r : PassRatios()) {
        std::printf("check + update over memcmp, %-18s %6.2fx  goal <= %g %s\n", r.label, r.ratio,
                    kPassGoal, r.ratio <= kPassGoal ? "ok" : "MISS");
        std::printf("  of which the plug-in's own part        %6.2fx  (the rest is the board's "
                    "firmware answering SMIs)\n",
                    r.ownRatio);
    }
    return 0;
}
