#include "foundation/solver/NewtonSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/solver/NumericArrays.h"

namespace {

// Workspace of every routine for one n, as a solver owner keeps it.
struct SolverFixture {
    explicit SolverFixture(int size) : n(size) {
        jacobian_fd_alloc(ws, n);
        lu_decompose_alloc(ws, n);
        newton_simple_alloc(ws, n);
        newton_global_alloc(ws, n);
        x = vector(1, n);
    }
    ~SolverFixture() { vector_free(x, 1, n); }
    int n;
    CNewtonWorkspace ws;
    float* x;
};

// Records every point at which a system was evaluated.
struct SRecorder {
    std::vector<std::vector<float>> points;
    void Record(int n, const float x[]) { points.emplace_back(x + 1, x + 1 + n); }
};

// 3x + 2y = 7, x - 4y = -7: root (1, 2).
void LinearSystem(int n, float x[], float f[], void* user) {
    static_cast<SRecorder*>(user)->Record(n, x);
    f[1] = 3 * x[1] + 2 * x[2] - 7;
    f[2] = x[1] - 4 * x[2] + 7;
}

// 10 (y - x^2) = 0, 1 - x = 0: root (1, 1); from (-1.2, 1) the full Newton step overshoots.
void RosenbrockSystem(int n, float x[], float f[], void* user) {
    static_cast<SRecorder*>(user)->Record(n, x);
    f[1] = 10 * (x[2] - x[1] * x[1]);
    f[2] = 1 - x[1];
}

// x^2 + 1 = 0, y = 0: no real root; the half squared norm has a minimum at x = 0.
void RootlessSystem(int, float x[], float f[], void*) {
    f[1] = x[1] * x[1] + 1;
    f[2] = x[2];
}

void LinearWithJacobian(float x[], int n, float f[], float** J, void* user) {
    LinearSystem(n, x, f, user);
    J[1][1] = 3;
    J[1][2] = 2;
    J[2][1] = 1;
    J[2][2] = -4;
}

void CircleWithJacobian(float x[], int, float f[], float** J, void*) {
    // x^2 + y^2 = 4, x = y: root (sqrt 2, sqrt 2).
    f[1] = x[1] * x[1] + x[2] * x[2] - 4;
    f[2] = x[1] - x[2];
    J[1][1] = 2 * x[1];
    J[1][2] = 2 * x[2];
    J[2][1] = 1;
    J[2][2] = -1;
}

void SingularJacobian(float x[], int, float f[], float** J, void*) {
    f[1] = x[1] + x[2] - 1;
    f[2] = x[1] + x[2] - 2;
    J[1][1] = J[1][2] = 0;
    J[2][1] = J[2][2] = 1;
}

TEST(LuDecomposeTest, SolvesARegularSystem) {
    SolverFixture s(3);
    float** a = matrix(1, 3, 1, 3);
    const float values[3][3] = {{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r + 1][c + 1] = values[r][c];
    int* indx = ivector(1, 3);
    float b[4] = {0, 5, -2, 9};  // A (1, 1, 2)
    float d = 0;
    ASSERT_EQ(lu_decompose(s.ws, a, 3, indx, &d), 1);
    lu_solve(a, 3, indx, b);
    EXPECT_NEAR(b[1], 1.0f, 1e-5f);
    EXPECT_NEAR(b[2], 1.0f, 1e-5f);
    EXPECT_NEAR(b[3], 2.0f, 1e-5f);
    EXPECT_EQ(std::fabs(d), 1.0f);
    ivector_free(indx, 1, 3);
    matrix_free(a, 1, 3, 1, 3);
}

TEST(LuDecomposeTest, PivotsAndBreaksTiesTowardTheLaterRow) {
    SolverFixture s(2);
    float** a = matrix(1, 2, 1, 2);
    int indx[3] = {};
    float d = 0;
    // Both rows scale to 1 in column 1: the later row becomes the pivot.
    a[1][1] = 1, a[1][2] = 1, a[2][1] = 1, a[2][2] = 1;
    ASSERT_EQ(lu_decompose(s.ws, a, 2, indx, &d), 1);
    EXPECT_EQ(indx[1], 2);
    EXPECT_EQ(d, -1.0f);
    // A zero pivot is replaced by a tiny one instead of dividing by zero.
    EXPECT_EQ(a[2][2], 1e-20f);

    a[1][1] = 0, a[1][2] = 3, a[2][1] = 2, a[2][2] = 0;
    ASSERT_EQ(lu_decompose(s.ws, a, 2, indx, &d), 1);
    EXPECT_EQ(indx[1], 2);
    EXPECT_EQ(d, -1.0f);
    float b[3] = {0, 6, 4};  // 3y = 6, 2x = 4
    lu_solve(a, 2, indx, b);
    EXPECT_EQ(b[1], 2.0f);
    EXPECT_EQ(b[2], 2.0f);
    matrix_free(a, 1, 2, 1, 2);
}

TEST(LuDecomposeTest, ZeroRowIsReportedNotFatal) {
    SolverFixture s(2);
    float** a = matrix(1, 2, 1, 2);
    a[1][1] = 1, a[1][2] = 2, a[2][1] = 0, a[2][2] = 0;
    int indx[3] = {};
    float d = 0;
    EXPECT_EQ(lu_decompose(s.ws, a, 2, indx, &d), 0);
    matrix_free(a, 1, 2, 1, 2);
}

TEST(JacobianFdTest, ForwardDifferencesOfALinearMap) {
    SolverFixture s(2);
    SRecorder rec;
    s.x[1] = 0.0f;  // zero coordinate: step 1e-4
    s.x[2] = 5.0f;  // step 5e-4
    float f[3];
    LinearSystem(2, s.x, f, &rec);
    float** J = matrix(1, 2, 1, 2);
    jacobian_fd(s.ws, 2, s.x, f, J, LinearSystem, &rec);
    EXPECT_NEAR(J[1][1], 3.0f, 1e-2f);
    EXPECT_NEAR(J[1][2], 2.0f, 1e-2f);
    EXPECT_NEAR(J[2][1], 1.0f, 1e-2f);
    EXPECT_NEAR(J[2][2], -4.0f, 1e-2f);
    ASSERT_EQ(rec.points.size(), 3u);
    EXPECT_EQ(rec.points[1][0], 1e-4f);
    EXPECT_EQ(rec.points[1][1], 5.0f);
    EXPECT_EQ(rec.points[2][0], 0.0f);
    EXPECT_EQ(rec.points[2][1], 5.0f + 5e-4f);
    EXPECT_EQ(s.x[1], 0.0f);  // restored
    EXPECT_EQ(s.x[2], 5.0f);
    matrix_free(J, 1, 2, 1, 2);
}

TEST(NewtonGlobalTest, StartAtTheRootEvaluatesOnce) {
    SolverFixture s(2);
    SRecorder rec;
    s.x[1] = 1.0f;
    s.x[2] = 2.0f;
    int check = 7;
    newton_global(s.ws, s.x, 2, &check, LinearSystem, &rec);
    EXPECT_EQ(check, 0);
    EXPECT_EQ(rec.points.size(), 1u);  // no Jacobian
    EXPECT_EQ(s.x[1], 1.0f);
    EXPECT_EQ(s.x[2], 2.0f);
}

TEST(NewtonGlobalTest, LinearSystemTakesOneFullStep) {
    SolverFixture s(2);
    SRecorder rec;
    // Near the root the single-precision forward differences are exact enough for one step.
    s.x[1] = 1.03125f;
    s.x[2] = 2.0625f;
    int check = 7;
    newton_global(s.ws, s.x, 2, &check, LinearSystem, &rec);
    EXPECT_EQ(check, 0);
    // Start, two Jacobian columns, one trial at lambda 1.
    EXPECT_EQ(rec.points.size(), 4u);
    EXPECT_EQ(rec.points[3], std::vector<float>(s.x + 1, s.x + 3));
    EXPECT_NEAR(s.x[1], 1.0f, 1e-4f);
    EXPECT_NEAR(s.x[2], 2.0f, 1e-4f);
}

TEST(NewtonGlobalTest, LineSearchRejectsTheOvershootingStep) {
    SolverFixture s(2);
    SRecorder rec;
    s.x[1] = -1.2f;
    s.x[2] = 1.0f;
    int check = 7;
    newton_global(s.ws, s.x, 2, &check, RosenbrockSystem, &rec);
    EXPECT_EQ(check, 0);
    EXPECT_NEAR(s.x[1], 1.0f, 1e-4f);
    EXPECT_NEAR(s.x[2], 1.0f, 1e-3f);
    // The first trial is the full step, near (1, -3.84); a backtrack follows it.
    ASSERT_GE(rec.points.size(), 5u);
    EXPECT_NEAR(rec.points[3][0], 1.0f, 1e-2f);
    EXPECT_NEAR(rec.points[3][1], -3.84f, 1e-1f);
    EXPECT_LT(rec.points[4][0], 1.0f);
}

TEST(NewtonGlobalTest, NoRootEndsNearTheMinimumWithoutConverging) {
    SolverFixture s(2);
    const float starts[][2] = {{1.0f, 0.5f}, {2.0f, 1.0f}, {0.3f, 0.2f}, {-1.0f, 3.0f}};
    for (const auto& start : starts) {
        s.x[1] = start[0];
        s.x[2] = start[1];
        int check = 7;
        newton_global(s.ws, s.x, 2, &check, RootlessSystem, nullptr);
        // The solve ends (here on a singular Jacobian at x = 0, where x^2 + 1 stops changing in
        // single precision); the residual x^2 + 1 tells the caller that it is no root.
        float f[3];
        RootlessSystem(2, s.x, f, nullptr);
        EXPECT_GE(f[1], 1.0f);
        EXPECT_NEAR(s.x[1], 0.0f, 1e-2f);
    }
}

TEST(NewtonSimpleTest, Outcomes) {
    SolverFixture s(2);
    SRecorder rec;
    // At an exact root: 0, x unchanged.
    s.x[1] = 1.0f, s.x[2] = 2.0f;
    EXPECT_EQ(newton_simple(s.ws, 10, s.x, 2, 1e-3f, 1e-3f, LinearWithJacobian, &rec), 0);
    EXPECT_EQ(s.x[1], 1.0f);
    EXPECT_EQ(s.x[2], 2.0f);
    // Steps converge (tolf 0 never met): 1, x already moved by the last step.
    s.x[1] = 1.0005f, s.x[2] = 2.0f;
    EXPECT_EQ(newton_simple(s.ws, 10, s.x, 2, 1e-3f, 0.0f, LinearWithJacobian, &rec), 1);
    EXPECT_NEAR(s.x[1], 1.0f, 1e-6f);
    EXPECT_NEAR(s.x[2], 2.0f, 1e-6f);
    // Nonlinear: converges to the root in the first quadrant.
    s.x[1] = 3.0f, s.x[2] = 1.0f;
    EXPECT_GE(newton_simple(s.ws, 20, s.x, 2, 1e-6f, 1e-5f, CircleWithJacobian, nullptr), 0);
    EXPECT_NEAR(s.x[1], std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(s.x[2], std::sqrt(2.0f), 1e-5f);
    // Too few trials: -1.
    s.x[1] = 30.0f, s.x[2] = 1.0f;
    EXPECT_EQ(newton_simple(s.ws, 1, s.x, 2, 1e-6f, 1e-6f, CircleWithJacobian, nullptr), -1);
    // Singular Jacobian: -1.
    s.x[1] = 0.0f, s.x[2] = 0.0f;
    EXPECT_EQ(newton_simple(s.ws, 5, s.x, 2, 1e-6f, 1e-6f, SingularJacobian, nullptr), -1);
}

struct SLineSearchCase {
    const char* name;
    float (*func)(float x[], void*);
};

TEST(LineSearchTest, NeverDecreasingFunctionGivesUpAtTheStart) {
    const SLineSearchCase cases[] = {
        {"constant above fold", [](float[], void*) { return 1.0f; }},
        {"NaN", [](float[], void*) { return std::numeric_limits<float>::quiet_NaN(); }},
        {"growing", [](float x[], void*) { return 1.0f + x[1] * x[1]; }},
    };
    for (const SLineSearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const float xold[3] = {0, 2.0f, -1.0f};
        const float g[3] = {0, 1.0f, 0.0f};
        float p[3] = {0, -1.0f, 0.0f};
        float x[3] = {};
        float f = 0;
        int check = 0;
        line_search(2, xold, 0.0f, g, p, x, &f, 100.0f, &check, c.func, nullptr);
        EXPECT_EQ(check, 1);
        EXPECT_EQ(x[1], 2.0f);
        EXPECT_EQ(x[2], -1.0f);
    }
}

TEST(LineSearchTest, LongStepIsCutToTheMaximum) {
    const float xold[3] = {0, 1.0f, 1.0f};
    const float g[3] = {0, -1.0f, -1.0f};
    float p[3] = {0, 3.0f, 4.0f};
    float x[3] = {};
    float f = 0;
    int check = 5;
    line_search(
        2, xold, 10.0f, g, p, x, &f, 1.0f, &check, [](float[], void*) { return 0.0f; }, nullptr);
    EXPECT_EQ(check, 0);
    EXPECT_FLOAT_EQ(x[1], 1.6f);
    EXPECT_FLOAT_EQ(x[2], 1.8f);
}

TEST(NewtonWorkspaceTest, ReallocationAndReleaseAreSafe) {
    CNewtonWorkspace ws;
    newton_global_alloc(ws, 2);
    newton_global_alloc(ws, 3);  // replaces the first group
    EXPECT_EQ(ws.globalSize, 3);
    newton_global_free(ws, 3);
    newton_global_free(ws, 3);  // second release does nothing
    EXPECT_EQ(ws.globalJacobian, nullptr);
    jacobian_fd_alloc(ws, 2);  // left for the destructor
}

}  // namespace
