#include "engine/distortion/CDistortionSolver.h"

#include <cmath>

#include "foundation/solver/NumericArrays.h"

namespace {

constexpr int kSystemSize = 2;
constexpr float kAcceptedMiss = 1.0f;  // pixels, |dx| + |dy| of the global method's point
constexpr int kSimpleTrials = 80;
constexpr float kSimpleTolerance = 0.001f;

}  // namespace

CDistortionSolver::CDistortionSolver() {
    solution = vector(1, kSystemSize);
    newton_simple_alloc(workspace, kSystemSize);
    newton_global_alloc(workspace, kSystemSize);
    jacobian_fd_alloc(workspace, kSystemSize);
    lu_decompose_alloc(workspace, kSystemSize);
}

CDistortionSolver::~CDistortionSolver() {
    vector_free(solution, 1, kSystemSize);
    newton_simple_free(workspace, kSystemSize);
    newton_global_free(workspace, kSystemSize);
    jacobian_fd_free(workspace, kSystemSize);
    lu_decompose_free(workspace, kSystemSize);
}

void DistortionNewtonFunc(int, float x[], float f[], void* userData) {
    const CDistortionSolver& solver = *static_cast<const CDistortionSolver*>(userData);
    const SFloatPoint q = DistortPoint(SFloatPoint{x[1], x[2]}, *solver.params);
    f[1] = q.x - solver.target.x;
    f[2] = q.y - solver.target.y;
}

void DistortionNewtonFuncJac(float x[], int n, float f[], float** J, void* userData) {
    DistortionNewtonFunc(n, x, f, userData);
    const CDistortionSolver& solver = *static_cast<const CDistortionSolver*>(userData);
    double jd[4];
    DistortionJacobian(*solver.params, SFloatPoint{x[1], x[2]}, jd);
    J[1][1] = static_cast<float>(jd[0]);
    J[1][2] = static_cast<float>(jd[1]);
    J[2][1] = static_cast<float>(jd[2]);
    J[2][2] = static_cast<float>(jd[3]);
}

SFloatPoint CDistortionSolver::Inverse(const SFloatPoint& goal, const SDistortionParams& d,
                                       const SFloatPoint& start) {
    // Close-contact region: nothing moves.
    if (DistortionBrake(ShapeValue(d, goal), d.k) == 0.0f)
        return goal;
    // Rigidly moved skin: the rigid motion alone explains the target.
    const SFloatPoint q = RigidTransformPoint(d, goal, true);
    if (DistortionBrake(ShapeValue(d, q), d.k) == 1.0f)
        return q;

    target = goal;
    params = &d;
    solution[1] = start.x;
    solution[2] = start.y;
    int check = 0;
    newton_global(workspace, solution, kSystemSize, &check, DistortionNewtonFunc, this);
    SFloatPoint r{solution[1], solution[2]};
    const SFloatPoint dr = DistortPoint(r, d);
    if (std::fabs(goal.x - dr.x) + std::fabs(goal.y - dr.y) > kAcceptedMiss) {
        solution[1] = start.x;
        solution[2] = start.y;
        if (newton_simple(workspace, kSimpleTrials, solution, kSystemSize, kSimpleTolerance, kSimpleTolerance,
                          DistortionNewtonFuncJac, this) == 1)
            r = SFloatPoint{solution[1], solution[2]};
    }
    return r;
}
