#pragma once

#include <memory>
#include <vector>

class CBmpImage;

// Contextual Gabor filter of the ridge growth: one separable kernel set per orientation-grid
// cell, tuned to the cell's ridge orientation and period.
//
// Orientation convention: theta names the ridge direction (cos theta, -sin theta) in image
// coordinates (x right, y down). The filter's cosine varies along (sin theta, cos theta):
//   dst(x, y) = clamp(sum over dx, dy in [-h, h] of g(dx) g(dy) cos(w (dx sin theta + dy cos theta))
//                     x src(x + dx, y + dy), 0, 255)
// computed as a row pass (over columns, frequency fr = w sin theta) and a column pass (over rows,
// frequency fc = w cos theta) with cos(a + b) = cos a cos b - sin a sin b.

struct GaborFilterEntry {
    float theta = 0;   // ridge orientation, radians
    float period = 0;  // ridge period, pixels
    // size taps each, pointing into kernelBlock in this order (or, with kernelBlock null, into a
    // block the entry's owner keeps).
    float* rowKernelCos = nullptr;
    float* rowKernelSin = nullptr;
    float* colKernelCos = nullptr;
    float* colKernelSin = nullptr;
    int size = 0;                          // 0: kernels not built yet
    std::unique_ptr<float[]> kernelBlock;  // 4 x size floats

    // Frees the kernels; theta and period stay.
    void ResetKernels();
};

inline constexpr int kGaborMaxTaps = 65;
inline constexpr float kGaborMinPeriod = 4.0f;
inline constexpr float kGaborMaxPeriod = 32.5f;
inline constexpr int kGaborMaxBlockSide = 8;  // cell side at 1000 dpi

// Row-pass scratch of one block: up to (8 + 64) rows of up to 8 columns fit.
inline constexpr int kGaborScratchRows = 73;
inline constexpr int kGaborScratchColumns = 76;
extern float g_GaborRowCosBuffer[kGaborScratchRows * kGaborScratchColumns];
extern float g_GaborRowSinBuffer[kGaborScratchRows * kGaborScratchColumns];

// Computes *size from entry->period; when rowCos is not null also fills the four kernels
// (note the order: row cos, column cos, row sin, column sin).
void BuildGaborKernels(const GaborFilterEntry* entry, float* rowCos, float* colCos, float* rowSin,
                       float* colSin, int* size);
// out[i] = g(x) cos(frequency x), x = i - size/2, g(x) = exp(-x^2 / twoSigmaSquared).
void GaborKernelCos(float* out, float twoSigmaSquared, float frequency, int size);
void GaborKernelSin(float* out, float twoSigmaSquared, float frequency, int size);
// Builds the kernels of many entries, each with the bits of BuildGaborKernels; the exponentials
// and the sines and cosines of a run of entries are evaluated together, several per vector
// instruction on the active vector path.
class CGaborKernelBatch {
  public:
    CGaborKernelBatch();
    ~CGaborKernelBatch();
    CGaborKernelBatch(const CGaborKernelBatch&) = delete;
    CGaborKernelBatch& operator=(const CGaborKernelBatch&) = delete;

    // Queues the entry's kernels for block: row cos, row sin, column cos and column sin, size
    // taps each (the size of BuildGaborKernels). The block must stay until Flush; the entry is
    // read at once.
    void Add(const GaborFilterEntry* entry, float* block);
    // Builds every queued kernel.
    void Flush();

  private:
    static constexpr int kTapCapacity = 2048;  // sines and cosines per run
    static constexpr int kEnvelopeCapacity = 1024;
    struct SQueued {
        float* block;
        int taps;
        float w;
        float t;
        float inverse;
        float fr = 0;
        float fc = 0;
    };
    std::vector<SQueued> queued;
    int tapCount = 0;
    int envelopeCount = 0;
    std::vector<double> orientation;  // per queued entry: theta - pi/2, its sine and cosine
    std::unique_ptr<double[]> tapArguments;
    std::unique_ptr<double[]> tapSines;
    std::unique_ptr<double[]> tapCosines;
    std::unique_ptr<double[]> envelopeValues;  // arguments, then exponentials
};

// Builds the entry's kernel block from its period and theta (replacing any previous one).
void BuildEntryKernels(GaborFilterEntry* entry);

// Filters the pixels x0 <= x < x1, y0 <= y < y1 of src into dst, canvases of the global canvas
// size. The block is at most 8 x 8 pixels and its support (h = size / 2 around it) lies inside
// the canvas. Every sum runs in tap order, so all variants agree bit for bit.
void FilterBlock(const float* src, float* dst, const float* rowCos, const float* colCos, const float* rowSin,
                 const float* colSin, int size, int x0, int y0, int x1, int y1);
void FilterBlock4x4(const float* src, float* dst, const float* rowCos, const float* colCos,
                    const float* rowSin, const float* colSin, int size, int x0, int y0);
void FilterBlock8x8(const float* src, float* dst, const float* rowCos, const float* colCos,
                    const float* rowSin, const float* colSin, int size, int x0, int y0);

// The blocks run on the active vector path (ActiveVectorPath; AVX-512 also filters four adjacent
// 4 x 4 blocks, or two adjacent 8 x 8 ones, at once). Every path gives the same bits.

// Canvas and grid of one filtering pass.
struct SGaborGeometry {
    int width;  // canvas pixels
    int height;
    int cellSide;   // e = res / 125
    int gridWidth;  // width / e
    int gridHeight;
};
SGaborGeometry CurrentGaborGeometry();  // from the global image geometry

// One pass over all cells: cells with cellState > -maxExtra are filtered from canvas into work
// (work starting as a copy of canvas), then work (or, with a keep image, the blend of work and
// canvas) becomes the canvas. Returns the number of blocks filtered.
int GaborFilterPass(GaborFilterEntry** rows, float* canvas, float* work, const int* cellState, int maxExtra,
                    const CBmpImage* keepImage);
int GaborFilterPass(const SGaborGeometry& geometry, GaborFilterEntry** rows, float* canvas, float* work,
                    const int* cellState, int maxExtra, const CBmpImage* keepImage);
