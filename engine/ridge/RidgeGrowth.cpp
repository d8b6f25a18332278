// Ridge growth: Gabor passes until the count of saturated pixels stops growing.
#include <algorithm>
#include <cstring>
#include <numeric>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/geometry/ImageGeometry.h"
#include "engine/ridge/GaborFilterBlocks.h"
#include "engine/ridge/RidgePatternGenerator.h"
#include "foundation/simd/VectorPath.h"

namespace {

// The growth has converged once a pass adds less than this fraction of saturated pixels ...
constexpr double kConvergedGrowth = 0.007;
// ... and it then runs this many more passes.
constexpr int kFinishingPasses = 15;
// A cell is full once more than e x e x 10 / 64 of its pixels saturate in one pass.
constexpr int kFullCellNumerator = 10;
constexpr int kFullCellDenominator = 64;

// The cell of a pixel coordinate (never negative here): a shift for the usual power-of-two cell
// sides.
struct SCellOf {
    explicit SCellOf(int side)
        : e(side), shift(__builtin_ctz(static_cast<unsigned>(side))), powerOfTwo(side == 1 << shift) {}
    int operator()(int v) const { return powerOfTwo ? v >> shift : v / e; }
    int e;
    int shift;
    bool powerOfTwo;
};

// A cell's state after a pass in which `saturated` of its pixels saturated: an active cell (>= 0)
// goes to -1 when full and stays 0 otherwise; a finishing one counts down to frozen (-maxExtra).
inline int NextCellState(int s, int saturated, int fullCell, int maxExtra) {
    const int active = s + saturated > fullCell ? -1 : 0;
    const int finishing = s > -maxExtra ? s - 1 : s;
    return s >= 0 ? active : finishing;
}

// The flags of the cells [col0, col1) x [row0, row1) from a table of BuildCellSums.
inline int CellBoxSum(const std::vector<int>& table, int gw, int col0, int row0, int col1, int row1) {
    const size_t line = static_cast<size_t>(gw) + 1;
    const int* sums = table.data();
    return sums[row1 * line + col1] - sums[row0 * line + col1] - sums[row1 * line + col0] +
           sums[row0 * line + col0];
}

}  // namespace

