#include "engine/distortion/SkinDistortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/distortion/CDistortionSolver.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A contact ellipse on the 672 x 816 canvas (500 dpi, third area) with a batch-like motion.
struct DistortionFixture : ::testing::Test {
    SContactEllipse ellipse = MakeContactEllipse(336.0f, 408.0f, 67.2f, 116.57f);
    CDistortionSolver solver;
    SDistortionParams Params(float tx, float ty, float angle, float k = 1.6f) {
        return MakeDistortionParams(&ellipse, k, tx, ty, 336.0f, 408.0f, angle, &solver);
    }
    float Shape(float x, float y) { return static_cast<float>(EllipseShapeFunction({x, y}, &ellipse)); }
};

TEST(DistortionBrakeTest, RisesSmoothlyAcrossTheBand) {
    const float k = 1.6f;
    EXPECT_EQ(DistortionBrake(0.0f, k), 0.0f);
    EXPECT_EQ(DistortionBrake(1.0f, k), 0.0f);
    EXPECT_NEAR(DistortionBrake(1.0f + k / 2, k), 0.5f, 1e-4f);
    EXPECT_EQ(DistortionBrake(1.0f + k, k), 1.0f);
    EXPECT_EQ(DistortionBrake(7.0f, k), 1.0f);
    // Just inside the band the value is near its ends (the 3.1415 constant keeps it below 1).
    EXPECT_LT(DistortionBrake(1.0001f, k), 1e-6f);
    EXPECT_GT(DistortionBrake(1.0f + k - 1e-4f, k), 0.9999f);
    // The derivative vanishes outside the band and matches the slope inside it.
    EXPECT_EQ(DistortionBrakeDerivative(0.9f, k), 0.0f);
    EXPECT_EQ(DistortionBrakeDerivative(2.6f, k), 0.0f);
    for (float s : {1.2f, 1.8f, 2.3f}) {
        const float h = 1e-3f;
        const float slope = (DistortionBrake(s + h, k) - DistortionBrake(s - h, k)) / (2 * h);
        EXPECT_NEAR(DistortionBrakeDerivative(s, k), slope, 2e-3f) << s;
    }
    // Zero elasticity: a step at the ellipse, never a division by zero.
    EXPECT_EQ(DistortionBrake(1.0f, 0.0f), 0.0f);
    EXPECT_EQ(DistortionBrake(1.01f, 0.0f), 1.0f);
    EXPECT_EQ(DistortionBrakeDerivative(1.01f, 0.0f), 0.0f);
}

TEST(ContactEllipseTest, SemiAxesMustBePositive) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float bad[][2] = {{0.0f, 10.0f}, {10.0f, 0.0f}, {-3.0f, 10.0f}, {10.0f, -0.5f}, {nan, 10.0f}};
    for (const auto& axes : bad) {
        try {
            (void)MakeContactEllipse(100.0f, 100.0f, axes[0], axes[1]);
            ADD_FAILURE() << axes[0] << " x " << axes[1] << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "The semi-axes of the contact ellipse must be positive.");
        }
        // A flat ellipse handed straight to the record is refused as well.
        const SContactEllipse flat{100.0f, 100.0f, axes[0], axes[1]};
        EXPECT_THROW((void)MakeDistortionParams(&flat, 1.6f, 0, 0, 0, 0, 0, nullptr), std::invalid_argument);
    }
}

TEST_F(DistortionFixture, ShapeAndGradient) {
    EXPECT_FLOAT_EQ(Shape(336.0f + 67.2f, 408.0f), 1.0f);
    EXPECT_FLOAT_EQ(Shape(336.0f, 408.0f - 116.57f), 1.0f);
    EXPECT_FLOAT_EQ(Shape(336.0f + 2 * 67.2f, 408.0f), 2.0f);
    // Gradient: analytic against central differences; finite at the centre.
    const SFloatPoint p{400.0f, 300.0f};
    const float s = Shape(p.x, p.y);
    const SFloatPoint g = EllipseShapeGradient(p, &ellipse, s);
    EXPECT_NEAR(g.x, (Shape(p.x + 0.5f, p.y) - Shape(p.x - 0.5f, p.y)) / 1.0f, 1e-4f);
    EXPECT_NEAR(g.y, (Shape(p.x, p.y + 0.5f) - Shape(p.x, p.y - 0.5f)) / 1.0f, 1e-4f);
    const SFloatPoint g0 = EllipseShapeGradient({336.0f, 408.0f}, &ellipse, 0.0f);
    EXPECT_EQ(g0.x, 0.0f);
    EXPECT_EQ(g0.y, 0.0f);
    const SFloatPoint g1 = EllipseShapeGradient({336.001f, 408.0f}, &ellipse, 1e-5f);
    EXPECT_TRUE(std::isfinite(g1.x));
}

