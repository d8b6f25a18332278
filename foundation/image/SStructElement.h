#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Grey structuring element: the cells of nonzero height, each as a linear offset from the
// centre for one row stride.
struct SStructElement {
    std::vector<uint8_t> heights;
    std::vector<int> offsets;
    int count = 0;   // number of cells
    int size = 0;    // side of the square it was built from
    int stride = 0;  // row stride the offsets were made for

    // Disc of the given radius in a size x size square, heights falling off as a cosine
    // towards the rim. Throws std::invalid_argument unless radius > 0 and size >= 0.
    static std::unique_ptr<SStructElement> CreateDisc(int size, double radius, int height, int stride);
    void Free();
};

// Neighbourhood handed out by a morphology callback: the first count cells are used.
struct SMorphElement {
    static constexpr int kMaxCells = 25;
    struct SCell {
        int dx;
        int dy;
    };
    int count;
    SCell cells[kMaxCells];
    uint8_t heights[kMaxCells];
};

// Stores in *element the neighbourhood of pixel (x, y); the callback owns the record.
using MorphElementCallback = void (*)(int y, int x, const SMorphElement** element, void* userData);
