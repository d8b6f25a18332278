#pragma once

#include <vector>

#include "foundation/simd/VectorPath.h"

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

// The octave sums of the noise over a grid, row by row: FractalRow gives sum[col] =
// FractalNoise2(cellsX * col / width, cellsY * row / height, persistence, octaves) for every
// column, TurbulenceRow the same as TurbulenceNoise2, bit for bit, with the lattice terms of every
// column and row computed once per octave. Every vector path gives the same bits.
class CNoiseGrid {
  public:
    CNoiseGrid(int width, int height, double cellsX, double cellsY, int octaves);
    void FractalRow(int row, double persistence, double* sum, EVectorPath path = ActiveVectorPath()) const;
    void TurbulenceRow(int row, double persistence, double* sum, EVectorPath path = ActiveVectorPath()) const;

  private:
    // The lattice terms of one grid axis in one octave, for the coordinates
    // cells x k / count x 2^octave, k = 0 .. count - 1.
    struct SAxis {
        std::vector<int> lattice;       // lattice line below the coordinate, modulo 256
        std::vector<double> r0, r1, s;  // offsets from the lattice lines below and above, blend weight
        std::vector<int> runStart;      // runs between the same two lattice lines, and the end
    };
    static void FillAxis(SAxis* axis, int count, double cells, int octave);
    template <bool kAbsolute>
    void AddRow(int row, double persistence, double* sum, EVectorPath path) const;

    int width;
    int height;
    std::vector<SAxis> xs, ys;
};

// values[row * width + col] for the whole grid, as CNoiseGrid::FractalRow.
void FractalNoiseGrid(int width, int height, double cellsX, double cellsY, double persistence, int octaves,
                      double* values, EVectorPath path = ActiveVectorPath());

// std::invalid_argument naming what when the processor lacks the path.
void CheckVectorPath(EVectorPath path, const char* what);

// a / b clamped to [-1, 1].
inline double ClampRatio(double a, double b) {
    const double r = a / b;
    return r < -1.0 ? -1.0 : (1.0 < r ? 1.0 : r);
}
// (a + b) / b clamped to [0, 1] for b > 0.
double ClampUnitRatio(double a, double b);
void Normalize2(double v[2]);
