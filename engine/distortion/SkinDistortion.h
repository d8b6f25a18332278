#pragma once

#include <cmath>

#include "platform/math/Elementary.h"

// Skin distortion: a close-contact ellipse stays in place, the skin outside a band around it
// moves rigidly (translation and rotation), and across the band the displacement grows
// smoothly. D(p) = p + psi(s(p)) (T(p) - p), s the shape value (1 on the ellipse), psi the
// brake, T the rigid motion. Points are x right, y down, in canvas pixels.
//
// Step 7 of the engine (GenerationEngine::ApplySkinDistortion) feeds it as follows:
//   distortionSolver (created once, distortionSolverReady)  -> SDistortionParams::solver
//   fxX, fxY, fxA, fxB                                       -> MakeContactEllipse
//   elast, distTrX, distTrY, distRcX, distRcY, distAngle     -> MakeDistortionParams
//   pressureImage copy                                       -> RemapImage(image, params, 255)
//   contactTemplate copy                                     -> CMinutiaeTemplate::ApplyDistortion(params)
//   dirMapContact copy                                       -> CDirMat::ApplyDistortion(&params)
//   clean ridge image copy                                   -> RemapImage(image, params, -1)
//   frequency image copy, dirMapContact                      -> CDirMat::ApplyDistortionWithFrequency
// No step of the distortion draws random values.

class CDistortionSolver;

struct SFloatPoint {
    float x;
    float y;
};

// Shape value of a point (below 1 inside the close-contact region, 1 on its border).
using DistortionShapeFunction = double (*)(const SFloatPoint& p, const void* userData);
// Gradient of the shape value at a point whose value is s.
using DistortionShapeGradient = SFloatPoint (*)(const SFloatPoint& p, const void* userData, float s);

// The close-contact ellipse (user data of the ellipse shape functions): centre and semi-axes in
// pixels; the semi-axes are positive.
struct SContactEllipse {
    float x;
    float y;
    float a;  // semi-axis along x
    float b;  // semi-axis along y
};

// One distortion.
struct SDistortionParams {
    float k = 0;  // elasticity: width of the transition band in shape units
    float tx = 0;
    float ty = 0;  // translation, pixels
    float cx = 0;
    float cy = 0;     // rotation centre, pixels
    float angle = 0;  // rotation, degrees
    DistortionShapeFunction shapeFunction = nullptr;
    DistortionShapeGradient shapeGradient = nullptr;
    const void* userData = nullptr;
    float cos = 1;  // cached by SetDistortionRotation
    float sin = 0;
    // Workspace of the inverse map, owned by the caller (one per engine). When null, every
    // operation that needs the inverse makes its own for the duration of the call.
    CDistortionSolver* solver = nullptr;
};

// Throws std::invalid_argument unless both semi-axes are positive.
SContactEllipse MakeContactEllipse(float centreX, float centreY, float semiAxisX, float semiAxisY);
// The step-7 record over the ellipse shape of *ellipse, which must outlive it; the ellipse is
// checked as by MakeContactEllipse.
SDistortionParams MakeDistortionParams(const SContactEllipse* ellipse, float elast, float distTrX,
                                       float distTrY, float distRcX, float distRcY, float distAngle,
                                       CDistortionSolver* solver);

// sqrt(((x - cx)/a)^2 + ((y - cy)/b)^2); userData is an SContactEllipse.
double EllipseShapeFunction(const SFloatPoint& p, const void* ellipse);
// Computed in double precision from the float coordinates; callers use it as a float.
inline double EllipseShapeValue(const SFloatPoint& p, const SContactEllipse& e) {
    const double u = (static_cast<double>(p.x) - e.x) / e.a;
    const double v = (static_cast<double>(p.y) - e.y) / e.b;
    return std::sqrt(u * u + v * v);
}
// The shape value as a float, the ellipse's computed in line.
inline float ShapeValue(const SDistortionParams& d, const SFloatPoint& p) {
    if (d.shapeFunction == EllipseShapeFunction)
        return static_cast<float>(EllipseShapeValue(p, *static_cast<const SContactEllipse*>(d.userData)));
    return static_cast<float>(d.shapeFunction(p, d.userData));
}
// Its gradient, with s replaced by 1e-4 near the centre.
SFloatPoint EllipseShapeGradient(const SFloatPoint& p, const void* ellipse, float s);