bool RidgePatternGenerator::SupportHasInk(int xa, int ya, int xb, int yb) const {
    const int e = geometry.cellSide;
    const int gw = geometry.gridWidth;
    const uint8_t* ink = cellInk.data();
    const SCellOf cellOf(e);
    // Cells wholly inside the support first, by the table of inked-cell sums.
    const int innerCol0 = cellOf(xa + e - 1);
    const int innerCol1 = cellOf(xb);  // exclusive
    const int innerRow0 = cellOf(ya + e - 1);
    const int innerRow1 = cellOf(yb);
    const auto inkedCells = [&](int col0, int row0, int col1, int row1) {
        return CellBoxSum(inkSums, gw, col0, row0, col1, row1);
    };
    if (innerCol0 < innerCol1 && innerRow0 < innerRow1 &&
        inkedCells(innerCol0, innerRow0, innerCol1, innerRow1) > 0) {
        return true;
    }
    // No inked cell touches the support at all: nothing to scan.
    const int col0 = cellOf(xa);
    const int col1 = cellOf(xb - 1) + 1;
    const int row0 = cellOf(ya);
    const int row1 = cellOf(yb - 1) + 1;
    if (inkedCells(col0, row0, col1, row1) == 0) {
        return false;
    }
    // Then the pixels of the inked cells that the support cuts.
    for (int row = row0; row < row1; ++row) {
        const bool innerRow = row >= innerRow0 && row < innerRow1;
        for (int col = col0; col < col1; ++col) {
            if ((innerRow && col >= innerCol0 && col < innerCol1) ||
                !ink[static_cast<size_t>(row) * gw + col]) {
                continue;
            }
            const int cx0 = std::max(col * e, xa);
            const int cx1 = std::min(col * e + e, xb);
            const int cy0 = std::max(row * e, ya);
            const int cy1 = std::min(row * e + e, yb);
            for (int y = cy0; y < cy1; ++y) {
                const float* pixels = canvas.get() + static_cast<size_t>(y) * geometry.width;
                for (int x = cx0; x < cx1; ++x) {
                    if (pixels[x] != 0.0f) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

namespace {

// (gridHeight + 1) x (gridWidth + 1) sums of per-cell flags: entry (r, c) counts the flags of the
// cells above row r and left of column c.
void BuildCellSums(const std::vector<uint8_t>& flags, int gw, int gh, std::vector<int>* sums) {
    const size_t line = static_cast<size_t>(gw) + 1;
    sums->resize(line * (gh + 1));
    std::fill_n(sums->data(), line, 0);
#if defined(__x86_64__)
    const bool vector = ActiveVectorPath() >= EVectorPath::kSse2;
#endif
    for (int row = 0; row < gh; ++row) {
        const uint8_t* rowFlags = flags.data() + static_cast<size_t>(row) * gw;
        const int* above = sums->data() + row * line;
        int* below = sums->data() + (row + 1) * line;
        below[0] = 0;
        int runningRow = 0;
        int col = 0;
#if defined(__x86_64__)
        if (vector) {
            // Eight columns a trip: their flags' prefix sums within each half, plus the row's
            // running sum.
            const __m128i zero = _mm_setzero_si128();
            __m128i running = zero;
            const auto prefix = [](__m128i x) {
                x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
                return _mm_add_epi32(x, _mm_slli_si128(x, 8));
            };
            for (; col + 8 <= gw; col += 8) {
                const __m128i words = _mm_unpacklo_epi8(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rowFlags + col)), zero);
                const __m128i low = _mm_add_epi32(prefix(_mm_unpacklo_epi16(words, zero)), running);
                const __m128i high = _mm_add_epi32(prefix(_mm_unpackhi_epi16(words, zero)),
                                                   _mm_shuffle_epi32(low, _MM_SHUFFLE(3, 3, 3, 3)));
                running = _mm_shuffle_epi32(high, _MM_SHUFFLE(3, 3, 3, 3));
                const __m128i* up = reinterpret_cast<const __m128i*>(above + col + 1);
                __m128i* down = reinterpret_cast<__m128i*>(below + col + 1);
                _mm_storeu_si128(down, _mm_add_epi32(low, _mm_loadu_si128(up)));
                _mm_storeu_si128(down + 1, _mm_add_epi32(high, _mm_loadu_si128(up + 1)));
            }
            runningRow = _mm_cvtsi128_si32(running);
        }
#endif
        for (; col < gw; ++col) {
            runningRow += rowFlags[col];
            below[col + 1] = above[col + 1] + runningRow;
        }
    }
}

}  // namespace

void RidgePatternGenerator::BuildInkSums() {
    BuildCellSums(cellInk, geometry.gridWidth, geometry.gridHeight, &inkSums);
}

#if defined(__x86_64__)
namespace {

// The saturated pixels (0 in the ridge image) and whether any pixel is nonzero of the cell of
// side E at canvas pixel first, copying it from work first when FromWork (and telling whether
// that changed a bit) and writing its ridge image when Image.
template <int E, bool FromWork, bool Image>
inline void CellFiguresSse(float* canvas, const float* work, uint8_t* image, int w, size_t first,
                           int* saturated, bool* ink, bool* changed) {
    const __m128i allOnes = _mm_set1_epi32(-1);
    const __m128i low8 = _mm_set1_epi32(255);
    __m128i zeros = _mm_setzero_si128();
    __m128i nonzero = _mm_setzero_si128();
    __m128i same = allOnes;
    for (int y = 0; y < E; ++y) {
        const size_t line = first + static_cast<size_t>(y) * w;
        for (int x = 0; x < E; x += 4) {
            __m128 v;
            if constexpr (FromWork) {
                v = _mm_loadu_ps(work + line + x);
                const __m128 old = _mm_loadu_ps(canvas + line + x);
                same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_castps_si128(v), _mm_castps_si128(old)));
                _mm_storeu_ps(canvas + line + x, v);
            } else {
                v = _mm_loadu_ps(canvas + line + x);
            }
            // ~trunc(v) & 255: 0 exactly where the canvas saturates
            const __m128i value = _mm_and_si128(_mm_xor_si128(_mm_cvttps_epi32(v), allOnes), low8);
            zeros = _mm_sub_epi32(zeros, _mm_cmpeq_epi32(value, _mm_setzero_si128()));
            nonzero = _mm_or_si128(nonzero, _mm_castps_si128(_mm_cmpneq_ps(v, _mm_setzero_ps())));
            if constexpr (Image) {
                const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(value, value), _mm_setzero_si128());
                const int32_t bytes = _mm_cvtsi128_si32(packed);
                std::memcpy(image + line + x, &bytes, 4);
            }
        }
    }
    zeros = _mm_add_epi32(zeros, _mm_shuffle_epi32(zeros, _MM_SHUFFLE(1, 0, 3, 2)));
    zeros = _mm_add_epi32(zeros, _mm_shuffle_epi32(zeros, _MM_SHUFFLE(2, 3, 0, 1)));
    *saturated = _mm_cvtsi128_si32(zeros);
    *ink = _mm_movemask_epi8(nonzero) != 0;
    *changed = _mm_movemask_epi8(same) != 0xFFFF;
}

}  // namespace
#endif

inline void RidgePatternGenerator::StoreCellFigures(size_t cell, int saturated, bool ink, bool changed) {
    saturatedTotal += saturated - cellSaturated[cell];
    inkCells += static_cast<int>(ink) - static_cast<int>(cellInk[cell]);
    cellSaturated[cell] = saturated;
    cellInk[cell] = ink;
    cellChanged[cell] |= static_cast<uint8_t>(changed);
}

