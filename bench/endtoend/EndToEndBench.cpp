// The batch road on the largest sensor area: a master fingerprint with its first impression,
// and each further impression, every output file written. Peak memory is the process's.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "batch/params/CBatchFingGenParams.h"
#include "engine/core/GenerationEngine.h"
#include "tests/support/BatchRoad.h"

namespace {

constexpr int kLargestArea = 2;

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// A parameter set of realistic fingers writing into a private temporary folder.
class CBenchFinger {
  public:
    explicit CBenchFinger(int resolutionIndex) {
        corvel::test::SetRealisticBlock(params.block);
        params.block.numImpressions = 1;
        params.block.fileType = 0;
#ifdef CORVEL_PROGRAM_DIR
        if (corvel::test::LoadBackgroundModelsOnce(CORVEL_PROGRAM_DIR) == 0)
            params.block.backgroundType = 0;
#else
        params.block.backgroundType = 0;
#endif
        (void)params.block.SetFilePrefix("fp");
        folder =
            (std::filesystem::temp_directory_path() / ("corvel-endtoend-bench-" + std::to_string(getpid())))
                .string();
        std::filesystem::create_directories(folder);
        (void)params.SetOutputDirectory(folder);
        corvel::test::PrepareBatchEngine(params, engine, kLargestArea, resolutionIndex);
    }
    ~CBenchFinger() {
        std::filesystem::remove_all(folder);
    }
    CBenchFinger(const CBenchFinger&) = delete;
    CBenchFinger& operator=(const CBenchFinger&) = delete;

    CBatchFingGenParams params;
    GenerationEngine engine;
    std::string folder;
};

void SetCounters(benchmark::State& state) {
    state.counters["peak_MB"] = PeakMegabytes();
}

// Argument: resolution index (1 = 500 dpi, 2 = 1000 dpi).
void BM_MasterAndFirstImpression(benchmark::State& state) {
    CBenchFinger finger(static_cast<int>(state.range(0)));
    corvel::test::CBatchRoad road(finger.params, finger.engine);
    uint32_t seed = 1;
    for (auto _ : state) {
        road.BeginFinger(seed++, 1);
        benchmark::DoNotOptimize(road.GenerateImpression(1));
    }
    SetCounters(state);
}
BENCHMARK(BM_MasterAndFirstImpression)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_FurtherImpression(benchmark::State& state) {
    CBenchFinger finger(static_cast<int>(state.range(0)));
    corvel::test::CBatchRoad road(finger.params, finger.engine);
    road.BeginFinger(1, 1);
    (void)road.GenerateImpression(1);
    int k = 2;
    for (auto _ : state)
        benchmark::DoNotOptimize(road.GenerateImpression(k++));
    SetCounters(state);
}
BENCHMARK(BM_FurtherImpression)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
