// Minutiae and singularities pushed through the skin distortion.
#include <cmath>

#include "engine/distortion/SkinDistortion.h"
#include "engine/minutiae/CMinutiaeTemplate.h"
#include "foundation/random/RoundHalfAway.h"
#include "platform/math/Elementary.h"

namespace {

constexpr double kDegToRad = 0.0174532925;
constexpr double kRadToDeg = 57.29577957855229;
// Distance of the direction tip, pixels per dpi (7 pixels at 500 dpi): the new direction
// follows the local deformation, not only the rotation.
constexpr float kTipLengthPerDpi = 0.014f;

}  // namespace

void CMinutiaeTemplate::ApplyDistortion(SDistortionParams& d) {
    SetDistortionRotation(d);
    const float tipLength = static_cast<float>(dpi) * kTipLengthPerDpi;
    for (SMinutia& m : minutiae) {
        const SFloatPoint p0{static_cast<float>(m.x), static_cast<float>(m.y)};
        const float a = static_cast<float>(m.angle * kDegToRad);
        const float ca = static_cast<float>(corvel::math::Cos(static_cast<double>(a)));
        const float sa = static_cast<float>(corvel::math::Sin(static_cast<double>(a)));
        const SFloatPoint p1{p0.x + ca * tipLength, p0.y - sa * tipLength};
        const SFloatPoint q0 = DistortPoint(p0, d);
        const SFloatPoint q1 = DistortPoint(p1, d);
        m.x = static_cast<int16_t>(RoundHalfAway(q0.x));
        m.y = static_cast<int16_t>(RoundHalfAway(q0.y));
        // Rows grow downward, so the on-screen angle uses the negated y difference.
        float angle = static_cast<float>(corvel::math::Atan2(q0.y - q1.y, q1.x - q0.x) * kRadToDeg);
        if (angle < 0.0f)
            angle += 360.0f;
        m.angle = angle;
    }
    for (SSingularity& s : singularities) {
        const SFloatPoint q = DistortPoint(SFloatPoint{static_cast<float>(s.x), static_cast<float>(s.y)}, d);
        s.x = static_cast<int16_t>(RoundHalfAway(q.x));
        s.y = static_cast<int16_t>(RoundHalfAway(q.y));
    }
}