void RidgePatternGenerator::RefreshCell(int col, int row, bool fromWork) {
    const int e = geometry.cellSide;
    const int w = geometry.width;
    const size_t cell = static_cast<size_t>(row) * geometry.gridWidth + col;
    int saturated = 0;
    bool ink = false;
    bool changed = !fromWork;  // a refresh from the canvas alone knows nothing of the last pass
    for (int y = row * e; y < row * e + e; ++y) {
        const size_t first = static_cast<size_t>(y) * w + static_cast<size_t>(col) * e;
        if (fromWork) {
            changed |= std::memcmp(canvas.get() + first, workCanvas.get() + first, e * sizeof(float)) != 0;
            std::memcpy(canvas.get() + first, workCanvas.get() + first, e * sizeof(float));
        }
        const float* in = canvas.get() + first;
        uint8_t* out = ridgeImage.pixels + first;
        for (int x = 0; x < e; ++x) {
            const uint8_t value = static_cast<uint8_t>(~static_cast<int>(in[x]));
            if (fromWork && imageEveryPass) {
                out[x] = value;
            }
            saturated += value == 0;
            ink |= in[x] != 0.0f;
        }
    }
    StoreCellFigures(cell, saturated, ink, changed);
}

#if defined(__x86_64__)
namespace {

// One row of eight lanes of RunFiguresAvx2.
template <bool Image>
__attribute__((target("avx2"))) inline void RunStepAvx2(float* canvas, const float* work, uint8_t* image,
                                                        size_t at, __m256i* zeros, __m256* nonzero,
                                                        __m256i* same) {
    const __m256 value = _mm256_loadu_ps(work + at);
    const __m256 old = _mm256_loadu_ps(canvas + at);
    *same = _mm256_and_si256(*same, _mm256_cmpeq_epi32(_mm256_castps_si256(value), _mm256_castps_si256(old)));
    _mm256_storeu_ps(canvas + at, value);
    const __m256i ridge = _mm256_and_si256(
        _mm256_xor_si256(_mm256_cvttps_epi32(value), _mm256_set1_epi32(-1)), _mm256_set1_epi32(255));
    *zeros = _mm256_sub_epi32(*zeros, _mm256_cmpeq_epi32(ridge, _mm256_setzero_si256()));
    *nonzero = _mm256_or_ps(*nonzero, _mm256_cmp_ps(value, _mm256_setzero_ps(), _CMP_NEQ_UQ));
    if constexpr (Image) {
        const __m128i words =
            _mm_packs_epi32(_mm256_castsi256_si128(ridge), _mm256_extracti128_si256(ridge, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(image + at), _mm_packus_epi16(words, words));
    }
}

// CellFiguresSse<4, true, Image> for 2 x Vectors cells side by side, one eight-lane vector a row
// for each two: the saturated pixels of cell c in lane c of *saturated, whether it has a nonzero
// pixel and whether the copy kept all of its bits in bits 4c .. 4c + 3 of *inkBits and *sameBits
// (each bit a pixel column).
template <int Vectors, bool Image>
__attribute__((target("avx2"))) inline void RunFiguresAvx2(float* canvas, const float* work, uint8_t* image,
                                                           int w, size_t first, __m128i* saturated,
                                                           unsigned* inkBits, unsigned* sameBits) {
    static_assert(Vectors == 1 || Vectors == 2);
    __m256i zeros0 = _mm256_setzero_si256();
    __m256i zeros1 = _mm256_setzero_si256();
    __m256 nonzero0 = _mm256_setzero_ps();
    __m256 nonzero1 = _mm256_setzero_ps();
    __m256i same0 = _mm256_set1_epi32(-1);
    __m256i same1 = same0;
#pragma GCC unroll 4
    for (int y = 0; y < 4; ++y) {
        const size_t at = first + static_cast<size_t>(y) * w;
        RunStepAvx2<Image>(canvas, work, image, at, &zeros0, &nonzero0, &same0);
        if constexpr (Vectors == 2) {
            RunStepAvx2<Image>(canvas, work, image, at + 8, &zeros1, &nonzero1, &same1);
        }
    }
    // Lane c of the sums: the zeros of cell c.
    const __m128i pair0 = _mm_hadd_epi32(_mm256_castsi256_si128(zeros0), _mm256_extracti128_si256(zeros0, 1));
    const __m128i pair1 = _mm_hadd_epi32(_mm256_castsi256_si128(zeros1), _mm256_extracti128_si256(zeros1, 1));
    *saturated = _mm_hadd_epi32(pair0, pair1);
    *inkBits = static_cast<unsigned>(_mm256_movemask_ps(nonzero0)) |
               static_cast<unsigned>(_mm256_movemask_ps(nonzero1)) << 8;
    *sameBits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(same0))) |
                static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(same1))) << 8;
}

}  // namespace

