#pragma once

#include <algorithm>
#include <cstddef>

#include "engine/ridge/GaborFilter.h"
#include "foundation/simd/VectorPath.h"

// Block filters of the Gabor pass for an explicit canvas row stride, one per vector path.
// Each computes, in tap order and single precision,
//   H(r, c) = sum_k rowKernel[k] src(y0 - h + r, x0 + c - h + k)          (row pass, scratch)
//   v(y, x) = sum_j (colCos[j] Hc(y - y0 + j, x - x0) - colSin[j] Hs(...))  (column pass)
// and stores v clamped to [0, 255]; the vector paths evaluate the same expressions lane by lane,
// so every path gives the same bits.

namespace gabor_detail {

struct SBlockKernels {
    const float* rowCos;
    const float* rowSin;
    const float* colCos;
    const float* colSin;
    int size;
};

// Any block of at most 8 x 8 pixels.
void FilterBlockScalar(const float* src, float* dst, int stride, const SBlockKernels& k, int x0, int y0,
                       int x1, int y1);
// The plain loops for the region [x0, x1) x [y0, y1), writing to out (region pixel (0, 0)).
void FilterRegionScalar(const float* src, int stride, const SBlockKernels& k, int x0, int y0, int x1, int y1,
                        float* out, int outStride);
// The square block at (x0, y0) of src; the outputs go to out (block pixel (0, 0)) with row stride
// outStride.
void FilterSquareScalar(const float* src, int stride, const SBlockKernels& k, int x0, int y0, int side,
                        float* out, int outStride);
void FilterBlock4x4Sse(const float* src, int stride, const SBlockKernels& k, int x0, int y0, float* out,
                       int outStride);
void FilterBlock8x8Sse(const float* src, int stride, const SBlockKernels& k, int x0, int y0, float* out,
                       int outStride);
void FilterBlock4x4Avx2(const float* src, int stride, const SBlockKernels& k, int x0, int y0, float* out,
                        int outStride);
void FilterBlock8x8Avx2(const float* src, int stride, const SBlockKernels& k, int x0, int y0, float* out,
                        int outStride);

// Up to four horizontally adjacent 4 x 4 blocks (count of them, kernels of any sizes), one vector
// of sixteen lanes per row: lanes 4c .. 4c + 3 use the kernels of block c. The support of four
// blocks with the widest kernel must lie in the canvas.
void FilterGroup4x4Avx512(const float* src, int stride, const SBlockKernels* kernels, int count, int x0,
                          int y0, float* out, int outStride);
// The same for up to two blocks, one vector of eight lanes per row (the support of two blocks
// with the wider kernel must lie in the canvas).
void FilterPair4x4Avx2(const float* src, int stride, const SBlockKernels* kernels, int count, int x0, int y0,
                       float* out, int outStride);
// Up to two horizontally adjacent 8 x 8 blocks, one vector of sixteen lanes per row: lanes 0-7
// use the kernels of the first block, lanes 8-15 those of the second (the support of two blocks
// with the wider kernel must lie in the canvas).
void FilterPair8x8Avx512(const float* src, int stride, const SBlockKernels* kernels, int count, int x0,
                         int y0, float* out, int outStride);
using GroupBlockFilter = void (*)(const float* src, int stride, const SBlockKernels* kernels, int count,
                                  int x0, int y0, float* out, int outStride);

using SquareBlockFilter = void (*)(const float* src, int stride, const SBlockKernels& k, int x0, int y0,
                                   float* out, int outStride);

// The block filter of the selected path: exact 4 x 4 and 8 x 8 blocks go to the vector code,
// and so do smaller blocks clipped at the border of a canvas of `height` rows when a square block
// placed over them has its support inside the canvas.
void FilterBlockDispatch(const float* src, float* dst, int stride, const SBlockKernels& k, int x0, int y0,
                         int x1, int y1, int height);

// Collects the blocks of a pass and filters them: single blocks through FilterBlockDispatch, runs
// of three or four adjacent full 4 x 4 blocks together when the path has a group filter, and
// adjacent pairs of them when it has a pair filter; FilterPair8 takes two adjacent 8 x 8 blocks
// at once when the path has a filter for them. Each output pixel depends only on its own
// position and kernels, so batching changes no bit.
class CBlockBatch {
  public:
    CBlockBatch(const float* canvas, float* work, int stride, int height);
    ~CBlockBatch() { Flush(); }
    CBlockBatch(const CBlockBatch&) = delete;
    CBlockBatch& operator=(const CBlockBatch&) = delete;
    void Add(const SBlockKernels& k, int x0, int y0, int x1, int y1) {
        if (capacity > 0 && x1 - x0 == 4 && y1 - y0 == 4) {
            if (pending == 0 || y0 != firstY || x0 != firstX + 4 * pending) {
                Flush();
                firstX = x0;
                firstY = y0;
            }
            kernels[pending++] = k;
            if (pending == capacity) {
                Flush();
            }
            return;
        }
        FilterOne(k, x0, y0, x1, y1);
    }
    void Flush() {
        if (pending > 0) {
            FilterRun(kernels, pending, firstX, firstY);
            pending = 0;
        }
    }
    // The blocks batched at most: runs of this many adjacent 4 x 4 blocks are filtered together
    // (0: every block alone).
    int Capacity() const { return capacity; }
    // Filters count (1 .. Capacity()) adjacent 4 x 4 blocks from (x0, y0) with the kernels
    // k[0 .. count), now.
    void FilterRun(const SBlockKernels* k, int count, int x0, int y0) {
        int h = 0;
        for (int c = 0; c < count; ++c) {
            h = std::max(h, k[c].size / 2);
        }
        if (count == capacity && x0 - h >= 0 && x0 + 4 * capacity + h <= stride && y0 - h >= 0 &&
            y0 + 4 + h <= height) {
            (capacity == kGroup ? group : pair)(canvas, stride, k, count, x0, y0,
                                                work + static_cast<ptrdiff_t>(y0) * stride + x0, stride);
            return;
        }
        FilterRunPart(k, count, x0, y0);
    }
    // The same for a run of Capacity() blocks whose support, with the widest of their kernels,
    // is known to lie in the canvas.
    void FilterFullRun(const SBlockKernels* k, int x0, int y0) {
        (capacity == kGroup ? group : pair)(canvas, stride, k, capacity, x0, y0,
                                            work + static_cast<ptrdiff_t>(y0) * stride + x0, stride);
    }
    // Whether the path filters two adjacent 8 x 8 blocks together.
    bool PairsOf8() const { return pair8 != nullptr; }
    // Filters the 8 x 8 blocks at (x0, y0) and (x0 + 8, y0) with k[0] and k[1], now; their support
    // with the wider kernel must lie in the canvas.
    void FilterPair8(const SBlockKernels* k, int x0, int y0) {
        pair8(canvas, stride, k, 2, x0, y0, work + static_cast<ptrdiff_t>(y0) * stride + x0, stride);
    }
    // Filters the block [x0, x1) x [y0, y1) alone, now.
    void FilterOne(const SBlockKernels& k, int x0, int y0, int x1, int y1) {
        const int side = x1 - x0;
        if (side == y1 - y0 && (side == 4 || side == 8)) {
            (side == 4 ? block4 : block8)(canvas, stride, k, x0, y0,
                                          work + static_cast<ptrdiff_t>(y0) * stride + x0, stride);
            return;
        }
        FilterBlockDispatch(canvas, work, stride, k, x0, y0, x1, y1, height);
    }

