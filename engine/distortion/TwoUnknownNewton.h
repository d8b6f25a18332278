#pragma once

// newton_global and newton_simple for two unknowns with every vector and matrix in locals, for
// the per-pixel inverse of the distortion. Each step performs the operations of the solvers in
// foundation/solver (NewtonKernels.h) in the same order on the same float and double values,
// so the results are identical; only the workspace arrays and the loops over n are gone.

#include <cmath>

#include "foundation/solver/NewtonKernels.h"

namespace two_unknown_newton {

struct SVec2 {
    float a;  // element 1
    float b;  // element 2
};

// Row-major 2 x 2 matrix: r1c1 r1c2 / r2c1 r2c2.
struct SMat2 {
    float m11, m12, m21, m22;
};

using newton_kernels::Larger;

inline float LargestAbs(const SVec2& v) {
    return Larger(std::fabs(v.b), Larger(std::fabs(v.a), 0.0f));
}

inline float HalfNormSq(const SVec2& f) {
    float sum = 0.0f;
    sum += f.a * f.a;
    sum += f.b * f.b;
    return 0.5f * sum;
}

// LuDecompose followed by LuSolve of b; false when a row of a is zero (b then untouched).
inline bool LuSolve(SMat2 a, SVec2& b) {
    float big1 = 0.0f;
    if (std::fabs(a.m11) > big1)
        big1 = std::fabs(a.m11);
    if (std::fabs(a.m12) > big1)
        big1 = std::fabs(a.m12);
    if (big1 == 0.0f)
        return false;
    const float scale1 = 1.0f / big1;
    float big2 = 0.0f;
    if (std::fabs(a.m21) > big2)
        big2 = std::fabs(a.m21);
    if (std::fabs(a.m22) > big2)
        big2 = std::fabs(a.m22);
    if (big2 == 0.0f)
        return false;
    const float scale2 = 1.0f / big2;

    // Column 1: the pivot row, a later row winning a tie; rows swapped when it is row 2.
    float big = 0.0f;
    int pivot = 1;
    if (scale1 * std::fabs(a.m11) >= big) {
        big = scale1 * std::fabs(a.m11);
        pivot = 1;
    }
    if (scale2 * std::fabs(a.m21) >= big)
        pivot = 2;
    if (pivot != 1) {
        float t = a.m21;
        a.m21 = a.m11;
        a.m11 = t;
        t = a.m22;
        a.m22 = a.m12;
        a.m12 = t;
    }
    if (a.m11 == 0.0f)
        a.m11 = newton_kernels::kTinyPivot;
    a.m21 *= 1.0f / a.m11;
    // Column 2: row 2 is the only candidate.
    a.m22 = a.m22 - a.m21 * a.m12;
    if (a.m22 == 0.0f)
        a.m22 = newton_kernels::kTinyPivot;

    // Forward substitution with the row interchange, the sum skipped before a nonzero element.
    float s1 = pivot == 2 ? b.b : b.a;
    float other = pivot == 2 ? b.a : b.b;
    const bool started = s1 != 0.0f;
    float s2 = other;
    if (started)
        s2 -= a.m21 * s1;
    // Back substitution.
    s2 = s2 / a.m22;
    s1 = (s1 - a.m12 * s2) / a.m11;
    b = SVec2{s1, s2};
    return true;
}

// The global method from x; residuals(x, f) fills f. check as newton_global sets it.
template <class Residuals>
void NewtonGlobal(SVec2& x, int* check, Residuals&& residuals) {
    using namespace newton_kernels;
    SVec2 fvec;
    residuals(x, fvec);
    float f = HalfNormSq(fvec);
    if (LargestAbs(fvec) < kFirstResidualTest) {
        *check = 0;
        return;
    }
    float sum = 0.0f;
    sum += x.a * x.a;
    sum += x.b * x.b;
    const float stpmax = kMaxStepScale * Larger(std::sqrt(sum), 2.0f);

    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        // Forward-difference Jacobian, column by column.
        SMat2 J;
        {
            const float t = x.a;
            float h = static_cast<float>(std::fabs(t) * kFdStep);
            if (h == 0.0f)
                h = static_cast<float>(kFdStep);
            x.a = t + h;
            h = x.a - t;
            SVec2 g;
            residuals(x, g);
            x.a = t;
            const float inv = 1.0f / h;
            J.m11 = (g.a - fvec.a) * inv;
            J.m21 = (g.b - fvec.b) * inv;
        }
        {
            const float t = x.b;
            float h = static_cast<float>(std::fabs(t) * kFdStep);
            if (h == 0.0f)
                h = static_cast<float>(kFdStep);
            x.b = t + h;
            h = x.b - t;
            SVec2 g;
            residuals(x, g);
            x.b = t;
            const float inv = 1.0f / h;
            J.m12 = (g.a - fvec.a) * inv;
            J.m22 = (g.b - fvec.b) * inv;
        }
        SVec2 grad;
        grad.a = 0.0f;
        grad.a += J.m11 * fvec.a;
        grad.a += J.m21 * fvec.b;
        grad.b = 0.0f;
        grad.b += J.m12 * fvec.a;
        grad.b += J.m22 * fvec.b;
        const SVec2 xold = x;
        const float fold = f;
        SVec2 p{-fvec.a, -fvec.b};
        if (!LuSolve(J, p))
            return;

        // Line search along p.
        *check = 0;
        float len = 0.0f;
        len += p.a * p.a;
        len += p.b * p.b;
        len = std::sqrt(len);
        if (len > stpmax) {
            const float shrink = stpmax / len;
            p.a *= shrink;
            p.b *= shrink;
        }
        float slope = 0.0f;
        slope += grad.a * p.a;
        slope += grad.b * p.b;
        float test = 0.0f;
        test = Larger(std::fabs(p.a) / Larger(std::fabs(xold.a), 1.0f), test);
        test = Larger(std::fabs(p.b) / Larger(std::fabs(xold.b), 1.0f), test);
        const float lambdaMin = static_cast<float>(static_cast<double>(1.0f / test) * kStepTolerance);
        float lambda = 1.0f;
        float lambda2 = 0.0f;
        float f2 = 0.0f;
        for (;;) {
            x.a = xold.a + lambda * p.a;
            x.b = xold.b + lambda * p.b;
            residuals(x, fvec);
            f = HalfNormSq(fvec);
            if (!(lambda >= lambdaMin)) {
                x = xold;
                *check = 1;
                break;
            }
            if (static_cast<double>(fold) + static_cast<double>(lambda) * slope * kSufficientDecrease >= f)
                break;
            float next;
            if (lambda == 1.0f) {
                next = -slope / (2.0f * (f - fold - slope));
            } else {
                const float r1 = f - fold - lambda * slope;
                const float r2 = f2 - fold - lambda2 * slope;
                const float qa = (r1 / (lambda * lambda) - r2 / (lambda2 * lambda2)) / (lambda - lambda2);
                const float qb = (lambda * r2 / (lambda2 * lambda2) - lambda2 * r1 / (lambda * lambda)) /
                                 (lambda - lambda2);
                if (qa == 0.0f) {
                    next = -slope / (2.0f * qb);
                } else {
                    float disc = static_cast<float>(static_cast<double>(qb) * qb -
                                                    3.0 * qa * static_cast<double>(slope));
                    if (disc < 0.0f)
                        disc = kNegativeDiscriminant;
                    next = (std::sqrt(disc) - qb) / (3.0f * qa);
                }
                const float half = 0.5f * lambda;
                if (next > half)
                    next = half;
            }
            if (std::isinf(next))
                next = 0.0f;
            lambda2 = lambda;
            f2 = f;
            lambda = Larger(next, static_cast<float>(0.1 * lambda));
        }

        if (LargestAbs(fvec) < kResidualTolerance) {
            *check = 0;
            return;
        }
        if (*check != 0) {
            const float den = Larger(f, 0.5f * 2.0f);
            float gtest = 0.0f;
            gtest = Larger(std::fabs(grad.a) * Larger(std::fabs(x.a), 1.0f) / den, gtest);
            gtest = Larger(std::fabs(grad.b) * Larger(std::fabs(x.b), 1.0f) / den, gtest);
            *check = gtest < kGradientTolerance ? 1 : 0;
            return;
        }
        float xtest = 0.0f;
        xtest = Larger(std::fabs(x.a - xold.a) / Larger(std::fabs(x.a), 1.0f), xtest);
        xtest = Larger(std::fabs(x.b - xold.b) / Larger(std::fabs(x.b), 1.0f), xtest);
        if (xtest < kStepTolerance)
            return;
    }
}

// The plain Newton iteration; residualsAndJacobian(x, f, J) fills f and J. Returns as
// newton_simple: 0 residuals converged, 1 steps converged, -1 otherwise.
template <class ResidualsAndJacobian>
int NewtonSimple(int ntrial, SVec2& x, float tolx, float tolf, ResidualsAndJacobian&& residualsAndJacobian) {
    for (int k = 0; k < ntrial; ++k) {
        SVec2 f;
        SMat2 J;
        residualsAndJacobian(x, f, J);
        float errf = 0.0f;
        errf += std::fabs(f.a);
        errf += std::fabs(f.b);
        if (errf <= tolf)
            return 0;
        SVec2 p{-f.a, -f.b};
        if (!LuSolve(J, p))
            return -1;
        float errx = 0.0f;
        errx += std::fabs(p.a);
        x.a += p.a;
        errx += std::fabs(p.b);
        x.b += p.b;
        if (errx <= tolx)
            return 1;
    }
    return -1;
}

}  // namespace two_unknown_newton
