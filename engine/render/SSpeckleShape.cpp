/*
 * Grows small random blobs of pixels and stamps or mixes a randomly chosen one into an image. A
 * blob is a list of linear offsets from its centre with the row stride already multiplied in, so
 * it fits only images with rows of that stride. GenerateSpeckleShapes fills the shapes and their
 * cumulative weights, an SSpeckleTable borrows both, and ChooseRandom turns one draw into a shape.
 * Growth and choice share the process-wide stream, so the order of calls decides the results.
 */
#include "engine/render/SSpeckleShape.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "foundation/image/CBmpImage.h"
#include "foundation/image/SImageRegionIter.h"
#include "foundation/random/Random.h"

namespace {

constexpr int kDirectionCount = 8;

// Holds the process-wide stream aside while a fixed-seed stream runs in its place.
class CStreamSwap {
  public:
    explicit CStreamSwap(uint32_t seed) : saved(g_SfmtState) { SfmtSeed(seed); }
    // Also runs when growing a shape throws, so the caller's stream comes back on every way out of
    // the scope.
    ~CStreamSwap() { g_SfmtState = saved; }
    CStreamSwap(const CStreamSwap&) = delete;
    CStreamSwap& operator=(const CStreamSwap&) = delete;

  private:
    SSfmtState saved;
};

}  // namespace

void SSpeckleShape::Generate(int sideLength, int n, int stride) {
    if (sideLength < 1 || n < 1 || n > sideLength * sideLength)
        throw std::invalid_argument("SSpeckleShape::Generate: the cells do not fit the square");
    std::vector<uint8_t> cells(static_cast<size_t>(sideLength) * sideLength, 0);
    cells[cells.size() / 2] = 1;
    int set = 1;

    SImageRegionIter it;
    it.Init(sideLength, 0, 0, sideLength - 1, sideLength - 1);
    while (set < n) {
        for (int y = 0; y < sideLength && set < n; ++y) {
            for (int x = 0; x < sideLength && set < n; ++x) {
                if (cells[y * sideLength + x] == 0)
                    continue;
                // A draw is spent even when the neighbour turns out to be set already. A cell set
                // ahead of the scan is visited again in this same sweep, so a blob can grow
                // several cells in one pass.
                const int dir =
                    std::min(static_cast<int>(kDirectionCount * RandUniform()), kDirectionCount - 1);
                it.SetPos(x, y);
                if (it.Move8(static_cast<int8_t>(dir)) && cells[it.GetPos()] == 0) {
                    cells[it.GetPos()] = 1;
                    ++set;
                }
            }
        }
    }

    const int half = sideLength / 2;
    offsets.clear();
    offsets.reserve(static_cast<size_t>(n));
    // With side 3 and stride 100 the corner cell (0, 0) becomes -101 and the centre becomes 0.
    for (int y = 0; y < sideLength; ++y)
        for (int x = 0; x < sideLength; ++x)
            if (cells[y * sideLength + x] != 0)
                offsets.push_back((y - half) * stride + x - half);
    count = n;
    side = sideLength;
}

void SSpeckleShape::Paint(CBmpImage* image, int pixelIndex, int value) const {
    // Nothing is clipped here: pixelIndex must lie far enough from the image edge for every
    // offset.
    uint8_t* p = image->pixels + pixelIndex;
    const uint8_t v = static_cast<uint8_t>(value);
    for (int offset : offsets)
        p[offset] = v;
}

void SSpeckleShape::BlendInto(CBmpImage* image, int pixelIndex, int value, const CBmpImage* weightImage,
                              int factor) const {
    if (factor < 0)
        throw std::invalid_argument("SSpeckleShape::BlendInto: negative factor");
    const int64_t target = 3 * (value & 255);
    for (int offset : offsets) {
        const int p = pixelIndex + offset;
        // A zero weight gives value itself. With value 255, q = 3 and an old pixel of 100 the
        // result is 1065 / 6, cut to 177.
        const int64_t q = static_cast<int64_t>(factor) * weightImage->pixels[p];
        image->pixels[p] = static_cast<uint8_t>((target + q * image->pixels[p]) / (q + 3));
    }
}

const SSpeckleShape& SSpeckleTable::ChooseRandom() const {
    const int k = std::min(static_cast<int>(RandUniform() * totalWeight), totalWeight - 1);
    size_t j = 0;
    // With cumulative weights 0, 9, 17 a k of 9 passes shape 0 and stops at shape 1.
    while (j + 1 < shapes.size() && k >= cumulativeWeights[j + 1])
        ++j;
    return shapes[j];
}

void GenerateSpeckleShapes(int res, int stride, std::vector<SSpeckleShape>* shapes,
                           std::vector<int>* cumulativeWeights, int* totalWeight) {
    const int side = 2 * (res / 500) + 1;
    const int maxCells = std::max(1, 2 * side * side / 3);
    // Sizes grow in runs: each run is as long as the shape number reached (at most 8), and the
    // next size adds (res / 250 + 1) / 2 times the current one to the one before.
    const int growth = res / 250 + 1;
    shapes->assign(kSpeckleShapeCount, SSpeckleShape{});
    int n = 1, prev = 1, run = 1;
    // At 500 dpi side is 3, maxCells 6 and growth 3, which gives one shape of 1 cell, two of 2,
    // four of 4 and nine of 6.
    for (int i = 2; i <= kSpeckleShapeCount + 1; ++i) {
        (*shapes)[i - 2].Generate(side, n, stride);
        if (run == 1) {
            run = std::min(i, 8);
            const int t = prev + growth * n / 2;
            prev = n;
            n = std::min(maxCells, t);
        } else {
            --run;
        }
    }

    cumulativeWeights->assign(kSpeckleShapeCount + 1, 0);
    // The cell limit never exceeds side^2, so each weight is at least 1. At 500 dpi the weights
    // fall from 9 to 4 and add up to 85.
    for (int j = 0; j < kSpeckleShapeCount; ++j)
        (*cumulativeWeights)[j + 1] = (*cumulativeWeights)[j] + side * side - (*shapes)[j].count + 1;
    *totalWeight = (*cumulativeWeights)[kSpeckleShapeCount];
}

void GenerateSpeckleShapesFromSeed(uint32_t seed, int res, int stride, std::vector<SSpeckleShape>* shapes,
                                   std::vector<int>* cumulativeWeights, int* totalWeight) {
    CStreamSwap swap(seed);
    GenerateSpeckleShapes(res, stride, shapes, cumulativeWeights, totalWeight);
}

void PaintRandomSpeckle(const SSpeckleTable& table, CBmpImage* image, int pixelIndex, int value) {
    table.ChooseRandom().Paint(image, pixelIndex, value);
}

void BlendRandomSpeckle(const SSpeckleTable& table, CBmpImage* image, int pixelIndex, int value,
                        const CBmpImage* weightImage, int factor) {
    table.ChooseRandom().BlendInto(image, pixelIndex, value, weightImage, factor);
}
