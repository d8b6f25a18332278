/*
 * Times four jobs of the float matrix class: a matrix-vector product plus a mean, a symmetric
 * eigen-decomposition, a matrix product and a round trip through the archive. Inputs come from
 * fixed integer formulas rather than a random generator, so each run works on the same numbers.
 * They are built before the timed loop, and results go through DoNotOptimize so that the compiler
 * can't drop the work.
 */
#include <benchmark/benchmark.h>

#include "foundation/linalg/CNFloatMatrix.h"
#include "foundation/linalg/CNFloatVector.h"
#include "platform/archive/CByteSource.h"
#include "platform/io/CByteSink.h"

namespace {

// Steps through the multiples of 37 modulo 101, giving values from -0.5 to about 0.49 that repeat
// after 101 entries; i = 3 gives 111 % 101 = 10, so 10 / 101 - 0.5 = -0.401. The product i * 37 is
// an int, so count must stay below about 58 million.
void FillPattern(float* data, int count) {
    for (int i = 0; i < count; ++i)
        data[i] = static_cast<float>((i * 37) % 101) / 101.0f - 0.5f;
}

// The back-projection of a background model: k coefficients times k basis rows of dim values.
void BM_BackProjection(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const int dim = static_cast<int>(state.range(1));
    // The constructor takes the columns first: this is k rows of dim values.
    CNFloatMatrix basis(dim, k);
    FillPattern(basis.GetData(), k * dim);
    CNFloatVector coefficients(k);
    FillPattern(coefficients.GetData(), k);
    CNFloatVector mean(dim);
    FillPattern(mean.GetData(), dim);
    CNFloatVector out;
    for (auto _ : state) {
        basis.MultVector(coefficients, out, 0, 0.0f);
        out += mean;
        benchmark::DoNotOptimize(out.GetData());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(basis.GetByteCount()));
}
BENCHMARK(BM_BackProjection)->Args({32, 128 * 128})->Args({64, 256 * 256});

void BM_EigSym(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CNFloatMatrix a(n, n);
    // Fills the lower triangle and mirrors it, so the matrix is exactly symmetric; r = 2, c = 1
    // gives 79 % 23 = 10, stored as 10 / 23 in both places.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c <= r; ++c)
            a[r][c] = a[c][r] = static_cast<float>((r * 31 + c * 17) % 23) / 23.0f;
    CNFloatVector vals;
    CNFloatMatrix vecs;
    for (auto _ : state)
        benchmark::DoNotOptimize(a.EigSym(vals, vecs, nullptr));
}
BENCHMARK(BM_EigSym)->Arg(32)->Arg(128);

void BM_MultAAt(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const int cols = static_cast<int>(state.range(1));
    CNFloatMatrix a(cols, rows);
    FillPattern(a.GetData(), rows * cols);
    CNFloatMatrix s;
    for (auto _ : state) {
        a.MultAAt(s);
        benchmark::DoNotOptimize(s.GetData());
    }
}
BENCHMARK(BM_MultAAt)->Args({64, 4096});

// Storing and loading a model-sized matrix through the archive.
void BM_ArchiveMatrix(benchmark::State& state) {
    CNFloatMatrix m(128 * 128, 32);
    FillPattern(m.GetData(), 32 * 128 * 128);
    for (auto _ : state) {
        // A new sink for each iteration, so the bytes of one round trip never follow those of
        // another.
        CMemorySink sink;
        {
            CArchive ar(sink);
            m.Serialize(ar);
            // The writer is closed, and its scope ended, before the sink's bytes are read below.
            ar.Close();
        }
        CMemorySource source(sink.Bytes().data(), sink.Bytes().size());
        CArchive ar(source);
        CNFloatMatrix back;
        back.Serialize(ar);
        benchmark::DoNotOptimize(back.GetData());
    }
    // Counted twice because each iteration moves the matrix once out and once back.
    state.SetBytesProcessed(state.iterations() * 2 * static_cast<int64_t>(m.GetByteCount()));
}
BENCHMARK(BM_ArchiveMatrix);

}  // namespace
