// The two-unknown solvers against the general ones, bit for bit, on seeded random systems.
#include "engine/distortion/TwoUnknownNewton.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "foundation/random/Random.h"
#include "foundation/solver/NewtonSolver.h"
#include "foundation/solver/NumericArrays.h"

namespace {

using two_unknown_newton::SMat2;
using two_unknown_newton::SVec2;

// f(x) = A x + e (sin x1, cos x2) - b (or, with square set, x1^2 + x2^2 + b1, which has no root).
struct SSystem {
    // With square set, only b1 and b2 take part in F and J; the a and e coefficients are drawn all
    // the same but ignored.
    float a11, a12, a21, a22, e1, e2, b1, b2;
    bool square;
    SVec2 F(const SVec2& x) const {
        // For finite x the sum of squares is not negative, so the first component stays at or
        // above b1, which RandomSystem makes at least 1.
        if (square)
            return SVec2{x.a * x.a + x.b * x.b + b1, x.a - x.b * b2};
        return SVec2{a11 * x.a + a12 * x.b + e1 * std::sin(x.a) - b1,
                     a21 * x.a + a22 * x.b + e2 * std::cos(x.b) - b2};
    }
    // Exact partial derivatives of F, one row per equation; a change to F needs the same change
    // here.
    SMat2 J(const SVec2& x) const {
        if (square)
            return SMat2{2.0f * x.a, 2.0f * x.b, 1.0f, -b2};
        return SMat2{a11 + e1 * std::cos(x.a), a12, a21, a22 - e2 * std::sin(x.b)};
    }
};

// The general solver indexes from 1, so slot 0 of x and f stays untouched. Both solvers evaluate
// the same F, so a difference in bits comes from the solver and not from the system.
void VectorFunc(int, float x[], float f[], void* user) {
    const SVec2 r = static_cast<const SSystem*>(user)->F(SVec2{x[1], x[2]});
    f[1] = r.a;
    f[2] = r.b;
}

void JacobianFunc(float x[], int, float f[], float** J, void* user) {
    const SSystem& s = *static_cast<const SSystem*>(user);
    const SVec2 r = s.F(SVec2{x[1], x[2]});
    const SMat2 j = s.J(SVec2{x[1], x[2]});
    f[1] = r.a;
    f[2] = r.b;
    J[1][1] = j.m11;
    J[1][2] = j.m12;
    J[2][1] = j.m21;
    J[2][2] = j.m22;
}

// Each draw advances the random state, so adding, dropping or reordering calls changes every
// system that follows under the same seed.
float Draw(double lo, double hi) {
    return static_cast<float>(RandUniformRange(lo, hi));
}

// Braced initialisers run left to right, which fixes the order of the eight draws.
SSystem RandomSystem(int i) {
    SSystem s{Draw(-3, 3), Draw(-3, 3),   Draw(-3, 3),   Draw(-3, 3), Draw(-2, 2),
              Draw(-2, 2), Draw(-50, 50), Draw(-50, 50), i % 7 == 3};
    // e2 must go as well, because J adds -e2 sin(x2) to a22 and the row would not stay zero.
    if (i % 11 == 5) {  // a zero row: the decomposition fails
        s.a21 = 0.0f;
        s.a22 = 0.0f;
        s.e2 = 0.0f;
    }
    // Runs after the zero-row step: at i = 137 both apply, and a21 ends up equal to a11.
    if (i % 13 == 7)  // equal pivots: the later row wins the tie
        s.a21 = s.a11;
    if (s.square)
        s.b1 = std::fabs(s.b1) + 1.0f;
    return s;
}

// Compares bit patterns, so 0.0 and -0.0 differ while two NaNs with the same bits match;
// operator== would answer the other way in both cases.
bool Same(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

struct TwoUnknownNewtonTest : ::testing::Test {
    TwoUnknownNewtonTest() {
        jacobian_fd_alloc(ws, 2);
        lu_decompose_alloc(ws, 2);
        newton_simple_alloc(ws, 2);
        newton_global_alloc(ws, 2);
        x = vector(1, 2);
    }
    ~TwoUnknownNewtonTest() override { vector_free(x, 1, 2); }
    CNewtonWorkspace ws;
    float* x;
};

TEST_F(TwoUnknownNewtonTest, GlobalMethodMatchesTheGeneralOne) {
    RandSeed(20261218);
    int unsolved = 0;
    for (int i = 0; i < 3000; ++i) {
        SSystem s = RandomSystem(i);
        const SVec2 start{Draw(-200, 200), Draw(-200, 200)};
        x[1] = start.a;
        x[2] = start.b;
        // The odd starting value shows up in the comparison below if only one of the solvers
        // writes its flag.
        int check = -7;
        newton_global(ws, x, 2, &check, VectorFunc, &s);
        SVec2 y = start;
        int check2 = -7;
        // Only function values are handed over, as with VectorFunc above, so neither global method
        // is given a Jacobian.
        two_unknown_newton::NewtonGlobal(y, &check2, [&](const SVec2& at, SVec2& f) { f = s.F(at); });
        ASSERT_TRUE(Same(x[1], y.a) && Same(x[2], y.b))
            << i << ": " << x[1] << ", " << x[2] << " vs " << y.a << ", " << y.b;
        ASSERT_EQ(check, check2) << i;
        unsolved += two_unknown_newton::LargestAbs(s.F(y)) >= 1e-4f ? 1 : 0;
    }
    EXPECT_GT(unsolved, 0);  // the rootless and singular systems take the other exits
}

TEST_F(TwoUnknownNewtonTest, SimpleMethodMatchesTheGeneralOne) {
    RandSeed(77);
    int outcomes[3] = {0, 0, 0};
    for (int i = 0; i < 3000; ++i) {
        SSystem s = RandomSystem(i);
        const SVec2 start{Draw(-20, 20), Draw(-20, 20)};
        // One to twelve steps, combined with a tight or a loose tolerance, spread the runs over
        // the different exits.
        const int ntrial = 1 + i % 12;
        const float tol = i % 3 == 0 ? 1e-3f : 1e-1f;
        x[1] = start.a;
        x[2] = start.b;
        const int r1 = newton_simple(ws, ntrial, x, 2, tol, tol, JacobianFunc, &s);
        SVec2 y = start;
        const int r2 =
            two_unknown_newton::NewtonSimple(ntrial, y, tol, tol, [&](const SVec2& at, SVec2& f, SMat2& J) {
                f = s.F(at);
                J = s.J(at);
            });
        ASSERT_EQ(r1, r2) << i;
        ASSERT_TRUE(Same(x[1], y.a) && Same(x[2], y.b)) << i;
        // The result serves as an index: -1, 0 and 1 land in slots 0, 1 and 2.
        ++outcomes[r1 + 1];
    }
    // Failures, converged residuals and converged steps all occur.
    EXPECT_GT(outcomes[0], 0);
    EXPECT_GT(outcomes[1], 0);
    EXPECT_GT(outcomes[2], 0);
}

TEST(TwoUnknownLuTest, MatchesTheGeneralDecompositionAndSolve) {
    RandSeed(5);
    CNewtonWorkspace ws;
    lu_decompose_alloc(ws, 2);
    float** a = matrix(1, 2, 1, 2);
    int indx[3];
    for (int i = 0; i < 20000; ++i) {
        // Small integers make exact zeros, ties and singular matrices common.
        SMat2 m{static_cast<float>(static_cast<int>(Draw(-3, 3))),
                static_cast<float>(static_cast<int>(Draw(-3, 3))),
                static_cast<float>(static_cast<int>(Draw(-3, 3))),
                static_cast<float>(static_cast<int>(Draw(-3, 3)))};
        // Odd rounds keep the small integers; the cast truncates toward zero, so everything
        // between -1 and 1 becomes 0.
        if (i % 2 == 0)
            m = SMat2{Draw(-5, 5), Draw(-5, 5), Draw(-5, 5), Draw(-5, 5)};
        SVec2 b{i % 5 == 0 ? 0.0f : Draw(-9, 9), Draw(-9, 9)};
        a[1][1] = m.m11;
        a[1][2] = m.m12;
        a[2][1] = m.m21;
        a[2][2] = m.m22;
        // The right-hand side is copied before LuSolve runs, since that call replaces b with the
        // solution. Slot 0 is filler for the indexing from 1.
        float rhs[3] = {0.0f, b.a, b.b};
        float d;
        const int ok = lu_decompose(ws, a, 2, indx, &d);
        if (ok)
            lu_solve(a, 2, indx, rhs);
        const bool ok2 = two_unknown_newton::LuSolve(m, b);
        ASSERT_EQ(ok != 0, ok2) << i;
        // For a singular matrix only the success flags are compared, not the contents of rhs and
        // b.
        if (ok) {
            ASSERT_TRUE(Same(rhs[1], b.a) && Same(rhs[2], b.b)) << i;
        }
    }
    matrix_free(a, 1, 2, 1, 2);
}

}  // namespace