template <bool Image>
__attribute__((target("avx2"))) void RidgePatternGenerator::RefreshRunsAvx2(size_t from, size_t to) {
    float* dst = canvas.get();
    const float* src = workCanvas.get();
    uint8_t* image = ridgeImage.pixels;
    const int w = geometry.width;
    const SFiltered* cells = filteredCells.get();
    size_t n = from;
    while (n < to) {
        // Up to four cells side by side
        size_t run = 1;
        while (run < 4 && n + run < to && cells[n + run].cell == cells[n].cell + static_cast<int>(run) &&
               cells[n + run].first == cells[n].first + 4 * static_cast<int>(run)) {
            ++run;
        }
        const size_t cell = static_cast<size_t>(cells[n].cell);
        const size_t first = static_cast<size_t>(cells[n].first);
        if (run == 1) {
            int saturated = 0;
            bool ink = false;
            bool changed = false;
            CellFiguresSse<4, true, Image>(dst, src, image, w, first, &saturated, &ink, &changed);
            StoreCellFigures(cell, saturated, ink, changed);
            ++n;
            continue;
        }
        __m128i saturated;
        unsigned inkBits = 0;
        unsigned sameBits = 0;
        if (run == 4) {
            RunFiguresAvx2<2, Image>(dst, src, image, w, first, &saturated, &inkBits, &sameBits);
            // Four cells' figures at once; the flags are bytes of 0 or 1.
            int* counts = cellSaturated.data() + cell;
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(counts), saturated);
            __m128i delta = _mm_sub_epi32(saturated, old);
            delta = _mm_add_epi32(delta, _mm_shuffle_epi32(delta, _MM_SHUFFLE(1, 0, 3, 2)));
            delta = _mm_add_epi32(delta, _mm_shuffle_epi32(delta, _MM_SHUFFLE(2, 3, 0, 1)));
            saturatedTotal += _mm_cvtsi128_si32(delta);
            uint32_t inkFlags = 0;
            uint32_t changedFlags = 0;
            for (int c = 0; c < 4; ++c) {
                inkFlags |= static_cast<uint32_t>(((inkBits >> (4 * c)) & 0xF) != 0) << (8 * c);
                changedFlags |= static_cast<uint32_t>(((sameBits >> (4 * c)) & 0xF) != 0xF) << (8 * c);
            }
            uint32_t oldInk;
            std::memcpy(&oldInk, cellInk.data() + cell, 4);
            inkCells += static_cast<int>((inkFlags * 0x01010101u) >> 24) -
                        static_cast<int>((oldInk * 0x01010101u) >> 24);
            std::memcpy(cellInk.data() + cell, &inkFlags, 4);
            uint32_t changedBefore;
            std::memcpy(&changedBefore, cellChanged.data() + cell, 4);
            changedBefore |= changedFlags;
            std::memcpy(cellChanged.data() + cell, &changedBefore, 4);
            n += 4;
            continue;
        }
        RunFiguresAvx2<1, Image>(dst, src, image, w, first, &saturated, &inkBits, &sameBits);
        StoreCellFigures(cell, _mm_cvtsi128_si32(saturated), (inkBits & 0x0F) != 0,
                         (sameBits & 0x0F) != 0x0F);
        StoreCellFigures(cell + 1, _mm_extract_epi32(saturated, 1), (inkBits & 0xF0) != 0,
                         (sameBits & 0xF0) != 0xF0);
        n += 2;
    }
}

template <int E, bool Image>
void RidgePatternGenerator::RefreshCellsSse(size_t from, size_t to) {
    float* dst = canvas.get();
    const float* src = workCanvas.get();
    uint8_t* image = ridgeImage.pixels;
    const int w = geometry.width;
    const SFiltered* cells = filteredCells.get();
    for (size_t n = from; n < to; ++n) {
        int saturated = 0;
        bool ink = false;
        bool changed = false;
        CellFiguresSse<E, true, Image>(dst, src, image, w, static_cast<size_t>(cells[n].first), &saturated,
                                       &ink, &changed);
        StoreCellFigures(static_cast<size_t>(cells[n].cell), saturated, ink, changed);
    }
}
#endif

void RidgePatternGenerator::RefreshFiltered(size_t from, size_t to) {
    const int e = geometry.cellSide;
#if defined(__x86_64__)
    const EVectorPath path = ActiveVectorPath();
    if (e == 4 && path >= EVectorPath::kAvx2) {
        imageEveryPass ? RefreshRunsAvx2<true>(from, to) : RefreshRunsAvx2<false>(from, to);
        return;
    }
    if ((e == 4 || e == 8) && path >= EVectorPath::kSse2) {
        if (e == 4) {
            imageEveryPass ? RefreshCellsSse<4, true>(from, to) : RefreshCellsSse<4, false>(from, to);
        } else {
            imageEveryPass ? RefreshCellsSse<8, true>(from, to) : RefreshCellsSse<8, false>(from, to);
        }
        return;
    }
#endif
    const int gw = geometry.gridWidth;
    const SFiltered* cells = filteredCells.get();
    for (size_t n = from; n < to; ++n) {
        const int row = cells[n].cell / gw;
        RefreshCell(cells[n].cell - row * gw, row, true);
    }
}

