/*
 * Sets up the state that ridge growth starts from: the float canvases, the grid of filter cells
 * and the first seeds. The constructor sizes the buffers from the geometry captured at that
 * moment, InitCells turns the orientation field into per-cell angles, and InitSeeds fills the
 * canvas from random points or an image. The canvas holds high values for ridges while the 8-bit
 * ridge image holds low ones, so InitSeeds ends with UpdateImage to bring the two into step. Cell
 * access needs InitCells first, because the row table is empty until then.
 */
#include "engine/ridge/RidgePatternGenerator.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/SDirMapParams.h"
#include "foundation/random/Random.h"
#include "foundation/simd/VectorPath.h"

namespace {

// Random seeds stay this many pixels away from the canvas border.
constexpr int kSeedBorder = 33;
constexpr float kSeedValue = 255.0f;

}  // namespace

RidgePatternGenerator::RidgePatternGenerator(CDirMat* orientationField_, SDirMapParams* classRecord_)
    : orientationField(orientationField_),
      classRecord(classRecord_),
      geometry(CurrentGaborGeometry()),
      resolution(g_Resolution) {
    // The buffers are allocated in the body because they are declared before geometry, which is
    // therefore not yet set when their own initialisers run. make_unique zeroes them.
    const size_t area = static_cast<size_t>(geometry.width) * geometry.height;
    const size_t cells = static_cast<size_t>(geometry.gridWidth) * geometry.gridHeight;
    canvas = std::make_unique<float[]>(area);
    workCanvas = std::make_unique<float[]>(area);
    spareCanvas = std::make_unique<float[]>(area);
    cellStates = std::make_unique<int[]>(cells);
}

RidgePatternGenerator::~RidgePatternGenerator() = default;

void RidgePatternGenerator::InitCells() {
    const int gw = geometry.gridWidth;
    const int gh = geometry.gridHeight;
    // The row pointers aim into cellStore, so the store is sized once, before they are taken;
    // resizing it later could leave them dangling.
    if (cellRows.empty()) {
        cellStore.resize(static_cast<size_t>(gw) * gh);
        cellRows.resize(gh);
        for (int row = 0; row < gh; ++row) {
            cellRows[row] = cellStore.data() + static_cast<size_t>(row) * gw;
        }
    }
    for (int row = 0; row < gh; ++row) {
        for (int col = 0; col < gw; ++col) {
            GaborFilterEntry& entry = cellRows[row][col];
            const double angle =
                orientationField != nullptr ? orientationField->GetAt(col, row) : kUndefinedAngle;
            if (angle != kUndefinedAngle) {
                entry.theta = static_cast<float>(angle);  // an undefined cell keeps its previous theta
            }
            entry.period = 0;
            entry.ResetKernels();
        }
    }
}

int RidgePatternGenerator::SeedImageOffset() const {
    return CanvasMargin(resolution) + resolution / 250;
}

// Only the far canvas edge limits the copy, not a second margin: width 100, offset 20 and a
// 90-pixel source give 80 columns. An offset beyond the canvas gives 0. lastError is written only
// on a clip, so the caller clears it beforehand.
void RidgePatternGenerator::FitAtSeedOffset(const CBmpImage& source, const char* what, const char* path,
                                            int* columns, int* rows) {
    const int m = SeedImageOffset();
    *columns = std::clamp(geometry.width - m, 0, source.width);
    *rows = std::clamp(geometry.height - m, 0, source.height);
    if (*columns < source.width || *rows < source.height) {
        lastError = std::string("The ") + what + " \"" + path + "\" (" + std::to_string(source.width) +
                    " x " + std::to_string(source.height) +
                    " pixels) does not fit the canvas; only its first " + std::to_string(*columns) + " x " +
                    std::to_string(*rows) + " pixels were used.";
    }
}

// An unreadable seed image leaves the canvas all zero and lastError set; there is no fallback to
// random seeds.
void RidgePatternGenerator::InitSeeds(double probability, const char* seedImageFile) {
    const int w = geometry.width;
    const int h = geometry.height;
    std::fill_n(canvas.get(), static_cast<size_t>(w) * h, 0.0f);
    lastError.clear();

    if (seedImageFile != nullptr && seedImageFile[0] != '\0') {
        CBmpImage seeds;
        if (seeds.LoadFromFile(seedImageFile)) {
            int columns = 0;
            int rows = 0;
            FitAtSeedOffset(seeds, "seed image", seedImageFile, &columns, &rows);
            const int m = SeedImageOffset();
            for (int i = 0; i < rows; ++i) {
                const uint8_t* in = seeds.pixels + static_cast<size_t>(i) * seeds.width;
                float* out = canvas.get() + static_cast<size_t>(m + i) * w + m;
                for (int j = 0; j < columns; ++j) {
                    out[j] = static_cast<float>(255 - in[j]);
                }
            }
        } else {
            lastError = std::string("Cannot read the seed image \"") + seedImageFile + "\".";
        }
    } else {
        bool any = false;
        // Both bounds are inclusive: a height of 100 seeds rows 33 to 66, and below 67 the loop
        // never runs. Each visited pixel takes one draw in row order, so changing the loops
        // changes the pattern for a given random state.
        for (int y = kSeedBorder; y <= h - 1 - kSeedBorder; ++y) {
            float* row = canvas.get() + static_cast<size_t>(y) * w;
            for (int x = kSeedBorder; x <= w - 1 - kSeedBorder; ++x) {
                if (RandUniform() < probability) {
                    row[x] = kSeedValue;
                    any = true;
                }
            }
        }
        // A low probability or a small canvas can yield no seed, and growth needs one, so the
        // centre pixel is set.
        if (!any && w > 0 && h > 0) {
            canvas[static_cast<size_t>(h / 2) * w + w / 2] = kSeedValue;
        }
    }
    UpdateImage();
}

void RidgePatternGenerator::UpdateImage() {
    const int w = geometry.width;
    const int h = geometry.height;
    if (ridgeImage.GetHeader() == nullptr || ridgeImage.width != w || ridgeImage.height != h) {
        ridgeImage.Create(w, h, 255);
    }
    const float* in = canvas.get();
    uint8_t* out = ridgeImage.pixels;
    const size_t area = static_cast<size_t>(w) * h;
    size_t i = 0;
#if defined(__x86_64__)
    if (ActiveVectorPath() >= EVectorPath::kSse2) {
        // ~trunc(v) & 255, sixteen pixels a trip
        const __m128i allOnes = _mm_set1_epi32(-1);
        // Masking before packing keeps each value in 0 to 255, so the saturating packs leave it
        // unchanged. For example 200.7 truncates to 200, inverts to -201 and masks to 55.
        const __m128i low8 = _mm_set1_epi32(255);
        const auto value = [&](size_t at) {
            return _mm_and_si128(_mm_xor_si128(_mm_cvttps_epi32(_mm_loadu_ps(in + at)), allOnes), low8);
        };
        for (; i + 16 <= area; i += 16) {
            const __m128i low = _mm_packs_epi32(value(i), value(i + 4));
            const __m128i high = _mm_packs_epi32(value(i + 8), value(i + 12));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
        }
    }
#endif
    // Handles the last pixels short of sixteen, or the whole image when the vector path is off,
    // with the same result for canvas values in 0 to 255.
    for (; i < area; ++i) {
        out[i] = static_cast<uint8_t>(~static_cast<int>(in[i]));
    }
}