TEST_F(DistortionFixture, RigidMotion) {
    // Translation only: a plain shift.
    SDistortionParams d = Params(5.0f, -3.0f, 0.0f);
    SFloatPoint t = RigidTransformPoint(d, {10.0f, 20.0f}, false);
    EXPECT_EQ(t.x, 15.0f);
    EXPECT_EQ(t.y, 17.0f);
    // A positive angle turns clockwise on screen (y down): east goes to south.
    d = Params(0.0f, 0.0f, 90.0f);
    t = RigidTransformPoint(d, {336.0f + 10.0f, 408.0f}, false);
    EXPECT_NEAR(t.x, 336.0f, 1e-3f);
    EXPECT_NEAR(t.y, 418.0f, 1e-3f);
    EXPECT_NEAR(d.cos, 0.0f, 2e-6f);  // 0.01745328 per degree falls just short of pi/2
    EXPECT_NEAR(d.sin, 1.0f, 1e-6f);
    // The inverse undoes the forward map.
    d = Params(7.5f, -9.0f, 6.0f);
    for (const SFloatPoint p : {SFloatPoint{0, 0}, SFloatPoint{671, 815}, SFloatPoint{100.5f, 700.25f}}) {
        const SFloatPoint q = RigidTransformPoint(d, RigidTransformPoint(d, p, false), true);
        EXPECT_NEAR(q.x, p.x, 1e-3f);
        EXPECT_NEAR(q.y, p.y, 1e-3f);
    }
}

TEST_F(DistortionFixture, ForwardMapRegions) {
    const SDistortionParams d = Params(8.0f, -10.0f, 6.0f);
    // Inside the ellipse nothing moves.
    for (const SFloatPoint p : {SFloatPoint{336, 408}, SFloatPoint{390, 408}, SFloatPoint{336, 300}}) {
        const SFloatPoint q = DistortPoint(p, d);
        EXPECT_EQ(q.x, p.x);
        EXPECT_EQ(q.y, p.y);
    }
    // Beyond the band the rigid motion applies in full.
    const SFloatPoint far{20.0f, 30.0f};
    const SFloatPoint q = DistortPoint(far, d);
    const SFloatPoint t = RigidTransformPoint(d, far, false);
    EXPECT_FLOAT_EQ(q.x, t.x);
    EXPECT_FLOAT_EQ(q.y, t.y);
    // Zero displacement: the identity everywhere, whatever the elasticity.
    for (float k : {0.0f, 0.3f, 1.6f, 2.5f}) {
        const SDistortionParams id = Params(0.0f, 0.0f, 0.0f, k);
        for (const SFloatPoint p : {SFloatPoint{450, 408}, SFloatPoint{336, 200}, SFloatPoint{3, 5}}) {
            const SFloatPoint r = DistortPoint(p, id);
            EXPECT_EQ(r.x, p.x);
            EXPECT_EQ(r.y, p.y);
        }
    }
    // Zero elasticity: no band, the skin just outside the ellipse moves rigidly.
    const SDistortionParams hard = Params(8.0f, -10.0f, 6.0f, 0.0f);
    const SFloatPoint edge{336.0f + 68.0f, 408.0f};
    const SFloatPoint moved = DistortPoint(edge, hard);
    EXPECT_FLOAT_EQ(moved.x, RigidTransformPoint(hard, edge, false).x);
}