void RidgePatternGenerator::RefreshAllCells() {
    UpdateImage();
    const size_t cells = static_cast<size_t>(geometry.gridWidth) * geometry.gridHeight;
    cellSaturated.assign(cells, 0);
    cellInk.assign(cells, 0);
    cellChanged.assign(cells, 0);
    saturatedTotal = 0;
    inkCells = 0;
    const int e = geometry.cellSide;
#if defined(__x86_64__)
    if ((e == 4 || e == 8) && ActiveVectorPath() >= EVectorPath::kSse2) {
        const int w = geometry.width;
        size_t cell = 0;
        for (int row = 0; row < geometry.gridHeight; ++row) {
            for (int col = 0; col < geometry.gridWidth; ++col, ++cell) {
                const size_t first = static_cast<size_t>(row) * e * w + static_cast<size_t>(col) * e;
                int saturated = 0;
                bool ink = false;
                bool unused = false;
                if (e == 4) {
                    CellFiguresSse<4, false, false>(canvas.get(), nullptr, nullptr, w, first, &saturated,
                                                    &ink, &unused);
                } else {
                    CellFiguresSse<8, false, false>(canvas.get(), nullptr, nullptr, w, first, &saturated,
                                                    &ink, &unused);
                }
                StoreCellFigures(cell, saturated, ink, true);
            }
        }
        return;
    }
#endif
    for (int row = 0; row < geometry.gridHeight; ++row) {
        for (int col = 0; col < geometry.gridWidth; ++col) {
            RefreshCell(col, row, false);
        }
    }
}

