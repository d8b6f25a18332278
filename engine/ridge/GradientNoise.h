#pragma once

// Smooth two-dimensional gradient noise (the classic lattice noise: 256-entry permutation and
// gradient tables, coordinate offset 4096, blending curve 3t^2 - 2t^3) with fractal and
// turbulence sums. The tables are process-wide; every noisy step refills them from the random
// stream first, so its noise is fixed by the stream at that point.

inline constexpr int kNoiseTableSize = 256;
inline constexpr int kNoiseTableEntries = 2 * kNoiseTableSize + 2;  // 514

struct SNoiseGradient {
    double x;
    double y;
};

// Entries 0..255: a permutation of 0..255 (and unit gradients); 256..513 repeat 0..257.
extern int g_NoisePermutation[kNoiseTableEntries];
extern SNoiseGradient g_NoiseGradients[kNoiseTableEntries];

// Refills both tables; consumes exactly kNoiseInitDraws uniform draws.
void InitGradientNoise();
inline constexpr int kNoiseInitDraws = 2 * kNoiseTableSize + (kNoiseTableSize - 1);  // 767

double GradientNoise2(const double p[2]);
// Sum over octaves i of persistence^i x noise(x 2^i, y 2^i); 0 for octaves <= 0.
double FractalNoise2(double x, double y, double persistence, int octaves);
// The same sum of absolute values.
double TurbulenceNoise2(double x, double y, double persistence, int octaves);

// values[row * width + col] = FractalNoise2(cellsX * col / width, cellsY * row / height,
// persistence, octaves) for the whole grid, bit for bit, with the lattice terms of every column
// and row computed once per octave. The kernel picks the vector width (kBest: the widest this
// processor runs); every kernel gives the same bits.
enum class ENoiseKernel { kBest, kScalar, kSse2, kAvx2 };
bool NoiseKernelAvailable(ENoiseKernel kernel);
void FractalNoiseGrid(int width, int height, double cellsX, double cellsY, double persistence, int octaves,
                      double* values, ENoiseKernel kernel = ENoiseKernel::kBest);

// a / b clamped to [-1, 1].
inline double ClampRatio(double a, double b) {
    const double r = a / b;
    return r < -1.0 ? -1.0 : (1.0 < r ? 1.0 : r);
}
// (a + b) / b clamped to [0, 1] for b > 0.
double ClampUnitRatio(double a, double b);
void Normalize2(double v[2]);
