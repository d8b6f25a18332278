/*
 * Solves small nonlinear systems by Newton's method. NewtonGlobal builds a finite-difference
 * Jacobian, factors it, solves for the step and lets LineSearch shorten that step until the half
 * squared residual norm falls enough; NewtonSimple takes full steps with a Jacobian supplied by
 * the caller. Both use the LU pair, where LuSolve must get the matrix and indx as LuDecompose left
 * them. The buffers come from a CNewtonWorkspace whose groups must be allocated for at least n
 * beforehand.
 */
#pragma once

// The algorithms of the Newton solvers as templates: N > 0 fixes the system size at compile
// time (the loops unroll), N = 0 takes it at run time; the callables are inlined. Every
// instance performs the same operations in the same order, so all give identical results.
// The plain functions of NewtonSolver.h are the N = 0 instances.

#include <cmath>

#include "foundation/solver/NewtonSolver.h"

namespace newton_kernels {

inline constexpr float kTinyPivot = 1e-20f;
inline constexpr double kFdStep = 1e-4;
// line search
inline constexpr double kSufficientDecrease = 1e-4;
// Bounds relative steps twice: it sets the line search's smallest lambda and ends NewtonGlobal
// when x hardly moves.
inline constexpr double kStepTolerance = 1e-7;
inline constexpr float kNegativeDiscriminant = 1e-5f;
// global method
inline constexpr double kResidualTolerance = 1e-4;
inline constexpr double kFirstResidualTest = 1.0000000000000002e-6;  // 0.01 x the residual tolerance
inline constexpr float kMaxStepScale = 100.0f;
inline constexpr double kGradientTolerance = 1e-6;
inline constexpr int kMaxIterations = 400;

// The larger of a and b; b when a is NaN, so a NaN never survives a clamp.
inline float Larger(float a, float b) {
    return a > b ? a : b;
}

template <int N>
inline int Size(int n) {
    return N > 0 ? N : n;
}

template <int N>
float LargestAbs(const float v[], int n) {
    float largest = 0.0f;
    for (int i = 1; i <= Size<N>(n); ++i)
        largest = Larger(std::fabs(v[i]), largest);
    return largest;
}

// Works column by column. U ends up on and above the diagonal and L below it, with L's unit
// diagonal left unstored. The rows (1, 2) and (4, 2) have scales 0.5 and 0.25, so the pivot test
// compares 0.5 with 1 and swaps them; a becomes (4, 2) and (0.25, 1.5), with indx = (2, 2) and d =
// -1.
template <int N>
int LuDecompose(float* scale, float** a, int nRun, int indx[], float* d) {
    const int n = Size<N>(nRun);
    *d = 1.0f;
    for (int i = 1; i <= n; ++i) {
        float big = 0.0f;
        for (int j = 1; j <= n; ++j) {
            const float v = std::fabs(a[i][j]);
            if (v > big)
                big = v;
        }
        // Happens before any elimination, so a return of 0 leaves a and indx untouched.
        if (big == 0.0f)
            return 0;
        scale[i] = 1.0f / big;
    }
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i < j; ++i) {
            float sum = a[i][j];
            for (int k = 1; k < i; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        float big = 0.0f;
        int pivot = j;  // stays j when every candidate is NaN
        for (int i = j; i <= n; ++i) {
            float sum = a[i][j];
            for (int k = 1; k < j; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            const float v = scale[i] * std::fabs(sum);
            if (v >= big) {  // a later row wins a tie
                big = v;
                pivot = i;
            }
        }
        // Whole rows are exchanged, including the factors already stored to the left. Row j's
        // scale moves along to pivot; scale[j] is not read again.
        if (pivot != j) {
            for (int k = 1; k <= n; ++k) {
                const float t = a[pivot][k];
                a[pivot][k] = a[j][k];
                a[j][k] = t;
            }
            *d = -*d;
            scale[pivot] = scale[j];
        }
        indx[j] = pivot;
        if (a[j][j] == 0.0f)
            a[j][j] = kTinyPivot;
        if (j != n) {
            const float inv = 1.0f / a[j][j];
            for (int i = j + 1; i <= n; ++i)
                a[i][j] *= inv;
        }
    }
    return 1;
}

template <int N>
void LuSolve(float** a, int nRun, const int indx[], float b[]) {
    const int n = Size<N>(nRun);
    int first = 0;  // first row with a nonzero right-hand side; the sums start there
    // Forward substitution applies the row exchanges on the way: the value for row i is at ip, and
    // b[i] moves there for a later row. With the factors of the example at LuDecompose and b = (3,
    // 6), this loop leaves (6, 1.5) and the next one gives (1, 1).
    for (int i = 1; i <= n; ++i) {
        const int ip = indx[i];
        float sum = b[ip];
        b[ip] = b[i];
        if (first != 0) {
            for (int j = first; j < i; ++j)
                sum -= a[i][j] * b[j];
        } else if (sum != 0.0f) {
            first = i;
        }
        b[i] = sum;
    }
    for (int i = n; i >= 1; --i) {
        float sum = b[i];
        for (int j = i + 1; j <= n; ++j)
            sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
}

// residuals(x, g) fills g[1..n].
template <int N, class Residuals>
void JacobianFd(float* g, int nRun, float x[], const float f[], float** J, Residuals&& residuals) {
    const int n = Size<N>(nRun);
    for (int j = 1; j <= n; ++j) {
        const float t = x[j];
        // The step grows with x: about 2e-4 at x = 2. At x = 0 it would vanish, so the plain 1e-4
        // is used.
        float h = static_cast<float>(std::fabs(t) * kFdStep);
        if (h == 0.0f)
            h = static_cast<float>(kFdStep);
        x[j] = t + h;
        h = x[j] - t;  // the step actually taken
        // g must be a different buffer from f, which is still read for each column.
        residuals(x, g);
        x[j] = t;
        const float inv = 1.0f / h;
        for (int i = 1; i <= n; ++i)
            J[i][j] = (g[i] - f[i]) * inv;
    }
}

// objective(x) returns the function value at x.
template <int N, class Objective>
void LineSearch(int nRun, const float xold[], float fold, const float g[], float p[], float x[], float* f,
                float stpmax, int* check, Objective&& objective) {
    const int n = Size<N>(nRun);
    *check = 0;
    float sum = 0.0f;
    for (int i = 1; i <= n; ++i)
        sum += p[i] * p[i];
    sum = std::sqrt(sum);
    // Shortens p itself to length stpmax, so the caller sees the shorter step and slope has to be
    // computed after this.
    if (sum > stpmax) {
        const float shrink = stpmax / sum;
        for (int i = 1; i <= n; ++i)
            p[i] *= shrink;
    }
    float slope = 0.0f;
    for (int i = 1; i <= n; ++i)
        slope += g[i] * p[i];
    float test = 0.0f;
    for (int i = 1; i <= n; ++i)
        test = Larger(std::fabs(p[i]) / Larger(std::fabs(xold[i]), 1.0f), test);
    // At this lambda no component moves by more than 1e-7 relative to the larger of its size and
    // 1: test = 0.5 gives 2e-7. A zero step gives infinity, which ends the search after one
    // evaluation.
    const float lambdaMin = static_cast<float>(static_cast<double>(1.0f / test) * kStepTolerance);
    float lambda = 1.0f;
    float lambda2 = 0.0f;
    float f2 = 0.0f;
    for (;;) {
        for (int i = 1; i <= n; ++i)
            x[i] = xold[i] + lambda * p[i];
        *f = objective(x);
        // Written so that a NaN lambdaMin also ends the search.
        if (!(lambda >= lambdaMin)) {
            for (int i = 1; i <= n; ++i)
                x[i] = xold[i];
            *check = 1;
            return;
        }
        // Accepts when f has dropped by at least 1e-4 of what the slope predicts. A NaN value
        // fails this, and the search goes on with a tenth of lambda.
        if (static_cast<double>(fold) + static_cast<double>(lambda) * slope * kSufficientDecrease >= *f)
            return;
        float next;
        if (lambda == 1.0f) {
            // Minimum of the parabola through fold, its slope and the value at 1: fold = 1, slope
            // = -2 and f = 3 give 2 / 8 = 0.25.
            next = -slope / (2.0f * (*f - fold - slope));
        } else {
            // Later trials fit a cubic to the last two points; r1 and r2 are what the values leave
            // over the straight line from fold.
            const float r1 = *f - fold - lambda * slope;
            const float r2 = f2 - fold - lambda2 * slope;
            const float a = (r1 / (lambda * lambda) - r2 / (lambda2 * lambda2)) / (lambda - lambda2);
            const float b =
                (lambda * r2 / (lambda2 * lambda2) - lambda2 * r1 / (lambda * lambda)) / (lambda - lambda2);
            if (a == 0.0f) {
                next = -slope / (2.0f * b);
            } else {
                float disc =
                    static_cast<float>(static_cast<double>(b) * b - 3.0 * a * static_cast<double>(slope));
                if (disc < 0.0f)
                    disc = kNegativeDiscriminant;
                next = (std::sqrt(disc) - b) / (3.0f * a);
            }
            // Together with the floor below, this holds the next lambda between a tenth and a half
            // of the present one.
            const float half = 0.5f * lambda;
            if (next > half)
                next = half;
        }
        // An infinite trial step would never shrink again; treat it like a NaN one.
        if (std::isinf(next))
            next = 0.0f;
        lambda2 = lambda;
        f2 = *f;
        lambda = Larger(next, static_cast<float>(0.1 * lambda));
    }
}

// residuals(x, f) fills f[1..n]. The half squared norm evaluates into ws.globalResiduals.
template <int N, class Residuals>
void NewtonGlobal(CNewtonWorkspace& ws, float x[], int nRun, int* check, Residuals&& residuals) {
    const int n = Size<N>(nRun);
    int* indx = ws.globalIndex;
    float** J = ws.globalJacobian;
    float* g = ws.globalGradient;
    float* p = ws.globalStep;
    float* xold = ws.globalPrevious;
    float* fvec = ws.globalResiduals;
    // Leaves the residuals in fvec as a side effect, so after an accepted step the next Jacobian
    // and right-hand side need no extra evaluation.
    auto halfNormSq = [&](float* at) {
        residuals(at, fvec);
        float sum = 0.0f;
        for (int i = 1; i <= n; ++i)
            sum += fvec[i] * fvec[i];
        return 0.5f * sum;
    };

    float f = halfNormSq(x);
    if (LargestAbs<N>(fvec, n) < kFirstResidualTest) {
        *check = 0;
        return;
    }
    float sum = 0.0f;
    for (int i = 1; i <= n; ++i)
        sum += x[i] * x[i];
    const float stpmax = kMaxStepScale * Larger(std::sqrt(sum), static_cast<float>(n));

    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        JacobianFd<N>(ws.fdResiduals, n, x, fvec, J, residuals);
        // Gradient of the half squared norm, J transposed times fvec. It must be formed here, as
        // LuDecompose overwrites J.
        for (int i = 1; i <= n; ++i) {
            float gi = 0.0f;
            for (int j = 1; j <= n; ++j)
                gi += J[j][i] * fvec[j];
            g[i] = gi;
        }
        for (int i = 1; i <= n; ++i)
            xold[i] = x[i];
        const float fold = f;
        for (int i = 1; i <= n; ++i)
            p[i] = -fvec[i];
        float d;
        if (LuDecompose<N>(ws.luScale, J, n, indx, &d) == 0)
            return;
        LuSolve<N>(J, n, indx, p);
        LineSearch<N>(n, xold, fold, g, p, x, &f, stpmax, check, halfNormSq);
        if (LargestAbs<N>(fvec, n) < kResidualTolerance) {
            *check = 0;
            return;
        }
        // x is back at xold, where g was computed, so the scaled gradient can tell a flat spot
        // (check stays 1) from a search that merely stalled (check becomes 0).
        if (*check != 0) {
            const float den = Larger(f, 0.5f * static_cast<float>(n));
            float test = 0.0f;
            for (int i = 1; i <= n; ++i)
                test = Larger(std::fabs(g[i]) * Larger(std::fabs(x[i]), 1.0f) / den, test);
            *check = test < kGradientTolerance ? 1 : 0;
            return;
        }
        float test = 0.0f;
        for (int i = 1; i <= n; ++i)
            test = Larger(std::fabs(x[i] - xold[i]) / Larger(std::fabs(x[i]), 1.0f), test);
        if (test < kStepTolerance)
            return;
    }
}

// residualsAndJacobian(x, f, J) fills f[1..n] and J[1..n][1..n].
template <int N, class ResidualsAndJacobian>
int NewtonSimple(CNewtonWorkspace& ws, int ntrial, float x[], int nRun, float tolx, float tolf,
                 ResidualsAndJacobian&& residualsAndJacobian) {
    const int n = Size<N>(nRun);
    int* indx = ws.simpleIndex;
    float* p = ws.simpleStep;
    float* f = ws.simpleResiduals;
    float** J = ws.simpleJacobian;
    for (int k = 0; k < ntrial; ++k) {
        residualsAndJacobian(x, f, J);
        float errf = 0.0f;
        for (int i = 1; i <= n; ++i)
            errf += std::fabs(f[i]);
        if (errf <= tolf)
            return 0;
        for (int i = 1; i <= n; ++i)
            p[i] = -f[i];
        float d;
        if (LuDecompose<N>(ws.luScale, J, n, indx, &d) == 0)
            return -1;
        LuSolve<N>(J, n, indx, p);
        // x takes the step before the test, so on a return of 1 the residual buffer still belongs
        // to the previous x.
        float errx = 0.0f;
        for (int i = 1; i <= n; ++i) {
            errx += std::fabs(p[i]);
            x[i] += p[i];
        }
        if (errx <= tolx)
            return 1;
    }
    return -1;
}

}  // namespace newton_kernels