int RidgePatternGenerator::FilterLiveCells(int maxExtra) {
    const int e = geometry.cellSide;
    const int w = geometry.width;
    const int height = geometry.height;
    const int gw = geometry.gridWidth;
    const int gh = geometry.gridHeight;
    const SCellOf cellOf(e);
    const size_t cells = static_cast<size_t>(gw) * gh;
    // A cell lies wholly in its block's support, so a cell with ink has ink in its support and
    // one that changed in the last pass leaves its support unsettled; the sums answer the others.
    if (inkCells < static_cast<int>(cells)) {
        BuildInkSums();
    }
    cellChanged.swap(lastChanged);
    std::fill(cellChanged.begin(), cellChanged.end(), 0);
    bool changedSumsBuilt = false;

    // The states catch up with the last pass as the cells are reached (their counts are still
    // those of that pass), and the frozen ones leave the list.
    const bool update = statesBehind;
    statesBehind = false;
    int* states = cellStates.get();
    const int* saturatedIn = cellSaturated.data();
    size_t stillLive = 0;
    // The pass reads each cell's kernels by its offset (sizes from the next one), not its record.
    const uint32_t* offsets = kernelOffsets.data();
    const float* arena = kernelArena.get();
    const uint8_t* inked = cellInk.data();
    const uint8_t* changed = lastChanged.data();
    const int* changedSum = nullptr;
    const size_t line = static_cast<size_t>(gw) + 1;
    SFiltered* filteredAt = filteredCells.get();
    size_t count = 0;
    size_t refreshed = 0;
    // A cell's pixels are read by blocks up to refreshLag cell rows below it; once those are done
    // its new values go to the canvas, while they are still in the cache.
    const auto refreshUpTo = [&](int lastRow) {
        const int end = (lastRow + 1) * e * w;
        size_t n = refreshed;
        while (n < count && filteredAt[n].first < end) {
            ++n;
        }
        if (n > refreshed) {
            RefreshFiltered(refreshed, n);
            refreshed = n;
        }
    };
    // Inside [colLo, colHi) x [rowLo, rowHi) every block is its whole cell and every support's
    // cells lie in the grid: a support reaches radius(h) cells around its cell.
    const auto radius = [&cellOf, e](int h) { return cellOf(h + e - 1); };
    const int hmax = widestHalf;
    const int rmax = radius(hmax);
    const int colLo = rmax;
    const int colHi = w - e - hmax < 0 ? 0 : std::min((w - e - hmax) / e, gw - rmax - 1) + 1;
    const int rowLo = rmax;
    const int rowHi = height - e - hmax < 0 ? 0 : std::min((height - e - hmax) / e, gh - rmax - 1) + 1;
    // The corners of the box sum of radius r, from the table entry of the cell itself.
    ptrdiff_t boxCorners[kGaborMaxTaps / 2 + 2][4];
    for (int r = 0; r <= std::min(rmax, kGaborMaxTaps / 2 + 1); ++r) {
        const ptrdiff_t l = static_cast<ptrdiff_t>(line);
        boxCorners[r][0] = (r + 1) * l + r + 1;
        boxCorners[r][1] = -r * l + r + 1;
        boxCorners[r][2] = (r + 1) * l - r;
        boxCorners[r][3] = -r * l - r;
    }
    // The block of a cell: all of it but where its support would leave the canvas.
    struct SBlock {
        int x0, y0, x1, y1;
    };
    const auto blockOf = [&](int col, int cx, int cy, bool rowInside, int h) {
        if (rowInside && col >= colLo && col < colHi) {
            return SBlock{cx, cy, cx + e, cy + e};
        }
        return SBlock{std::max(cx, h), std::max(cy, h), std::min(cx + e, w - h),
                      std::min(cy + e, height - h)};
    };

    int filtered = 0;
    // Past its end the list repeats its last cell a few times, for the fetches ahead.
    int* live = liveCells.data();
    const size_t liveCount = liveCells.size() - kLivePadding;
    gabor_detail::CBlockBatch batch(canvas.get(), workCanvas.get(), w, height);
    // The kernels of a row's blocks, side by side for the runs.
    rowKernels.resize(static_cast<size_t>(gw));
    const bool runs = e == 4 && batch.Capacity() > 0;
    const bool pairs8 = e == 8 && batch.PairsOf8();
    const char* fetched = nullptr;
    size_t n = 0;
    while (n < liveCount) {
        const int row = live[n] / gw;
        const int rowCell = row * gw;
        const int rowEnd = rowCell + gw;
        const int cy = row * e;
        const bool rowInside = row >= rowLo && row < rowHi;
        refreshUpTo(row - 1 - refreshLag);
        // The row's blocks to filter; each pass streams the cells' records and kernels from
        // memory, so the kernels are fetched as the blocks are chosen, each line once.
        const size_t rowFirst = count;
        for (; n < liveCount && live[n] < rowEnd; ++n) {
            const int k = live[n];
            int state = states[k];
            if (update) {
                state = NextCellState(state, saturatedIn[k], fullCell, maxExtra);
                states[k] = state;
                live[stillLive] = k;
                stillLive += static_cast<size_t>(state >= 0 || state > -maxExtra);
            }
            if (!(state > -maxExtra)) {
                continue;  // frozen
            }
            const uint32_t offset = offsets[k];
            const int size = static_cast<int>((offsets[k + 1] - offset) / 4);
            const int h = size / 2;
            const int col = k - rowCell;
            const int cx = col * e;
            const bool inside = rowInside && col >= colLo && col < colHi;
            const SBlock b = blockOf(col, cx, cy, rowInside, h);
            if (b.x0 >= b.x1 || b.y0 >= b.y1) {
                continue;
            }
            if (!inked[k]) {
                // Inside the grid the support holds the cells radius(h) around its cell in part
                // and those h / e around it whole.
                const auto inkedAround = [&](int r) {
                    const ptrdiff_t* corner = boxCorners[r];
                    const int* at = inkSums.data() + k + row;
                    return at[corner[0]] - at[corner[1]] - at[corner[2]] + at[corner[3]];
                };
                const bool hasInk = !inside ? SupportHasInk(b.x0 - h, b.y0 - h, b.x1 + h, b.y1 + h)
                                    : inkedAround(cellOf(h)) > 0 ? true
                                    : inkedAround(radius(h)) == 0
                                        ? false
                                        : SupportHasInk(b.x0 - h, b.y0 - h, b.x1 + h, b.y1 + h);
                if (!hasInk) {
                    continue;  // filtering zeros yields zeros
                }
            }
            ++filtered;
            // No cell of the support changed in the last pass, which filtered this block too (the
            // states only move towards frozen): the block already holds what the filter gives.
            if (!changed[k]) {
                if (!changedSumsBuilt) {
                    BuildCellSums(lastChanged, gw, gh, &changedSums);
                    changedSum = changedSums.data();
                    changedSumsBuilt = true;
                }
                int changes;
                if (inside) {
                    const ptrdiff_t* corner = boxCorners[radius(h)];
                    const int* at = changedSum + k + row;
                    changes = at[corner[0]] - at[corner[1]] - at[corner[2]] + at[corner[3]];
                } else {
                    const size_t col0 = cellOf(b.x0 - h);
                    const size_t col1 = std::min(cellOf(b.x1 + h - 1) + 1, gw);
                    const size_t top = cellOf(b.y0 - h) * line;
                    const size_t bottom = std::min(cellOf(b.y1 + h - 1) + 1, gh) * line;
                    changes = changedSum[bottom + col1] - changedSum[top + col1] - changedSum[bottom + col0] +
                              changedSum[top + col0];
                }
                if (changes == 0) {
                    continue;
                }
            }
            const float* kernel = arena + offset;
            const char* begin = reinterpret_cast<const char*>(kernel);
            const char* end = begin + 4 * size * sizeof(float);
#pragma GCC unroll 4
            for (fetched = std::max(fetched, begin); fetched < end; fetched += 64) {
                __builtin_prefetch(fetched);
            }
            rowKernels[count - rowFirst] = {kernel, kernel + size, kernel + 2 * size, kernel + 3 * size,
                                            size};
            filteredAt[count++] = {k, cy * w + cx};
        }
        // Then the row's blocks, adjacent whole ones in runs for the batch.
        for (size_t m = rowFirst; m < count;) {
            const gabor_detail::SBlockKernels* kernels = rowKernels.data() + (m - rowFirst);
            const int k = filteredAt[m].cell;
            const int col = k - rowCell;
            const int cx = col * e;
            if (runs && rowInside && col >= colLo && col < colHi) {
                int length = 1;
                while (length < batch.Capacity() && m + length < count &&
                       filteredAt[m + length].cell == k + length && col + length < colHi) {
                    ++length;
                }
                // Cells inside have their supports in the canvas, and so have runs of them.
                if (length == batch.Capacity()) {
                    batch.FilterFullRun(kernels, cx, cy);
                } else {
                    batch.FilterRun(kernels, length, cx, cy);
                }
                m += static_cast<size_t>(length);
                continue;
            }
            // Two adjacent whole 8 x 8 blocks inside: their support with the wider kernel lies in
            // the canvas.
            if (pairs8 && rowInside && col >= colLo && col + 1 < colHi && m + 1 < count &&
                filteredAt[m + 1].cell == k + 1) {
                batch.FilterPair8(kernels, cx, cy);
                m += 2;
                continue;
            }
            const SBlock b = blockOf(col, cx, cy, rowInside, kernels->size / 2);
            batch.FilterOne(*kernels, b.x0, b.y0, b.x1, b.y1);
            ++m;
        }
    }
    refreshUpTo(gh);
    if (update) {
        liveCells.resize(stillLive);
        liveCells.insert(liveCells.end(), kLivePadding, std::max(static_cast<int>(cells) - 1, 0));
    }
    return filtered;
}