  private:
    // A run shorter than the path's batch, or one whose support leaves the canvas.
    void FilterRunPart(const SBlockKernels* k, int count, int x0, int y0);
    // Whether the support of the blocks k[0 .. count) from (x0, y0), read over `columns` columns,
    // lies in the canvas.
    bool SupportFits(const SBlockKernels* k, int count, int x0, int y0, int columns) const;

    static constexpr int kGroup = 4;
    static constexpr int kMinGroup = 3;
    const float* canvas;
    float* work;
    int stride;
    int height;
    GroupBlockFilter group;  // null: the path has no group filter
    GroupBlockFilter pair;   // null: the path has no pair filter
    GroupBlockFilter pair8;  // null: no pair filter of 8 x 8 blocks
    SquareBlockFilter block4;
    SquareBlockFilter block8;
    int capacity;  // blocks collected before a flush: 4 with a group filter, 2 with a pair one, else 0
    int pending = 0;
    SBlockKernels kernels[kGroup] = {};
    int firstX = 0;
    int firstY = 0;
};

// The 4 x 4 (side 4) or 8 x 8 block filter of a path (which must be available).
SquareBlockFilter SquareFilterFor(EVectorPath path, int side);
// The group filter (four blocks) and the pair filter (two) of a path; null when it has none.
GroupBlockFilter GroupFilterFor(EVectorPath path);
GroupBlockFilter PairFilterFor(EVectorPath path);
// The filter of two adjacent 8 x 8 blocks of a path; null when it has none.
GroupBlockFilter Pair8FilterFor(EVectorPath path);

inline float ClampToByteRange(float v) {
    v = v < 0.0f ? 0.0f : v;
    return v > 255.0f ? 255.0f : v;
}

// The cell loop of a pass: every cell with state > -maxExtra gets its kernels (built on first use,
// before the emptiness test) and, when hasInk(xa, ya, xb, yb) finds a nonzero canvas value in its
// block's support [xa, xb) x [ya, yb), its block filtered from canvas into work; onFiltered(i, j)
// follows each filtered block, and onRowDone(j) each row of cells once its blocks are all written
// to work. When settled(xa, ya, xb, yb) says the support is as the last pass found it, and the
// cell was active in that pass, the block already holds what the filter gives: it counts as
// filtered but is left alone. Returns the number of blocks filtered.
template <class HasInk, class Settled, class OnFiltered, class OnRowDone>
int FilterActiveCells(const SGaborGeometry& g, GaborFilterEntry** rows, const float* canvas, float* work,
                      const int* cellState, int maxExtra, HasInk&& hasInk, Settled&& settled,
                      OnFiltered&& onFiltered, OnRowDone&& onRowDone) {
    const int e = g.cellSide;
    constexpr int kAhead = 4;
    int filtered = 0;
    CBlockBatch batch(canvas, work, g.width, g.height);
    for (int j = 0; j < g.gridHeight; ++j) {
        const int* states = cellState + j * g.gridWidth;
        GaborFilterEntry* entries = rows[j];
        for (int i = 0; i < g.gridWidth; ++i) {
            // Each pass reads the cells' records and kernels once, from memory: they are fetched
            // a few cells ahead.
            if (i + 2 * kAhead < g.gridWidth) {
                __builtin_prefetch(entries + i + 2 * kAhead);
            }
            if (i + kAhead < g.gridWidth && states[i + kAhead] > -maxExtra) {
                const char* kernels = reinterpret_cast<const char*>(entries[i + kAhead].rowKernelCos);
                const int bytes = 4 * entries[i + kAhead].size * static_cast<int>(sizeof(float));
                for (int at = 0; at < bytes; at += 64) {
                    __builtin_prefetch(kernels + at);
                }
            }
            if (!(states[i] > -maxExtra)) {
                continue;  // frozen
            }
            GaborFilterEntry& entry = entries[i];
            if (entry.size == 0) {
                BuildEntryKernels(&entry);
            }
            const int h = entry.size / 2;
            const int x0 = std::max(i * e, h);
            const int x1 = std::min(i * e + e, g.width - h);
            const int y0 = std::max(j * e, h);
            const int y1 = std::min(j * e + e, g.height - h);
            if (x0 >= x1 || y0 >= y1) {
                continue;
            }
            if (!hasInk(x0 - h, y0 - h, x1 + h, y1 + h)) {
                continue;  // filtering zeros yields zeros
            }
            if (settled(x0 - h, y0 - h, x1 + h, y1 + h)) {
                ++filtered;  // the same input gives the same output
                continue;
            }
            const SBlockKernels kernels{entry.rowKernelCos, entry.rowKernelSin, entry.colKernelCos,
                                        entry.colKernelSin, entry.size};
            batch.Add(kernels, x0, y0, x1, y1);
            ++filtered;
            onFiltered(i, j);
        }
        batch.Flush();
        onRowDone(j);
    }
    return filtered;
}

}  // namespace gabor_detail