inline constexpr double kDistortionBrakePi = 3.1415;  // the brake's constant, not pi

// psi(s): 0 up to s = 1, rising as a half cosine to 1 at s = k + 1; and its derivative.
inline float DistortionBrake(float s, float k) {
    if (s <= 1.0f)
        return 0.0f;
    if (s >= k + 1.0f)
        return 1.0f;
    return static_cast<float>(
        (1.0 - corvel::math::Cos(static_cast<double>(s - 1.0f) * kDistortionBrakePi / k)) * 0.5);
}
float DistortionBrakeDerivative(float s, float k);

// Caches the cosine and sine of the rotation; every operation calls it before the maps below.
void SetDistortionRotation(SDistortionParams& params);
// T(p), or T^-1(p) when inverse is set (cached cosine and sine).
inline SFloatPoint RigidTransformPoint(const SDistortionParams& d, const SFloatPoint& p, bool inverse) {
    if (!inverse) {
        const float dx = p.x - d.cx;
        const float dy = p.y - d.cy;
        return SFloatPoint{d.cx + d.cos * dx - d.sin * dy + d.tx, d.cy + d.cos * dy + d.sin * dx + d.ty};
    }
    const float dx = p.x - d.cx - d.tx;
    const float dy = p.y - d.cy - d.ty;
    return SFloatPoint{d.cx + d.cos * dx + d.sin * dy, d.cy + d.cos * dy - d.sin * dx};
}
// D(p).
inline SFloatPoint DistortPoint(const SFloatPoint& p, const SDistortionParams& d) {
    const float psi = DistortionBrake(ShapeValue(d, p), d.k);
    const SFloatPoint t = RigidTransformPoint(d, p, false);
    return SFloatPoint{p.x + psi * (t.x - p.x), p.y + psi * (t.y - p.y)};
}
// Jacobian of D at a point from the brake psi there, its derivative dpsi, the shape gradient g and
// (ex, ey) = T(p) - p; J as in DistortionJacobian.
inline void JacobianFromBrake(const SDistortionParams& d, const SFloatPoint& g, double ex, double ey,
                              double psi, double dpsi, double J[4]) {
    const double c = d.cos;
    const double sn = d.sin;
    J[0] = ex * g.x * dpsi + (c - 1.0) * psi + 1.0;
    J[1] = ex * g.y * dpsi - sn * psi;
    J[2] = ey * g.x * dpsi + sn * psi;
    J[3] = ey * g.y * dpsi + (c - 1.0) * psi + 1.0;
}
// Jacobian of D at p: J[0] = J11, J[1] = J12, J[2] = J21, J[3] = J22.
void DistortionJacobian(const SDistortionParams& params, const SFloatPoint& p, double J[4]);
// The same where the shape value s of p is known.
void DistortionJacobianAt(const SDistortionParams& params, const SFloatPoint& p, float s, double J[4]);
// J (cos a, -sin a) at p.
void DistortDirection(const SDistortionParams& params, const SFloatPoint& p, double a, double out[2]);
// Orientation theta (radians, counter-clockwise on screen) at p carried through D.
double DistortOrientation(const SFloatPoint& p, double theta, const SDistortionParams& params);
// b times the length of the image across direction a carried through D at p.
double DirectionStretch(const SFloatPoint& p, double a, double b, const SDistortionParams& params);
// DirectionStretch for the angle a of the doubled-angle vector (sin2, cos2), any length, taken as
// 0.5 atan2(sin2, cos2): no trigonometry where D is rigid or the identity, and none for the
// direction in the band. Equal to DirectionStretch up to rounding.
double DirectionStretchDoubled(const SFloatPoint& p, double sin2, double cos2, double b,
                               const SDistortionParams& params);
// The point p with D(p) = target, searched from start; a point that the solvers cannot reach
// within their tolerances is the global method's last point.
SFloatPoint InverseDistortPoint(const SFloatPoint& target, const SDistortionParams& params,
                                const SFloatPoint& start);

inline float Square(float x) {
    return x * x;
}
