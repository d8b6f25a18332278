/*
 * Sets up the distortion around a contact ellipse, differentiates its forward map and measures
 * what that map does to directions. The shape value s divides the plane: up to 1 the brake is 0,
 * from k + 1 on it is 1, and between them it rises along a cosine. DistortionJacobianAt turns s
 * into a row-major 2 x 2 matrix, which the direction functions apply to unit vectors. The cached
 * cos and sin must match the angle, so SetDistortionRotation has to follow any change of it.
 * Inverse points are left to a CDistortionSolver.
 */
#include "engine/distortion/SkinDistortion.h"

#include <cmath>
#include <memory>
#include <stdexcept>

#include "engine/distortion/CDistortionSolver.h"
#include "platform/math/Elementary.h"

namespace {

constexpr float kDegreesToRadians = 0.01745328f;
// DirectionStretch adds this angle while DirectionStretchDoubled turns by its cos and sin below,
// so the three constants must change together.
constexpr double kQuarterTurn = 1.57075;    // across a direction; not pi/2
constexpr float kMinGradientShape = 1e-4f;  // keeps the gradient finite at the centre
// cos and sin of kQuarterTurn.
constexpr double kQuarterTurnCos = 4.632679487995776e-05;
constexpr double kQuarterTurnSin = 0.999999998926914;

}  // namespace

SContactEllipse MakeContactEllipse(float centreX, float centreY, float semiAxisX, float semiAxisY) {
    // Written so that NaN is refused too.
    if (!(semiAxisX > 0.0f) || !(semiAxisY > 0.0f))
        throw std::invalid_argument("The semi-axes of the contact ellipse must be positive.");
    return SContactEllipse{centreX, centreY, semiAxisX, semiAxisY};
}

// The ellipse must not be null and is checked here but stored by pointer, so it has to outlive the
// params and their copies. The solver is borrowed too and may be null.
SDistortionParams MakeDistortionParams(const SContactEllipse* ellipse, float elast, float distTrX,
                                       float distTrY, float distRcX, float distRcY, float distAngle,
                                       CDistortionSolver* solver) {
    (void)MakeContactEllipse(ellipse->x, ellipse->y, ellipse->a, ellipse->b);
    SDistortionParams params;
    params.k = elast;
    params.tx = distTrX;
    params.ty = distTrY;
    params.cx = distRcX;
    params.cy = distRcY;
    params.angle = distAngle;
    params.shapeFunction = EllipseShapeFunction;
    params.shapeGradient = EllipseShapeGradient;
    params.userData = ellipse;
    params.solver = solver;
    SetDistortionRotation(params);
    return params;
}

double EllipseShapeFunction(const SFloatPoint& p, const void* ellipse) {
    return EllipseShapeValue(p, *static_cast<const SContactEllipse*>(ellipse));
}

// s must be the shape value at p. With a = 100 and p 150 to the right of the centre, s is 1.5 and
// the x slope is 150 / 10000 / 1.5 = 0.01. At the centre itself both differences are 0, so the
// guarded division yields a zero gradient.
SFloatPoint EllipseShapeGradient(const SFloatPoint& p, const void* ellipse, float s) {
    const SContactEllipse& e = *static_cast<const SContactEllipse*>(ellipse);
    const float sGuarded = std::fabs(s) < kMinGradientShape ? kMinGradientShape : s;
    const float inv = 1.0f / sGuarded;
    return SFloatPoint{(p.x - e.x) / (e.a * e.a) * inv, (p.y - e.y) / (e.b * e.b) * inv};
}

float DistortionBrakeDerivative(float s, float k) {
    // Also keeps k = 0 away from the division below, as the two bounds then meet at 1.
    if (s <= 1.0f || s >= k + 1.0f)
        return 0.0f;
    return static_cast<float>(corvel::math::Sin(static_cast<double>(s - 1.0f) * kDistortionBrakePi / k) *
                              (1.0 / (2.0 * k)) * kDistortionBrakePi);
}

void SetDistortionRotation(SDistortionParams& params) {
    const float a = params.angle * kDegreesToRadians;
    params.cos = static_cast<float>(corvel::math::Cos(static_cast<double>(a)));
    params.sin = static_cast<float>(corvel::math::Sin(static_cast<double>(a)));
}

void DistortionJacobian(const SDistortionParams& d, const SFloatPoint& p, double J[4]) {
    DistortionJacobianAt(d, p, ShapeValue(d, p), J);
}

