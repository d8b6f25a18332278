// Ridge growth: Gabor passes until the count of saturated pixels stops growing.
#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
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
    sums->assign(line * (gh + 1), 0);
    for (int row = 0; row < gh; ++row) {
        const uint8_t* rowFlags = flags.data() + static_cast<size_t>(row) * gw;
        int* above = sums->data() + row * line;
        int* below = above + line;
        int runningRow = 0;
        for (int col = 0; col < gw; ++col) {
            runningRow += rowFlags[col];
            below[col + 1] = above[col + 1] + runningRow;
        }
    }
}

}  // namespace

void RidgePatternGenerator::BuildInkSums() {
    BuildCellSums(cellInk, geometry.gridWidth, geometry.gridHeight, &inkSums);
}

bool RidgePatternGenerator::SupportSettled(int xa, int ya, int xb, int yb) const {
    const SCellOf cellOf(geometry.cellSide);
    const int col0 = cellOf(xa);
    const int col1 = std::min(cellOf(xb - 1) + 1, geometry.gridWidth);
    const int row0 = cellOf(ya);
    const int row1 = std::min(cellOf(yb - 1) + 1, geometry.gridHeight);
    return CellBoxSum(changedSums, geometry.gridWidth, col0, row0, col1, row1) == 0;
}

#if defined(__x86_64__)
namespace {

// The saturated pixels (0 in the ridge image) and whether any pixel is nonzero of the cell of
// side e at canvas pixel first, copying it from work first when work is not null (and telling
// whether that changed a bit) and writing its ridge image when image is not null.
template <int E>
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
            if (work != nullptr) {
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
            if (image != nullptr) {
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

void RidgePatternGenerator::RefreshCell(int col, int row, bool fromWork) {
    const int e = geometry.cellSide;
    const int w = geometry.width;
    int saturated = 0;
    bool ink = false;
    bool changed = !fromWork;  // a refresh from the canvas alone knows nothing of the last pass
#if defined(__x86_64__)
    if ((e == 4 || e == 8) && ActiveVectorPath() >= EVectorPath::kSse2) {
        const size_t first = static_cast<size_t>(row) * e * w + static_cast<size_t>(col) * e;
        const float* work = fromWork ? workCanvas.get() : nullptr;
        uint8_t* image = imageEveryPass ? ridgeImage.pixels : nullptr;
        bool copyChanged = false;
        if (e == 4) {
            CellFiguresSse<4>(canvas.get(), work, image, w, first, &saturated, &ink, &copyChanged);
        } else {
            CellFiguresSse<8>(canvas.get(), work, image, w, first, &saturated, &ink, &copyChanged);
        }
        StoreCellFigures(col, row, saturated, ink, changed || copyChanged);
        return;
    }
#endif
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
            if (imageEveryPass) {
                out[x] = value;
            }
            saturated += value == 0;
            ink |= in[x] != 0.0f;
        }
    }
    StoreCellFigures(col, row, saturated, ink, changed);
}

void RidgePatternGenerator::StoreCellFigures(int col, int row, int saturated, bool ink, bool changed) {
    const size_t k = static_cast<size_t>(row) * geometry.gridWidth + col;
    saturatedTotal += saturated - cellSaturated[k];
    inkCells += static_cast<int>(ink) - static_cast<int>(cellInk[k]);
    cellSaturated[k] = saturated;
    cellInk[k] = ink;
    cellChanged[k] |= static_cast<uint8_t>(changed);
}

void RidgePatternGenerator::RefreshAllCells() {
    UpdateImage();
    const size_t cells = static_cast<size_t>(geometry.gridWidth) * geometry.gridHeight;
    cellSaturated.assign(cells, 0);
    cellInk.assign(cells, 0);
    cellChanged.assign(cells, 0);
    saturatedTotal = 0;
    inkCells = 0;
    for (int row = 0; row < geometry.gridHeight; ++row) {
        for (int col = 0; col < geometry.gridWidth; ++col) {
            RefreshCell(col, row, false);
        }
    }
}

bool RidgePatternGenerator::GrowPass(const CBmpImage* keepImage, int maxExtra) {
    GaborFilterEntry** rows = cellRows.data();
    int filtered = 0;
    if (keepImage != nullptr) {
        // The blend changes every pixel: the plain pass and a full refresh.
        filtered = GaborFilterPass(geometry, rows, canvas.get(), workCanvas.get(), cellStates.get(), maxExtra,
                                   keepImage);
        RefreshAllCells();
    } else {
        // work equals canvas outside the blocks of the previous pass, so only the blocks
        // filtered now are copied back and refreshed.
        filteredCells.clear();
        BuildInkSums();
        // The cells the last pass changed; this pass marks its own.
        BuildCellSums(cellChanged, geometry.gridWidth, geometry.gridHeight, &changedSums);
        std::fill(cellChanged.begin(), cellChanged.end(), 0);
        // A cell's pixels are read by blocks up to this many cell rows below it; once those are
        // done its new values go to the canvas, while they are still in the cache.
        const int lag = refreshLag;
        size_t refreshed = 0;
        const auto refreshUpTo = [this, &refreshed](int lastRow) {
            for (; refreshed < filteredCells.size() && filteredCells[refreshed].row <= lastRow; ++refreshed) {
                RefreshCell(filteredCells[refreshed].col, filteredCells[refreshed].row, true);
            }
        };
        filtered = gabor_detail::FilterActiveCells(
            geometry, rows, canvas.get(), workCanvas.get(), cellStates.get(), maxExtra,
            [this](int xa, int ya, int xb, int yb) { return SupportHasInk(xa, ya, xb, yb); },
            [this](int xa, int ya, int xb, int yb) { return SupportSettled(xa, ya, xb, yb); },
            [this](int col, int row) {
                filteredCells.push_back({col, row});
            },
            [&refreshUpTo, lag](int row) { refreshUpTo(row - lag); });
        refreshUpTo(geometry.gridHeight);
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
    CGaborKernelBatch batch;
    for (GaborFilterEntry& entry : cellStore) {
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
    // A block reads canvas rows up to h above its own cell row: a filtered cell's new values go
    // to the canvas once the rows that read them are done, while they are still in the cache.
    refreshLag = (widest / 2 + geometry.cellSide - 1) / geometry.cellSide + 1;

    const int e = geometry.cellSide;
    const int fullCell = e * e * kFullCellNumerator / kFullCellDenominator;
    // Without a callback nobody looks at the ridge image between passes: it is made once at the end.
    imageEveryPass = callback != nullptr;
    const auto Finish = [this](bool result) {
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
        int* states = cellStates.get();
        for (size_t k = 0; k < cells; ++k) {
            int s = states[k];
            if (s >= 0) {
                s += cellSaturated[k];
                s = s > fullCell ? -1 : 0;
            } else if (s > -maxExtra) {
                --s;
            }
            states[k] = s;
        }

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
