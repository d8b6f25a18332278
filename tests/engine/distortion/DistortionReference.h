#pragma once

// Plain versions of the distortion's warps, written out from the model with the public solver
// interface: the oracles of the fast paths.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "engine/dirmat/CDirMat.h"
#include "engine/distortion/SkinDistortion.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/minutiae/CMinutiaeTemplate.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/RoundHalfAway.h"
#include "foundation/solver/NewtonSolver.h"
#include "foundation/solver/NumericArrays.h"

namespace distortion_reference {

struct SReferenceSystem {
    SFloatPoint target;
    const SDistortionParams* d;
};

inline void ReferenceFunc(int, float x[], float f[], void* user) {
    const SReferenceSystem& sys = *static_cast<const SReferenceSystem*>(user);
    const SFloatPoint q = DistortPoint({x[1], x[2]}, *sys.d);
    f[1] = q.x - sys.target.x;
    f[2] = q.y - sys.target.y;
}

inline void ReferenceFuncJac(float x[], int n, float f[], float** J, void* user) {
    ReferenceFunc(n, x, f, user);
    double j[4];
    DistortionJacobian(*static_cast<const SReferenceSystem*>(user)->d, {x[1], x[2]}, j);
    J[1][1] = static_cast<float>(j[0]);
    J[1][2] = static_cast<float>(j[1]);
    J[2][1] = static_cast<float>(j[2]);
    J[2][2] = static_cast<float>(j[3]);
}

inline SFloatPoint ReferenceInverse(CNewtonWorkspace& ws, float* x, SFloatPoint target,
                                    const SDistortionParams& d, SFloatPoint start) {
    if (DistortionBrake(static_cast<float>(d.shapeFunction(target, d.userData)), d.k) == 0.0f)
        return target;
    const SFloatPoint q = RigidTransformPoint(d, target, true);
    if (DistortionBrake(static_cast<float>(d.shapeFunction(q, d.userData)), d.k) == 1.0f)
        return q;
    SReferenceSystem sys{target, &d};
    x[1] = start.x;
    x[2] = start.y;
    int check = 0;
    newton_global(ws, x, 2, &check, ReferenceFunc, &sys);
    SFloatPoint r{x[1], x[2]};
    const SFloatPoint dr = DistortPoint(r, d);
    if (std::fabs(target.x - dr.x) + std::fabs(target.y - dr.y) > 1.0f) {
        x[1] = start.x;
        x[2] = start.y;
        if (newton_simple(ws, 80, x, 2, 0.001f, 0.001f, ReferenceFuncJac, &sys) == 1)
            r = SFloatPoint{x[1], x[2]};
    }
    return r;
}

// The solver workspaces of the reference, allocated as the model's glue does.
struct SReferenceSolver {
    SReferenceSolver() {
        jacobian_fd_alloc(ws, 2);
        lu_decompose_alloc(ws, 2);
        newton_simple_alloc(ws, 2);
        newton_global_alloc(ws, 2);
        x = vector(1, 2);
    }
    ~SReferenceSolver() { vector_free(x, 1, 2); }
    SReferenceSolver(const SReferenceSolver&) = delete;
    SReferenceSolver& operator=(const SReferenceSolver&) = delete;
    CNewtonWorkspace ws;
    float* x;
};

// The source of every pixel of a w x h grid, row by row, each searched from the left
// neighbour's solution (a row's first pixel: from the one above).
inline std::vector<SFloatPoint> ReferenceField(int w, int h, SDistortionParams d) {
    SetDistortionRotation(d);
    SReferenceSolver solver;
    std::vector<SFloatPoint> field(static_cast<size_t>(w) * static_cast<size_t>(h));
    SFloatPoint rowFirst{0, 0}, left{0, 0};
    for (int y = 0; y < h; ++y)
        for (int xx = 0; xx < w; ++xx) {
            const SFloatPoint target{static_cast<float>(xx), static_cast<float>(y)};
            const SFloatPoint start = xx > 0 ? left : (y > 0 ? rowFirst : target);
            left = ReferenceInverse(solver.ws, solver.x, target, d, start);
            if (xx == 0)
                rowFirst = left;
            field[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(xx)] = left;
        }
    return field;
}

inline CBmpImage ReferenceRemapOnField(const CBmpImage& source, const std::vector<SFloatPoint>& field,
                                       int background) {
    CBmpImage out = source;
    CBmpImage work = source;
    work.backgroundValue = background != -1 ? static_cast<uint8_t>(background) : source.backgroundValue;
    std::copy(source.pixels, source.pixels + source.pixelCount, work.workBuffer.get());
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            const SFloatPoint src =
                field[static_cast<size_t>(y) * static_cast<size_t>(source.width) + static_cast<size_t>(x)];
            out.SetPixel(y, x, static_cast<uint8_t>(work.SampleBilinear(src.x, src.y)));
        }
    out.backgroundValue = source.backgroundValue;
    return out;
}

