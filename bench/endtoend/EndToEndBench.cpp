// Database runs through the finger driver on the largest sensor area at 500 dpi: 20 fingers of 4
// impressions, every output file written and the progress on the console, against the same run
// whose saves are refused at once (the engine's work and the driver's draws alone). Peak memory is
// the process's.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "batch/localrun/CConsoleProgress.h"
#include "batch/localrun/LocalRun.h"
#include "batch/params/CBatchFingGenParams.h"
#include "batch/params/FingerSeed.h"
#include "engine/core/GenerationEngine.h"
#include "tests/support/BatchFixtures.h"

namespace {

constexpr int kLargestArea = 2;
constexpr int kRes500 = 1;
constexpr int kNoFileType = 4;  // every save fails before writing

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

constexpr int kFingers = 20;
constexpr int kImpressions = 4;

// A run of realistic fingers writing into a private temporary folder.
class CBenchRun {
  public:
    explicit CBenchRun(int fileType) {
        corvel::test::SetRealisticBlock(params.block);
        params.block.numFingers = kFingers;
        params.block.numImpressions = kImpressions;
        params.block.fileType = fileType;
        params.block.seed = 7;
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
    }
    ~CBenchRun() {
        std::fclose(console);
        std::filesystem::remove_all(folder);
    }
    CBenchRun(const CBenchRun&) = delete;
    CBenchRun& operator=(const CBenchRun&) = delete;

    void SetCounters(benchmark::State& state) const {
        const double impressions = static_cast<double>(state.iterations()) * kFingers * kImpressions;
        state.counters["impressions_per_s"] = benchmark::Counter(impressions, benchmark::Counter::kIsRate);
        state.counters["peak_MB"] = PeakMegabytes();
    }

    CBatchFingGenParams params;
    GenerationEngine engine;
    std::string folder;
    std::FILE* console = std::fopen("/dev/null", "w");
};

// The local run with every output file written (BMP images) and the console progress.
void BM_LocalRun(benchmark::State& state) {
    CBenchRun run(0);
    CConsoleProgress progress(run.params, run.console);
    SLocalRunOptions options;
    options.areaIndex = kLargestArea;
    options.resolutionIndex = kRes500;
    std::string error;
    for (auto _ : state) {
        if (!RunLocalDatabase(run.params, run.engine, options, progress, error))
            state.SkipWithError(error.c_str());
    }
    run.SetCounters(state);
}
BENCHMARK(BM_LocalRun)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The same fingers with their saves refused before writing: the engine's work alone.
void BM_EngineRun(benchmark::State& state) {
    CBenchRun run(kNoFileType);
    corvel::test::PrepareBatchEngine(run.params, run.engine, kLargestArea, kRes500);
    corvel::test::CScriptedProgress progress;
    for (auto _ : state) {
        for (int fid = 1; fid <= kFingers; ++fid)
            run.params.GenerateFinger(run.engine, FingerSeed(run.params.block.seed, fid), fid, progress);
    }
    run.SetCounters(state);
}
BENCHMARK(BM_EngineRun)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
