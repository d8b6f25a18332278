#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/render/SSpeckleShape.h"
#include "foundation/image/BinaryImageTools.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"

namespace render_test {

// Speckle shapes with their weights, owned.
struct SShapeSet {
    std::vector<SSpeckleShape> shapes;
    std::vector<int> cum;
    int total = 0;
    SSpeckleTable Table() const { return {shapes, cum, total}; }
};

inline SShapeSet BuildShapes(int res, int stride, uint32_t seed = 9) {
    SShapeSet set;
    GenerateSpeckleShapesFromSeed(seed, res, stride, &set.shapes, &set.cum, &set.total);
    return set;
}

// One shape of one cell: every painted speckle changes exactly its own pixel.
inline SShapeSet SingleCellShapes() {
    SShapeSet set;
    set.shapes.resize(1);
    set.shapes[0].offsets = {0};
    set.shapes[0].count = 1;
    set.shapes[0].side = 1;
    set.cum = {0, 1};
    set.total = 1;
    return set;
}

// Concentric ridges (0) and valleys (255) of the given period around the image centre.
inline CBmpImage ConcentricRidges(int w, int h, double period) {
    CBmpImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double r = std::hypot(x - w / 2.0, (y - h / 2.0) * 0.8);
            image.SetPixel(y, x, std::fmod(r, period) < period / 2 ? 0 : 255);
        }
    return image;
}

// Border distances of an ellipse filling most of the image (0 outside it).
inline std::vector<int> EllipseBorderDistance(int w, int h, CBmpImage* maskOut = nullptr) {
    CBmpImage mask(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double ex = (x - w / 2.0) / (0.38 * w), ey = (y - h / 2.0) / (0.42 * h);
            mask.SetPixel(y, x, ex * ex + ey * ey < 1.0 ? 0 : 255);
        }
    std::vector<int> distance(static_cast<size_t>(w) * h);
    DistanceTransform(distance.data(), mask);
    if (maskOut)
        *maskOut = mask;
    return distance;
}

}  // namespace render_test
