// The orientation field and the frequency image carried through the skin distortion.
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/dirmat/CDirMat.h"
#include "engine/dirmat/DoubledAngleField.h"
#include "engine/distortion/CDistortionSolver.h"
#include "engine/distortion/SkinDistortion.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"

namespace {

constexpr double kMaxFrequencyValue = 255.0;
// cos and sin of twice the turn across a direction (2 x 1.57075, not pi).
constexpr double kAcrossDoubledCos = -0.9999999957076562;
constexpr double kAcrossDoubledSin = 9.265358966049026e-05;

// The caller's solver, or one that lives for the call.
class CSolverForCall {
  public:
    explicit CSolverForCall(CDistortionSolver* solver) : solver_(solver) {
        if (solver_ == nullptr) {
            local_ = std::make_unique<CDistortionSolver>();
            solver_ = local_.get();
        }
    }
    CDistortionSolver& operator*() const { return *solver_; }

  private:
    CDistortionSolver* solver_;
    std::unique_ptr<CDistortionSolver> local_;
};

// SampleBilinear(image, x, y) for 0 <= x < width - 1, 0 <= y < height - 1: the same sums; there
// the four pixels lie inside and the floor is the truncation.
inline int SampleInside(const CBmpImage& image, float x, float y) {
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const float fx0 = static_cast<float>(x0);
    const float fy0 = static_cast<float>(y0);
    const float fx1 = fx0 + 1.0f;
    const float fy1 = fy0 + 1.0f;
    const uint8_t* p = image.pixels + static_cast<ptrdiff_t>(y0) * image.width + x0;
    const float p00 = p[0];
    const float p10 = p[1];
    const float p01 = p[image.width];
    const float p11 = p[image.width + 1];
    const float v =
        (p01 * (fx1 - x) + p11 * (x - fx0)) * (y - fy0) + (p00 * (fx1 - x) + p10 * (x - fx0)) * (fy1 - y);
    return static_cast<int>(v);
}

// DirectionStretchDoubled where the shape value s of p lies in the band: the squared length of
// J u for the unit vector u across the direction, a quadratic form in the doubled angle, so no
// half angle is formed. Equal to it up to rounding.
double StretchInBand(const SFloatPoint& p, float s, double sin2, double cos2, double b,
                     const SDistortionParams& d) {
    double J[4];
    DistortionJacobianAt(d, p, s, J);
    const double r = std::sqrt(sin2 * sin2 + cos2 * cos2);
    double c2 = 1.0;
    double s2 = 0.0;
    if (r > 0.0) {
        c2 = cos2 / r;
        s2 = sin2 / r;
    }
    // u = (cos f, -sin f), f the direction's angle plus the turn across it.
    const double cos2f = c2 * kAcrossDoubledCos - s2 * kAcrossDoubledSin;
    const double sin2f = s2 * kAcrossDoubledCos + c2 * kAcrossDoubledSin;
    const double a = J[0] * J[0] + J[2] * J[2];
    const double c = J[1] * J[1] + J[3] * J[3];
    const double m = J[0] * J[1] + J[2] * J[3];
    const double q = 0.5 * ((a + c) + (a - c) * cos2f) - m * sin2f;
    return b * std::sqrt(q > 0.0 ? q : 0.0);
}

}  // namespace

void CDirMat::ApplyDistortion(SDistortionParams* d) {
    const dirmat_detail::CDoubledAngleField copy(*this);
    SetDistortionRotation(*d);
    CSolverForCall solver(d->solver);
    const float ef = static_cast<float>(g_Resolution / 125);
    const std::vector<SFloatPoint>& sources = (*solver).CellSources(*d, width, height, ef);
    for (int j = 0; j < height; ++j) {
        double* row = At(j, 0);
        const SFloatPoint* source = sources.data() + static_cast<ptrdiff_t>(j) * width;
        for (int k = 0; k < width; ++k) {
            const SFloatPoint src = source[k];
            const double t = copy.Interpolate(src.x / ef - 0.5f, src.y / ef - 0.5f, 0.0);
            row[k] = t == kUndefinedAngle ? kUndefinedAngle : DistortOrientation(src, t, *d);
        }
    }
}

void CDirMat::ApplyDistortionWithFrequency(CBmpImage* freqImage, SDistortionParams* d) const {
    const CBmpImage copy(*freqImage);
    SetDistortionRotation(*d);
    CSolverForCall solver(d->solver);
    const float ef = static_cast<float>(g_Resolution / 125);
    const int w = freqImage->width;
    const dirmat_detail::CDoubledAngleField orientations(*this);
    const float insideX = static_cast<float>(w - 1);
    const float insideY = static_cast<float>(freqImage->height - 1);
    const float bandEnd = d->k + 1.0f;
    const double rigidStretch =
        std::sqrt(static_cast<double>(d->cos) * d->cos + static_cast<double>(d->sin) * d->sin);
    // The same solves as the warp of an image of this size, shared with it.
    const std::vector<SFloatPoint>& field = (*solver).SourceField(*d, w, freqImage->height);
    const std::vector<CDistortionSolver::SNearBand>& nearRows = (*solver).NearBandRows();
    for (int j = 0; j < freqImage->height; ++j) {
        uint8_t* out = freqImage->pixels + static_cast<ptrdiff_t>(j) * w;
        const SFloatPoint* source = field.data() + static_cast<ptrdiff_t>(j) * w;
        const CDistortionSolver::SNearBand near = nearRows[static_cast<size_t>(j)];
        for (int k = 0; k < w; ++k) {
            const SFloatPoint src = source[k];
            const bool inside = src.x >= 0.0f && src.x < insideX && src.y >= 0.0f && src.y < insideY;
            const int f = inside ? SampleInside(copy, src.x, src.y) : SampleBilinear(copy, src.x, src.y);
            // No ridges here (outside the finger): every stretch of 0 is 0.
            if (f == 0) {
                out[k] = 0;
                continue;
            }
            const float cellX = src.x / ef - 0.5f;
            const float cellY = src.y / ef - 0.5f;
            // Outside the band the stretch does not depend on the orientation; far from it the
            // source is plainly past the band's end.
            const double column = k;
            if (!near.any || column < near.lo || column > near.hi) {
                out[k] = static_cast<uint8_t>(orientations.Defined(cellX, cellY) ? f * rigidStretch : 0.0);
                continue;
            }
            const float s = ShapeValue(*d, src);
            double sin2 = 0.0;
            double cos2 = 0.0;
            double v = 0.0;
            if (s <= 1.0f || s >= bandEnd) {
                if (orientations.Defined(cellX, cellY))
                    v = s <= 1.0f ? f : f * rigidStretch;
            } else if (orientations.InterpolateVector(cellX, cellY, &sin2, &cos2)) {
                v = StretchInBand(src, s, sin2, cos2, f, *d);
                // Also catches a NaN, whose conversion to an integer would be undefined.
                if (!(v <= kMaxFrequencyValue))
                    v = kMaxFrequencyValue;
            }
            out[k] = static_cast<uint8_t>(v);
        }
    }
}
