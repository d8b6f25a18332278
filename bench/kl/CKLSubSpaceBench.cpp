/*
 * Times the two directions of a subspace model at background size: rebuilding a vector from its
 * coefficients, and training on random samples. The fixed seed gives each run the same data.
 */
#include <benchmark/benchmark.h>

#include "foundation/kl/CKLSubSpace.h"
#include "foundation/random/Random.h"

namespace {

// The size of a background model: 96 x 128 pixels.
constexpr int kDim = 96 * 128;

CNFloatMatrix RandomSamples(int dim, int count) {
    RandSeed(1);
    CNFloatMatrix x(dim, count);
    for (int r = 0; r < count; ++r)
        for (int c = 0; c < dim; ++c)
            x[r][c] = static_cast<float>(200.0 + 20.0 * RandNormal());
    return x;
}

void BM_BackProject(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    CKLSubSpace model;
    model.SetDim(kDim);
    model.SetK(k);
    // Removing the mean costs one degree of freedom, so k components need at least k + 1 samples.
    CNFloatMatrix x = RandomSamples(kDim, k + 1);
    model.Compute(x);
    CNFloatVector coefficients(k);
    coefficients.Fill(1.5f);
    CNFloatVector out;
    for (auto _ : state) {
        model.BackProject(coefficients, out);
        benchmark::DoNotOptimize(out.GetData());
    }
    state.SetItemsProcessed(state.iterations() * kDim);
}
BENCHMARK(BM_BackProject)->Arg(12)->Arg(40);

// Training one background model from 48 samples (the Gram form).
void BM_ComputeGram(benchmark::State& state) {
    const CNFloatMatrix samples = RandomSamples(kDim, 48);
    CKLSubSpace model;
    for (auto _ : state) {
        // Each iteration trains on its own copy, so all of them start from identical values; the
        // copying is timed too.
        CNFloatMatrix x(samples);
        model.SetDim(kDim);
        model.SetK(12);
        model.Compute(x);
        benchmark::DoNotOptimize(model.GetBasis().GetData());
    }
}
BENCHMARK(BM_ComputeGram)->Unit(benchmark::kMillisecond);

}  // namespace