void RidgePatternGenerator::CatchUpStates(int maxExtra) {
    if (!statesBehind) {
        return;
    }
    statesBehind = false;
    int* states = cellStates.get();
    size_t stillLive = 0;
    for (size_t at = 0; at + kLivePadding < liveCells.size(); ++at) {
        const int k = liveCells[at];
        const int next = NextCellState(states[k], cellSaturated[k], fullCell, maxExtra);
        states[k] = next;
        liveCells[stillLive] = k;
        stillLive += static_cast<size_t>(next >= 0 || next > -maxExtra);
    }
    liveCells.resize(stillLive);
    const int lastCell = geometry.gridWidth * geometry.gridHeight - 1;
    liveCells.insert(liveCells.end(), kLivePadding, std::max(lastCell, 0));
}

bool RidgePatternGenerator::GrowPass(const CBmpImage* keepImage, int maxExtra) {
    int filtered = 0;
    if (keepImage != nullptr) {
        // The blend changes every pixel: the plain pass and a full refresh.
        CatchUpStates(maxExtra);
        filtered = GaborFilterPass(geometry, cellRows.data(), canvas.get(), workCanvas.get(),
                                   cellStates.get(), maxExtra, keepImage);
        RefreshAllCells();
    } else {
        // work equals canvas outside the blocks of the previous pass, so only the blocks
        // filtered now are copied back and refreshed.
        filtered = FilterLiveCells(maxExtra);
    }
    filteredBlockCount += filtered;
    ++passCount;
    return true;
}

int RidgePatternGenerator::GatherKernels() {
    size_t floats = 0;
    int widest = 0;
    for (const GaborFilterEntry& entry : cellStore) {
        int taps = 0;
        BuildGaborKernels(&entry, nullptr, nullptr, nullptr, nullptr, &taps);
        floats += 4 * static_cast<size_t>(taps);
        widest = std::max(widest, taps);
    }
    // Kept kernels of the last growth live in the old block (size set, no block of their own);
    // when no cell keeps any, the old block goes first and the two never live at once.
    if (std::none_of(cellStore.begin(), cellStore.end(),
                     [](const GaborFilterEntry& e) { return e.size != 0 && e.kernelBlock == nullptr; })) {
        kernelArena.reset();
    }
    // Each pass streams the kernels from memory: one block read in cell order, without the
    // allocator's headers between them.
    std::unique_ptr<float[]> arena(new float[floats]);
    float* at = arena.get();
    kernelOffsets.resize(cellStore.size() + 1);
    uint32_t* offset = kernelOffsets.data();
    CGaborKernelBatch batch;
    for (GaborFilterEntry& entry : cellStore) {
        *offset++ = static_cast<uint32_t>(at - arena.get());
        int taps = 0;
        BuildGaborKernels(&entry, nullptr, nullptr, nullptr, nullptr, &taps);
        float* rowCos = at;
        float* rowSin = at + taps;
        float* colCos = at + 2 * taps;
        float* colSin = at + 3 * taps;
        if (entry.size != 0) {
            std::copy_n(entry.rowKernelCos, taps, rowCos);
            std::copy_n(entry.rowKernelSin, taps, rowSin);
            std::copy_n(entry.colKernelCos, taps, colCos);
            std::copy_n(entry.colKernelSin, taps, colSin);
        } else {
            batch.Add(&entry, at);
        }
        entry.kernelBlock.reset();
        entry.rowKernelCos = rowCos;
        entry.rowKernelSin = rowSin;
        entry.colKernelCos = colCos;
        entry.colKernelSin = colSin;
        entry.size = taps;
        at += 4 * static_cast<size_t>(taps);
    }
    *offset = static_cast<uint32_t>(at - arena.get());
    batch.Flush();
    kernelArena = std::move(arena);  // the previous block only after its kernels were copied
    return widest;
}