TEST_F(DistortionFixture, JacobianMatchesTheForwardMap) {
    const SDistortionParams d = Params(8.0f, -10.0f, 6.0f);
    // In the band, against central differences of D.
    for (const SFloatPoint p : {SFloatPoint{450, 408}, SFloatPoint{336, 600}, SFloatPoint{250, 300}}) {
        const float s = Shape(p.x, p.y);
        ASSERT_GT(s, 1.1f);
        ASSERT_LT(s, 2.5f);
        double J[4];
        DistortionJacobian(d, p, J);
        const float h = 0.25f;
        const SFloatPoint xp = DistortPoint({p.x + h, p.y}, d), xm = DistortPoint({p.x - h, p.y}, d);
        const SFloatPoint yp = DistortPoint({p.x, p.y + h}, d), ym = DistortPoint({p.x, p.y - h}, d);
        EXPECT_NEAR(J[0], (xp.x - xm.x) / (2 * h), 2e-3);
        EXPECT_NEAR(J[2], (xp.y - xm.y) / (2 * h), 2e-3);
        EXPECT_NEAR(J[1], (yp.x - ym.x) / (2 * h), 2e-3);
        EXPECT_NEAR(J[3], (yp.y - ym.y) / (2 * h), 2e-3);
    }
    // Where psi = 0 the Jacobian is the identity and orientations and lengths are kept.
    double J[4];
    DistortionJacobian(d, {340.0f, 410.0f}, J);
    EXPECT_EQ(J[0], 1.0);
    EXPECT_EQ(J[1], 0.0);
    EXPECT_EQ(J[2], 0.0);
    EXPECT_EQ(J[3], 1.0);
    for (double theta : {0.3, 2.0, -1.2, 3.0}) {
        EXPECT_NEAR(DistortOrientation({340.0f, 410.0f}, theta, d), theta, 1e-12);
        EXPECT_NEAR(DirectionStretch({340.0f, 410.0f}, theta, 100.0, d), 100.0, 1e-9);
    }
    // In the rigid region an orientation turns by minus the angle (clockwise on screen).
    const double a = 6.0 * 0.01745328;
    EXPECT_NEAR(DistortOrientation({20.0f, 30.0f}, 0.5, d), 0.5 - a, 1e-6);
    EXPECT_NEAR(DirectionStretch({20.0f, 30.0f}, 0.5, 100.0, d), 100.0, 1e-4);
    double v[2];
    DistortDirection(d, {20.0f, 30.0f}, 0.0, v);
    EXPECT_NEAR(v[0], std::cos(a), 1e-6);
    EXPECT_NEAR(v[1], std::sin(a), 1e-6);
    EXPECT_EQ(Square(-3.0f), 9.0f);
    (void)kPi;
}

TEST_F(DistortionFixture, InverseUndoesTheForwardMap) {
    const SDistortionParams d = Params(8.0f, -10.0f, 6.0f);
    int bandPoints = 0;
    for (float y = 150.0f; y < 700.0f; y += 17.0f) {
        for (float x = 150.0f; x < 560.0f; x += 13.0f) {
            const SFloatPoint p{x, y};
            const SFloatPoint q = DistortPoint(p, d);
            // Started from a neighbour's position, as the warps do.
            const SFloatPoint r = InverseDistortPoint(q, d, SFloatPoint{x - 1.0f, y});
            EXPECT_NEAR(r.x, p.x, 2e-2f) << x << ", " << y;
            EXPECT_NEAR(r.y, p.y, 2e-2f) << x << ", " << y;
            const float s = Shape(x, y);
            bandPoints += s > 1.0f && s < 2.6f;
        }
    }
    EXPECT_GT(bandPoints, 300);
    // Close-contact and rigid targets are answered without a solve, exactly.
    const SFloatPoint inside{350.0f, 420.0f};
    const SFloatPoint r = InverseDistortPoint(inside, d, SFloatPoint{0, 0});
    EXPECT_EQ(r.x, inside.x);
    EXPECT_EQ(r.y, inside.y);
    const SFloatPoint far{20.0f, 30.0f};
    const SFloatPoint rf = InverseDistortPoint(far, d, far);
    const SFloatPoint tf = RigidTransformPoint(d, far, true);
    EXPECT_EQ(rf.x, tf.x);
    EXPECT_EQ(rf.y, tf.y);
}

TEST_F(DistortionFixture, InverseOfTheIdentity) {
    const SDistortionParams d = Params(0.0f, 0.0f, 0.0f);
    for (const SFloatPoint t :
         {SFloatPoint{336, 408}, SFloatPoint{450, 408}, SFloatPoint{336, 620}, SFloatPoint{5, 5}}) {
        const SFloatPoint r = InverseDistortPoint(t, d, SFloatPoint{t.x - 1.0f, t.y});
        EXPECT_NEAR(r.x, t.x, 1e-3f);
        EXPECT_NEAR(r.y, t.y, 1e-3f);
    }
}

TEST_F(DistortionFixture, WorkspaceOfTheCallerOrOfTheCall) {
    SDistortionParams d = Params(8.0f, -10.0f, 6.0f);
    const SFloatPoint target{455.0f, 300.0f};
    const SFloatPoint withOwn = InverseDistortPoint(target, d, target);
    d.solver = nullptr;
    const SFloatPoint withLocal = InverseDistortPoint(target, d, target);
    EXPECT_EQ(withOwn.x, withLocal.x);
    EXPECT_EQ(withOwn.y, withLocal.y);
    // Two workspaces side by side (two engines) are independent.
    CDistortionSolver other;
    const SFloatPoint a = solver.Inverse(target, d, target);
    const SFloatPoint b = other.Inverse(target, d, target);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
}

}  // namespace