inline CBmpImage ReferenceRemap(const CBmpImage& source, const SDistortionParams& d, int background) {
    return ReferenceRemapOnField(source, ReferenceField(source.width, source.height, d), background);
}

// One pixel of the frequency image through the distortion before it becomes a byte: the value
// sampled at the source point and the stretch across the ridges there (the value is their
// product), undefined where the orientation is. Where the sample is 0 so is the value, and the
// orientation is looked up only by CompleteReferenceFrequency.
struct SReferenceFrequency {
    SFloatPoint source{};
    int sample = 0;
    bool defined = false;
    double stretch = 0.0;
    double Value() const { return defined ? sample * stretch : 0.0; }
};

// The orientation from map and the stretch of d (its rotation cached) at r's source point.
inline void CompleteReferenceFrequency(const CDirMat& map, const SDistortionParams& d,
                                       SReferenceFrequency* r) {
    const float ef = static_cast<float>(g_Resolution / 125);
    const SFloatPoint src = r->source;
    const double t = map.Interpolate(src.x / ef - 0.5f, src.y / ef - 0.5f, 0.0);
    r->defined = t != kUndefinedAngle;
    r->stretch = r->defined ? DirectionStretch(src, t, 1.0, d) : 0.0;
}

// The frequency image through the distortion: orientation read from map at each source point.
inline std::vector<SReferenceFrequency> ReferenceFrequencyValuesOnField(const CDirMat& map,
                                                                        const CBmpImage& freq,
                                                                        const std::vector<SFloatPoint>& field,
                                                                        SDistortionParams d) {
    std::vector<SReferenceFrequency> out(static_cast<size_t>(freq.width) * static_cast<size_t>(freq.height));
    SetDistortionRotation(d);
    for (size_t i = 0; i < out.size(); ++i) {
        SReferenceFrequency& r = out[i];
        r.source = field[i];
        r.sample = SampleBilinear(freq, r.source.x, r.source.y);
        if (r.sample > 0)
            CompleteReferenceFrequency(map, d, &r);
    }
    return out;
}

// The sample is truncated: the samples within kSampleReach pixels of p, which a source point
// that another solver puts that close may read.
inline constexpr float kSampleReach = 0.01f;

inline void ReferenceSampleRange(const CBmpImage& freq, SFloatPoint p, int* low, int* high) {
    *low = *high = SampleBilinear(freq, p.x, p.y);
    // The extremes of the bilinear interpolation over a small square lie at its corners.
    for (const float dy : {-kSampleReach, kSampleReach})
        for (const float dx : {-kSampleReach, kSampleReach}) {
            const int near = SampleBilinear(freq, p.x + dx, p.y + dy);
            *low = std::min(*low, near);
            *high = std::max(*high, near);
        }
}

// The byte of a frequency value: truncated, at most 255.
inline uint8_t FrequencyByte(double v) {
    if (!(v <= 255.0))
        v = 255.0;
    return static_cast<uint8_t>(v);
}

