#pragma once

#include "engine/distortion/SkinDistortion.h"
#include "foundation/solver/NewtonSolver.h"

// Workspace of the inverse distortion map: the point being solved for, the target and the
// distortion of the current solve, and the Newton workspaces for two unknowns. Construction
// allocates everything (AllocDistortionSolver), destruction releases it (FreeDistortionSolver);
// each owner (one per engine) has its own, so none is released twice.
class CDistortionSolver {
  public:
    CDistortionSolver();
    ~CDistortionSolver();
    CDistortionSolver(const CDistortionSolver&) = delete;
    CDistortionSolver& operator=(const CDistortionSolver&) = delete;

    // InverseDistortPoint on this workspace.
    SFloatPoint Inverse(const SFloatPoint& target, const SDistortionParams& params, const SFloatPoint& start);

    float* solution;  // [1..2]
    SFloatPoint target{};
    const SDistortionParams* params = nullptr;
    CNewtonWorkspace workspace;
};

// f = D(x) - target, for newton_global; userData is the CDistortionSolver.
void DistortionNewtonFunc(int n, float x[], float f[], void* userData);
// f = D(x) - target and J = the Jacobian of D, for newton_simple.
void DistortionNewtonFuncJac(float x[], int n, float f[], float** J, void* userData);