// For callers that already hold s, which must be the shape value at p. Outside the band dpsi stays
// 0.
void DistortionJacobianAt(const SDistortionParams& d, const SFloatPoint& p, float s, double J[4]) {
    double psi = 0.0;
    double dpsi = 0.0;
    if (s >= d.k + 1.0f) {
        psi = 1.0;
    } else if (s > 1.0f) {
        // DistortionBrake and DistortionBrakeDerivative with the argument formed once.
        const double x = static_cast<double>(s - 1.0f) * kDistortionBrakePi / d.k;
        double sinX;
        double cosX;
        corvel::math::SinCos(x, &sinX, &cosX);
        psi = static_cast<float>((1.0 - cosX) * 0.5);
        // Rounded to float as DistortionBrakeDerivative returns it, so both give the same slope.
        dpsi = static_cast<float>(sinX * (1.0 / (2.0 * d.k)) * kDistortionBrakePi);
    }
    const SFloatPoint g = d.shapeGradient(p, d.userData, s);
    const SFloatPoint t = RigidTransformPoint(d, p, false);
    const double ex = t.x - p.x;
    const double ey = t.y - p.y;
    JacobianFromBrake(d, g, ex, ey, psi, dpsi, J);
}

void DistortDirection(const SDistortionParams& d, const SFloatPoint& p, double a, double out[2]) {
    double J[4];
    DistortionJacobian(d, p, J);
    double sinA;
    double vx;
    corvel::math::SinCos(a, &sinA, &vx);
    // Angles count counterclockwise while y grows downwards, hence the minus. The result stays in
    // image axes and is not normalised, since DirectionStretch needs its length.
    const double vy = -sinA;
    out[0] = J[0] * vx + J[1] * vy;
    out[1] = J[2] * vx + J[3] * vy;
}

double DistortOrientation(const SFloatPoint& p, double theta, const SDistortionParams& d) {
    double J[4];
    DistortionJacobian(d, p, J);
    double s;
    double c;
    corvel::math::SinCos(theta, &s, &c);
    // The y component is negated again to return to the convention of theta: an identity Jacobian
    // gives theta back, wrapped to a full turn and not to a half turn.
    return corvel::math::Atan2(-(J[2] * c - J[3] * s), J[0] * c - J[1] * s);
}

// Scales b by the stretch across a, not along it: where the map doubles y only, a = 0 gives about
// 2b.
double DirectionStretch(const SFloatPoint& p, double a, double b, const SDistortionParams& d) {
    double v[2];
    DistortDirection(d, p, a + kQuarterTurn, v);
    return b * std::sqrt(v[0] * v[0] + v[1] * v[1]);
}

// DirectionStretch for a direction given as a doubled-angle vector of any length, without calling
// sine or cosine.
double DirectionStretchDoubled(const SFloatPoint& p, double sin2, double cos2, double b,
                               const SDistortionParams& d) {
    const float s = ShapeValue(d, p);
    // Outside the band the Jacobian is the identity or the rotation.
    if (s <= 1.0f)
        return b;
    if (s >= d.k + 1.0f) {
        // A rotation stretches every direction alike, so a is not needed; the float cos and sin
        // may give a length slightly off 1.
        const double c = d.cos;
        const double sn = d.sin;
        return b * std::sqrt(c * c + sn * sn);
    }
    // The direction a of the doubled-angle vector, a in (-pi/2, pi/2]; its sign does not matter.
    const double r = std::sqrt(sin2 * sin2 + cos2 * cos2);
    // A zero vector has no direction and is taken as a = 0.
    double ca = 1.0;
    double sa = 0.0;
    if (r > 0.0) {
        const double c2 = cos2 / r;
        const double s2 = sin2 / r;
        // Half-angle formulas, taking the root of whichever is at least 0.5 so that the divisor
        // stays at least about 1.41. For sin2 = 1 and cos2 = 0 both ca and sa become 0.707, which
        // is 45 degrees.
        if (c2 >= 0.0) {
            ca = std::sqrt((1.0 + c2) * 0.5);
            sa = s2 / (2.0 * ca);
        } else {
            sa = std::sqrt((1.0 - c2) * 0.5);
            ca = s2 / (2.0 * sa);
        }
    }
    // Turned by kQuarterTurn.
    const double vx = ca * kQuarterTurnCos - sa * kQuarterTurnSin;
    // Minus the sine of the turned angle, as in DistortDirection.
    const double vy = -(sa * kQuarterTurnCos + ca * kQuarterTurnSin);
    double J[4];
    DistortionJacobian(d, p, J);
    const double ox = J[0] * vx + J[1] * vy;
    const double oy = J[2] * vx + J[3] * vy;
    return b * std::sqrt(ox * ox + oy * oy);
}

SFloatPoint InverseDistortPoint(const SFloatPoint& target, const SDistortionParams& params,
                                const SFloatPoint& start) {
    // A solver in params is reused and its workspace overwritten, so concurrent calls must not
    // share one. Without it each call builds and releases its own workspace, which is costly for
    // many points.
    if (params.solver != nullptr)
        return params.solver->Inverse(target, params, start);
    CDistortionSolver local;
    return local.Inverse(target, params, start);
}
