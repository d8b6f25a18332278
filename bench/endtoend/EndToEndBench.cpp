// Database runs through the finger driver on the largest sensor area at 500 dpi: 20 fingers of 4
// impressions, every output file written and the progress on the console, against the same run
// whose saves are refused at once (the engine's work and the driver's draws alone). Then the master
// fingerprint with its first impression, and each further impression (fresh values, so a fresh
// distortion field, as in a database), with every output file written or only the image and the
// ISO record, at 500 dpi and for reference at 1000 dpi. Peak memory (peak_MB) is the process's so
// far: the 500 dpi rows run before any 1000 dpi work.
//
// Medians: --benchmark_repetitions=5 --benchmark_report_aggregates_only=true. Instruction counts
// (independent of the load) of the impressions of one row, first and further alike: run
//   valgrind --tool=callgrind
//     --toggle-collect='GenerationEngine::GenerateImpression*'
//     --toggle-collect='CBatchFingGenParams::SaveImpressionFiles*'
//     build/release/bench/endtoend/corvel_endtoend_bench
//     --benchmark_filter='further_impression_all_500dpi' --benchmark_repetitions=1
// (one command line) and divide the total by the row's made_impressions counter; with
// --toggle-collect='GenerationEngine::GenerateMaster*' instead, the masters (one per finger).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/localrun/CConsoleProgress.h"
#include "batch/localrun/LocalRun.h"
#include "batch/params/CBatchFingGenParams.h"
#include "batch/params/FingerSeed.h"
#include "engine/core/GenerationEngine.h"
#include "tests/support/BatchFixtures.h"

namespace {

constexpr int kLargestArea = 2;
constexpr int kRes500 = 1;
constexpr int kRes1000 = 2;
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
    explicit CBenchRun(int fileType, int fingers = kFingers, int impressions = kImpressions) {
        corvel::test::SetRealisticBlock(params.block);
        params.block.numFingers = fingers;
        params.block.numImpressions = impressions;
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

// The start of each impression (its first step) and the save failures of one finger.
class CImpressionClock : public IBatchProgress {
  public:
    using Clock = std::chrono::steady_clock;

    void StepProgress(const std::string& text, bool) override {
        if (text == "Skin contact region")
            starts.push_back(Clock::now());
    }
    bool AskYesNo(const std::string&) override { return true; }
    ESaveFailureAnswer AskAbortRetryIgnore(const std::string&) override {
        ++saveFailures;
        return ESaveFailureAnswer::kIgnore;
    }

    std::vector<Clock::time_point> starts;
    int saveFailures = 0;
};

enum class EOutputs { kAll, kImageIso };

struct SFingerRun {
    int resolutionIndex;
    EOutputs outputs;
    int fingers;
    int impressions;   // per finger
    bool timeFurther;  // the impressions after the first, else the master with its first impression
};

// Fingers 1 .. fingers of the run written into a temporary folder; the iteration's time is the
// mean of the timed spans. Every repetition makes the same fingers.
void BM_Fingers(benchmark::State& state, SFingerRun r) {
    CBenchRun run(0, r.fingers, r.impressions);
    SBatchParameterBlock& b = run.params.block;
    if (r.outputs == EOutputs::kImageIso) {
        b.saveSingularities = 0;
        b.saveDirMap = 0;
        b.saveFrequencyImage = 0;
        b.saveRidgePattern = 0;
    }
    corvel::test::PrepareBatchEngine(run.params, run.engine, kLargestArea, r.resolutionIndex);
    CImpressionClock clock;
    int timed = 0;
    for (auto _ : state) {
        std::chrono::duration<double> spent{0.0};
        int spans = 0;
        for (int fid = 1; fid <= r.fingers; ++fid) {
            clock.starts.clear();
            const auto begin = CImpressionClock::Clock::now();
            run.params.GenerateFinger(run.engine, FingerSeed(b.seed, fid), fid, clock);
            const auto end = CImpressionClock::Clock::now();
            if (static_cast<int>(clock.starts.size()) != r.impressions || clock.saveFailures != 0) {
                state.SkipWithError("an impression was not made or not saved");
                return;
            }
            if (r.timeFurther) {
                spent += end - clock.starts[1];
                spans += r.impressions - 1;
            } else {
                spent += (r.impressions > 1 ? clock.starts[1] : end) - begin;
                ++spans;
            }
        }
        state.SetIterationTime(spent.count() / spans);
        timed += spans;
    }
    state.counters["made_impressions"] = static_cast<double>(r.fingers) * r.impressions;
    state.counters["timed"] = timed;
    state.counters["peak_MB"] = PeakMegabytes();
}

void FingerRow(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
}

BENCHMARK_CAPTURE(BM_Fingers, master_first_impression_all_500dpi, {kRes500, EOutputs::kAll, 4, 1, false})
    ->Apply(FingerRow);
BENCHMARK_CAPTURE(BM_Fingers, further_impression_all_500dpi, {kRes500, EOutputs::kAll, 4, 4, true})
    ->Apply(FingerRow);
BENCHMARK_CAPTURE(BM_Fingers, further_impression_image_iso_500dpi, {kRes500, EOutputs::kImageIso, 4, 4, true})
    ->Apply(FingerRow);
BENCHMARK_CAPTURE(BM_Fingers, master_first_impression_all_1000dpi, {kRes1000, EOutputs::kAll, 1, 1, false})
    ->Apply(FingerRow);
BENCHMARK_CAPTURE(BM_Fingers, further_impression_all_1000dpi, {kRes1000, EOutputs::kAll, 1, 3, true})
    ->Apply(FingerRow);

}  // namespace
