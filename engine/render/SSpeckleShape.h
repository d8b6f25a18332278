#pragma once

#include <cstdint>
#include <span>
#include <vector>

class CBmpImage;

// One speckle blob of the rendering noise: a linear pixel offset from the blob's centre for
// every cell, for rows of the stride it was grown for.
struct SSpeckleShape {
    std::vector<int> offsets;
    int count = 0;  // number of cells
    int side = 0;   // side of the square it was grown in

    // Grows a blob of n cells from the centre of a side x side square: scanning the square row by
    // row, every set cell draws one of the eight directions and sets the clear neighbour there,
    // until n cells are set. The number of draws varies. Throws std::invalid_argument when side
    // is not positive or n cells do not fit (n < 1 or n > side^2).
    void Generate(int side, int n, int stride);

    int GetCount() const { return count; }
    // pixel[index + offset] = value for every offset.
    void Paint(CBmpImage* image, int pixelIndex, int value) const;
    // Every cell p moves towards value by the weight q = factor x weightImage[p]:
    // image[p] = (3 (value & 255) + q image[p]) / (q + 3). Throws std::invalid_argument for a
    // negative factor (its q + 3 can be 0).
    void BlendInto(CBmpImage* image, int pixelIndex, int value, const CBmpImage* weightImage,
                   int factor) const;
};

inline constexpr int kSpeckleShapeCount = 16;

// Shapes with their cumulative weights: cum[0] = 0, cum[j + 1] = cum[j] + weight of shape j,
// total = cum[count]. Borrowed.
struct SSpeckleTable {
    std::span<const SSpeckleShape> shapes;
    std::span<const int> cumulativeWeights;
    int totalWeight = 0;

    bool Empty() const { return shapes.empty() || totalWeight <= 0; }
    // One draw: k = min(trunc(u total), total - 1); the first shape j with k < cum[j + 1].
    const SSpeckleShape& ChooseRandom() const;
};

// The 16 shapes at res for rows of stride pixels, drawn from the process-wide stream: blobs of
// side 2 (res / 500) + 1, growing in size from one cell; the weight of a shape is
// side^2 - count + 1, so small blobs are likelier.
void GenerateSpeckleShapes(int res, int stride, std::vector<SSpeckleShape>* shapes,
                           std::vector<int>* cumulativeWeights, int* totalWeight);

// The same from a stream of their own seeded with seed: the process-wide stream (state and
// output count) is left exactly as it was, whatever happens.
void GenerateSpeckleShapesFromSeed(uint32_t seed, int res, int stride, std::vector<SSpeckleShape>* shapes,
                                   std::vector<int>* cumulativeWeights, int* totalWeight);

// A randomly chosen shape (one draw) painted with value at pixelIndex.
void PaintRandomSpeckle(const SSpeckleTable& table, CBmpImage* image, int pixelIndex, int value);
// A randomly chosen shape (one draw) blended into image (SSpeckleShape::BlendInto).
void BlendRandomSpeckle(const SSpeckleTable& table, CBmpImage* image, int pixelIndex, int value,
                        const CBmpImage* weightImage, int factor);