bool RidgePatternGenerator::Grow(RidgeProgressCallback callback, void* userData, int maxExtra,
                                 const char* keepImageFile) {
    const int gw = geometry.gridWidth;
    const int gh = geometry.gridHeight;
    const size_t cells = static_cast<size_t>(gw) * gh;
    std::fill_n(cellStates.get(), cells, 0);
    int countdown = -1;
    long long previous = 0;
    passCount = 0;
    filteredBlockCount = 0;
    lastError.clear();

    CBmpImage keepImage;
    const bool keep = keepImageFile != nullptr && keepImageFile[0] != '\0';
    if (keep) {
        CBmpImage file;
        if (!file.LoadFromFile(keepImageFile)) {
            lastError = std::string("Cannot read the keep image \"") + keepImageFile + "\".";
            return false;
        }
        keepImage.Create(geometry.width, geometry.height, 255);
        int columns = 0;
        int rows = 0;
        FitAtSeedOffset(file, "keep image", keepImageFile, &columns, &rows);
        const int m = SeedImageOffset();
        for (int i = 0; i < rows; ++i) {
            std::memcpy(keepImage.pixels + static_cast<size_t>(m + i) * geometry.width + m,
                        file.pixels + static_cast<size_t>(i) * file.width, static_cast<size_t>(columns));
        }
    }
    if (cellRows.empty()) {
        InitCells();  // no period map yet: every period 0, filtered as the shortest period
    }
    std::memcpy(workCanvas.get(), canvas.get(),
                static_cast<size_t>(geometry.width) * geometry.height * sizeof(float));
    RefreshAllCells();
    const int widest = GatherKernels();
    liveCells.resize(cells);
    std::iota(liveCells.begin(), liveCells.end(), 0);
    liveCells.insert(liveCells.end(), kLivePadding, std::max(static_cast<int>(cells) - 1, 0));
    lastChanged.assign(cells, 0);
    if (filteredCells == nullptr) {
        filteredCells.reset(new SFiltered[cells]);
    }
    // A block reads canvas rows up to h above its own cell row: a filtered cell's new values go
    // to the canvas once the rows that read them are done, while they are still in the cache.
    refreshLag = (widest / 2 + geometry.cellSide - 1) / geometry.cellSide + 1;
    widestHalf = widest / 2;

    const int e = geometry.cellSide;
    fullCell = e * e * kFullCellNumerator / kFullCellDenominator;
    statesBehind = false;
    // Without a callback nobody looks at the ridge image between passes: it is made once at the end.
    imageEveryPass = callback != nullptr;
    const auto Finish = [this, maxExtra](bool result) {
        CatchUpStates(maxExtra);
        if (!imageEveryPass) {
            UpdateImage();
        }
        return result;
    };
    int passesWithoutSaturation = 0;
    for (;;) {
        GrowPass(keep ? &keepImage : nullptr, maxExtra);
        if (callback != nullptr && !callback(this, userData)) {
            return Finish(false);
        }

        const long long n = saturatedTotal;
        statesBehind = true;  // the next pass updates them as it reaches each cell

        // Filtering zeros yields zeros: an empty canvas never grows.
        if (inkCells == 0) {
            lastError = "The ridge pattern cannot grow: the canvas holds no seed.";
            return Finish(false);
        }
        passesWithoutSaturation = n > 0 ? 0 : passesWithoutSaturation + 1;
        if (countdown == -1 && passesWithoutSaturation >= kMaxPassesWithoutSaturation) {
            lastError = "The ridge pattern does not grow: no pixel saturated in " +
                        std::to_string(kMaxPassesWithoutSaturation) + " passes.";
            return Finish(false);
        }

        if (countdown == -1 && n > 0 &&
            (static_cast<float>(n) - static_cast<float>(previous)) / static_cast<float>(n) <
                kConvergedGrowth) {
            countdown = kFinishingPasses;
        }
        previous = n;
        if (countdown != -1) {
            if (countdown == 0) {
                return Finish(true);
            }
            --countdown;
        }
    }
}
