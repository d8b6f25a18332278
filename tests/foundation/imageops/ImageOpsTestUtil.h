#pragma once

#include <cstdint>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

#include "foundation/image/CBmpImage.h"

namespace imageops_test {

// A distinct-looking value per pixel, so that a shifted or transposed result fails.
inline CBmpImage Numbered(int w, int h, int mul = 37, int add = 11) {
    CBmpImage img(w, h);
    for (int i = 0; i < img.pixelCount; ++i)
        img.pixels[i] = static_cast<uint8_t>((i * mul + add) % 251);
    return img;
}

// Image from rows of values.
inline CBmpImage FromRows(std::initializer_list<std::initializer_list<int>> rows) {
    const int h = static_cast<int>(rows.size());
    const int w = static_cast<int>(rows.begin()->size());
    CBmpImage img(w, h);
    int i = 0;
    for (const auto& row : rows)
        for (int v : row)
            img.pixels[i++] = static_cast<uint8_t>(v);
    return img;
}

inline std::vector<int> Pixels(const CBmpImage& img) {
    return std::vector<int>(img.pixels, img.pixels + img.pixelCount);
}

using PointSet = std::set<std::pair<int, int>>;  // (x, y)

// Points of a w-stride buffer that differ from background.
inline PointSet Drawn(const std::vector<uint8_t>& buffer, int w, uint8_t background) {
    PointSet s;
    for (int i = 0; i < static_cast<int>(buffer.size()); ++i)
        if (buffer[static_cast<size_t>(i)] != background)
            s.insert({i % w, i / w});
    return s;
}

}  // namespace imageops_test
