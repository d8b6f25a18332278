// The orientation field and the frequency image carried through the skin distortion.
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/dirmat/CDirMat.h"
#include "engine/distortion/CDistortionSolver.h"
#include "engine/distortion/SkinDistortion.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"

namespace {

constexpr double kMaxFrequencyValue = 255.0;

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

// The doubled-angle vectors of a field computed once per call; Interpolate gives the value of
// CDirMat::Interpolate (offset 0) by the same operations in the same order, reading the
// vectors from the table instead of taking sin 2t and cos 2t for four corners per point.
class CDoubledAngleTable {
  public:
    explicit CDoubledAngleTable(const CDirMat& m)
        : width_(m.GetWidth()),
          height_(m.GetHeight()),
          cells_(static_cast<size_t>(width_) * static_cast<size_t>(height_)) {
        for (int r = 0; r < height_; ++r) {
            const double* row = m.At(r, 0);
            SCell* out = &cells_[static_cast<size_t>(r) * static_cast<size_t>(width_)];
            for (int c = 0; c < width_; ++c) {
                out[c].defined = row[c] != kUndefinedAngle;
                out[c].sin2 = out[c].defined ? std::sin(2.0 * row[c]) : 0.0;
                out[c].cos2 = out[c].defined ? std::cos(2.0 * row[c]) : 0.0;
            }
        }
    }

    double Interpolate(float x, float y) const {
        if (!(x >= -1.0f && x < static_cast<float>(width_) && y >= -1.0f && y < static_cast<float>(height_)))
            return kUndefinedAngle;
        const float fx0 = std::floor(x);
        const float fy0 = std::floor(y);
        const float fx1 = fx0 + 1.0f;
        const float fy1 = fy0 + 1.0f;
        const int x0 = static_cast<int>(fx0);
        const int y0 = static_cast<int>(fy0);
        // Corners 00, 10, 01, 11; one outside the field is undefined.
        double sn[4];
        double cs[4];
        bool allDefined = false;
        if (x0 >= 0 && x0 < width_ - 1 && y0 >= 0 && y0 < height_ - 1) {
            // All four inside: read them without the bounds tests.
            const SCell* c0 =
                &cells_[static_cast<size_t>(y0) * static_cast<size_t>(width_) + static_cast<size_t>(x0)];
            const SCell* c1 = c0 + width_;
            const SCell* corners[4] = {c0, c0 + 1, c1, c1 + 1};
            allDefined = true;
            for (int i = 0; i < 4; ++i) {
                sn[i] = corners[i]->sin2;
                cs[i] = corners[i]->cos2;
                allDefined = allDefined && corners[i]->defined;
            }
        }
        // With every corner defined the mean below would replace none of them.
        if (!allDefined && !FillCorners(x0, y0, sn, cs))
            return kUndefinedAngle;
        const float w00 = (fy1 - y) * (fx1 - x);
        const float w10 = (fy1 - y) * (x - fx0);
        const float w01 = (fx1 - x) * (y - fy0);
        const float w11 = (x - fx0) * (y - fy0);
        const double s = w00 * sn[0] + w10 * sn[1] + w01 * sn[2] + w11 * sn[3];
        const double c = w00 * cs[0] + w10 * cs[1] + w01 * cs[2] + w11 * cs[3];
        return 0.5 * std::atan2(s, c) + kNoOffset;
    }

  private:
    static constexpr double kNoOffset = 0.0;  // added as CDirMat::Interpolate adds its offset (-0 becomes +0)
    struct SCell {
        double sin2;
        double cos2;
        bool defined;
    };
    // The corners of (x0, y0), an undefined one taking the mean vector of the defined ones;
    // false when none is defined.
    bool FillCorners(int x0, int y0, double sn[4], double cs[4]) const {
        const bool defined[4] = {Corner(x0, y0, &sn[0], &cs[0]), Corner(x0 + 1, y0, &sn[1], &cs[1]),
                                 Corner(x0, y0 + 1, &sn[2], &cs[2]), Corner(x0 + 1, y0 + 1, &sn[3], &cs[3])};
        double sumSin = 0.0;
        double sumCos = 0.0;
        int count = 0;
        for (int i = 0; i < 4; ++i) {
            if (defined[i]) {
                sumSin += sn[i];
                sumCos += cs[i];
                ++count;
            }
        }
        if (count == 0)
            return false;
        const double meanSin = sumSin / count;
        const double meanCos = sumCos / count;
        for (int i = 0; i < 4; ++i) {
            if (!defined[i]) {
                sn[i] = meanSin;
                cs[i] = meanCos;
            }
        }
        return true;
    }
    bool Corner(int col, int row, double* s, double* c) const {
        if (col < 0 || col >= width_ || row < 0 || row >= height_)
            return false;
        const SCell& v =
            cells_[static_cast<size_t>(row) * static_cast<size_t>(width_) + static_cast<size_t>(col)];
        *s = v.sin2;
        *c = v.cos2;
        return v.defined;
    }
    int width_;
    int height_;
    std::vector<SCell> cells_;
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

}  // namespace

void CDirMat::ApplyDistortion(SDistortionParams* d) {
    const CDoubledAngleTable copy(*this);
    SetDistortionRotation(*d);
    CSolverForCall solver(d->solver);
    const float ef = static_cast<float>(g_Resolution / 125);
    SFloatPoint rowStart{0.5f * ef, 0.5f * ef};
    for (int j = 0; j < height; ++j) {
        SFloatPoint src = rowStart;
        double* row = At(j, 0);
        for (int k = 0; k < width; ++k) {
            const SFloatPoint centre{(static_cast<float>(k) + 0.5f) * ef,
                                     (static_cast<float>(j) + 0.5f) * ef};
            src = (*solver).Inverse(centre, *d, src);
            if (k == 0)
                rowStart = src;
            const double t = copy.Interpolate(src.x / ef - 0.5f, src.y / ef - 0.5f);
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
    const CDoubledAngleTable orientations(*this);
    const float insideX = static_cast<float>(w - 1);
    const float insideY = static_cast<float>(freqImage->height - 1);
    // The same solves as the warp of an image of this size, shared with it.
    const std::vector<SFloatPoint>& field = (*solver).SourceField(*d, w, freqImage->height);
    for (int j = 0; j < freqImage->height; ++j) {
        uint8_t* out = freqImage->pixels + static_cast<ptrdiff_t>(j) * w;
        const SFloatPoint* source = field.data() + static_cast<ptrdiff_t>(j) * w;
        for (int k = 0; k < w; ++k) {
            const SFloatPoint src = source[k];
            const bool inside = src.x >= 0.0f && src.x < insideX && src.y >= 0.0f && src.y < insideY;
            const int f = inside ? SampleInside(copy, src.x, src.y) : SampleBilinear(copy, src.x, src.y);
            const double t = orientations.Interpolate(src.x / ef - 0.5f, src.y / ef - 0.5f);
            double v = 0.0;
            if (t != kUndefinedAngle) {
                v = DirectionStretch(src, t, f, *d);
                // Also catches a NaN, whose conversion to an integer would be undefined.
                if (!(v <= kMaxFrequencyValue))
                    v = kMaxFrequencyValue;
            }
            out[k] = static_cast<uint8_t>(v);
        }
    }
}
