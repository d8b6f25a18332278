/*
 * Measures the random generator at four levels: single uniform draws, normal draws, the refill of
 * the state block, and sampling of a distribution object. Each benchmark seeds the global state
 * once before its loop, so the sequence runs on through the iterations but starts alike in every
 * run.
 */
#include <benchmark/benchmark.h>

#include "foundation/random/Distribution.h"
#include "foundation/random/Random.h"

namespace {

void BM_RandUniform(benchmark::State& state) {
    const int64_t count = state.range(0);
    SfmtSeed(1234);
    for (auto _ : state) {
        // The draws are summed and only the sum is kept alive, which costs less than a
        // DoNotOptimize per draw and still needs every one.
        double sum = 0.0;
        for (int64_t i = 0; i < count; ++i) {
            sum += RandUniform();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RandUniform)->Arg(10000000)->Unit(benchmark::kMillisecond);

void BM_RandNormal(benchmark::State& state) {
    const int64_t count = state.range(0);
    SfmtSeed(1234);
    for (auto _ : state) {
        double sum = 0.0;
        for (int64_t i = 0; i < count; ++i) {
            sum += RandNormal();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RandNormal)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_SfmtRegenerate(benchmark::State& state) {
    SfmtSeed(1234);
    for (auto _ : state) {
        SfmtRegenerate();
        // One word of the state is enough to keep the result of the refill in use.
        benchmark::DoNotOptimize(g_SfmtState.word[0]);
    }
    // One call refills the whole block, so the items are its 32-bit words and the rate compares
    // with that of single draws.
    state.SetItemsProcessed(state.iterations() * kSfmtN32);
}
BENCHMARK(BM_SfmtRegenerate);

void BM_DistributionSample(benchmark::State& state) {
    // The argument selects the kind of distribution, 0 to 3; the other values are the same for
    // each, so the times differ by kind alone.
    const SDistribution d(static_cast<int>(state.range(0)), -10.0, 10.0, 1.0);
    SfmtSeed(1234);
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.Sample());
    }
}
BENCHMARK(BM_DistributionSample)->DenseRange(0, 3);

}  // namespace
