#include "engine/distortion/ImageRemap.h"

#include <cstring>
#include <memory>
#include <vector>

#include "engine/distortion/CDistortionSolver.h"
#include "engine/distortion/SkinDistortion.h"

namespace {

// CBmpImage::SampleBilinear at a point whose four pixels lie inside the image
// (0 <= x < width - 1, 0 <= y < height - 1): the same weights and sums without the border
// handling; truncation is the floor there.
inline int SampleInside(const uint8_t* work, int width, float x, float y) {
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const uint8_t* p = work + static_cast<ptrdiff_t>(y0) * width + x0;
    const float fx = x - static_cast<float>(x0);
    const float gx = static_cast<float>(x0 + 1) - x;
    const float fy = y - static_cast<float>(y0);
    const float gy = static_cast<float>(y0 + 1) - y;
    const float q00 = p[0];
    const float q10 = p[1];
    const float q01 = p[width];
    const float q11 = p[width + 1];
    return static_cast<int>((q01 * gx + q11 * fx) * fy + (q00 * gx + q10 * fx) * gy);
}

}  // namespace

void RemapImage(CBmpImage& image, SDistortionParams& params, int background) {
    if (image.pixels == nullptr)
        return;
    std::unique_ptr<CDistortionSolver> local;
    CDistortionSolver* solver = params.solver;
    if (solver == nullptr) {
        local = std::make_unique<CDistortionSolver>();
        solver = local.get();
    }
    const uint8_t savedBackground = image.backgroundValue;
    if (background != -1)
        image.backgroundValue = static_cast<uint8_t>(background);
    std::memcpy(image.workBuffer.get(), image.pixels, static_cast<size_t>(image.pixelCount));
    SetDistortionRotation(params);

    const std::vector<SFloatPoint>& field = solver->SourceField(params, image.width, image.height);
    const uint8_t* work = image.workBuffer.get();
    const float insideX = static_cast<float>(image.width - 1);
    const float insideY = static_cast<float>(image.height - 1);
    for (int y = 0; y < image.height; ++y) {
        uint8_t* out = image.pixels + static_cast<ptrdiff_t>(y) * image.width;
        const SFloatPoint* src = field.data() + static_cast<ptrdiff_t>(y) * image.width;
        for (int x = 0; x < image.width; ++x) {
            const SFloatPoint s = src[x];
            // Written so that NaN takes the general sampler.
            const bool inside = s.x >= 0.0f && s.x < insideX && s.y >= 0.0f && s.y < insideY;
            out[x] = static_cast<uint8_t>(inside ? SampleInside(work, image.width, s.x, s.y)
                                                 : image.SampleBilinear(s.x, s.y));
        }
    }
    image.backgroundValue = savedBackground;
}
