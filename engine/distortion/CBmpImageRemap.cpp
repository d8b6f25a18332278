// The image warp of the skin distortion (a CBmpImage operation kept with the model it inverts).
#include <cstring>
#include <memory>

#include "engine/distortion/CDistortionSolver.h"
#include "engine/distortion/SkinDistortion.h"
#include "foundation/image/CBmpImage.h"

void CBmpImage::Remap(SDistortionParams& params, int background) {
    if (pixels == nullptr)
        return;
    std::unique_ptr<CDistortionSolver> local;
    CDistortionSolver* solver = params.solver;
    if (solver == nullptr) {
        local = std::make_unique<CDistortionSolver>();
        solver = local.get();
    }
    const uint8_t savedBackground = backgroundValue;
    if (background != -1)
        backgroundValue = static_cast<uint8_t>(background);
    std::memcpy(workBuffer.get(), pixels, static_cast<size_t>(pixelCount));
    SetDistortionRotation(params);

    // Each solve starts from the solution of the neighbour to the left, or above for a row's
    // first pixel, so that the band's Newton iterations start close to their root.
    SFloatPoint rowStart{0.0f, 0.0f};
    for (int y = 0; y < height; ++y) {
        uint8_t* out = pixels + static_cast<ptrdiff_t>(y) * width;
        const float fy = static_cast<float>(y);
        SFloatPoint src = rowStart;
        for (int x = 0; x < width; ++x) {
            const SFloatPoint target{static_cast<float>(x), fy};
            src = solver->Inverse(target, params, src);
            if (x == 0)
                rowStart = src;
            out[x] = static_cast<uint8_t>(SampleBilinear(src.x, src.y));
        }
    }
    backgroundValue = savedBackground;
}
