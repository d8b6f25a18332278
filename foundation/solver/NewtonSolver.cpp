/*
 * Offers the templates of NewtonKernels.h as plain functions: the solver entry points run the N =
 * 0 instances and adapt a function pointer and its userData to the callable the template expects.
 * The caller must first allocate the buffer groups a routine uses: newton_global needs the global,
 * jacobian_fd and lu_decompose groups, newton_simple its own and lu_decompose's. The groups are
 * independent, and each records the size it was made for.
 */
#include "foundation/solver/NewtonSolver.h"

#include "foundation/solver/NewtonKernels.h"
#include "foundation/solver/NumericArrays.h"

CNewtonWorkspace::~CNewtonWorkspace() {
    // Groups never allocated hold null pointers, which the release functions skip.
    jacobian_fd_free(*this, fdSize);
    lu_decompose_free(*this, luSize);
    newton_simple_free(*this, simpleSize);
    newton_global_free(*this, globalSize);
}

void jacobian_fd_alloc(CNewtonWorkspace& ws, int n) {
    // Frees any earlier buffer first, so repeated allocation with another n does not leak.
    jacobian_fd_free(ws, ws.fdSize);
    ws.fdResiduals = vector(1, n);
    ws.fdSize = n;
}

// Ignores the size passed in and uses the recorded one; resetting the pointer makes a second call
// harmless.
void jacobian_fd_free(CNewtonWorkspace& ws, int) {
    vector_free(ws.fdResiduals, 1, ws.fdSize);
    ws.fdResiduals = nullptr;
    ws.fdSize = 0;
}

void lu_decompose_alloc(CNewtonWorkspace& ws, int n) {
    lu_decompose_free(ws, ws.luSize);
    ws.luScale = vector(1, n);
    ws.luSize = n;
}

void lu_decompose_free(CNewtonWorkspace& ws, int) {
    vector_free(ws.luScale, 1, ws.luSize);
    ws.luScale = nullptr;
    ws.luSize = 0;
}

void newton_simple_alloc(CNewtonWorkspace& ws, int n) {
    newton_simple_free(ws, ws.simpleSize);
    ws.simpleIndex = ivector(1, n);
    ws.simpleStep = vector(1, n);
    ws.simpleResiduals = vector(1, n);
    ws.simpleJacobian = matrix(1, n, 1, n);
    ws.simpleSize = n;
}

void newton_simple_free(CNewtonWorkspace& ws, int) {
    // Read before the fields are reset, since all four buffers share this size.
    const int n = ws.simpleSize;
    matrix_free(ws.simpleJacobian, 1, n, 1, n);
    vector_free(ws.simpleResiduals, 1, n);
    vector_free(ws.simpleStep, 1, n);
    ivector_free(ws.simpleIndex, 1, n);
    ws.simpleJacobian = nullptr;
    ws.simpleResiduals = ws.simpleStep = nullptr;
    ws.simpleIndex = nullptr;
    ws.simpleSize = 0;
}

void newton_global_alloc(CNewtonWorkspace& ws, int n) {
    newton_global_free(ws, ws.globalSize);
    ws.globalIndex = ivector(1, n);
    ws.globalJacobian = matrix(1, n, 1, n);
    ws.globalGradient = vector(1, n);
    ws.globalStep = vector(1, n);
    ws.globalPrevious = vector(1, n);
    ws.globalResiduals = vector(1, n);
    ws.globalSize = n;
}

void newton_global_free(CNewtonWorkspace& ws, int) {
    const int n = ws.globalSize;
    vector_free(ws.globalResiduals, 1, n);
    vector_free(ws.globalPrevious, 1, n);
    vector_free(ws.globalStep, 1, n);
    vector_free(ws.globalGradient, 1, n);
    matrix_free(ws.globalJacobian, 1, n, 1, n);
    ivector_free(ws.globalIndex, 1, n);
    ws.globalResiduals = ws.globalPrevious = ws.globalStep = ws.globalGradient = nullptr;
    ws.globalJacobian = nullptr;
    ws.globalIndex = nullptr;
    ws.globalSize = 0;
}

int lu_decompose(CNewtonWorkspace& ws, float** a, int n, int indx[], float* d) {
    return newton_kernels::LuDecompose<0>(ws.luScale, a, n, indx, d);
}

void lu_solve(float** a, int n, const int indx[], float b[]) {
    newton_kernels::LuSolve<0>(a, n, indx, b);
}

void jacobian_fd(CNewtonWorkspace& ws, int n, float x[], const float f[], float** J,
                 NewtonVectorFunction func, void* userData) {
    newton_kernels::JacobianFd<0>(ws.fdResiduals, n, x, f, J,
                                  [&](float* at, float* g) { func(n, at, g, userData); });
}

// Same value as the objective inside NewtonGlobal, but reached through the fields newton_global
// stored, so it needs the system set on this workspace beforehand. Residuals (3, 4) give 12.5.
float half_norm_sq(float x[], void* workspace) {
    CNewtonWorkspace& ws = *static_cast<CNewtonWorkspace*>(workspace);
    float* f = ws.globalResiduals;
    ws.systemFunction(ws.systemSize, x, f, ws.systemUserData);
    float sum = 0.0f;
    for (int i = 1; i <= ws.systemSize; ++i)
        sum += f[i] * f[i];
    return 0.5f * sum;
}

void line_search(int n, const float xold[], float fold, const float g[], float p[], float x[], float* f,
                 float stpmax, int* check, NewtonScalarFunction func, void* userData) {
    newton_kernels::LineSearch<0>(n, xold, fold, g, p, x, f, stpmax, check,
                                  [&](float* at) { return func(at, userData); });
}

void newton_global(CNewtonWorkspace& ws, float x[], int n, int* check, NewtonVectorFunction func,
                   void* userData) {
    // Stored for half_norm_sq; the iteration below calls func directly. The fields stay set after
    // the return, so userData must still be valid if half_norm_sq is called later.
    ws.systemSize = n;
    ws.systemFunction = func;
    ws.systemUserData = userData;
    newton_kernels::NewtonGlobal<0>(ws, x, n, check, [&](float* at, float* f) { func(n, at, f, userData); });
}

int newton_simple(CNewtonWorkspace& ws, int ntrial, float x[], int n, float tolx, float tolf,
                  NewtonJacobianFunction func, void* userData) {
    // This callback type takes x before n, the reverse of NewtonVectorFunction.
    return newton_kernels::NewtonSimple<0>(
        ws, ntrial, x, n, tolx, tolf, [&](float* at, float* f, float** J) { func(at, n, f, J, userData); });
}
