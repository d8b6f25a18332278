#pragma once

// Newton methods for small systems of n nonlinear equations on 1-based float arrays.
// Every routine works in a CNewtonWorkspace that holds its buffers, so each owner (one per
// engine) has its own and none is shared or freed twice.

class CNewtonWorkspace;

// Fills f[1..n] with the residuals at x[1..n].
using NewtonVectorFunction = void (*)(int n, float x[], float f[], void* userData);
// Fills f[1..n] and J[1..n][1..n], J[i][j] = d f_i / d x_j.
using NewtonJacobianFunction = void (*)(float x[], int n, float f[], float** J, void* userData);
// Scalar function of x[1..n] (the line search's objective).
using NewtonScalarFunction = float (*)(float x[], void* userData);

// Buffers of the routines below, each group made by its allocation function for one n.
// Releasing what was never made, or twice, does nothing; the destructor releases the rest.
class CNewtonWorkspace {
  public:
    CNewtonWorkspace() = default;
    CNewtonWorkspace(const CNewtonWorkspace&) = delete;
    CNewtonWorkspace& operator=(const CNewtonWorkspace&) = delete;
    ~CNewtonWorkspace();

    // jacobian_fd: residuals at the displaced point.
    int fdSize = 0;
    float* fdResiduals = nullptr;
    // lu_decompose: implicit row scaling.
    int luSize = 0;
    float* luScale = nullptr;
    // newton_simple.
    int simpleSize = 0;
    int* simpleIndex = nullptr;
    float* simpleStep = nullptr;
    float* simpleResiduals = nullptr;
    float** simpleJacobian = nullptr;
    // newton_global.
    int globalSize = 0;
    int* globalIndex = nullptr;
    float** globalJacobian = nullptr;
    float* globalGradient = nullptr;
    float* globalStep = nullptr;
    float* globalPrevious = nullptr;
    float* globalResiduals = nullptr;
    // newton_global's current system, read by half_norm_sq.
    int systemSize = 0;
    NewtonVectorFunction systemFunction = nullptr;
    void* systemUserData = nullptr;
};

// Allocation replaces a group made before; release frees the group (n is the size it was
// made for).
void jacobian_fd_alloc(CNewtonWorkspace& ws, int n);
void jacobian_fd_free(CNewtonWorkspace& ws, int n);
void lu_decompose_alloc(CNewtonWorkspace& ws, int n);
void lu_decompose_free(CNewtonWorkspace& ws, int n);
void newton_simple_alloc(CNewtonWorkspace& ws, int n);
void newton_simple_free(CNewtonWorkspace& ws, int n);
void newton_global_alloc(CNewtonWorkspace& ws, int n);
void newton_global_free(CNewtonWorkspace& ws, int n);

// Crout LU decomposition with partial pivoting and implicit row scaling, in place. Returns 1
// with indx the row interchanges and d = +1 or -1 their parity; 0 when a row is entirely zero.
[[nodiscard]] int lu_decompose(CNewtonWorkspace& ws, float** a, int n, int indx[], float* d);
// Solves with the factors of lu_decompose; b is replaced by the solution.
void lu_solve(float** a, int n, const int indx[], float b[]);
// Forward-difference Jacobian at x, f being the residuals at x (x is restored).
void jacobian_fd(CNewtonWorkspace& ws, int n, float x[], const float f[], float** J,
                 NewtonVectorFunction func, void* userData);
// 0.5 x sum of f_i^2 of the current system at x; the residuals stay in globalResiduals.
// userData is the workspace (the form of a NewtonScalarFunction).
float half_norm_sq(float x[], void* workspace);
// Backtracking along p from xold; check = 1 when the step became too small (x = xold).
void line_search(int n, const float xold[], float fold, const float g[], float p[], float x[], float* f,
                 float stpmax, int* check, NewtonScalarFunction func, void* userData);
// Globally convergent Newton method; x is replaced by the point found. check is 0 for a
// normal end, 1 when the search stopped where the gradient of the half squared norm vanishes.
void newton_global(CNewtonWorkspace& ws, float x[], int n, int* check, NewtonVectorFunction func,
                   void* userData);
// Plain Newton iteration: 0 when the residuals converged, 1 when the steps converged, -1
// after ntrial steps without convergence or on a singular Jacobian; x holds the last point.
[[nodiscard]] int newton_simple(CNewtonWorkspace& ws, int ntrial, float x[], int n, float tolx, float tolf,
                                NewtonJacobianFunction func, void* userData);