// The image of the values, of freq's size.
inline CBmpImage ReferenceFrequencyBytes(const CBmpImage& freq,
                                         const std::vector<SReferenceFrequency>& values) {
    CBmpImage out = freq;
    for (int i = 0; i < out.pixelCount; ++i)
        out.pixels[i] = FrequencyByte(values[static_cast<size_t>(i)].Value());
    return out;
}

inline CBmpImage ReferenceFrequencyOnField(const CDirMat& map, const CBmpImage& freq,
                                           const std::vector<SFloatPoint>& field, SDistortionParams d) {
    return ReferenceFrequencyBytes(freq, ReferenceFrequencyValuesOnField(map, freq, field, d));
}

// The orientation map through the distortion: each cell centre's source, turned by the Jacobian.
inline CDirMat ReferenceDirMat(const CDirMat& map, SDistortionParams d) {
    CDirMat out(map);
    SetDistortionRotation(d);
    SReferenceSolver solver;
    const float ef = static_cast<float>(g_Resolution / 125);
    SFloatPoint rowStart{0.5f * ef, 0.5f * ef};
    for (int j = 0; j < map.GetHeight(); ++j) {
        SFloatPoint src = rowStart;
        for (int k = 0; k < map.GetWidth(); ++k) {
            const SFloatPoint centre{(static_cast<float>(k) + 0.5f) * ef,
                                     (static_cast<float>(j) + 0.5f) * ef};
            src = ReferenceInverse(solver.ws, solver.x, centre, d, src);
            if (k == 0)
                rowStart = src;
            const double t = map.Interpolate(src.x / ef - 0.5f, src.y / ef - 0.5f, 0.0);
            *out.At(j, k) = t == kUndefinedAngle ? kUndefinedAngle : DistortOrientation(src, t, d);
        }
    }
    return out;
}

// A minutia through the distortion before rounding: its point and a tip 0.014 x dpi pixels along
// its direction carried through D, the angle (degrees, counter-clockwise on screen, 0 .. 360)
// that of the tip seen from the point.
struct SReferenceMinutia {
    int32_t id;
    int32_t type;
    double x;
    double y;
    double angle;
};

inline std::vector<SReferenceMinutia> ReferenceMinutiae(const CMinutiaeTemplate& t, SDistortionParams d) {
    SetDistortionRotation(d);
    const double tip = 0.014 * t.dpi;
    std::vector<SReferenceMinutia> out;
    for (const SMinutia& m : t.minutiae) {
        const double a = m.angle * (std::numbers::pi / 180.0);
        const SFloatPoint p0{static_cast<float>(m.x), static_cast<float>(m.y)};
        const SFloatPoint p1{static_cast<float>(m.x + std::cos(a) * tip),
                             static_cast<float>(m.y - std::sin(a) * tip)};
        const SFloatPoint q0 = DistortPoint(p0, d);
        const SFloatPoint q1 = DistortPoint(p1, d);
        double angle = std::atan2(static_cast<double>(q0.y) - q1.y, static_cast<double>(q1.x) - q0.x) *
                       (180.0 / std::numbers::pi);
        if (angle < 0.0)
            angle += 360.0;
        out.push_back({m.id, m.type, q0.x, q0.y, angle});
    }
    return out;
}

// The singularities through the distortion, rounded to pixels half away from zero.
inline std::vector<SSingularity> ReferenceSingularities(const CMinutiaeTemplate& t, SDistortionParams d) {
    SetDistortionRotation(d);
    std::vector<SSingularity> out;
    for (const SSingularity& s : t.singularities) {
        const SFloatPoint q = DistortPoint({static_cast<float>(s.x), static_cast<float>(s.y)}, d);
        out.push_back(
            {static_cast<int16_t>(RoundHalfAway(q.x)), static_cast<int16_t>(RoundHalfAway(q.y)), s.type});
    }
    return out;
}

}  // namespace distortion_reference
